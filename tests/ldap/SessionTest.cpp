// The session against a real slapd: connecting, binding, settings and options.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ldap/LDAPClasses.h"
#include "platform/crypt/TrustSources.h"
#include "tests/ldap/SessionTesting.h"
#include "tests/support/ConnectTimeout.h"
#include "tests/support/Listener.h"
#include "tests/support/RecordingApi.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/Slapd.h"
#include "tests/support/SlapdMain.h"

using bctest::RecordingApi;
using bctest::Configure;
using bctest::ErrorOf;
using bctest::ScopedApp;
using bctest::ScriptedInteraction;

// The tests drive TLDAPSession through its public calls, either on the default library or on a
// RecordingApi given to its constructor, whose log shows which library calls were made and in what
// order. Configure points a session at the fixture's slapd, the test then changes single settings,
// and Connect comes last because several setters close an open connection. Where a password prompt
// or an error box is in play, ScriptedInteraction takes its place, and its answer must be queued
// before the call that shows it. Helper listeners provide ports that refuse, stay silent or speak
// TLS only, and two tests exercise the TNotifyEvents lists on their own.
TEST(Session, BindsAsServiceAccountAndFiresOnConnect)
{
    TLDAPSession s;
    Configure(s);
    int connects = 0;
    bool connectedInListener = false;
    // The state is sampled inside the listener, so the test pins that the session already counts
    // as connected when OnConnect fires. The cast relies on the session passing itself as the
    // sender.
    s.OnConnect().Add([&](void* sender) {
        ++connects;
        connectedInListener = static_cast<TLDAPSession*>(sender)->Connected();
    });
    s.Connect();
    EXPECT_TRUE(s.Connected());
    EXPECT_EQ(connects, 1);
    EXPECT_TRUE(connectedInListener);
    s.Disconnect();
    EXPECT_FALSE(s.Connected());
}

TEST(Session, WrongPasswordRaisesWithLibraryAndServerTextAndLeavesNoHandle)
{
    ScriptedInteraction ui;
    ScopedApp app(ui);
    TLDAPSession s;
    Configure(s, bctest::kServiceDN, "wrong-password");
    std::string message = ErrorOf([&] { s.Connect(); });
    EXPECT_EQ(message, "LDAP error: Invalid credentials!");
    // The password must not reach the message, which callers may show or log.
    EXPECT_EQ(message.find("wrong-password"), std::string::npos);
    EXPECT_FALSE(s.Connected());
    // A failed Connect reports through the exception alone; a box as well would tell the user
    // twice.
    EXPECT_TRUE(ui.Forms().empty());
}

TEST(Session, ClosedPortGivesTheLibrarysErrorAtOnce)
{
    TLDAPSession s;
    Configure(s);
    const bctest::ClosedLoopbackPort closed;
    s.SetPort(closed.Port());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { s.Connect(); }), "LDAP error: Can't contact LDAP server!");
    // Three seconds separates a refusal, which comes back at once, from a connect that waits for a
    // timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(s.Connected());
}

TEST(Session, SilentServerFailsWithinTheConnectBound)
{
    // The TCP connection to this listener succeeds but no reply follows, so the wait under test is
    // the one for the bind answer or for the TLS handshake, not for the TCP connect.
    bctest::LoopbackListener silent;
    ASSERT_NE(silent.Port(), 0);
    bctest::ScopedConnectTimeout bound(1);
    struct Case {
        const char* name;
        bool ssl;
        const char* message;  // over TLS the library adds the handshake's own text
    };
    // The error text has two shapes: "LDAP error: X!" when there is only the library's text, and
    // "LDAP error! X: Y." when there is additional detail.
    const Case cases[] = {
        {"ldap", false, "LDAP error: Timed out!"},
        {"ldaps", true, "LDAP error! Timed out: The TLS connection was non-properly terminated.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLDAPSession s;
        Configure(s);
        s.SetPort(silent.Port());
        s.SetUseSSL(c.ssl);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ErrorOf([&] { s.Connect(); }), c.message);
        const auto took = std::chrono::steady_clock::now() - start;
        // At least 900 ms shows that the one-second bound was waited out and the port did not
        // simply refuse. The upper limit leaves slack for a slow machine while still catching a
        // connect that ignores the bound.
        EXPECT_GE(took, std::chrono::milliseconds(900));
        EXPECT_LT(took, std::chrono::seconds(8));
        EXPECT_FALSE(s.Connected());
    }
}

