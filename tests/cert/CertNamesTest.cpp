// Matching a certificate's names with the server name, where the whole check
// cannot show it: which extension wins, and undecodable names.
#include <gtest/gtest.h>

#include "tests/cert/TestPki.h"
#include "ui/Cert.h"

using namespace certtest;

namespace {

// GeneralNames holding one dNSName [2] with these bytes.
std::vector<unsigned char> DnsGeneralNames(const std::string& name)
{
    // DER by hand: 0x30 opens the SEQUENCE, 0x82 is context tag 2, and each length takes one byte.
    // That form holds for lengths up to 127, so a name may have at most 125 bytes. "new.test" has
    // 8 bytes and gives 30 0A 82 08, then the text.
    std::string der = {'\x30', static_cast<char>(name.size() + 2), '\x82', static_cast<char>(name.size())};
    // Appended by size and not as a C string, so a zero byte inside the name reaches the
    // certificate.
    der += name;
    return std::vector<unsigned char>(der.begin(), der.end());
}

// One certificate recipe, the server name to ask for and the expected verdict; the name only
// labels a failure in the trace.
struct MatchCase {
    const char* name;
    CertSpec recipe;
    std::string serverName;
    bool matches;
};

// Taking the array by reference lets N be deduced, so a table can grow without a count to keep in
// step. The return type must stay void, because ASSERT_NE returns from the function; a null
// context therefore ends the whole table, not just its case.
template <std::size_t N>
void ExpectMatches(const MatchCase (&cases)[N])
{
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Issued cert = MakeCert(c.recipe);
        // The smart pointer owns the context from here, so it is released even when the assertion
        // below returns early.
        crypt32::CertContextPtr context(cert.Context());
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(CertificateMatchesHost(context.get(), c.serverName), c.matches);
    }
}

TEST(CertificateMatchesHost, DecidesByDnsNamesThenTheCommonName)
{
    // The bytes 04 01 00 are an OCTET STRING, not the SEQUENCE that alternative names need, hence
    // undecodable. The name with a zero byte is built with its length, 11 + 1 + 5 = 17; without it
    // the string would end at "server.test" and the case would test an ordinary match.
    const MatchCase cases[] = {
        {"new extension wins over the old one",
         {.CommonName = "x",
          .DnsNames = {"old.test"},
          .OldAltNameOid = true,
          .RawExtensions = {{"2.5.29.17", DnsGeneralNames("new.test")}}},
         "new.test",
         true},
        {"old extension is not read when the new one exists",
         {.CommonName = "x",
          .DnsNames = {"old.test"},
          .OldAltNameOid = true,
          .RawExtensions = {{"2.5.29.17", DnsGeneralNames("new.test")}}},
         "old.test",
         false},
        {"undecodable names leave the common name to decide",
         {.CommonName = "server.test", .RawExtensions = {{"2.5.29.17", {0x04, 0x01, 0x00}}}},
         "server.test",
         true},
        {"a name cut short by a zero byte is no name",
         {.CommonName = "x", .RawExtensions = {{"2.5.29.17", DnsGeneralNames(std::string("server.test\0.evil", 17))}}},
         "server.test",
         false},
        {"IP entries are not compared with a name",
         {.CommonName = "x", .IpAddresses = {"10.0.0.1"}, .RawExtensions = {}},
         "host.test",
         false},
        {"second DNS entry matches", {.CommonName = "x", .DnsNames = {"a.test", "b.test"}}, "B.TEST", true},
        {"a prefix of a DNS name is no match", {.CommonName = "x", .DnsNames = {"server.test"}}, "server.tes", false},
        {"a longer name is no match", {.CommonName = "server.test"}, "server.test.", false},
        {"empty server name", {.CommonName = "", .DnsNames = {""}}, "", false},
    };
    ExpectMatches(cases);
}

// A server given by address: only iPAddress entries count, byte for byte.
TEST(CertificateMatchesHost, AnAddressMatchesOnlyAnIpEntryOfThatAddress)
{
    const MatchCase cases[] = {
        {"IPv4 entry", {.CommonName = "x", .IpAddresses = {"10.0.0.1"}}, "10.0.0.1", true},
        {"second IPv4 entry", {.CommonName = "x", .IpAddresses = {"10.0.0.2", "10.0.0.1"}}, "10.0.0.1", true},
        {"another address", {.CommonName = "x", .IpAddresses = {"10.0.0.2"}}, "10.0.0.1", false},
        {"IPv6 entry, written another way", {.CommonName = "x", .IpAddresses = {"2001:db8::1"}}, "2001:DB8:0::1", true},
        {"IPv6 entry, bracketed name", {.CommonName = "x", .IpAddresses = {"::1"}}, "[::1]", true},
        {"IPv4 name against the IPv4-mapped IPv6 entry", {.CommonName = "x", .IpAddresses = {"::ffff:10.0.0.1"}},
         "10.0.0.1", false},
        {"the common name is not compared with an address", {.CommonName = "10.0.0.1"}, "10.0.0.1", false},
        {"nor a DNS entry holding the address as text",
         {.CommonName = "x", .DnsNames = {"10.0.0.1"}},
         "10.0.0.1",
         false},
        {"a short form is a name, not an address", {.CommonName = "x", .IpAddresses = {"127.0.0.1"}}, "127.1", false},
        {"the short form still matches a common name of that text", {.CommonName = "127.1"}, "127.1", true},
    };
    ExpectMatches(cases);
}

}  // namespace
