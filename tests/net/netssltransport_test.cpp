// The TLS transport and endpoint against openssl s_server: versions as the
// settings choose them, the server's certificate as the credentials see it,
// chain and host checks through a real connection, the key log, data both
// ways, a transport whose handshake failed staying unusable, and frames
// exchanged with the loopback test server over TLS.

#include "net/netendpoint.h"
#include "net/netsslcredentials.h"
#include "net/netssltransport.h"
#include "net/netssltransport_p.h"
#include "net/nettransport.h"
#include "net/rpcrecvbuffer.h"
#include "net/rpcsendbuffer.h"
#include "net/rpctransport.h"

#include "support/debug.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"
#include "tests/testserver/testserver.h"
#include "tlscerts_fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace netssltransport_test
{

namespace
{

using tlstest::GetCerts;

std::string Text(const Error &e)
{
    StrBuf b;
    e.Fmt(b);
    return b.Text();
}

struct VersionCase
{
    const char *what;
    std::vector<std::string> serverArgs;
    const char *settings; // a setting text, or ""
    const char *protocol; // what the server reports, or null: refused
};

class SslTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const tlstest::Certs &c = GetCerts();
        ASSERT_TRUE(c.ok) << c.error;
        // Closing after a read would wait for the peer to close first.
        Debug::SetLevels("net.maxclosewait=0");
        NetSslTransport::ResetContexts();
    }
    void TearDown() override { NetSslTransport::ResetContexts(); }

    // A server with the fixture certificate of that name.
    void StartServer(tlstest::TlsServer &server, const std::string &cert, const std::string &key,
                     std::vector<std::string> args = {})
    {
        const tlstest::Certs &c = GetCerts();
        std::string error;
        ASSERT_TRUE(server.Start(c.Pem(cert), c.Key(key), args, &error)) << error;
    }

    // Connects and shakes hands; the transport even when the handshake
    // failed (e then says why).
    std::unique_ptr<NetTransport> Connect(const std::string &address, Error *e)
    {
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(address.c_str(), e));
        if (!ep) return nullptr;
        std::unique_ptr<NetTransport> t(ep->Connect(e));
        if (t && !e->Test()) t->DoHandshake(e);
        return t;
    }

    // Sends text and reads until as many bytes came back.
    std::string RoundTrip(NetTransport &t, const std::string &text, Error *e)
    {
        std::string in(text.size(), '\0');
        TransferWindow w;
        std::string out = text;
        w.sendStart = &out[0];
        w.sendEnd = w.sendStart + out.size();
        w.recvEnd = &in[0];
        w.recvLimit = w.recvEnd + in.size();
        Error se, re;
        while ((w.sendStart < w.sendEnd || w.recvEnd < w.recvLimit) && t.SendOrReceive(w, &se, &re))
        {
        }
        if (se.Test())
            *e = se;
        else if (re.Test())
            *e = re;
        in.resize(static_cast<size_t>(w.recvEnd - &in[0]));
        return in;
    }

    // Connects with each case's settings to a server of its versions.
    void CheckVersions(const std::vector<VersionCase> &cases)
    {
        for (const VersionCase &k : cases)
        {
            SCOPED_TRACE(k.what);
            saved.Restore();
            Debug::SetLevels("net.maxclosewait=0");
            if (*k.settings) Debug::SetLevels(k.settings);
            NetSslTransport::ResetContexts();

            tlstest::TlsServer server;
            StartServer(server, "selfSigned", "selfSigned", k.serverArgs);
            Error e;
            std::unique_ptr<NetTransport> t = Connect(server.Address(), &e);
            ASSERT_NE(t, nullptr) << Text(e);
            if (k.protocol)
            {
                ASSERT_FALSE(e.Test()) << Text(e) << server.Output();
                Error re;
                EXPECT_EQ(RoundTrip(*t, "ping\n", &re), "gnip\n") << Text(re);
                std::string out = server.Output("Protocol version:");
                EXPECT_NE(out.find(std::string("Protocol version: ") + k.protocol),
                          std::string::npos)
                    << out;
            }
            else
            {
                EXPECT_TRUE(e.CheckIds(MsgRpc::SSLProtocolErrorFixTLS)) << Text(e);
                // The last message names the server that failed.
                ASSERT_GT(e.GetErrorCount(), 0);
                EXPECT_EQ(e.GetId(e.GetErrorCount() - 1)->code, MsgRpc::SSLConnectFailed.code);
                EXPECT_NE(Text(e).find(server.Address()), std::string::npos) << Text(e);
            }
        }
    }

    Tunables::Snapshot saved;
};

