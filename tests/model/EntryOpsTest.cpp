// Read, Write and Delete of an entry against a real slapd: the states they
// leave on the entry, its attributes and values, and what the server holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/text/Text.h"
#include "tests/ldap/SessionTesting.h"
#include "tests/model/ModelFixture.h"
#include "tests/support/RecordingApi.h"
#include "tests/support/ScopedCodePage.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/Slapd.h"
#include "tests/support/SlapdMain.h"

namespace bctest {
namespace {

// Entries keep the raw pointer taken from this session, so the caller must hold the session for
// longer than the entries made on it. Passing another library lets a test watch the calls.
std::unique_ptr<TLDAPSession> Connected(wldap::Api& library = wldap::SystemApi(), int version = 3)
{
    auto session = std::make_unique<TLDAPSession>(library);
    // Set before connecting, because the protocol version is part of the LDAP bind.
    session->SetVersion(version);
    Connect(*session);
    return session;
}

// The values of one attribute as the server holds them, read on a connection of their own.
std::vector<std::string> ServerValues(const std::string& dn, const std::string& name)
{
    // A fresh session and entry make the answer independent of the model under test, which might
    // show something the server never got.
    auto session = Connected();
    TLdapEntry entry(session.get(), dn);
    entry.Read();
    std::vector<std::string> values;
    const int i = entry.Attributes().IndexOf(name);
    // An attribute the server did not return has no index, and the result is then an empty list;
    // cases that delete a whole attribute expect just that.
    if (i >= 0)
        for (int v = 0; v < entry.Attributes().Items(i)->ValueCount(); ++v)
            values.push_back(entry.Attributes().Items(i)->Values(v)->AsString());
    // LDAP promises no order among values. Expected lists must therefore be sorted by byte as
    // well, upper case before lower: {"A", "b"}.
    std::sort(values.begin(), values.end());
    return values;
}

// Hidden values are included, so a code's position is the value's index: {CANC, NONE} means that
// value 0 is gone and value 1 is plain.
std::vector<int> Ops(const TLdapAttribute& attribute)
{
    std::vector<int> ops;
    for (int i = 0; i < attribute.ValueCount(); ++i)
        ops.push_back(attribute.Values(i)->ModOp());
    return ops;
}

// Gives each test an application whose message boxes are recorded, a fixed code page and a way to
// make entries. The tests open their own sessions, since some need another protocol version or
// library.
class EntryOps : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Errors here are raised, never shown: a box would be a report nobody asked for.
        EXPECT_TRUE(fBoxes.Forms().empty());
    }

    // A new entry on the server, written through the model itself.
    std::string NewPerson(TLDAPSession& session, const std::vector<std::string>& descriptions)
    {
        // One server for the whole program: every entry gets a name of its own.
        static int created = 0;
        // The counter is static because the fixture is built anew for each test while the server,
        // and the entries left on it, live on.
        const std::string cn = "w" + std::to_string(++created);
        const std::string dn = "cn=" + cn + "," + kPeopleDN;
        TLdapEntry entry(&session, dn);
        // The person class requires cn and sn, and cn must also match the name in the DN, or the
        // server refuses the add.
        entry.AttributeByName("objectClass")->AddValue("person");
        entry.AttributeByName("cn")->AddValue(cn);
        entry.AttributeByName("sn")->AddValue("Writer");
        // With an empty list the entry gets no description value at all.
        for (const std::string& d : descriptions)
            entry.AttributeByName("description")->AddValue(d);
        entry.Write();
        // Just the DN is handed out: the entry written here is gone on return, so a test starts
        // from its own read of the server.
        return dn;
    }

    // Declared before fApp, which takes a reference to it: members are destroyed in reverse order,
    // so the boxes outlive the application.
    ScriptedInteraction fBoxes;
    ScopedApp fApp{fBoxes};
    bctest::ScopedCodePage fCodePage{"windows-1252"};
};

