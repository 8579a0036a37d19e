// Reading entries, writing their changes back and deleting them, against a real
// slapd; the server's state is checked over a second connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ldap/LDAPClasses.h"
#include "tests/ldap/SessionTesting.h"
#include "tests/support/RecordingApi.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/Slapd.h"
#include "tests/support/SlapdMain.h"

using bctest::RecordingApi;

namespace {

using bctest::kAdminDN;
using bctest::kAdminPassword;
// Parent of every entry these tests touch. The "read" entry serves two tests, neither of which
// writes a change to it; tests that change the server use entries of their own, so they do not
// depend on running order.
constexpr const char* kScratch = "ou=scratch,dc=example,dc=com";

std::string ScratchDN(const std::string& cn)
{
    return "cn=" + cn + "," + kScratch;
}

bctest::SlapdOptions Options()
{
    bctest::SlapdOptions o;
    // The unit comes before its children because an LDAP entry can only be added under an existing
    // parent. The blank line at the end of each record separates it from the next one.
    o.ExtraLdif = std::string("dn: ") + kScratch + "\nobjectClass: organizationalUnit\nou: scratch\n\n";
    // The names "nobody", "fresh" and "never-there" are used below but must stay out of this list:
    // their tests need entries that do not exist yet.
    for (const char* cn : {"read", "order1", "order2", "replace", "add", "delvalues", "delattr", "refused", "gone", "revive1", "revive2"}) {
        o.ExtraLdif += "dn: " + ScratchDN(cn) + "\nobjectClass: person\ncn: " + cn +
                       "\nsn: Scratch\ndescription: X\ndescription: Y\ndescription: Z\n"
                       "telephoneNumber: 111\n\n";
    }
    return o;
}

// Changes are written as the directory's administrator.
void Connect(TLDAPSession& s, const std::string& user = kAdminDN, const std::string& password = kAdminPassword)
{
    // The namespace must be spelled out: an unqualified call would pick this wrapper again and
    // recurse without end.
    bctest::Connect(s, user, password);
}

// The values of one attribute as the server holds them now, sorted; "(no entry)" when it is gone.
std::vector<std::string> OnServer(const std::string& dn, const std::string& attribute)
{
    // A session of its own, built without a RecordingApi, so this read-back does not add to the
    // call counts a test checks and sees only what reached the server.
    TLDAPSession s;
    Connect(s);
    TLdapEntryList list;
    try {
        s.Search("(objectClass=*)", dn, wldap::LDAP_SCOPE_BASE, {attribute}, 0, list);
    } catch (const ErrLDAP& e) {
        // Only a missing entry reads as gone; any other failure of the read-back is the test's.
        if (std::string(e.what()).find("No such object") == std::string::npos)
            throw;
        return {"(no entry)"};
    }
    // Stays empty when the entry exists but lacks the attribute, which keeps that case apart from
    // "(no entry)".
    std::vector<std::string> values;
    if (list.Count() == 1) {
        TLdapAttributeList& attrs = list.Items(0)->Attributes();
        for (int a = 0; a < attrs.Count(); ++a)
            for (int v = 0; v < attrs.Items(a)->ValueCount(); ++v)
                values.push_back(attrs.Items(a)->Values(v)->AsString());
    }
    // LDAP does not promise an order for the values of an attribute, so expected lists must be
    // written in sorted order too.
    std::sort(values.begin(), values.end());
    return values;
}

using Values = std::vector<std::string>;

TLdapAttribute* Attr(TLdapEntry& e, const char* name)
{
    // An attribute the entry lacks still yields a usable object with no values, which lets a new
    // entry be filled through this call.
    return e.AttributeByName(name);
}

}  // namespace

TEST(EntryIO, ReadLoadsTheEntryAndSecondReadReplacesIt)
{
    RecordingApi lib;
    TLDAPSession s(lib);
    Connect(s);
    TLdapEntry e(&s, ScratchDN("read"));
    // Flags are set first so that the exact comparison after Read shows they were replaced, not
    // merely joined by esRead.
    e.SetState(esNew | esModified | esDeleted);
    e.Read();
    EXPECT_EQ(e.State(), esRead);
    TLdapAttribute* d = e.Attributes().Items(e.Attributes().IndexOf("description"));
    ASSERT_EQ(d->ValueCount(), 3);
    EXPECT_EQ(d->Values(1)->AsString(), "Y");
    EXPECT_EQ(d->Values(1)->ModOp(), MOD_NONE);
    EXPECT_EQ(d->State(), asRead);
    int count = e.Attributes().Count();
    EXPECT_EQ(lib.Count("ldap_search_sA"), 1);

    e.Read();
    EXPECT_EQ(e.Attributes().Count(), count);
    EXPECT_EQ(e.ExtraAttributes().Count(), 0);

    s.SetExtraAttributeNames("createTimestamp,entryUUID");
    Connect(s);
    // Drops the calls recorded so far, so the two searches counted next belong to this one Read;
    // without extra names it took one.
    lib.ClearCalls();
    e.Read();
    EXPECT_EQ(lib.Count("ldap_search_sA"), 2);
    EXPECT_EQ(e.Attributes().Count(), count);
    ASSERT_EQ(e.ExtraAttributes().Count(), 2);
    EXPECT_GE(e.ExtraAttributes().IndexOf("entryUUID"), 0);
    EXPECT_GE(e.ExtraAttributes().IndexOf("createTimestamp"), 0);
    // AttributeByName never looks at the extra list.
    EXPECT_EQ(e.AttributeByName("entryUUID")->ValueCount(), 0);
}

