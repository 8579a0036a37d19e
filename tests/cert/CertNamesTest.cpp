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
    std::string der = {'\x30', static_cast<char>(name.size() + 2), '\x82', static_cast<char>(name.size())};
    der += name;
    return std::vector<unsigned char>(der.begin(), der.end());
}

struct MatchCase {
    const char* name;
    CertSpec recipe;
    std::string serverName;
    bool matches;
};

TEST(CertificateMatchesHost, DecidesByDnsNamesThenTheCommonName)
{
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
        {"IP entries are not compared",
         {.CommonName = "x", .IpAddresses = {"10.0.0.1"}, .RawExtensions = {}},
         "10.0.0.1",
         false},
        {"second DNS entry matches", {.CommonName = "x", .DnsNames = {"a.test", "b.test"}}, "B.TEST", true},
        {"a prefix of a DNS name is no match", {.CommonName = "x", .DnsNames = {"server.test"}}, "server.tes", false},
        {"a longer name is no match", {.CommonName = "server.test"}, "server.test.", false},
        {"empty server name", {.CommonName = "", .DnsNames = {""}}, "", false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Issued cert = MakeCert(c.recipe);
        crypt32::CertContextPtr context(cert.Context());
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(CertificateMatchesHost(context.get(), c.serverName), c.matches);
    }
}

}  // namespace
