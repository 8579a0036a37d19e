// The server certificate routine inside the bind of an ldaps handle, and
// libldap's own verification when no routine is installed.
#include "tests/platform/WldapTesting.h"

namespace bctest {
namespace {

using wldap::ULONG;

// The log prefix ("conn=N ") of the first connection to port after mark, or "" when none came.
std::string ConnectionTo(const SlapdFixture& server, std::size_t mark, int port)
{
    // slapd writes the connection's number at the start of its ACCEPT line and the listener it
    // arrived on in parentheses at the end, so the listener port picks the line and the number
    // then ties later lines to it.
    const std::string log = server.ReadLog(mark);
    const std::size_t accept = log.find("ACCEPT from IP=127.0.0.1:");
    for (std::size_t at = accept; at != std::string::npos; at = log.find("ACCEPT from", at + 1)) {
        // When the last line has no newline yet, lineEnd is npos and substr simply takes the rest
        // of the log.
        const std::size_t lineEnd = log.find('\n', at);
        const std::string line = log.substr(at, lineEnd - at);
        if (line.find("(IP=127.0.0.1:" + std::to_string(port) + ")") == std::string::npos)
            continue;
        // On the log's first line rfind gives npos, and adding 1 wraps it to 0, the start of the
        // log.
        const std::size_t lineStart = log.rfind('\n', at) + 1;
        const std::size_t conn = log.find("conn=", lineStart);
        // The trailing space stays in the prefix, so "conn=1 " does not also count the lines of
        // conn=12.
        return log.substr(conn, log.find(' ', conn) - conn + 1);
    }
    return {};
}

// Lines of that connection holding text.
int CountOnConnection(const SlapdFixture& server, std::size_t mark, const std::string& text)
{
    const std::string conn = ConnectionTo(server, mark, server.LdapsPort());
    // -1 keeps "no connection found" apart from "connected, but no such line", so a test that
    // expects 0 also proves that the connection was made.
    return conn.empty() ? -1 : server.CountLogLines(mark, {conn, text});
}

// What the routine saw; it is a plain function, so its record is too.
struct RoutineLog {
    static inline int calls = 0;
    static inline bool answer = true;
    static inline std::string der;
    static inline int bindsBefore = -1;
    static inline SlapdFixture* server = nullptr;
    static inline std::size_t mark = 0;

    static bool Routine(wldap::LDAP*, crypt32::PCCERT_CONTEXT* cert)
    {
        ++calls;
        // The bytes are copied out because the context is freed before the routine returns, while
        // the test compares them after the bind.
        der.assign(reinterpret_cast<const char*>((*cert)->pbCertEncoded), (*cert)->cbCertEncoded);
        // Counted while the bind is still waiting for the routine's answer; a count taken
        // afterwards could not show the order.
        bindsBefore = CountOnConnection(*server, mark, "BIND dn=");
        crypt32::CertFreeCertificateContext(*cert);
        return answer;
    }
};

// The routine's record is static and outlives a test, so SetUp clears it and takes a fresh mark
// before a handle is opened. TearDown drops the trusted CA file, which is set without a handle and
// would otherwise carry over into the next test.
class WldapCert : public ::testing::Test {
protected:
    void SetUp() override
    {
        RoutineLog::calls = 0;
        RoutineLog::der.clear();
        RoutineLog::bindsBefore = -1;
        RoutineLog::server = &server;
        RoutineLog::mark = server.Mark();
    }
    void TearDown() override { wldap::SetTrustedCaFile(nullptr); }

    // The server certificate's DER bytes, as the test server presents it.
    std::string ServerDer()
    {
        const std::string der = server.Dir() + "/server.der";
        EXPECT_EQ(RunProgram({"/usr/bin/openssl", "x509", "-in", server.ServerCertFile(), "-outform", "DER", "-out",
                              der}),
                  0);
        return ReadFile(der);
    }

