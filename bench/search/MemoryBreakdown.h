#pragma once
// Where a search's memory goes: the model's parts estimated from what it holds, and the
// rest of the process's peak (the libraries, the page libldap held while it was converted).
#include <cstdio>

class TLdapEntryList;

struct MemoryBreakdown {
    long baselineKb = 0;  // resident before the search: program, libraries, connection
    double valueBytes = 0;
    double valueRecords = 0;
    double attributes = 0;
    double entries = 0;
    double dns = 0;
    long values = 0;

    void Count(const TLdapEntryList& list);
    // Prints the parts against the process's peak and its resident memory after the search.
    void Print(std::FILE* out, long peakKb, long residentKb) const;
};

long ResidentKb();
long PeakKb();
