// Sessions, entries and entry lists move: returned from functions, they keep working, and
// every way back (value to attribute, attribute to list, list to entry) leads to the new place.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ldap/LDAPClasses.h"
#include "tests/ldap/SessionTesting.h"
#include "tests/support/Slapd.h"
#include "tests/support/SlapdMain.h"

namespace {

TLDAPSession ConnectedSession()
{
    TLDAPSession s;
    bctest::Connect(s, bctest::kAdminDN, bctest::kAdminPassword);
    s.SetExtraAttributeNames("uid,mail");
    return s;
}

// A search's entries, as a caller's helper would hand them out.
TLdapEntryList People(TLDAPSession& s)
{
    TLdapEntryList entries;
    s.Search("(objectClass=inetOrgPerson)", bctest::kPeopleDN, wldap::LDAP_SCOPE_ONELEVEL,
             std::vector<std::string>{"cn", "mail"}, 0, entries);
    return entries;
}

// Every way back from the entry's values ends at the entry itself.
void ExpectWaysBack(TLdapEntry& entry)
{
    for (TLdapAttributeList* list : {&entry.Attributes(), &entry.ExtraAttributes()}) {
        EXPECT_EQ(list->Entry(), &entry);
        for (int a = 0; a < list->Count(); ++a) {
            TLdapAttribute* attribute = list->Items(a);
            EXPECT_EQ(attribute->Owner(), list) << attribute->Name();
            EXPECT_EQ(attribute->Entry(), &entry) << attribute->Name();
            for (int v = 0; v < attribute->ValueCount(); ++v) {
                EXPECT_EQ(attribute->Values(v)->Attribute(), attribute);
                EXPECT_EQ(attribute->Values(v)->Entry(), &entry);
            }
        }
    }
}

TEST(Move, ASessionReturnedFromAFunctionKeepsItsConnectionAndSettings)
{
    TLDAPSession s = ConnectedSession();
    ASSERT_TRUE(s.Connected());
    ASSERT_NE(s.ExtraAttributeNames(), nullptr);
    EXPECT_STREQ(s.ExtraAttributeNames()[0], "uid");
    EXPECT_STREQ(s.ExtraAttributeNames()[1], "mail");
    EXPECT_EQ(s.ExtraAttributeNames()[2], nullptr);

    TLDAPSession other;
    int connects = 0;
    s.OnConnect().Add([&](void*) { ++connects; });
    other = std::move(s);
    EXPECT_FALSE(s.Connected());  // NOLINT(bugprone-use-after-move): left disconnected, as promised
    ASSERT_TRUE(other.Connected());
    TLdapEntry entry(&other, bctest::UserDN("alice"));
    entry.Read();
    EXPECT_EQ(entry.AttributeByName("cn")->AsString(), "alice");
    EXPECT_EQ(entry.ExtraAttributes().Count(), 2);
    // Its handlers moved too.
    other.Disconnect();
    other.Connect();
    EXPECT_EQ(connects, 1);
}

TEST(Move, AnEntryListReturnedFromAFunctionKeepsItsEntries)
{
    TLDAPSession s = ConnectedSession();
    TLdapEntryList people = People(s);
    ASSERT_EQ(people.Count(), 6);
    TLdapEntry* first = people.Items(0);
    const std::string dn = first->DN();

    // Moving again keeps the entries where they are.
    TLdapEntryList moved(std::move(people));
    EXPECT_EQ(people.Count(), 0);  // NOLINT(bugprone-use-after-move)
    ASSERT_EQ(moved.Items(0), first);
    EXPECT_EQ(first->AttributeByName("mail")->AsString().empty(), false);
    ExpectWaysBack(*first);

    // Assigned over a list that holds entries of its own: those go, these stay.
    TLdapEntryList target = People(s);
    target = std::move(moved);
    ASSERT_EQ(target.Count(), 6);
    EXPECT_EQ(target.Items(0)->DN(), dn);
    target.Items(0)->AttributeByName("description")->AddValue(std::string("moved"));
    target.Items(0)->Write();
    TLdapEntry check(&s, dn);
    check.Read();
    EXPECT_EQ(check.AttributeByName("description")->AsString(), "moved");
    check.AttributeByName("description")->DeleteValue("moved");
    check.Write();
}

TEST(Move, AMovedEntryKeepsItsValuesChangesAndHandler)
{
    TLDAPSession s = ConnectedSession();
    auto make = [&s] {
        TLdapEntry entry(&s, bctest::UserDN("bob"));
        entry.Read();
        entry.AttributeByName("sn")->Values(0)->SetAsString("Changed");
        return entry;
    };
    TLdapEntry entry = make();
    ExpectWaysBack(entry);
    EXPECT_EQ(entry.State() & esModified, esModified);
    EXPECT_EQ(entry.ExtraAttributes().Count(), 2);

    std::vector<TLdapAttributeData*> changed;
    entry.OnChange = [&](TLdapAttributeData* value) { changed.push_back(value); };
    TLdapEntry moved(std::move(entry));
    EXPECT_EQ(entry.Attributes().Count(), 0);  // NOLINT(bugprone-use-after-move)
    ExpectWaysBack(moved);
    TLdapAttributeData* mail = moved.AttributeByName("mail")->Values(0);
    mail->SetAsString("bob@elsewhere.example");
    ASSERT_EQ(changed.size(), 1U);
    EXPECT_EQ(changed[0], mail);
    EXPECT_EQ(moved.AttributeByName("mail")->State() & asModified, asModified);

    // Its pending changes and what the server held go out from the new place.
    moved.Write();
    TLdapEntry check(&s, bctest::UserDN("bob"));
    check.Read();
    EXPECT_EQ(check.AttributeByName("sn")->AsString(), "Changed");
    EXPECT_EQ(check.AttributeByName("mail")->AsString(), "bob@elsewhere.example");
}

}  // namespace

bctest::SlapdOptions bctest::TestSlapdOptions()
{
    return {};
}
