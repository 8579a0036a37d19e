// What a Write promises, checked against a real slapd: after a successful Write the server
// holds exactly the values the model showed as present before it, and the model's codes
// then describe that server state. Seeded random sequences of edits on real entries; each
// Write is followed by a read-back over a second connection. A second client changes the
// entry between the read and the write: what it did stays, or the write fails with the
// server's error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ldap/LDAPClasses.h"
#include "tests/ldap/SessionTesting.h"
#include "tests/support/Slapd.h"
#include "tests/support/SlapdMain.h"

namespace {

using bctest::kAdminDN;
using bctest::kAdminPassword;
constexpr const char* kScratch = "ou=invariant,dc=example,dc=com";

using Bytes = std::string;
using Values = std::vector<Bytes>;

// A text attribute (matched without case by the server: the texts used are lower case)
// and a binary one (octet strings, matched byte for byte; the only such attribute of
// inetOrgPerson with an equality rule, which deleting single values needs).
constexpr const char* kText = "description";
constexpr const char* kBinary = "userPassword";

bool Present(const TLdapAttributeData* value)
{
    return value->ModOp() != LDAP_MOD_DELETE && value->ModOp() != MOD_CANCELLED;
}

Bytes BytesOf(const TLdapAttributeData* value)
{
    return Bytes(reinterpret_cast<const char*>(value->Data()), value->DataSize());
}

// The values the model shows as present, sorted.
Values ModelValues(TLdapEntry& entry, const char* name)
{
    Values values;
    if (TLdapAttribute* attribute = entry.AttributeByName(name))
        for (int i = 0; i < attribute->ValueCount(); ++i)
            if (Present(attribute->Values(i)))
                values.push_back(BytesOf(attribute->Values(i)));
    std::sort(values.begin(), values.end());
    return values;
}

// The values the server holds now, sorted, read over a connection of its own.
Values ServerValues(const std::string& dn, const char* name)
{
    TLDAPSession s;
    bctest::Connect(s, kAdminDN, kAdminPassword);
    TLdapEntry entry(&s, dn);
    entry.Read();
    Values values;
    if (TLdapAttribute* attribute = entry.AttributeByName(name))
        for (int i = 0; i < attribute->ValueCount(); ++i)
            values.push_back(BytesOf(attribute->Values(i)));
    std::sort(values.begin(), values.end());
    return values;
}

// Every code and flag of the two attributes, for "a refused Write changes nothing".
std::string Codes(TLdapEntry& entry)
{
    std::ostringstream out;
    out << "entry " << int{entry.State()};
    for (const char* name : {kText, kBinary}) {
        TLdapAttribute* attribute = entry.AttributeByName(name);
        if (attribute == nullptr)
            continue;
        out << " | " << name << " " << int{attribute->State()} << ":";
        for (int i = 0; i < attribute->ValueCount(); ++i)
            out << " " << attribute->Values(i)->ModOp();
    }
    return out.str();
}

std::string Printable(const Bytes& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string Show(const Values& values)
{
    std::string out = "{";
    for (const Bytes& v : values)
        out += (out.size() > 1 ? ", " : "") + Printable(v);
    return out + "}";
}

// One random sequence: a new entry with 1-6 values in each attribute, written as an add,
// then rounds of edits, each ended by a Write and a check.
class Sequence {
public:
    Sequence(TLDAPSession& session, TLDAPSession& other, unsigned seed)
        : fRandom(seed), fDN("cn=s" + std::to_string(seed) + "," + kScratch), fEntry(&session, fDN), fOther(other)
    {
    }

    void Run()
    {
        Log("seed entry " + fDN);
        TLdapAttributeList& attrs = fEntry.Attributes();
        attrs.Add("objectClass")->AddValue(std::string("inetOrgPerson"));
        attrs.Add("cn")->AddValue(fDN.substr(3, fDN.find(',') - 3));
        attrs.Add("sn")->AddValue(std::string("Invariant"));
        for (const char* name : {kText, kBinary}) {
            TLdapAttribute* attribute = attrs.Add(name);
            const int count = Uniform(1, 6);
            for (int i = 0; i < count; ++i)
                AddFresh(attribute);
        }
        WriteAndCheck();
        for (int round = 0; round < 4 && !::testing::Test::HasFailure(); ++round) {
            const int edits = Uniform(1, 5);
            for (int i = 0; i < edits; ++i)
                Edit();
            if (Uniform(0, 1) == 0)
                OtherClientAdds();
            WriteAndCheck();
        }
    }

    const std::string& Trace() const { return fTrace; }

private:
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(fRandom); }

    void Log(const std::string& line) { fTrace += "  " + line + "\n"; }

    // A value the attribute has not held in this sequence: never a duplicate by accident.
    Bytes NewBytes(bool binary)
    {
        const int n = fSerial++;
        if (!binary)
            return "v" + std::to_string(n);
        return Bytes("\0\xff", 2) + std::to_string(n);
    }

    void AddFresh(TLdapAttribute* attribute)
    {
        const bool binary = attribute->Name() == kBinary;
        const Bytes bytes = NewBytes(binary);
        Log(std::string(binary ? "add bytes " : "add text ") + Printable(bytes) + " to " + attribute->Name());
        if (binary)
            attribute->AddValue(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        else
            attribute->AddValue(bytes);
    }

    // Another client adds a value of its own to the text attribute, which this one never read.
    void OtherClientAdds()
    {
        const Bytes bytes = "other" + std::to_string(fSerial++);
        Log("another client adds " + bytes + " to " + kText);
        TLdapEntry entry(&fOther, fDN);
        entry.Read();
        entry.AttributeByName(kText)->AddValue(bytes);
        entry.Write();
        fForeign.push_back(bytes);
    }

    void Edit()
    {
        TLdapAttribute* attribute = fEntry.AttributeByName(Uniform(0, 1) == 0 ? kText : kBinary);
        const bool binary = attribute->Name() == kBinary;
        const int count = attribute->ValueCount();
        const int i = count > 0 ? Uniform(0, count - 1) : 0;
        TLdapAttributeData* value = count > 0 ? attribute->Values(i) : nullptr;
        const std::string where = std::string(attribute->Name()) + "[" + std::to_string(i) + "]";
        switch (value == nullptr ? 0 : Uniform(0, 6)) {
        case 0:
            AddFresh(attribute);
            break;
        case 1:
            Log("delete " + where);
            value->Delete();
            break;
        case 2: {
            const Bytes bytes = NewBytes(binary);
            Log("set data " + where + " to " + Printable(bytes));
            value->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            break;
        }
        case 3:
            if (binary) {
                Log("set data " + where + " to nothing");
                value->SetData(nullptr, 0);
            } else {
                const Bytes bytes = NewBytes(false);
                Log("set as string " + where + " to " + bytes);
                value->SetAsString(bytes);
            }
            break;
        case 4:
            if (!binary) {
                Log("delete value " + where + " by its text");
                attribute->DeleteValue(BytesOf(value));
            }
            break;
        case 5: {
            // Brings a value back by its bytes, whatever it is now.
            const Bytes bytes = BytesOf(value);
            Log("add again " + where + " " + Printable(bytes));
            attribute->AddValue(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            break;
        }
        case 6: {
            const Bytes bytes = BytesOf(value);
            Log("set same data " + where);
            value->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            break;
        }
        }
    }

    void WriteAndCheck()
    {
        const Values text = ModelValues(fEntry, kText);
        const Values binary = ModelValues(fEntry, kBinary);
        // The other client's values stay, unless this one deletes the attribute as a whole.
        TLdapAttribute* textAttribute = fEntry.AttributeByName(kText);
        if (textAttribute != nullptr && (textAttribute->State() & asDeleted) != 0)
            fForeign.clear();
        Values serverText = text;
        serverText.insert(serverText.end(), fForeign.begin(), fForeign.end());
        std::sort(serverText.begin(), serverText.end());
        const bool wasNew = (fEntry.State() & esNew) != 0;
        const Values serverTextBefore = wasNew ? Values{} : ServerValues(fDN, kText);
        const Values serverBinaryBefore = wasNew ? Values{} : ServerValues(fDN, kBinary);
        const std::string codesBefore = Codes(fEntry);
        Log("write: model shows " + std::string(kText) + " " + Show(text) + ", " + kBinary + " " + Show(binary) +
            "; codes " + codesBefore);
        try {
            fEntry.Write();
        } catch (const ErrLDAP& e) {
            // Every edit here is one the schema allows, so the server has no reason to refuse;
            // a refusal means a request that does not say what the model shows. It changes nothing.
            ADD_FAILURE() << "refused: " << e.what();
            EXPECT_EQ(Codes(fEntry), codesBefore) << "a refused Write changed the model";
            if (!wasNew) {
                EXPECT_EQ(ServerValues(fDN, kText), serverTextBefore);
                EXPECT_EQ(ServerValues(fDN, kBinary), serverBinaryBefore);
            }
            return;
        }
        if (wasNew && text.empty() && binary.empty())
            return;
        EXPECT_EQ(ServerValues(fDN, kText), serverText) << "server's " << kText << " after the Write";
        EXPECT_EQ(ServerValues(fDN, kBinary), binary) << "server's " << kBinary << " after the Write";
        EXPECT_EQ(ModelValues(fEntry, kText), text) << "the Write changed what the model shows";
        EXPECT_EQ(ModelValues(fEntry, kBinary), binary) << "the Write changed what the model shows";
        EXPECT_EQ(fEntry.State() & (esModified | esNew), 0) << "something still pending: " << Codes(fEntry);
        for (const char* name : {kText, kBinary}) {
            TLdapAttribute* attribute = fEntry.AttributeByName(name);
            ASSERT_NE(attribute, nullptr);
            EXPECT_EQ(attribute->State() & (asModified | asDeleted), 0) << name << ": " << Codes(fEntry);
            for (int i = 0; i < attribute->ValueCount(); ++i) {
                const int code = attribute->Values(i)->ModOp();
                EXPECT_TRUE(code == MOD_NONE || code == MOD_CANCELLED) << name << "[" << i << "]: " << Codes(fEntry);
            }
        }
    }

    std::mt19937 fRandom;
    std::string fDN;
    TLdapEntry fEntry;
    TLDAPSession& fOther;
    Values fForeign;  // what the other client added and this one never read
    int fSerial = 0;
    std::string fTrace;
};

int SequenceCount()
{
    const char* text = std::getenv("BINDCHECK_INVARIANT_SEQUENCES");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 300;
}

TEST(WriteInvariant, RandomSequencesKeepServerAndModelInStep)
{
    TLDAPSession session;
    bctest::Connect(session, kAdminDN, kAdminPassword);
    TLDAPSession other;
    bctest::Connect(other, kAdminDN, kAdminPassword);
    const int sequences = SequenceCount();
    for (int n = 0; n < sequences; ++n) {
        const unsigned seed = 1000u + static_cast<unsigned>(n);
        Sequence sequence(session, other, seed);
        sequence.Run();
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "sequence " << seed << ":\n" << sequence.Trace();
            return;
        }
    }
}

// Two clients read the same entry; the second changes it before the first writes.
class TwoClients : public ::testing::Test {
protected:
    void SetUp() override
    {
        bctest::Connect(fFirst, kAdminDN, kAdminPassword);
        bctest::Connect(fSecond, kAdminDN, kAdminPassword);
        fDN = std::string("cn=") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "," + kScratch;
        TLdapEntry entry(&fFirst, fDN);
        TLdapAttributeList& attrs = entry.Attributes();
        attrs.Add("objectClass")->AddValue(std::string("inetOrgPerson"));
        attrs.Add("cn")->AddValue(fDN.substr(3, fDN.find(',') - 3));
        attrs.Add("sn")->AddValue(std::string("Two"));
        for (const char* name : {kText, "audio"}) {
            TLdapAttribute* attribute = attrs.Add(name);
            attribute->AddValue(std::string("one"));
            attribute->AddValue(std::string("two"));
        }
        entry.Write();
    }

    void TearDown() override
    {
        if (fFirst.Connected())
            fFirst.DeleteEntry(fDN);
    }

    // The second client's change, made and written before the first writes.
    void SecondClient(const std::function<void(TLdapEntry&)>& change)
    {
        TLdapEntry entry(&fSecond, fDN);
        entry.Read();
        change(entry);
        entry.Write();
    }

    TLDAPSession fFirst;
    TLDAPSession fSecond;
    std::string fDN;
};

TEST_F(TwoClients, AValueTheOtherAddedStaysWhenOneIsChanged)
{
    TLdapEntry entry(&fFirst, fDN);
    entry.Read();
    SecondClient([](TLdapEntry& e) { e.AttributeByName(kText)->AddValue(std::string("theirs")); });
    entry.AttributeByName(kText)->Values(0)->SetAsString("one changed");
    entry.Write();
    EXPECT_EQ(ServerValues(fDN, kText), (Values{"one changed", "theirs", "two"}));
}

TEST_F(TwoClients, AValueTheOtherChangedFailsTheWrite)
{
    TLdapEntry entry(&fFirst, fDN);
    entry.Read();
    SecondClient([](TLdapEntry& e) { e.AttributeByName(kText)->Values(0)->SetAsString("their one"); });
    TLdapAttribute* text = entry.AttributeByName(kText);
    text->Values(0)->SetAsString("my one");
    const std::string before = Codes(entry);
    try {
        entry.Write();
        ADD_FAILURE() << "the write overwrote the other client's change";
    } catch (const ErrLDAP& e) {
        EXPECT_EQ(e.Code(), wldap::LDAP_NO_SUCH_ATTRIBUTE) << e.what();
    }
    EXPECT_EQ(ServerValues(fDN, kText), (Values{"their one", "two"}));
    EXPECT_EQ(Codes(entry), before) << "a refused Write changed the model";
    // Read again, the change goes through.
    entry.Read();
    text = entry.AttributeByName(kText);
    text->Values(text->IndexOfValue("their one"))->SetAsString("my one");
    entry.Write();
    EXPECT_EQ(ServerValues(fDN, kText), (Values{"my one", "two"}));
}

TEST_F(TwoClients, AnAttributeWithoutEqualityRuleIsReplacedAsAWhole)
{
    // audio has no equality rule: the server cannot find one value of it to delete.
    TLdapEntry entry(&fFirst, fDN);
    entry.Read();
    entry.AttributeByName("audio")->Values(1)->SetAsString("two changed");
    entry.AttributeByName(kText)->Values(1)->SetAsString("two changed");
    entry.Write();
    EXPECT_EQ(ServerValues(fDN, "audio"), (Values{"one", "two changed"}));
    EXPECT_EQ(ServerValues(fDN, kText), (Values{"one", "two changed"}));
    EXPECT_EQ(entry.State() & esModified, 0);
}

}  // namespace

bctest::SlapdOptions bctest::TestSlapdOptions()
{
    bctest::SlapdOptions options;
    options.ExtraLdif = std::string("dn: ") + kScratch + "\nobjectClass: organizationalUnit\nou: invariant\n\n";
    return options;
}