TEST(EntryIO, ReadOfAMissingEntryRaisesAndLeavesNoFlag)
{
    TLDAPSession s;
    Connect(s);
    TLdapEntry e(&s, ScratchDN("nobody"));
    EXPECT_THROW(e.Read(), ErrLDAP);
    // Not even esNew remains after a failed read, unlike a failed Delete, which leaves esNew in
    // place.
    EXPECT_EQ(e.State(), 0);
}

TEST(EntryIO, DeleteOneValueAndChangeAnotherInEitherOrder)
{
    // Both orders rely on a deleted value keeping its slot until the write. With X, Y, Z, index 1
    // must still be Y after X is deleted; had the list closed up, Z would be changed and the
    // server would end with Y and Y2.
    for (const char* cn : {"order1", "order2"}) {
        TLDAPSession s;
        Connect(s);
        TLdapEntry e(&s, ScratchDN(cn));
        e.Read();
        TLdapAttribute* d = Attr(e, "description");
        if (std::string(cn) == "order1") {
            d->DeleteValue("X");
            d->Values(1)->SetAsString("Y2");
        } else {
            d->Values(1)->SetAsString("Y2");
            d->DeleteValue("X");
        }
        e.Write();
        EXPECT_EQ(OnServer(e.DN(), "description"), (Values{"Y2", "Z"})) << cn;
        EXPECT_EQ(OnServer(e.DN(), "telephoneNumber"), (Values{"111"})) << cn;
        EXPECT_EQ(e.State() & esModified, 0) << cn;
    }
}

TEST(EntryIO, WriteSendsEachKindOfChange)
{
    struct Row {
        const char* cn;
        std::function<void(TLdapEntry&)> change;
        const char* attribute;
        Values expected;
    };
    // Each row has its own entry, so every change starts from X, Y, Z and one telephone number.
    // The last row deletes the only value, after which the attribute itself is gone and the
    // expected list is empty.
    const Row rows[] = {
        {"replace", [](TLdapEntry& e) { Attr(e, "description")->Values(0)->SetAsString("X2"); }, "description",
         {"X2", "Y", "Z"}},
        {"add", [](TLdapEntry& e) { Attr(e, "description")->AddValue("W"); }, "description", {"W", "X", "Y", "Z"}},
        {"delvalues",
         [](TLdapEntry& e) {
             Attr(e, "description")->DeleteValue("X");
             Attr(e, "description")->DeleteValue("Z");
         },
         "description", {"Y"}},
        {"delattr", [](TLdapEntry& e) { Attr(e, "telephoneNumber")->DeleteValue("111"); }, "telephoneNumber", {}},
    };
    for (const Row& row : rows) {
        TLDAPSession s;
        Connect(s);
        TLdapEntry e(&s, ScratchDN(row.cn));
        e.Read();
        row.change(e);
        // Checked before writing, so a change that was never marked as pending stops the test
        // here.
        ASSERT_TRUE(e.State() & esModified) << row.cn;
        e.Write();
        EXPECT_EQ(OnServer(e.DN(), row.attribute), row.expected) << row.cn;
        // The local model mirrors the server afterwards.
        EXPECT_EQ(e.State(), esRead) << row.cn;
        TLdapAttribute* a = Attr(e, row.attribute);
        EXPECT_EQ(a->State() & (asModified | asDeleted), 0) << row.cn;
        // A value deleted and written may stay in the list as MOD_CANCELLED, so only MOD_NONE
        // values count as present. After "delvalues" that leaves Y alone.
        Values local;
        for (int v = 0; v < a->ValueCount(); ++v) {
            int op = a->Values(v)->ModOp();
            EXPECT_TRUE(op == MOD_NONE || op == MOD_CANCELLED) << row.cn;
            if (op == MOD_NONE)
                local.push_back(a->Values(v)->AsString());
        }
        std::sort(local.begin(), local.end());
        EXPECT_EQ(local, row.expected) << row.cn;
    }
}