// Plants leftovers that a read has to clear: an attribute the server does not have in both lists,
// and three state flags at once.
TEST_F(EntryOps, ReadLeavesExactlyEsReadAndNoPendingChange)
{
    auto session = Connected();
    TLdapEntry entry(session.get(), UserDN("alice"));
    entry.Attributes().Add("stale")->AddValue("x");
    entry.ExtraAttributes().Add("stale")->AddValue("x");
    entry.SetState(esNew | esModified | esDeleted);
    std::vector<TLdapEntryState> statesSeen;
    // Records the entry's state at the moment of each change notice, which is the one way to see
    // the state during the read and not just after it.
    entry.OnChange = [&](TLdapAttributeData*) { statesSeen.push_back(entry.State()); };

    // The second round reads an entry that is already in esRead, so it shows that reading again
    // gives the same result as reading over leftovers.
    for (int round = 0; round < 2; ++round) {
        statesSeen.clear();
        entry.Read();
        // Compared for equality rather than by bit, so a leftover esNew, esModified or esDeleted
        // fails here.
        EXPECT_EQ(entry.State(), esRead);
        EXPECT_EQ(entry.Attributes().IndexOf("stale"), -1);
        EXPECT_EQ(entry.ExtraAttributes().Count(), 0);
        ASSERT_GE(entry.Attributes().IndexOf("cn"), 0);
        EXPECT_EQ(entry.AttributeByName("cn")->AsString(), "alice");
        // Every value stored during the read saw exactly esReading, and none carries a change.
        EXPECT_FALSE(statesSeen.empty());
        for (TLdapEntryState s : statesSeen)
            EXPECT_EQ(s, esReading);
        for (int i = 0; i < entry.Attributes().Count(); ++i) {
            const TLdapAttribute& attribute = *entry.Attributes().Items(i);
            EXPECT_EQ(attribute.State() & (asModified | asDeleted), 0) << attribute.Name();
            for (int op : Ops(attribute))
                EXPECT_EQ(op, NONE) << attribute.Name();
        }
    }
    // An unchanged count after one more read shows that the lists are refilled, not appended to.
    const int count = entry.Attributes().Count();
    entry.Read();
    EXPECT_EQ(entry.Attributes().Count(), count);

    // Names asked for as extra go to the extra list alone: two names give a count of 2, and
    // entryUUID must not turn up among the ordinary attributes.
    session->SetExtraAttributeNames("createTimestamp,entryUUID");
    entry.Read();
    EXPECT_EQ(entry.ExtraAttributes().Count(), 2);
    EXPECT_EQ(entry.Attributes().IndexOf("entryUUID"), -1);
}

TEST_F(EntryOps, FailedReadLeavesNoFlagAndEmptyLists)
{
    auto session = Connected();
    TLdapEntry entry(session.get(), std::string("cn=nobody,") + kPeopleDN);
    entry.Attributes().Add("cn")->AddValue("x");
    // Starts from a state that looks like an earlier good read with edits, so the zero below shows
    // that a failed read drops esRead and esModified too.
    entry.SetState(esRead | esModified);
    EXPECT_THROW(entry.Read(), ErrLDAP);
    EXPECT_EQ(entry.State(), 0);
    EXPECT_EQ(entry.Attributes().Count(), 0);
}

TEST_F(EntryOps, Version2KeepsTheServersBytesAsTheyAre)
{
    auto session = Connected();
    // In windows-1252 the byte FC is u with diaeresis, which UTF-8 writes as the two bytes C3 BC.
    // The version 3 session converts on the way out and back, so ServerValues shows FC again,
    // while the version 2 entry shows the two bytes as the server holds them.
    const std::string dn = NewPerson(*session, {"M\xFCller"});
    auto v2 = Connected(wldap::SystemApi(), 2);
    TLdapEntry entry(v2.get(), dn);
    entry.Read();
    TLdapAttribute* description = entry.AttributeByName("description");
    ASSERT_EQ(description->ValueCount(), 1);
    EXPECT_FALSE(description->Values(0)->Utf8());
    EXPECT_EQ(description->AsString(), "M\xC3\xBCller");
    EXPECT_EQ(ServerValues(dn, "description"), std::vector<std::string>{"M\xFCller"});
}

