#pragma once
// Rules of the model that a read looks up once and a single change looks up each time
// (internal: the model's own files and the entry reader).
#include <cstdint>
#include <string>

class TLdapArena;
class TLdapEntry;

// The text rule: values of an entry whose session speaks version 2 or less hold their
// bytes as they are; all others hold UTF-8.
bool Utf8Rule(const TLdapEntry* entry);
// While its entry is being read, a value stores its bytes with no pending change.
bool BeingRead(const TLdapEntry* entry);
// The text of bytes as a value holds them, whatever its change code.
std::string ValueText(const void* bytes, std::uint32_t length, bool utf8);
// New bytes for a value: in the arena (they live as long as it), or on the heap without one.
char* CopyValueBytes(const void* bytes, std::uint32_t length, TLdapArena* arena);