// What -rev sends back: each line reversed.
std::string Reversed(const std::string &text)
{
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        std::reverse(line.begin(), line.end());
        out += line + "\n";
    }
    return out;
}

const std::vector<std::string> tls11 = {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"};

TEST_F(SslTransport, DefaultVersionsAreTls12And13)
{
    CheckVersions({
        {"1.2 server", {"-tls1_2"}, "", "TLSv1.2"},
        {"1.3 server", {"-tls1_3"}, "", "TLSv1.3"},
        {"server offers both", {}, "", "TLSv1.3"},
        {"1.1 server", tls11, "", nullptr},
    });
}

TEST_F(SslTransport, VersionSettingsNarrowTheRange)
{
    CheckVersions({
        {"client maximum 1.2", {}, "ssl.client.tls.version.max=12", "TLSv1.2"},
        {"client maximum 1.2, 1.3 server", {"-tls1_3"}, "ssl.client.tls.version.max=12", nullptr},
        {"client minimum 1.3, 1.2 server", {"-tls1_2"}, "ssl.client.tls.version.min=13", nullptr},
        // The general row stands in for the client row when only it is set.
        {"general minimum 1.3, 1.2 server", {"-tls1_2"}, "ssl.tls.version.min=13", nullptr},
        // The client minimum alone opens 1.1; the maximum stays 1.3.
        {"client minimum 1.1, 1.1 server", tls11, "ssl.client.tls.version.min=11", "TLSv1.1"},
        {"both minimums, client row wins",
         {"-tls1_2"},
         "ssl.tls.version.min=13,ssl.client.tls.version.min=12",
         "TLSv1.2"},
    });
}

// Another transport still building the connecting side's context: after the
// wait the connect fails instead of building the shared context unlocked,
// and once the holder is done a connect builds it as usual.
TEST_F(SslTransport, ContextLockHeldElsewhereFailsTheConnect)
{
    tlstest::TlsServer server;
    StartServer(server, "selfSigned", "selfSigned");

    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread holder(
        [&]
        {
            std::lock_guard<std::timed_mutex> hold(NetSslContextLock(false));
            std::unique_lock<std::mutex> lk(m);
            held = true;
            cv.notify_all();
            cv.wait(lk, [&] { return release; });
        });
    {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return held; });
    }

    Error e;
    std::unique_ptr<NetTransport> t = Connect(server.Address(), &e);
    EXPECT_TRUE(e.Test());
    EXPECT_EQ(Text(e), "Fail create ctx on the connecting client.");
    t.reset(); // the test server takes one connection at a time

    {
        std::lock_guard<std::mutex> lk(m);
        release = true;
    }
    cv.notify_all();
    holder.join();

    Error again;
    t = Connect(server.Address(), &again);
    EXPECT_FALSE(again.Test()) << Text(again);
    EXPECT_NE(t, nullptr);
}

TEST_F(SslTransport, ServerCertificateReachesTheCredentials)
{
    const tlstest::Certs &c = GetCerts();
    tlstest::TlsServer server;
    StartServer(server, "selfSigned", "selfSigned");
    Error e;
    std::unique_ptr<NetTransport> t = Connect(server.Address(), &e);
    ASSERT_FALSE(e.Test()) << Text(e);

    StrBuf out;
    t->DescribeEncryption(out);
    EXPECT_EQ(std::string(out.Text()), "encrypted");
    t->GetServerFingerprint(out);
    EXPECT_EQ(std::string(out.Text()), tlstest::ToolFingerprint(c.Pem("selfSigned")));
    NetSslCredentials *cred = t->GetCredentials();
    ASSERT_NE(cred, nullptr);
    EXPECT_TRUE(cred->IsSelfSigned());
    StrBuf expiry;
    cred->GetExpiration(expiry);
    EXPECT_EQ(std::string(expiry.Text()), tlstest::ToolEndDate(c.Pem("selfSigned")));
}