TEST_F(EntryOps, WriteResetsWhatWasSentAndTheServerAgrees)
{
    // Each case starts from the values a and b, makes its edit through act, and lists the codes
    // left after the write and the values the server should then hold.
    const struct {
        const char* name;
        std::function<void(TLdapAttribute&)> act;
        std::vector<int> ops;
        std::vector<std::string> server;
    } cases[] = {
        {"replace", [](TLdapAttribute& d) { d.Values(0)->SetAsString("A"); }, {NONE, NONE}, {"A", "b"}},
        {"add", [](TLdapAttribute& d) { d.AddValue("c"); }, {NONE, NONE, NONE}, {"a", "b", "c"}},
        {"delete a value", [](TLdapAttribute& d) { d.DeleteValue("a"); }, {CANC, NONE}, {"b"}},
        {"delete one, then change the other",
         [](TLdapAttribute& d) {
             // Deleting a leaves it in the list with another code, so b is still value 1 in the
             // next step.
             d.DeleteValue("a");
             d.Values(1)->SetAsString("B");
         },
         {CANC, NONE}, {"B"}},
        {"change one, then delete the other",
         [](TLdapAttribute& d) {
             // The same two edits in the other order: the change first makes both values part of a
             // replacement, and the delete then takes a out of it. Codes and server must end the
             // same as in the case before.
             d.Values(1)->SetAsString("B");
             d.DeleteValue("a");
         },
         {CANC, NONE}, {"B"}},
        {"withdrawn add stays withdrawn",
         [](TLdapAttribute& d) {
             // The added c is cancelled before it was ever sent, so it stays at index 2 as CANC
             // and must not slip into the replacement that the change of a starts.
             d.AddValue("c");
             d.DeleteValue("c");
             d.Values(0)->SetAsString("A");
         },
         {NONE, NONE, CANC}, {"A", "b"}},
        {"delete the whole attribute",
         [](TLdapAttribute& d) {
             // Deleting the second value leaves none kept, so the attribute is removed as a whole
             // and the server returns no description.
             d.DeleteValue("a");
             d.DeleteValue("b");
         },
         {CANC, CANC}, {}},
    };
    auto session = Connected();
    for (const auto& c : cases) {
        // A new person per case, so that no case sees the values another one left behind.
        const std::string dn = NewPerson(*session, {"a", "b"});
        TLdapEntry entry(session.get(), dn);
        entry.Read();
        // This reference is used again after the write, so it relies on Write updating the
        // attribute in place instead of building a new one.
        TLdapAttribute& description = *entry.AttributeByName("description");
        c.act(description);
        // Makes sure there is something to write; otherwise the checks below could pass or fail
        // without Write having sent anything.
        ASSERT_NE(entry.State() & esModified, 0) << c.name;
        entry.Write();
        EXPECT_EQ(entry.State(), esRead) << c.name;
        EXPECT_EQ(Ops(description), c.ops) << c.name;
        EXPECT_EQ(description.State(), asRead) << c.name;
        EXPECT_EQ(ServerValues(dn, "description"), c.server) << c.name;

        // A later change goes out alone: nothing deleted before comes back.
        description.AddValue("later");
        entry.Write();
        // Appending and sorting gives the full set to expect: for the replace case {"A", "b"}
        // becomes {"A", "b", "later"}.
        std::vector<std::string> expected = c.server;
        expected.push_back("later");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ServerValues(dn, "description"), expected) << c.name;
    }
}

// A value deleted from a replacement set is gone from the server after the
// write; a later replace must not bring it back.
TEST_F(EntryOps, ValuesLeftOutOfAReplaceStayGone)
{
    auto session = Connected();
    const std::string dn = NewPerson(*session, {"a", "b", "c"});
    TLdapEntry entry(session.get(), dn);
    entry.Read();
    TLdapAttribute& description = *entry.AttributeByName("description");
    // Changing b turns all three codes into REP; deleting a then makes its code DEL, which gives
    // the {DEL, REP, REP} checked next. The replacement sent is {"B", "c"}.
    description.Values(1)->SetAsString("B");
    description.DeleteValue("a");
    ASSERT_EQ(Ops(description), (std::vector<int>{LDAP_MOD_DELETE, LDAP_MOD_REPLACE, LDAP_MOD_REPLACE}));
    entry.Write();
    EXPECT_EQ(Ops(description), (std::vector<int>{CANC, NONE, NONE}));
    // Value 0 is hidden but still holds its place, so the attribute's own text is empty and does
    // not move on to "B".
    EXPECT_EQ(description.AsString(), "");
    EXPECT_EQ(ServerValues(dn, "description"), (std::vector<std::string>{"B", "c"}));

    // The index is still 2, as hidden values keep their slot. This starts a second replacement,
    // and a must stay out of it: if it were counted as kept, it would be sent and come back.
    description.Values(2)->SetAsString("C");
    entry.Write();
    EXPECT_EQ(ServerValues(dn, "description"), (std::vector<std::string>{"B", "C"}));
}

// Writes that once reported success while the server ended elsewhere: each row edits a
// read entry (server: description a, b), writes, and checks the server and the model.
struct WriteCase {
    const char* name;
    std::function<void(TLdapEntry&, TLdapAttribute&)> edit;  // edits and writes
    std::vector<std::string> server;                          // the server's values afterwards
};