TEST(EntryIO, ValuesTakenBackBesideAReplaceReachTheServer)
{
    {
        // Deleted and written, then added back by its bytes while a sibling is replaced.
        TLDAPSession s;
        Connect(s);
        TLdapEntry e(&s, ScratchDN("revive1"));
        e.Read();
        TLdapAttribute* d = Attr(e, "description");
        d->DeleteValue("X");
        e.Write();
        // X still occupies index 0 after the first write, so index 1 is Y. The server now holds
        // only Y and Z, and the second write has to bring X back as well as change Y.
        d->Values(1)->SetAsString("Y2");
        d->AddValue("X", 1);
        e.Write();
        EXPECT_EQ(OnServer(e.DN(), "description"), (Values{"X", "Y2", "Z"}));
    }
    {
        // Deleted, a sibling changed, then taken back before any write.
        TLDAPSession s;
        Connect(s);
        TLdapEntry e(&s, ScratchDN("revive2"));
        e.Read();
        TLdapAttribute* d = Attr(e, "description");
        d->DeleteValue("X");
        d->Values(1)->SetAsString("Y2");
        // The server never lost X, since nothing was written yet. The write must still count X
        // among the values to keep: replacing the attribute with just Y2 and Z would remove it.
        d->Values(0)->SetAsString("X");
        e.Write();
        EXPECT_EQ(OnServer(e.DN(), "description"), (Values{"X", "Y2", "Z"}));
    }
}

TEST(EntryIO, NewEntryGoesOutAsAnAddThenAsAModify)
{
    RecordingApi lib;
    TLDAPSession s(lib);
    Connect(s);
    // This entry is never read, so its first Write has to create it.
    TLdapEntry e(&s, ScratchDN("fresh"));
    Attr(e, "objectClass")->AddValue("person");
    Attr(e, "cn")->AddValue("fresh");
    Attr(e, "sn")->AddValue("New");
    e.Write();
    EXPECT_EQ(lib.Count("ldap_add_sA"), 1);
    EXPECT_EQ(OnServer(e.DN(), "sn"), (Values{"New"}));
    EXPECT_EQ(e.State() & (esNew | esModified), 0);

    Attr(e, "sn")->Values(0)->SetAsString("Newer");
    e.Write();
    // The calls are not cleared between the writes, so these are running totals: still one add,
    // and now one modify.
    EXPECT_EQ(lib.Count("ldap_add_sA"), 1);
    EXPECT_EQ(lib.Count("ldap_modify_sA"), 1);
    EXPECT_EQ(OnServer(e.DN(), "sn"), (Values{"Newer"}));
}

TEST(EntryIO, WriteWithoutPendingChangesMakesNoCall)
{
    RecordingApi lib;
    TLDAPSession s(lib);
    Connect(s);
    TLdapEntry e(&s, ScratchDN("read"));
    e.Read();
    // Connecting and reading made calls of their own; clearing them lets the empty list speak for
    // Write alone.
    lib.ClearCalls();
    e.Write();
    EXPECT_TRUE(lib.Calls().empty());
}

TEST(EntryIO, DeleteRemovesTheEntryAndAMissingDnRaises)
{
    TLDAPSession s;
    Connect(s);
    TLdapEntry e(&s, ScratchDN("gone"));
    e.Read();
    e.Delete();
    // The local object outlives the server's entry and keeps esRead beside esDeleted.
    EXPECT_EQ(e.State(), esRead | esDeleted);
    EXPECT_EQ(OnServer(e.DN(), "cn"), (Values{"(no entry)"}));

    TLdapEntry missing(&s, ScratchDN("never-there"));
    EXPECT_THROW(missing.Delete(), ErrLDAP);
    EXPECT_EQ(missing.State(), esNew);
}

TEST(EntryIO, RefusedWriteKeepsEveryChangeForTheNextWrite)
{
    TLDAPSession s;
    // A user without write rights: the server refuses.
    Connect(s, bctest::UserDN("alice"), bctest::UserPassword("alice"));
    TLdapEntry e(&s, ScratchDN("refused"));
    e.Read();
    TLdapAttribute* d = Attr(e, "description");
    d->DeleteValue("X");
    d->AddValue("W");
    // The pending operation of each value, taken before the write and compared index by index
    // afterwards, so a refused write may neither clear a mark nor shift a value.
    std::vector<int> codes;
    for (int v = 0; v < d->ValueCount(); ++v)
        codes.push_back(d->Values(v)->ModOp());
    TLdapEntryState state = e.State();
    TLdapAttributeState attrState = d->State();

    EXPECT_THROW(e.Write(), ErrLDAP);
    EXPECT_EQ(e.State(), state);
    EXPECT_EQ(d->State(), attrState);
    for (int v = 0; v < d->ValueCount(); ++v)
        EXPECT_EQ(d->Values(v)->ModOp(), codes[static_cast<std::size_t>(v)]);
    // An LDAP modify is applied whole or not at all, so neither the deletion of X nor the new W
    // shows.
    EXPECT_EQ(OnServer(e.DN(), "description"), (Values{"X", "Y", "Z"}));

    // The cause fixed (a user with the right), the same changes go out.
    s.SetUser(kAdminDN);
    // The entry keeps working through the same session object, so reconnecting that session as
    // another user is enough; the entry is not read again, which would discard its pending
    // changes.
    s.SetPassword(kAdminPassword);
    s.Connect();
    e.Write();
    EXPECT_EQ(OnServer(e.DN(), "description"), (Values{"W", "Y", "Z"}));
}

// Defined outside the unnamed namespace so that other source files can link to it; Options itself
// is visible only here.
bctest::SlapdOptions bctest::TestSlapdOptions()
{
    return Options();
}
