#pragma once
// A small entry for data-model tests: one attribute, values filled as a read
// fills them, and a count of change notifications.
#include <string>
#include <vector>

#include "ldap/LDAPClasses.h"

namespace bctest {

// Short names for the change codes, so that tables of codes stay readable.
constexpr int ADD = LDAP_MOD_ADD;
constexpr int DEL = LDAP_MOD_DELETE;
constexpr int REP = LDAP_MOD_REPLACE;
constexpr int NONE = MOD_NONE;
constexpr int CANC = MOD_CANCELLED;

struct OneAttribute {
    explicit OneAttribute(TLDAPSession* session = nullptr) : entry(session, "cn=test,dc=example,dc=com")
    {
        entry.OnChange = [this](TLdapAttributeData*) { ++changes; };
    }

    // The values as a read from the server leaves them: MOD_NONE, no flag.
    void Read(const std::vector<std::string>& values)
    {
        entry.SetState(esReading);
        for (const std::string& v : values)
            attribute.AddValue(v.data(), static_cast<std::uint32_t>(v.size()));
        entry.SetState(esRead);
        changes = 0;
    }

    void Set(int i, const std::string& bytes)
    {
        attribute.Values(i)->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    std::vector<int> Ops() const
    {
        std::vector<int> ops;
        for (int i = 0; i < attribute.ValueCount(); ++i)
            ops.push_back(attribute.Values(i)->ModOp());
        return ops;
    }

    std::string Bytes(int i) const
    {
        const TLdapAttributeData* v = attribute.Values(i);
        return std::string(reinterpret_cast<const char*>(v->Data()), v->DataSize());
    }

    TLdapEntry entry;
    TLdapAttribute& attribute = *entry.AttributeByName("member");
    int changes = 0;
};

}  // namespace bctest