// EntryOps is already a test class, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class WriteCases : public EntryOps, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteCases, ServerHoldsWhatTheModelShows)
{
    auto session = Connected();
    const std::string dn = NewPerson(*session, {"a", "b"});
    TLdapEntry entry(session.get(), dn);
    entry.Read();
    TLdapAttribute& description = *entry.AttributeByName("description");
    // The edit does its own writing, because some rows need one write to finish before the next
    // edit.
    GetParam().edit(entry, description);
    EXPECT_EQ(ServerValues(dn, "description"), GetParam().server);
    // Collects what the model still shows. A deleted value reads as empty text and is skipped, so
    // the rows must not use an empty string as a real value.
    std::vector<std::string> shown;
    for (int i = 0; i < description.ValueCount(); ++i)
        if (!description.Values(i)->AsString().empty())
            shown.push_back(description.Values(i)->AsString());
    std::sort(shown.begin(), shown.end());
    // Server and model are held against the same list, so a row passes just when the two agree
    // with each other as well as with the expectation.
    EXPECT_EQ(shown, GetParam().server);
    EXPECT_EQ(entry.State() & esModified, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteCases,
    ::testing::Values(
        WriteCase{"DeleteEveryValueAfterChangingOne",
                  [](TLdapEntry& entry, TLdapAttribute& d) {
                      // Traced through the codes: the change gives {REP, REP}, deleting B gives
                      // {REP, DEL}, and deleting a gives {DEL, DEL} with asDeleted. The write must
                      // then remove the attribute rather than replace it by some remaining set.
                      d.Values(1)->SetAsString("B");
                      d.DeleteValue("B");
                      d.DeleteValue("a");
                      entry.Write();
                  },
                  {}},
        WriteCase{"ValueBroughtBackByItsBytesAfterAWrite",
                  [](TLdapEntry& entry, TLdapAttribute& d) {
                      d.DeleteValue("a");
                      entry.Write();
                      // After the first write a is hidden as CANC and gone from the server.
                      // Bringing it back has to count as a new add; were it taken as an unchanged
                      // value, the second write would send nothing for it.
                      d.AddValue("a", 1);
                      entry.Write();
                  },
                  {"a", "b"}},
        WriteCase{"ValueBroughtBackBySetDataAfterAWrite",
                  [](TLdapEntry& entry, TLdapAttribute& d) {
                      d.DeleteValue("a");
                      entry.Write();
                      // The same return by way of SetData on slot 0: equal bytes on a CANC value
                      // give ADD and mark attribute and entry as modified, so the write sends it.
                      d.Values(0)->SetData("a", 1);
                      entry.Write();
                  },
                  {"a", "b"}},
        WriteCase{"ValueBroughtBackThenAnotherAttributeWritten",
                  [](TLdapEntry& entry, TLdapAttribute& d) {
                      d.DeleteValue("a");
                      entry.Write();
                      d.AddValue("a", 1);
                      // This second change makes sure that a write goes out in any case. The value
                      // brought back must travel with it, so description needs its own modified
                      // flag and not just the entry's.
                      entry.AttributeByName("sn")->Values(0)->SetAsString("Other");
                      entry.Write();
                  },
                  {"a", "b"}},
        WriteCase{"ChangedThenDeletedThenAddedAfresh",
                  [](TLdapEntry& entry, TLdapAttribute& d) {
                      // The deletes end at {DEL, DEL} with a replacement pending and the attribute
                      // marked as deleted. Adding c has to undo that mark, so that c is sent as
                      // the whole new set and neither a nor b survives.
                      d.Values(0)->SetAsString("A");
                      d.DeleteValue("A");
                      d.DeleteValue("b");
                      d.AddValue("c");
                      entry.Write();
                  },
                  {"c"}}),
    [](const auto& p) { return std::string(p.param.name); });

// A new entry with nothing to send stays new: the add that makes it exist has not gone out.
TEST_F(EntryOps, NewEntryWithNothingSentStaysNew)
{
    auto session = Connected();
    const std::string dn = std::string("cn=unsent,") + kPeopleDN;
    TLdapEntry entry(session.get(), dn);
    // The add and its withdrawal leave one CANC value and esModified on the entry, so Write has a
    // reason to run but finds no value to send.
    entry.AttributeByName("description")->AddValue("x");
    entry.AttributeByName("description")->DeleteValue("x");
    ASSERT_NE(entry.State() & esModified, 0);
    entry.Write();
    // Had esNew been cleared here, the next write would go out as a modify of an entry the server
    // does not have, and fail.
    EXPECT_NE(entry.State() & esNew, 0);
    entry.AttributeByName("objectClass")->AddValue("person");
    entry.AttributeByName("cn")->AddValue("unsent");
    entry.AttributeByName("sn")->AddValue("Later");
    entry.Write();
    EXPECT_EQ(entry.State() & esNew, 0);
    EXPECT_EQ(ServerValues(dn, "sn"), std::vector<std::string>{"Later"});
}

TEST_F(EntryOps, NewEntryGoesOutAsAnAddThenAsModifies)
{
    auto session = Connected();
    const std::string dn = std::string("cn=fresh,") + kPeopleDN;
    TLdapEntry entry(session.get(), dn);
    entry.AttributeByName("objectClass")->AddValue("person");
    entry.AttributeByName("cn")->AddValue("fresh");
    entry.AttributeByName("sn")->AddValue("One");
    entry.Write();
    // Zero, and not esRead: the write clears esNew and esModified, but this entry was never read
    // from the server.
    EXPECT_EQ(entry.State(), 0);
    EXPECT_EQ(Ops(*entry.AttributeByName("sn")), std::vector<int>{NONE});
    // With esNew gone this goes out as a modify; a second add would be refused because the DN now
    // exists.
    entry.AttributeByName("sn")->Values(0)->SetAsString("Two");
    entry.Write();
    EXPECT_EQ(ServerValues(dn, "sn"), std::vector<std::string>{"Two"});
}

TEST_F(EntryOps, RefusedWriteChangesNothingAndCanBeSentAgain)
{
    auto session = Connected();
    const std::string dn = NewPerson(*session, {"a"});
    TLdapEntry entry(session.get(), dn);
    entry.Read();
    // person allows no mail: the server refuses the whole modify.
    entry.AttributeByName("mail")->AddValue("w@example.com");
    // A change the server would accept, sent in the same request. An LDAP modify is applied as a
    // whole or not at all, so b must not reach the server with the refused mail.
    entry.AttributeByName("description")->AddValue("b");
    const TLdapEntryState state = entry.State();
    EXPECT_THROW(entry.Write(), ErrLDAP);
    EXPECT_EQ(entry.State(), state);
    // The codes are reset after success alone; b is still ADD, so the same change can be sent
    // again without being made again.
    EXPECT_EQ(Ops(*entry.AttributeByName("description")), (std::vector<int>{NONE, ADD}));
    EXPECT_EQ(entry.AttributeByName("mail")->State(), asModified);

    // Withdraws the refused value, so it is no longer sent, and the description change that was
    // still pending goes through alone.
    entry.AttributeByName("mail")->DeleteValue("w@example.com");
    entry.Write();
    EXPECT_EQ(ServerValues(dn, "description"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ServerValues(dn, "mail"), std::vector<std::string>{});
}

TEST_F(EntryOps, WriteWithoutChangesMakesNoCall)
{
    // Declared before the session, which uses it until the session itself is destroyed.
    RecordingApi library;
    auto session = Connected(library);
    TLdapEntry entry(session.get(), UserDN("bob"));
    entry.Read();
    // Withdrawn adds flag nothing.
    entry.AttributeByName("description")->AddValue("x");
    // Sets the entry back to unmodified by hand while the value x keeps its pending code, so the
    // test shows that Write goes by the entry's flag before it looks at values.
    entry.SetState(esRead);
    // Drops the calls made by connecting and reading, so that what is left can come from Write
    // alone.
    library.ClearCalls();
    entry.Write();
    EXPECT_TRUE(library.Calls().empty());
}

TEST_F(EntryOps, DeleteRemovesTheEntryAndAddsEsDeleted)
{
    auto session = Connected();
    const std::string dn = NewPerson(*session, {"a"});
    TLdapEntry entry(session.get(), dn);
    entry.Read();
    // A pending change that is never written, to show below that Delete neither sends nor discards
    // it.
    entry.AttributeByName("description")->AddValue("b");
    entry.Delete();
    // Delete adds its flag to those already there; the model keeps its values too, a from the read
    // and the unwritten b.
    EXPECT_EQ(entry.State(), esRead | esModified | esDeleted);
    EXPECT_EQ(entry.AttributeByName("description")->ValueCount(), 2);
    TLdapEntry gone(session.get(), dn);
    EXPECT_THROW(gone.Read(), ErrLDAP);
    // The entry is already gone, so the server refuses the second delete, and the state stays as
    // the first one left it.
    EXPECT_THROW(entry.Delete(), ErrLDAP);
    EXPECT_EQ(entry.State(), esRead | esModified | esDeleted);
}

}  // namespace

// Stands outside the unnamed namespace because the shared test main calls it to set up the server.
// In slapd the first matching "by" clause decides: the service account writes, anonymous clients
// may just authenticate, which a bind needs, and the rest read.
SlapdOptions TestSlapdOptions()
{
    SlapdOptions options;
    // The service account may write, so entries can be changed through it.
    options.DatabaseConfig = std::string("access to * by dn.exact=\"") + kServiceDN +
                             "\" write by anonymous auth by * read\n";
    return options;
}

}  // namespace bctest