// The checks the trust decision makes, through real connections: the
// server's certificate and chain, with the CA given in ssl.client.ca.path
// as a file or as a hashed directory, or no CA setting at all.
struct TrustCase
{
    const char *what;
    const char *cert;
    const char *key;
    const char *chain;  // sent after the certificate, or ""
    const char *caPath; // "file", "dir" or "" (the system's certificates)
    int toolCode;       // `openssl verify` of the same chain
    bool chainOk;       // ValidateChain(false)
    bool lenientOk;     // ValidateChain(true)
    bool subjectOk;     // ValidateSubject("localhost", "127.0.0.1")
};

TEST_F(SslTransport, ChainAndSubjectChecksMatchTheVerifyTool)
{
    const tlstest::Certs &c = GetCerts();
    tlstest::ScratchDir scratch;
    std::string caDir = scratch.Path("cadir"), out;
    ASSERT_EQ(mkdir(caDir.c_str(), 0700), 0);
    ASSERT_EQ(tlstest::Run({"cp", c.Pem("ca"), caDir + "/ca.pem"}, &out), 0) << out;
    ASSERT_EQ(tlstest::Run({"openssl", "rehash", caDir}, &out), 0) << out;

    const TrustCase cases[] = {
        {"trusted chain, CA file", "server", "server", "inter", "file", 0, true, true, true},
        {"trusted chain, CA folder", "server", "server", "inter", "dir", 0, true, true, true},
        {"no CA setting", "server", "server", "inter", "", 20, false, false, true},
        {"intermediate not sent", "server", "server", "", "file", 20, false, false, true},
        {"wrong host name", "wrongHost", "wrongHost", "", "file", 0, true, true, false},
        {"rogue intermediate", "rogue", "rogue", "rogueInter", "file", 20, false, false, true},
        {"self-signed", "selfSigned", "selfSigned", "", "file", 18, false, true, true},
    };
    for (const TrustCase &k : cases)
    {
        SCOPED_TRACE(k.what);
        saved.Restore();
        Debug::SetLevels("net.maxclosewait=0");
        std::string caFile = c.Pem("ca");
        if (std::string(k.caPath) == "file")
            Debug::SetLevels(("ssl.client.ca.path=" + caFile).c_str());
        else if (std::string(k.caPath) == "dir")
            Debug::SetLevels(("ssl.client.ca.path=" + caDir).c_str());
        NetSslTransport::ResetContexts();

        // The oracle: the same certificates, what the server sends after its
        // own as untrusted.
        tlstest::VerifyVerdict tool = tlstest::ToolVerify(
            *k.caPath ? caFile : "", *k.chain ? c.Pem(k.chain) : "", c.Pem(k.cert));
        EXPECT_EQ(tool.code, k.toolCode);

        tlstest::TlsServer server;
        std::vector<std::string> args;
        if (*k.chain) args = {"-cert_chain", c.Pem(k.chain)};
        StartServer(server, k.cert, k.key, args);
        Error e;
        std::unique_ptr<NetTransport> t = Connect(server.Address(), &e);
        ASSERT_FALSE(e.Test()) << Text(e);
        NetSslCredentials *cred = t->GetCredentials();
        ASSERT_NE(cred, nullptr);
        if (tool.code != 0)
        {
            EXPECT_EQ(cred->GetVerifyResult(tool.depth), tool.code);
        }

        Error strict, lenient, subject;
        cred->ValidateChain(false, &strict);
        cred->ValidateChain(true, &lenient);
        StrBuf host("localhost"), address("127.0.0.1");
        cred->ValidateSubject(&host, &address, &subject);
        EXPECT_EQ(!strict.Test(), k.chainOk) << Text(strict);
        EXPECT_EQ(!lenient.Test(), k.lenientOk) << Text(lenient);
        EXPECT_EQ(!subject.Test(), k.subjectOk) << Text(subject);
    }
}