    ULONG BindWithRoutine(bool answer)
    {
        RoutineLog::answer = answer;
        Handle ld = OpenSecure(server.LdapsPort());
        EXPECT_NE(ld, nullptr);
        // ASSERT macros need a void function, so a missing handle is reported above and answered
        // with a value that neither caller expects.
        if (ld == nullptr)
            return 0xffff;
        EXPECT_EQ(api.ldap_set_option(ld.get(), wldap::LDAP_OPT_SERVER_CERTIFICATE,
                                      reinterpret_cast<const void*>(&RoutineLog::Routine)),
                  wldap::LDAP_SUCCESS);
        // The handle is released on return, so callers look at the log after the unbind.
        return BindService(ld.get());
    }

    SlapdFixture& server = SlapdEnvironment::Get();
    wldap::Api& api = wldap::SystemApi();
};

TEST_F(WldapCert, RoutineSeesTheServerCertificateOnceBeforeTheBind)
{
    const std::size_t mark = server.Mark();
    EXPECT_EQ(BindWithRoutine(true), wldap::LDAP_SUCCESS);
    EXPECT_EQ(RoutineLog::calls, 1);
    EXPECT_EQ(RoutineLog::der, ServerDer());
    EXPECT_EQ(RoutineLog::bindsBefore, 0);
    EXPECT_TRUE(server.WaitForLog(mark, [](const std::string& log) {
        return log.find(std::string("BIND dn=\"") + kServiceDN + "\"") != std::string::npos;
    }));
}

TEST_F(WldapCert, RejectedCertificateFailsTheBindAndNoBindReachesTheServer)
{
    const std::size_t mark = server.Mark();
    EXPECT_EQ(BindWithRoutine(false), wldap::LDAP_SERVER_DOWN);
    EXPECT_EQ(RoutineLog::calls, 1);
    // The handle is gone (unbound) by now: wait until slapd has closed the connection.
    ASSERT_TRUE(server.WaitForLog(mark, [&](const std::string&) { return CountOnConnection(server, mark, " closed") == 1; }))
        << server.ReadLog(mark);
    // The server saw its handshake complete, so the failure comes from the routine's answer and
    // not from TLS itself.
    EXPECT_EQ(CountOnConnection(server, mark, "TLS established"), 1);
    EXPECT_EQ(CountOnConnection(server, mark, "BIND dn="), 0) << server.ReadLog(mark);
}

TEST_F(WldapCert, RoutineIsNotCalledOnAPlainHandle)
{
    Handle ld = OpenPlain(server.LdapPort());
    ASSERT_NE(ld, nullptr);
    ASSERT_EQ(api.ldap_set_option(ld.get(), wldap::LDAP_OPT_SERVER_CERTIFICATE,
                                  reinterpret_cast<const void*>(&RoutineLog::Routine)),
              wldap::LDAP_SUCCESS);
    EXPECT_EQ(BindService(ld.get()), wldap::LDAP_SUCCESS);
    EXPECT_EQ(RoutineLog::calls, 0);
}

TEST_F(WldapCert, WithoutRoutineLibldapVerifiesAgainstTheTrustedCa)
{
    wldap::SetTrustedCaFile(server.CaFile().c_str());
    {
        Handle ld = OpenSecure(server.LdapsPort());
        ASSERT_NE(ld, nullptr);
        EXPECT_EQ(BindService(ld.get()), wldap::LDAP_SUCCESS);
    }
    // A CA list without the test CA: the handshake fails, nothing is sent.
    wldap::SetTrustedCaFile("/etc/ssl/certs/ca-certificates.crt");
    // Taken after the first handle is gone: ConnectionTo returns the first match after the mark,
    // and an earlier mark would find the successful connection with its BIND line.
    const std::size_t mark = server.Mark();
    {
        Handle ld = OpenSecure(server.LdapsPort());
        ASSERT_NE(ld, nullptr);
        EXPECT_EQ(BindService(ld.get()), wldap::LDAP_SERVER_DOWN);
    }
    ASSERT_TRUE(server.WaitForLog(mark, [&](const std::string&) { return CountOnConnection(server, mark, " closed") == 1; }))
        << server.ReadLog(mark);
    EXPECT_EQ(CountOnConnection(server, mark, "BIND dn="), 0) << server.ReadLog(mark);
}

}  // namespace
}  // namespace bctest