// A connect that fails for want of a connection says why to the caller: an ErrConnect (still an
// ErrLDAP with the library's text) with the fault, the phase and where it went.
TEST(Session, FailedConnectionTellsTheCallerWhy)
{
    const bctest::ClosedLoopbackPort closed;
    bctest::LoopbackListener silent;
    ASSERT_NE(silent.Port(), 0);
    bctest::ScopedConnectTimeout bound(1);
    struct Case {
        const char* name;
        int port;
        bool ssl;
        wldap::ConnectFault fault;
        wldap::ConnectPhase phase;
    };
    // The phase depends on port and protocol together. The silent server stalls a plain session at
    // the bind, its first request, but an LDAPS session already in the handshake. The last two
    // rows swap the protocols on slapd's own ports, and each must be named as a mismatch, not as a
    // general failure.
    const Case cases[] = {
        {"closed port", closed.Port(), false, wldap::ConnectFault::Refused, wldap::ConnectPhase::TcpConnect},
        {"silent server", silent.Port(), false, wldap::ConnectFault::TimedOut, wldap::ConnectPhase::Bind},
        {"silent server over LDAPS", silent.Port(), true, wldap::ConnectFault::TimedOut,
         wldap::ConnectPhase::TlsHandshake},
        {"LDAPS to the plain port", bctest::SlapdEnvironment::Get().LdapPort(), true,
         wldap::ConnectFault::TlsOnPlainPort, wldap::ConnectPhase::TlsHandshake},
        {"plain LDAP to the LDAPS port", bctest::SlapdEnvironment::Get().LdapsPort(), false,
         wldap::ConnectFault::PlainOnTlsPort, wldap::ConnectPhase::Bind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLDAPSession s;
        Configure(s);
        s.SetPort(c.port);
        s.SetUseSSL(c.ssl);
        // Only ErrConnect is caught here, so a plain ErrLDAP would escape and fail the test.
        try {
            s.Connect();
            ADD_FAILURE() << "connected";
        } catch (const ErrConnect& e) {
            EXPECT_EQ(e.Problem().Fault, c.fault);
            EXPECT_EQ(e.Problem().Phase, c.phase);
            EXPECT_EQ(e.Problem().Host, "127.0.0.1");
            EXPECT_EQ(e.Problem().Port, c.port);
            // The session keeps the problem as well, so it can still be read once the exception is
            // gone.
            EXPECT_EQ(s.ConnectProblem().Fault, c.fault);
        }
        EXPECT_FALSE(s.Connected());
    }
    // A refused bind is the server's answer, not a connection fault.
    TLDAPSession refused;
    Configure(refused, bctest::kServiceDN, "wrong-password");
    // ErrConnect is also an ErrLDAP, so EXPECT_THROW alone would accept it. The inner try catches
    // it first and records a failure, and only an ErrLDAP of another kind gets through to the
    // outer check.
    EXPECT_THROW(
        try { refused.Connect(); } catch (const ErrConnect&) { ADD_FAILURE() << "a refused bind as ErrConnect"; },
        ErrLDAP);
    EXPECT_FALSE(refused.ConnectProblem().Any());
}

// A TLS port of the kind that holds a request sent in clear unanswered, waiting for more of what
// it takes for a TLS record: it takes a TLS handshake and answers nothing else. (slapd closes at once.)
class QuietTlsPort {
public:
    // Port() stays 0 when a setup step fails, and that is what the caller tests. The thread starts
    // last, once the socket listens and the port is known, so an early return leaves no thread to
    // join.
    QuietTlsPort(const std::string& certFile, const std::string& keyFile) : fCtx(SSL_CTX_new(TLS_server_method()))
    {
        if (SSL_CTX_use_certificate_chain_file(fCtx, certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(fCtx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            return;
        fFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, which lets the kernel pick a free one;
        // getsockname then reads back the choice.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (bind(fFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fFd, 8) != 0 ||
            getsockname(fFd, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
            return;
        fPort = ntohs(addr.sin_port);
        fThread = std::thread([this] { Serve(); });
    }
    // The order matters: set the flag and wake the thread, join it, and only then free the
    // sessions and close the descriptors. Closing earlier would let the thread work on a
    // descriptor number that may already belong to another socket.
    ~QuietTlsPort()
    {
        {
            // This lock pairs with the one in Serve. A client is either in the list already and is
            // shut down here, or it is added later and Serve sees fStopping and returns, so the
            // join cannot hang on a client that was missed.
            std::lock_guard lock(fMutex);
            fStopping = true;
            for (int c : fClients)
                shutdown(c, SHUT_RDWR);
        }
        // Shutting down the listening socket makes a blocked accept4 return with an error, which
        // ends the loop in Serve.
        if (fFd >= 0)
            shutdown(fFd, SHUT_RDWR);
        if (fThread.joinable())
            fThread.join();
        // After the join no other thread touches these lists, so no lock is needed. SSL_set_fd
        // leaves the socket with the caller, so SSL_free does not close it and the next loop must.
        for (SSL* ssl : fSessions)
            SSL_free(ssl);
        for (int c : fClients)
            close(c);
        if (fFd >= 0)
            close(fFd);
        SSL_CTX_free(fCtx);
    }
    QuietTlsPort(const QuietTlsPort&) = delete;
    QuietTlsPort& operator=(const QuietTlsPort&) = delete;
    [[nodiscard]] int Port() const { return fPort; }

private:
    // Clients are handled one after another. One whose first byte is not a TLS handshake record
    // gets no reply and stays open until the destructor. An LDAP request begins with 0x30, for
    // example, which differs from 0x16, so a StartTLS request meets silence.
    void Serve()
    {
        // A peer that has gone makes the handshake's last write raise SIGPIPE in this thread: kept pending.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // The mask applies to this thread only; signal handling in the rest of the test program is
        // unchanged.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (;;) {
            const int c = accept4(fFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            {
                // The client is listed before the flag is tested, so even one that arrives during
                // shutdown is closed by the destructor.
                std::lock_guard lock(fMutex);
                fClients.push_back(c);
                if (fStopping)
                    return;
            }
            unsigned char first = 0;
            constexpr unsigned char kTlsHandshakeRecord = 0x16;
            // MSG_PEEK leaves the byte in the socket, because SSL_accept has to read the record
            // from its start. After a shutdown recv no longer returns 1, and the loop goes back to
            // accept4.
            if (recv(c, &first, 1, MSG_PEEK) == 1 && first == kTlsHandshakeRecord) {
                SSL* ssl = SSL_new(fCtx);
                SSL_set_fd(ssl, c);
                SSL_accept(ssl);
                // The session is kept whether or not the handshake succeeded, and the destructor
                // frees it.
                fSessions.push_back(ssl);
            }
        }
    }

    SSL_CTX* fCtx;
    // -1 means the socket was never opened, and the destructor then skips it.
    int fFd = -1;
    int fPort = 0;
    // Guards fStopping and fClients while the thread runs. fSessions needs no lock: only the
    // serving thread uses it until the join.
    std::mutex fMutex;
    bool fStopping = false;
    std::vector<int> fClients;
    std::vector<SSL*> fSessions;
    std::thread fThread;
};

// StartTLS sent to a port that wants TLS first is told apart without waiting out the bound.
TEST(Session, StartTlsToAQuietTlsPortEndsEarly)
{
    const bctest::SlapdFixture& slapd = bctest::SlapdEnvironment::Get();
    // The fixture's own certificate and key are reused, so the port presents the same identity as
    // slapd.
    QuietTlsPort quiet(slapd.ServerCertFile(), slapd.CertDir() + "/server.key");
    ASSERT_NE(quiet.Port(), 0);
    // The bound is 20 seconds and the test allows 10, so passing proves that the session did not
    // wait the bound out.
    bctest::ScopedConnectTimeout bound(20);
    TLDAPSession s;
    Configure(s);
    s.SetPort(quiet.Port());
    s.SetUseStartTLS(true);
    const auto start = std::chrono::steady_clock::now();
    try {
        s.Connect();
        ADD_FAILURE() << "connected";
    } catch (const ErrConnect& e) {
        EXPECT_EQ(e.Problem().Fault, wldap::ConnectFault::PlainOnTlsPort);
        EXPECT_EQ(e.Problem().Phase, wldap::ConnectPhase::StartTls);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Server may be an LDAP URL: its scheme and port are used for that connection, whatever UseSSL and Port say.
TEST(Session, ServerTakesLdapUrls)
{
    bctest::SlapdFixture& slapd = bctest::SlapdEnvironment::Get();
    // The ldaps row needs the fixture's CA to verify slapd's certificate. The setting is made
    // outside any session, so it applies to the sessions created in the loop.
    crypt32::SetRootCaFile(slapd.CaFile());
    struct Case {
        const char* name;
        std::string server;
        bool useSsl;
    };
    const Case cases[] = {
        {"ldap", "ldap://127.0.0.1:" + std::to_string(slapd.LdapPort()), true},
        {"ldap with a slash", "ldap://127.0.0.1:" + std::to_string(slapd.LdapPort()) + "/", false},
        {"ldaps", "ldaps://127.0.0.1:" + std::to_string(slapd.LdapsPort()), false},
        {"host:port", "127.0.0.1:" + std::to_string(slapd.LdapPort()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLDAPSession s;
        Configure(s);
        s.SetServer(c.server);
        // Port 1 is deliberately not slapd's port, so a successful connect proves that the port
        // came from the server text, also in the host:port form without a scheme.
        s.SetPort(1);
        s.SetUseSSL(c.useSsl);
        s.Connect();
        EXPECT_TRUE(s.Connected());
        EXPECT_FALSE(s.ConnectProblem().Any());
    }
    crypt32::SetRootCaFile("");

    // A local socket is accepted too: a handle is opened, and the missing socket is a connection fault.
    TLDAPSession local;
    Configure(local);
    // Each %2F stands for a slash, so the socket path is /nonexistent/bindcheck-test.sock.
    local.SetServer("ldapi://%2Fnonexistent%2Fbindcheck-test.sock");
    EXPECT_THROW(local.Connect(), ErrConnect);
    // This separates a valid address with nobody behind it from server text the library rejects,
    // where no handle exists at all.
    EXPECT_FALSE(local.ConnectProblem().NoHandle);
    EXPECT_EQ(local.ConnectProblem().Fault, wldap::ConnectFault::Refused);
}

TEST(Session, EmptyPasswordPromptsAndCancelOpensNothing)
{
    ScriptedInteraction ui;
    ScopedApp app(ui);
    RecordingApi lib;
    TLDAPSession s(lib);
    Configure(s, bctest::kServiceDN, "");
    int connects = 0;
    s.OnConnect().Add([&](void*) { ++connects; });

    // An empty optional plays the user cancelling the prompt.
    ui.QueueInput(std::nullopt);
    EXPECT_THROW(s.Connect(), vcl::EAbort);
    ASSERT_EQ(ui.Inputs().size(), 1U);
    EXPECT_EQ(ui.Inputs()[0].Caption, "Enter password");
    EXPECT_EQ(ui.Inputs()[0].Prompt, std::string("Password for : ") + bctest::kServiceDN);
    EXPECT_EQ(ui.Inputs()[0].PasswordChar, '*');
    EXPECT_FALSE(ui.Inputs()[0].AllowEmpty);
    // The prompt comes before any library call, so cancelling leaves no handle to release.
    EXPECT_TRUE(lib.Calls().empty());
    EXPECT_EQ(connects, 0);

    ui.QueueInput(std::string(bctest::kServicePassword));
    s.Connect();
    EXPECT_TRUE(s.Connected());
    // The typed password is stored in the session, just as if SetPassword had been called.
    EXPECT_EQ(s.Password(), bctest::kServicePassword);
    EXPECT_EQ(connects, 1);
}

TEST(Session, NoPromptForAnAnonymousBind)
{
    ScriptedInteraction ui;
    ScopedApp app(ui);
    RecordingApi lib;
    TLDAPSession s(lib);
    // The user is empty too, and that is what suppresses the prompt; an empty password with a user
    // name would ask for one.
    Configure(s, "", "");
    s.Connect();  // anonymous: two empty texts, no prompt
    EXPECT_TRUE(s.Connected());
    EXPECT_TRUE(ui.Inputs().empty());
    auto binds = lib.CallsNamed("ldap_simple_bind_sA");
    ASSERT_EQ(binds.size(), 1U);
    EXPECT_EQ(binds[0].Text, "");
    EXPECT_TRUE(binds[0].EmptyPassword);
}

TEST(Session, SettingWritesDisconnectEvenWithTheSameValue)
{
    struct Row {
        const char* name;
        std::function<void(TLDAPSession&)> write;
    };
    // Each row writes back the value just read. The setters do not compare, so even an unchanged
    // value closes the connection.
    const Row rows[] = {
        {"Server", [](TLDAPSession& s) { s.SetServer(s.Server()); }},
        {"User", [](TLDAPSession& s) { s.SetUser(s.User()); }},
        {"Password", [](TLDAPSession& s) { s.SetPassword(s.Password()); }},
        {"Version", [](TLDAPSession& s) { s.SetVersion(s.Version()); }},
        {"UseSSL", [](TLDAPSession& s) { s.SetUseSSL(s.UseSSL()); }},
        {"AuthMethod", [](TLDAPSession& s) { s.SetAuthMethod(s.AuthMethod()); }},
    };
    for (const Row& row : rows) {
        // Declared before the session, so it is destroyed after it and is still there for calls
        // made while the session is torn down.
        RecordingApi lib;
        TLDAPSession s(lib);
        Configure(s);
        s.Connect();
        int disconnects = 0;
        bool openDuringListener = false;
        // The listener runs before the handle is closed: Connected() is still true inside it and
        // false once the setter returns.
        s.OnDisconnect().Add([&](void*) {
            ++disconnects;
            openDuringListener = s.Connected();
        });
        row.write(s);
        EXPECT_FALSE(s.Connected()) << row.name;
        EXPECT_EQ(disconnects, 1) << row.name;
        EXPECT_TRUE(openDuringListener) << row.name;
        EXPECT_EQ(lib.Count("ldap_unbind_s"), 1) << row.name;
    }
}

TEST(Session, SelfAssignmentOfEveryTextSetterKeepsTheValue)
{
    struct Row {
        const char* name;
        std::function<void(TLDAPSession&, const std::string&)> set;
        std::function<const std::string&(const TLDAPSession&)> get;
    };
    const Row rows[] = {
        {"Server", &TLDAPSession::SetServer, &TLDAPSession::Server},
        {"User", &TLDAPSession::SetUser, &TLDAPSession::User},
        {"Password", &TLDAPSession::SetPassword, &TLDAPSession::Password},
        {"BaseDN", &TLDAPSession::SetBaseDN, &TLDAPSession::BaseDN},
    };
    // Long enough to live outside the string's own inline buffer, and short.
    for (const std::string& value : {std::string(64, 'v') + "-long-value", std::string("short")}) {
        for (const Row& row : rows) {
            RecordingApi lib;
            TLDAPSession s(lib);
            row.set(s, value);
            // The getter returns a reference to the session's own field, so the setter receives
            // the very string it is about to overwrite. One that cleared the field before copying
            // would lose the value.
            row.set(s, row.get(s));
            EXPECT_EQ(row.get(s), value) << row.name;
        }
    }
}

TEST(Session, LiveOptionWritesSendOnlyOnChange)
{
    RecordingApi lib;
    TLDAPSession s(lib);
    Configure(s);
    s.Connect();
    // Drops the calls made by Connect, so that what follows counts only the live writes.
    lib.ClearCalls();

    // These three values are the defaults the session already holds, so nothing may be sent.
    s.SetDerefAliases(0);
    s.SetHopLimit(32);
    s.SetOptionSwitch(true);
    EXPECT_TRUE(lib.Calls().empty());

    // Every write here changes the stored value, so each option goes out twice: DEREF as 3 then 0,
    // the hop limit as 5 then 32, keep-alive as 0 then 1.
    s.SetDerefAliases(3);
    s.SetDerefAliases(0);  // back to the default is sent too
    s.SetHopLimit(5);
    s.SetHopLimit(32);
    s.SetOptionSwitch(false);
    s.SetOptionSwitch(true);
    auto deref = lib.OptionsSet(wldap::LDAP_OPT_DEREF);
    ASSERT_EQ(deref.size(), 2U);
    EXPECT_EQ(deref[0].IntValue, 3);
    EXPECT_EQ(deref[1].IntValue, 0);
    auto hop = lib.OptionsSet(wldap::LDAP_OPT_REFERRAL_HOP_LIMIT);
    ASSERT_EQ(hop.size(), 2U);
    EXPECT_EQ(hop[0].IntValue, 5);
    EXPECT_EQ(hop[1].IntValue, 32);
    auto keepAlive = lib.OptionsSet(wldap::LDAP_OPT_TCP_KEEPALIVE);
    ASSERT_EQ(keepAlive.size(), 2U);
    EXPECT_EQ(keepAlive[0].IntValue, 0);
    EXPECT_EQ(keepAlive[1].IntValue, 1);
    // Unlike the connection settings, these options can change without a reconnect.
    EXPECT_TRUE(s.Connected());
}

TEST(Session, OfflineOptionWritesAreStoredAndSentAfterTheBindOnlyWhenNotDefault)
{
    {
        RecordingApi lib;
        TLDAPSession s(lib);
        Configure(s);
        s.Connect();
        // Only the protocol version goes out; defaults send nothing after the bind.
        EXPECT_EQ(lib.Count("ldap_set_option"), 1);
        EXPECT_EQ(lib.OptionsSet(wldap::LDAP_OPT_PROTOCOL_VERSION).size(), 1U);
    }
    RecordingApi lib;
    TLDAPSession s(lib);
    Configure(s);
    s.SetTimeLimit(7);
    s.SetSizeLimit(9);
    s.SetDerefAliases(2);
    s.SetOptionSwitch(false);
    s.SetHopLimit(4);
    // Without a handle the setters only store their values; no library call is made.
    EXPECT_TRUE(lib.Calls().empty());
    s.Connect();
    std::vector<int> after;
    bool bound = false;
    // The bind call splits the log: options seen before it, such as the protocol version, are
    // skipped and later ones are collected. The comparison below therefore pins both the set and
    // its order.
    for (const bctest::ApiCall& c : lib.Calls()) {
        if (c.Name == "ldap_simple_bind_sA")
            bound = true;
        else if (c.Name == "ldap_set_option" && bound)
            after.push_back(c.Option);
    }
    EXPECT_EQ(after, (std::vector<int>{wldap::LDAP_OPT_TIMELIMIT, wldap::LDAP_OPT_SIZELIMIT, wldap::LDAP_OPT_DEREF,
                                       wldap::LDAP_OPT_TCP_KEEPALIVE, wldap::LDAP_OPT_REFERRAL_HOP_LIMIT}));
    EXPECT_EQ(lib.OptionsSet(wldap::LDAP_OPT_SIZELIMIT)[0].IntValue, 9);
    EXPECT_EQ(lib.OptionsSet(wldap::LDAP_OPT_TCP_KEEPALIVE)[0].IntValue, 0);
}

TEST(Session, FailingOptionsBeforeTheBindRaiseAndLiveOnesShowABox)
{
    ScriptedInteraction ui;
    ScopedApp app(ui);
    RecordingApi lib;
    TLDAPSession s(lib);
    Configure(s);

    // Fault injection: the protocol version option fails before the bind: raised, handle cleared.
    lib.Inject(&wldap::Api::ldap_set_option, wldap::LDAP_PARAM_ERROR, 1);
    EXPECT_THROW(s.Connect(), ErrLDAP);
    EXPECT_FALSE(s.Connected());
    // The handle was already open when the option failed, so it must be released once, although no
    // bind was tried.
    EXPECT_EQ(lib.Count("ldap_unbind_s"), 1);
    EXPECT_EQ(lib.Count("ldap_simple_bind_sA"), 0);

    // Fault injection: a live option write fails: a box, the connection and the new value stay.
    s.Connect();
    // The box is modal, so its answer has to be waiting before the setter runs.
    ui.QueueModal(vcl::mrOk);
    lib.Inject(&wldap::Api::ldap_set_option, wldap::LDAP_PARAM_ERROR, 1);
    s.SetDerefAliases(3);
    EXPECT_TRUE(s.Connected());
    EXPECT_EQ(s.DerefAliases(), 3);
    ASSERT_EQ(ui.Forms().size(), 1U);
    EXPECT_EQ(ui.Forms()[0].DlgType, vcl::mtError);
    // rfind with start position 0 matches only at the beginning, so this tests for a prefix and
    // leaves the rest of the text open.
    EXPECT_EQ(ui.Forms()[0].Message.rfind("LDAP error", 0), 0U) << ui.Forms()[0].Message;
}

TEST(Session, InvalidAuthMethodFailsAfterOpeningAndUnbinds)
{
    RecordingApi lib;
    TLDAPSession s(lib);
    Configure(s);
    s.SetAuthMethod(2);
    // The handlers run from derived to base: ErrLDAP has to come first, or the base handler would
    // take it and hide the wrong type.
    try {
        s.Connect();
        ADD_FAILURE() << "no exception";
    } catch (const ErrLDAP&) {
        ADD_FAILURE() << "ErrLDAP instead of the base class";
    } catch (const vcl::Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid authentication method!");
    }
    EXPECT_FALSE(s.Connected());
    // The method is checked only after the handle is open and the version set, so the cleanup has
    // to unbind even though no bind call was made.
    EXPECT_EQ(lib.Names(), (std::vector<std::string>{"ldap_initA", "ldap_set_option", "ldap_unbind_s"}));
}

TEST(Session, VersionTwoTurnsPagedSearchOff)
{
    TLDAPSession s;
    Configure(s);
    s.SetVersion(2);
    // Setting the version leaves paging on; it is Connect that turns it off. Paged results rely on
    // controls, which LDAP version 2 does not have.
    ASSERT_TRUE(s.PagedSearch());
    s.Connect();
    EXPECT_TRUE(s.Connected());
    EXPECT_FALSE(s.PagedSearch());
}

TEST(Session, ConnectOnAConnectedSessionClosesTheFirstConnection)
{
    RecordingApi lib;
    TLDAPSession s(lib);
    Configure(s);
    s.Connect();
    s.Connect();
    EXPECT_TRUE(s.Connected());
    EXPECT_EQ(lib.Count("ldap_initA"), 2);
    // Two handles were opened and one closed: the second Connect releases the first handle, and
    // the second is still in use here.
    EXPECT_EQ(lib.Count("ldap_unbind_s"), 1);
}

TEST(Session, BadServerTextGivesNoHandleAndNoError)
{
    // These carry a path, a foreign scheme, a query, a fragment or a user part, or are empty. A
    // lone trailing slash after the port is accepted, as the URL test shows.
    for (const char* server :
         {"ldap://127.0.0.1/dc=x", "ftp://127.0.0.1", "127.0.0.1/x", "host?x", "a#b", "user@host", ""}) {
        TLDAPSession s;
        Configure(s);
        s.SetServer(server);
        int connects = 0;
        s.OnConnect().Add([&](void*) { ++connects; });
        EXPECT_NO_THROW(s.Connect()) << server;
        EXPECT_FALSE(s.Connected()) << server;
        // OnConnect fires even though no handle exists, so a listener must ask Connected() before
        // it uses the session.
        EXPECT_EQ(connects, 1) << server;
        // The caller can tell why: no handle, and the library's code for it.
        EXPECT_TRUE(s.ConnectProblem().NoHandle) << server;
        EXPECT_EQ(s.ConnectProblem().Code, wldap::LDAP_PARAM_ERROR) << server;
    }
}

TEST(Session, NegotiatedBindWithPasswordMechanism)
{
    for (int method : {AUTH_NEGOTIATE, AUTH_NEGOTIATE_ENCRYPTED}) {
        TLDAPSession s;
        Configure(s, bctest::kSaslUser, bctest::kSaslPassword);
        s.SetAuthMethod(method);
        s.Connect();
        EXPECT_TRUE(s.Connected()) << method;

        // The same method with a wrong password must fail, which shows that the negotiated bind
        // really checks the credentials.
        TLDAPSession wrong;
        Configure(wrong, bctest::kSaslUser, "not-the-password");
        wrong.SetAuthMethod(method);
        EXPECT_THROW(wrong.Connect(), ErrLDAP) << method;
        EXPECT_FALSE(wrong.Connected());
    }
}

TEST(Session, EncryptOptionOnlyWithCredentials)
{
    RecordingApi lib;
    TLDAPSession s(lib);
    Configure(s, bctest::kSaslUser, bctest::kSaslPassword);
    s.SetAuthMethod(AUTH_NEGOTIATE_ENCRYPTED);
    s.Connect();
    ASSERT_EQ(lib.OptionsSet(wldap::LDAP_OPT_ENCRYPT).size(), 1U);
    // Negotiated binds go through ldap_bind_sA with an identity structure instead of
    // ldap_simple_bind_sA. The user name is passed as it stands, with an empty domain and the flag
    // for narrow strings.
    auto binds = lib.CallsNamed("ldap_bind_sA");
    ASSERT_EQ(binds.size(), 1U);
    EXPECT_TRUE(binds[0].HasIdentity);
    EXPECT_EQ(binds[0].IdentityUser, bctest::kSaslUser);
    EXPECT_EQ(binds[0].IdentityDomain, "");
    EXPECT_EQ(binds[0].IdentityFlags, wldap::SEC_WINNT_AUTH_IDENTITY_ANSI);
    EXPECT_EQ(binds[0].Number, wldap::LDAP_AUTH_NEGOTIATE);
}

TEST(Session, ExtraAttributeNamesFollowCommaTextRules)
{
    struct Row {
        const char* text;
        bool isNull;
        std::vector<std::string> names;
    };
    // Empty text gives a null array, while blanks alone give an array with no names. Outside
    // quotes a space separates like a comma, so "a b" yields two names and the quoted form one. An
    // empty field counts as a name: "a,,b" yields three and "a," two.
    const Row rows[] = {
        {"", true, {}},
        {"   ", false, {}},
        {"createTimestamp,entryUUID", false, {"createTimestamp", "entryUUID"}},
        {"a b", false, {"a", "b"}},
        {"\"a b\",c", false, {"a b", "c"}},
        {"a,,b", false, {"a", "", "b"}},
        {"a,", false, {"a", ""}},
        {" a , b ", false, {"a", "b"}},
    };
    for (const Row& row : rows) {
        TLDAPSession s;
        // The earlier list must be replaced, not extended; leftovers would show up in the
        // comparison.
        s.SetExtraAttributeNames("old,names");
        s.SetExtraAttributeNames(row.text);
        PCharArray names = s.ExtraAttributeNames();
        if (row.isNull) {
            EXPECT_EQ(names, nullptr) << row.text;
            continue;
        }
        ASSERT_NE(names, nullptr) << row.text;
        std::vector<std::string> got;
        // The array carries no length; a null pointer marks its end.
        for (std::size_t i = 0; names[i] != nullptr; ++i)
            got.emplace_back(names[i]);
        EXPECT_EQ(got, row.names) << "[" << row.text << "]";
    }
}

TEST(Events, FireCallsTheLastHandlerFirstAndRemovedOnesNot)
{
    TNotifyEvents events;
    std::string order;
    // Firing an empty list must be harmless.
    events.Fire(nullptr);
    auto a = events.Add([&](void*) { order += "A"; });
    events.Add([&](void*) { order += "B"; });
    auto c = events.Add([&](void*) { order += "C"; });
    EXPECT_EQ(events.Count(), 3);
    events.Fire(nullptr);
    EXPECT_EQ(order, "CBA");
    EXPECT_TRUE(events.Remove(c));
    // Remove reports whether the token was still registered, so a second removal returns false and
    // changes nothing.
    EXPECT_FALSE(events.Remove(c));
    order.clear();
    events.Fire(nullptr);
    EXPECT_EQ(order, "BA");
    EXPECT_TRUE(events.Remove(a));
    EXPECT_EQ(events.Count(), 1);
}

// A handler that removes itself and an earlier one while it runs (the sanitizer build
// catches a handler destroyed under its own feet); the removed earlier one is not called.
TEST(Events, HandlerRemovingItselfAndOthersWhileFiring)
{
    TNotifyEvents events;
    std::string order;
    TNotifyEvents::Token first = events.Add([&](void*) { order += "A"; });
    // Declared ahead of Add because the handler captures it by reference; it holds the real token
    // by the time Fire runs.
    TNotifyEvents::Token self = 0;
    std::string captured(64, 'x');  // state the running handler still reads after removing itself
    // The string is captured by value and so lives inside the handler. If Remove destroyed the
    // handler at once, captured.size() would read freed memory.
    self = events.Add([&, captured](void*) {
        events.Remove(self);
        events.Remove(first);
        order += "S" + std::to_string(captured.size());
    });
    events.Fire(nullptr);
    // The last handler added runs first, so it removes the earlier one before its turn comes: the
    // result is "S64" with no "A".
    EXPECT_EQ(order, "S64");
    EXPECT_EQ(events.Count(), 0);
}

TEST(Session, CheckErrorWithCodeZeroDoesNothing)
{
    ScriptedInteraction ui;
    ScopedApp app(ui);
    TLDAPSession s;
    EXPECT_NO_THROW(s.CheckError(0, true));
    s.CheckError(0, false);
    EXPECT_TRUE(ui.Forms().empty());
    ui.QueueModal(vcl::mrOk);
    // With false as the second argument an error is shown in a box instead of being raised. No
    // connection is needed, since the text comes from the code.
    s.CheckError(wldap::LDAP_SERVER_DOWN, false);
    ASSERT_EQ(ui.Forms().size(), 1U);
    EXPECT_EQ(ui.Forms()[0].Message, "LDAP error: Can't contact LDAP server!");
    EXPECT_EQ(ui.Forms()[0].DlgType, vcl::mtError);
    EXPECT_EQ(ui.Forms()[0].ButtonCaptions, (std::vector<std::string>{"OK"}));
}

// The seeded directory as it is.
bctest::SlapdOptions bctest::TestSlapdOptions()
{
    // The empty braces leave each option at its default.
    return {};
}