TEST_F(SslTransport, FailedHandshakeLeavesTheTransportUnusable)
{
    tlstest::TlsServer server;
    StartServer(server, "expired", "expired");
    Error e;
    std::unique_ptr<NetTransport> t = Connect(server.Address(), &e);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(e.CheckId(MsgRpc::CertificateDateRangeInvalid)) << Text(e);
    StrBuf fingerprint("stale");
    t->GetServerFingerprint(fingerprint);
    EXPECT_EQ(fingerprint.Length(), 0u);

    // No second handshake, explicit or lazy: every later call fails with
    // what the first one found.
    Error again;
    t->DoHandshake(&again);
    EXPECT_TRUE(again.CheckId(MsgRpc::CertificateDateRangeInvalid)) << Text(again);
    Error se;
    t->Send("protocol\n", 9, &se);
    EXPECT_TRUE(se.CheckIds(MsgRpc::SSLSendFailed)) << Text(se);
    EXPECT_TRUE(se.CheckIds(MsgRpc::CertificateDateRangeInvalid)) << Text(se);
    char buf[16];
    Error re;
    EXPECT_EQ(t->Receive(buf, sizeof(buf), &re), -1);
    EXPECT_TRUE(re.CheckIds(MsgRpc::SSLReceiveFailed)) << Text(re);
    t->GetServerFingerprint(fingerprint);
    EXPECT_EQ(fingerprint.Length(), 0u);
    t.reset();
    // The server saw one handshake and no bytes of a second one.
    EXPECT_EQ(server.Output().find("wrong version"), std::string::npos) << server.Output();
}

TEST_F(SslTransport, DataRoundTripsBothWays)
{
    tlstest::TlsServer server;
    StartServer(server, "selfSigned", "selfSigned");
    Error e;
    std::unique_ptr<NetTransport> t = Connect(server.Address(), &e);
    ASSERT_FALSE(e.Test()) << Text(e);

    // One line through Send and Receive.
    t->Send("hello world\n", 12, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    std::string got;
    char buf[64];
    while (got.size() < 12)
    {
        int n = t->Receive(buf, sizeof(buf), &e);
        ASSERT_GT(n, 0) << Text(e);
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, "dlrow olleh\n");

    // Much more than the socket buffers hold, sent while receiving.
    std::string text;
    for (int i = 0; i < 400; ++i)
    {
        std::string line(1000, static_cast<char>('a' + i % 26));
        line[0] = static_cast<char>('A' + i % 26);
        text += line + "\n";
    }
    Error bulk;
    EXPECT_EQ(RoundTrip(*t, text, &bulk), Reversed(text)) << Text(bulk);
}

TEST_F(SslTransport, KeyLogMatchesTheServersAndIsPrivate)
{
    tlstest::ScratchDir scratch;
    for (const char *version : {"-tls1_2", "-tls1_3"})
    {
        SCOPED_TRACE(version);
        std::string ours = scratch.Path(std::string("ours") + version);
        std::string theirs = scratch.Path(std::string("theirs") + version);
        saved.Restore();
        Debug::SetLevels(("net.maxclosewait=0,ssl.keylog.file=" + ours).c_str());
        NetSslTransport::ResetContexts();

        tlstest::TlsServer server;
        StartServer(server, "selfSigned", "selfSigned", {version, "-keylogfile", theirs});
        Error e;
        std::unique_ptr<NetTransport> t = Connect(server.Address(), &e);
        ASSERT_FALSE(e.Test()) << Text(e);
        Error re;
        EXPECT_EQ(RoundTrip(*t, "x\n", &re), "x\n") << Text(re);
        t.reset();
        server.Stop();

        auto lines = [](const std::string &text)
        {
            std::set<std::string> out;
            std::istringstream in(text);
            std::string line;
            while (std::getline(in, line))
                if (!line.empty() && line[0] != '#') out.insert(line);
            return out;
        };
        std::set<std::string> mine = lines(tlstest::ReadFile(ours));
        EXPECT_FALSE(mine.empty());
        EXPECT_EQ(mine, lines(tlstest::ReadFile(theirs)));
        struct stat st;
        ASSERT_EQ(stat(ours.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(SslTransport, KeyLogCannotBeSwitchedOnFromAFile)
{
    tlstest::ScratchDir scratch;
    std::string path = scratch.Path("keys");
    // What a configuration or environment file line does.
    Debug::SetLevels(("ssl.keylog.file=" + path).c_str(), true);
    NetSslTransport::ResetContexts();
    tlstest::TlsServer server;
    StartServer(server, "selfSigned", "selfSigned");
    Error e;
    std::unique_ptr<NetTransport> t = Connect(server.Address(), &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    Error re;
    EXPECT_EQ(RoundTrip(*t, "x\n", &re), "x\n") << Text(re);
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0) << "no key log may be written";
}

} // namespace

// The loopback test server over TLS (written apart from this code): its own
// fingerprint of its certificate, and a protocol exchange in frames.
TEST_F(SslTransport, TalksToTheTestServerOverTls)
{
    testserver::Options options;
    options.tls = true;
    testserver::TestServer server(options);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    Error e;
    std::unique_ptr<NetTransport> t = Connect(server.Address(), &e);
    ASSERT_FALSE(e.Test()) << Text(e) << server.Log();
    StrBuf fingerprint;
    t->GetServerFingerprint(fingerprint);
    EXPECT_EQ(std::string(fingerprint.Text()), server.Fingerprint());

    RpcTransport rpc(t.release());
    Error re, se;
    RpcSendBuffer protocol;
    protocol.SetVar("client", StrRef("96"));
    protocol.SetVar("func", StrRef("protocol"));
    rpc.SendMessage(protocol.GetBody(), &se, &re);
    RpcSendBuffer discover;
    discover.SetVar("func", StrRef("user-discover"));
    rpc.SendMessage(discover.GetBody(), &se, &re);
    rpc.Flush(&se, &re);
    ASSERT_FALSE(se.Test()) << Text(se);

    std::vector<std::string> funcs;
    for (int i = 0; i < 2; ++i)
    {
        RpcRecvBuffer in;
        ASSERT_EQ(rpc.ReceiveMessage(*in.GetBuffer(), &se, &re), 1) << Text(re) << server.Log();
        in.Parse(&re);
        StrPtr *func = in.GetVar("func");
        funcs.push_back(func ? func->Text() : "");
    }
    EXPECT_EQ(funcs, (std::vector<std::string>{"protocol", "release"}));
    EXPECT_TRUE(server.WaitForLog("recv client=96 func=protocol")) << server.Log();
}

// Every trace of a connection at the highest ssl level, through a chain
// whose verification fails, writes sane text.
TEST_F(SslTransport, TracesOfAFullConnection)
{
    const tlstest::Certs &c = GetCerts();
    Debug::SetLevels(("ssl=5,ssl.client.ca.path=" + c.Pem("ca")).c_str());
    NetSslTransport::ResetContexts();
    tlstest::TlsServer server;
    StartServer(server, "rogue", "rogue", {"-cert_chain", c.Pem("rogueInter")});
    testing::internal::CaptureStdout();
    Error e, re, chain;
    std::unique_ptr<NetTransport> t = Connect(server.Address(), &e);
    std::string echoed = t ? RoundTrip(*t, "trace\n", &re) : "";
    if (t) t->GetCredentials()->ValidateChain(false, &chain);
    t.reset();
    std::string traces = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(echoed, "ecart\n") << Text(re);
    EXPECT_TRUE(chain.Test());
    EXPECT_NE(traces.find("SslHandshake protocol=TLSv1.3"), std::string::npos) << traces;
    EXPECT_NE(traces.find("verify error:num=20:unable to get local issuer certificate"),
              std::string::npos)
        << traces;
    EXPECT_NE(traces.find("certificate received"), std::string::npos) << traces;
}

// A caller's KeepAlive that gives up at once.
class GiveUp : public KeepAlive
{
public:
    bool IsAlive() override { return false; }
    int GetPollInterval() override { return 10; }
};

TEST_F(SslTransport, WaitsAreBoundedAndDecryptedBytesAreTakenFirst)
{
    Debug::SetLevels("net.maxwait=1");
    tlstest::TlsServer server;
    StartServer(server, "selfSigned", "selfSigned");
    Error e;
    std::unique_ptr<NetTransport> t = Connect(server.Address(), &e);
    ASSERT_FALSE(e.Test()) << Text(e);

    // The reply comes in one record; what a small read leaves behind sits
    // decrypted in the TLS layer, where no socket wait would find it.
    t->Send("abcdef\n", 7, &e);
    std::string got;
    char buf[2];
    while (got.size() < 7)
    {
        Error re;
        int n = t->Receive(buf, sizeof(buf), &re);
        ASSERT_GT(n, 0) << Text(re) << " after " << got;
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, "fedcba\n");

    // Nothing more comes: the maximum wait ends the receive.
    Error silent;
    EXPECT_EQ(t->Receive(buf, sizeof(buf), &silent), -1);
    EXPECT_TRUE(silent.CheckId(MsgRpc::TCPExceededMaximumConfiguredDuration)) << Text(silent);

    // A KeepAlive that says stop breaks off the wait.
    GiveUp stop;
    t->SetKeepAlive(&stop);
    Error interrupted;
    EXPECT_EQ(t->Receive(buf, sizeof(buf), &interrupted), -1);
    EXPECT_TRUE(interrupted.CheckId(MsgRpc::TCPReceiveInterruptedClient)) << Text(interrupted);
    t->SetKeepAlive(nullptr);
}

// A peer that closes or answers in plain text during the handshake: the
// connect fails, naming the server, and nothing is left half-made.
TEST_F(SslTransport, PeerThatIsNoTlsServerFailsTheHandshake)
{
    for (const char *reply : {"", "plain text, not a handshake\n"})
    {
        SCOPED_TRACE(*reply ? "plain reply" : "closed at once");
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len), 0);
        std::thread peer(
            [listener, reply]
            {
                int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (s < 0) return;
                char hello[512];
                (void)recv(s, hello, sizeof(hello), 0);
                if (*reply) (void)send(s, reply, strlen(reply), MSG_NOSIGNAL);
                close(s);
            });
        std::string address = "ssl:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        Error e;
        std::unique_ptr<NetTransport> t = Connect(address, &e);
        peer.join();
        close(listener);
        ASSERT_NE(t, nullptr) << Text(e);
        ASSERT_TRUE(e.Test());
        EXPECT_EQ(e.GetId(e.GetErrorCount() - 1)->code, MsgRpc::SSLConnectFailed.code) << Text(e);
        EXPECT_NE(Text(e).find(address), std::string::npos) << Text(e);
        if (!*reply)
        {
            // A peer that closes: the protocol error, that the peer went
            // away, then the failed connect, in this order.
            std::vector<int> codes;
            for (int i = 0; i < e.GetErrorCount(); ++i)
                codes.push_back(e.GetId(i)->code);
            std::vector<int> expected = {MsgRpc::SSLProtocolErrorFixTLS.code,
                                         MsgRpc::SSLReceivedEOFClosingConnection.code,
                                         MsgRpc::SSLConnectFailed.code};
            EXPECT_EQ(codes, expected) << Text(e);
            // (The address may be gone already when the close was a reset.)
            EXPECT_NE(Text(e).find("SSL received EOF from "), std::string::npos) << Text(e);
        }
        StrBuf fingerprint;
        t->GetServerFingerprint(fingerprint);
        EXPECT_EQ(fingerprint.Length(), 0u);
    }
}

// A server that goes away without ending the TLS session: the read reports
// the end of data, not a fault in the TLS settings.
TEST_F(SslTransport, PeerClosingWithoutCloseNotifyReadsAsEndOfData)
{
    const tlstest::Certs &c = GetCerts();
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len), 0);
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(SSL_CTX_use_certificate_chain_file(ctx, c.Pem("selfSigned").c_str()), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, c.Key("selfSigned").c_str(), SSL_FILETYPE_PEM), 1);
    std::thread peer(
        [listener, ctx]
        {
            int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (s < 0) return;
            SSL *ssl = SSL_new(ctx);
            SSL_set_fd(ssl, s);
            if (SSL_accept(ssl) == 1) (void)SSL_write(ssl, "hi", 2);
            // Gone without a close notify.
            close(s);
            SSL_free(ssl);
        });
    std::string address = "ssl:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    Error e;
    std::unique_ptr<NetTransport> t = Connect(address, &e);
    ASSERT_NE(t, nullptr) << Text(e);
    ASSERT_FALSE(e.Test()) << Text(e);
    std::string got;
    char buf[16];
    int n = 0;
    while ((n = t->Receive(buf, sizeof(buf), &e)) > 0)
        got.append(buf, static_cast<size_t>(n));
    peer.join();
    close(listener);
    SSL_CTX_free(ctx);
    EXPECT_EQ(got, "hi");
    EXPECT_FALSE(e.CheckIds(MsgRpc::SSLProtocolErrorFixTLS)) << Text(e);
    EXPECT_NE(Text(e).find("SSL_read encountered an EOF."), std::string::npos) << Text(e);
}

} // namespace netssltransport_test
