// Rpc against the Python test server over TCP: the server plays its side
// from the wire descriptions alone, so what it logs is an oracle written
// apart from this code.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/rpc.h"
#include "client/rpcservice.h"
#include "net/netssltransport.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strarray.h"
#include "support/tunables.h"
#include "tests/client/rpcpeer_fixture.h"
#include "tests/net/tlscerts_fixture.h"
#include "tests/testserver/testserver.h"

namespace rpcserver_test
{

namespace
{

std::string Text(const Error &e)
{
    StrBuf b;
    e.Fmt(b);
    return b.Text();
}

std::string Str(const StrPtr *p)
{
    return p ? std::string(p->Text(), p->Length()) : std::string("<null>");
}

struct Seen
{
    int records = 0;
    std::string a, data;
    std::vector<std::string> positional;
};
Seen seen;

// Answers with server-Reply, which the scenario expects.
void Record(Rpc *rpc, Error *)
{
    ++seen.records;
    seen.a = Str(rpc->GetVar("a"));
    seen.data = Str(rpc->GetVar("data"));
    seen.positional.clear();
    const StrPtrArray *args = rpc->PositionalArgs();
    for (int i = 0; i < rpc->PositionalCount(); ++i)
        seen.positional.push_back(Str(args->Get(i)));
    rpc->SetVar("reply", "ok");
    rpc->Invoke("server-Reply");
}

const RpcFunction table[] = {{"client-Record", Record}, {nullptr, nullptr}};

const char *const recordStep =
    R"([["a", "1"], ["", "p1"], ["a", "2"], ["", "p2"], ["data", {"hex": "00ff0041"}],)"
    R"( ["func", "client-Record"]], {"expect": "server-Reply", "vars": {"reply": "ok"}})";

// One server with one scenario, and an Rpc connected to it.
class ServerConversation
{
public:
    explicit ServerConversation(const std::string &scenario, std::vector<std::string> args = {},
                                bool tls = false)
    {
        seen = Seen();
        scratch.Write("scenario.json", scenario);
        testserver::Options options;
        options.tls = tls;
        options.script = scratch.Path("scenario.json");
        options.args = std::move(args);
        options.args.insert(options.args.end(), {"--idle-timeout", "15"});
        server = new testserver::TestServer(options);
        service.AddFunctions(table);
    }
    ~ServerConversation()
    {
        rpc.Invoke("release2");
        rpc.Disconnect();
        delete server;
    }

    bool Start() { return StartServer() && ConnectTo(server->Address()); }

    bool StartServer()
    {
        std::string why;
        if (!server->Start(&why))
        {
            ADD_FAILURE() << why;
            return false;
        }
        return true;
    }

    // Connects (again) to the server under this address, with the
    // handshake a client makes right after connecting.
    bool ConnectTo(const std::string &address)
    {
        rpc.Disconnect();
        Error e;
        service.SetEndpoint(address.c_str(), &e);
        if (!e.Test()) rpc.Connect(&e);
        if (!e.Test()) rpc.Handshake(&e);
        if (e.Test())
        {
            ADD_FAILURE() << Text(e) << "\n" << server->Log();
            return false;
        }
        return true;
    }

    // A command the way the client runs one: the call, then dispatch until
    // the server releases it.
    void Run(const char *command)
    {
        std::string func = std::string("user-") + command;
        rpc.Invoke(func.c_str());
        rpc.DispatchLoop(Rpc::DISPATCH_UNTIL_RELEASED, service.GetRegistry());
    }

    // The log once the server has seen the end of the connection.  As a
    // client ends a session: release2, then close, so the close does not
    // wait for the server to go first.
    std::string FinalLog()
    {
        rpc.Invoke("release2");
        rpc.Disconnect();
        server->Stop();
        return server->Log();
    }

    rpcpeer::ScratchDir scratch;
    testserver::TestServer *server = nullptr;
    RpcService service;
    Rpc rpc{&service};
};

// The TLS tests connect several times in turn (closing need not wait for
// the server) and trust the test authorities.  The client context is
// process-wide: it is rebuilt with these settings, and again afterwards for
// whoever comes next.
struct TestAuthorities
{
    TestAuthorities()
    {
        const tlstest::Certs &certs = tlstest::GetCerts();
        Debug::SetLevels(("net.maxclosewait=0,ssl.client.ca.path=" + certs.Pem("ca")).c_str());
        NetSslTransport::ResetContexts();
    }
    ~TestAuthorities()
    {
        restore.Restore();
        NetSslTransport::ResetContexts();
    }
    Tunables::Snapshot restore;
};

bool Contains(const std::string &log, const std::string &text)
{
    return log.find(text) != std::string::npos;
}

} // namespace

TEST(RpcServer, CommandWithCallsBackAndRelease)
{
    ServerConversation c(std::string(R"({"commands": {"test": [)") + recordStep + "]}}");
    ASSERT_TRUE(c.Start());
    c.rpc.SetVar("", "argument");
    c.Run("test");
    EXPECT_FALSE(c.rpc.Dropped()) << Text(c.rpc.GetRecvError());
    EXPECT_EQ(seen.records, 1);
    EXPECT_EQ(seen.a, "1");
    EXPECT_EQ(seen.data, std::string("\0\xff\0A", 4));
    EXPECT_EQ(seen.positional, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(c.rpc.GetServerProtocol(), 6); // the server's protocol message

    std::string log = c.FinalLog();
    // Our protocol message came first, then the command with its argument.
    size_t protocol = log.find("recv sndbuf=");
    size_t command = log.find("recv =argument func=user-test");
    EXPECT_NE(protocol, std::string::npos) << log;
    EXPECT_NE(command, std::string::npos) << log;
    EXPECT_LT(protocol, command) << log;
    EXPECT_TRUE(Contains(log, "autoTune=1 func=protocol")) << log;
    EXPECT_TRUE(Contains(log, "recv reply=ok func=server-Reply")) << log;
    EXPECT_FALSE(Contains(log, "mismatch")) << log;
    EXPECT_FALSE(Contains(log, "fault")) << log;
}

TEST(RpcServer, FlushFromTheServerIsEchoed)
{
    ServerConversation c(
        R"({"commands": {"test": [{"flush": [["himark", "2000"], ["fseq", "100"], ["rseq", "7"]]}]}})");
    ASSERT_TRUE(c.Start());
    c.Run("test");
    EXPECT_FALSE(c.rpc.Dropped()) << Text(c.rpc.GetRecvError());
    std::string log = c.FinalLog();
    EXPECT_TRUE(Contains(log, "flush2 echo ok")) << log;
    EXPECT_FALSE(Contains(log, "mismatch")) << log;
}

TEST(RpcServer, FloodWithoutWaitingThenFlowControlMarks)
{
    // Thousands of messages the server sends without waiting for us, then
    // one acknowledgement carrying rseq, after which our invocations run
    // flow control.
    const int count = 3000;
    ServerConversation c(std::string(R"({"commands": {"flood": [{"fault": "flood", "count": )") +
                         std::to_string(count) +
                         R"(}, [["rseq", "1"], ["func", "flush2"]]], "big": []}})");
    ASSERT_TRUE(c.Start());
    c.Run("flood");
    EXPECT_FALSE(c.rpc.Dropped()) << Text(c.rpc.GetRecvError());
    EXPECT_EQ(c.rpc.GetFlowCounters().duplexBacklog, -1);
    EXPECT_GE(c.rpc.GetStatistics().messagesReceived, count + 2);

    // Large calls now ask for acknowledgement; above the high mark the
    // client waits for the server's flush2 before going on.
    std::string big(1500, 'y');
    for (int i = 0; i < 4; ++i)
    {
        c.rpc.SetVar("data", StrRef(big.c_str()));
        c.rpc.Invoke("user-big");
        EXPECT_LE(c.rpc.GetFlowCounters().unacknowledged, c.rpc.GetHighMark() + 1500 + 100) << i;
    }
    c.rpc.DispatchLoop(Rpc::DISPATCH_UNTIL_RELEASED, c.service.GetRegistry());
    EXPECT_FALSE(c.rpc.Dropped()) << Text(c.rpc.GetRecvError());

    std::string log = c.FinalLog();
    EXPECT_TRUE(Contains(log, "flood sent " + std::to_string(count))) << log;
    EXPECT_TRUE(Contains(log, "recv himark=2000 fseq=")) << log;
    EXPECT_FALSE(Contains(log, "fault:")) << log;
}

TEST(RpcServer, CompressionSwitchedOnByTheServer)
{
    ServerConversation c(std::string(R"({"commands": {"test": [{"compress": true}, )") +
                         recordStep + R"(, {"echo": "after"}]}})");
    ASSERT_TRUE(c.Start());
    testing::internal::CaptureStdout();
    c.Run("test");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(c.rpc.Dropped()) << Text(c.rpc.GetRecvError());
    EXPECT_EQ(seen.records, 1);
    EXPECT_EQ(seen.data, std::string("\0\xff\0A", 4));
    EXPECT_EQ(out, "after\n");

    // A second command over the compressed connection.
    c.Run("test");
    EXPECT_EQ(seen.records, 2);

    std::string log = c.FinalLog();
    EXPECT_TRUE(Contains(log, "recv func=compress2")) << log;
    EXPECT_TRUE(Contains(log, "receive direction compressed")) << log;
    EXPECT_TRUE(Contains(log, "recv reply=ok func=server-Reply")) << log;
    EXPECT_FALSE(Contains(log, "mismatch")) << log;
    EXPECT_FALSE(Contains(log, "fault:")) << log;
}

TEST(RpcServer, StreamFaultsEndTheCommandNamingTheFault)
{
    struct Case
    {
        const char *kind;
        const ErrorId *expected;
    } cases[] = {
        {"badcheck", &MsgRpc::RpcTransportPartnerNotQuarnelClient},
        {"shortlength", &MsgRpc::RpcTransportPartnerNotQuarnelClient},
        {"longlength", &MsgRpc::RpcTransportPartnerNotQuarnelClient},
        {"cutbody", &MsgRpc::RpcTransportPartialMessageRead},
        {"headeronly", &MsgRpc::RpcTransportPartialMessageRead},
        {"nulless", &MsgRpc::RpcTransportPartnerNotQuarnelClient},
        {"badterminator", &MsgRpc::RpcTransportPartnerNotQuarnelClient},
        {"nofunc", &MsgSupp::RequiredParameterNotSet},
        {"close", &MsgRpc::PartnerExitedUnexpectedly},
    };
    // Nothing can be sent after these, so closing would wait for the server.
    Tunables::Snapshot restore;
    Debug::SetLevels("net.maxclosewait=0");
    // One server, one command per fault, one connection per command.
    std::string commands;
    for (const Case &k : cases)
        commands += std::string(commands.empty() ? "" : ", ") + "\"" + k.kind +
                    R"(": [{"fault": ")" + k.kind + "\"}]";
    ServerConversation c(R"({"commands": {)" + commands + "}}");
    ASSERT_TRUE(c.StartServer());
    for (const Case &k : cases)
    {
        ASSERT_TRUE(c.ConnectTo(c.server->Address())) << k.kind;
        c.Run(k.kind);
        EXPECT_TRUE(c.rpc.GetRecvError().CheckId(*k.expected))
            << k.kind << ": " << Text(c.rpc.GetRecvError());
        EXPECT_TRUE(c.rpc.Dropped()) << k.kind;
        EXPECT_EQ(c.rpc.SendFunctionMessage("user-next"), 0) << k.kind;
    }
    std::string log = c.FinalLog();
    for (const Case &k : cases)
        EXPECT_TRUE(Contains(log, std::string("sending fault ") + k.kind)) << log;
    // We always left first; the server never had to give up on us.
    EXPECT_FALSE(Contains(log, "timeout")) << log;
}

TEST(RpcServer, UnknownFunctionIsLoggedAndTheCommandGoesOn)
{
    ServerConversation c(std::string(R"({"commands": {"test": [{"fault": "unknown"}, )") +
                         recordStep + "]}}");
    ASSERT_TRUE(c.Start());
    testing::internal::CaptureStderr();
    c.Run("test");
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Contains(logged, "Internal function 'no-such-function' unregistered!")) << logged;
    EXPECT_FALSE(c.rpc.Dropped());
    EXPECT_EQ(seen.records, 1);
}

TEST(RpcServer, SilentServerEndsWithTheTransportsError)
{
    Tunables::Snapshot restore;
    Debug::SetLevels("net.maxwait=1,net.maxclosewait=0");
    ServerConversation c(R"({"commands": {"test": [{"fault": "silent"}]}})");
    ASSERT_TRUE(c.Start());
    c.Run("test");
    EXPECT_TRUE(c.rpc.GetRecvError().Test());
    EXPECT_TRUE(c.rpc.Dropped());
}

TEST(RpcServer, ReconnectStartsAfreshAfterAFailure)
{
    Tunables::Snapshot restore;
    Debug::SetLevels("net.maxclosewait=0");
    ServerConversation c(std::string(R"({"commands": {"broken": [{"fault": "close"}], "test": [)") +
                         recordStep + "]}}");
    ASSERT_TRUE(c.Start());
    c.Run("broken");
    EXPECT_TRUE(c.rpc.Dropped());
    c.rpc.Disconnect();
    EXPECT_FALSE(c.rpc.IsConnected());

    Error e;
    c.rpc.Connect(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_FALSE(c.rpc.Dropped());
    EXPECT_FALSE(c.rpc.GetRecvError().Test());
    c.Run("test");
    EXPECT_FALSE(c.rpc.Dropped()) << Text(c.rpc.GetRecvError());
    EXPECT_EQ(seen.records, 1);

    std::string log = c.FinalLog();
    // The second connection announced itself again.
    EXPECT_TRUE(Contains(log, "c2 recv sndbuf=")) << log;
    EXPECT_TRUE(Contains(log, "c2 recv reply=ok func=server-Reply")) << log;
}

// The server key check over TLS, against trust files made from the
// fingerprint the fixture computes with openssl apart from both sides.
TEST(RpcServerTls, TrustFileDecidesBeforeTheFirstCommand)
{
    TestAuthorities authorities;
    ServerConversation c(std::string(R"({"commands": {"test": [)") + recordStep + "]}}", {}, true);
    ASSERT_TRUE(c.StartServer());
    const std::string port = std::to_string(c.server->Port());
    const std::string numeric = "127.0.0.1:" + port;
    const std::string fingerprint = c.server->Fingerprint();
    ASSERT_EQ(fingerprint.size(), 59u);
    const std::string other(fingerprint.size(), 'A');

    struct Case
    {
        const char *what;
        std::string address;
        std::string trust; // "-": no trust file at all
        const ErrorId *error;
        std::string trustAfter; // "": unchanged
    } cases[] = {
        {"trusted", c.server->Address(), numeric + "=**++**:" + fingerprint + "\n", nullptr, ""},
        {"trusted as written", "ssl:localhost:" + port,
         "localhost:" + port + "=**++**:" + fingerprint + "\n", nullptr, ""},
        {"replacement promoted", c.server->Address(), numeric + "=++++++:" + fingerprint + "\n",
         nullptr, numeric + "=**++**:" + fingerprint + "\n"},
        {"wildcard", c.server->Address(), numeric + "=******:" + fingerprint + "\n",
         &MsgRpc::AuthenticityHostCantEstablishedMay, ""},
        {"missing", c.server->Address(), "-", &MsgRpc::AuthenticityHostCantEstablishedMay, ""},
        {"changed key", c.server->Address(), numeric + "=**++**:" + other + "\n",
         &MsgRpc::WARNINGZVPORTIDENTIFICATIONHASCHANGED, ""},
    };
    for (const Case &k : cases)
    {
        rpcpeer::ScratchDir dir;
        if (k.trust != "-") dir.Write("trust", k.trust);
        ASSERT_TRUE(c.ConnectTo(k.address)) << k.what;
        Error e;
        StrBuf path(dir.Path("trust").c_str());
        bool accepted = c.rpc.CheckServerKey(path, &e);
        EXPECT_EQ(c.rpc.ServerKeyVerified(), accepted) << k.what;
        if (!k.error)
        {
            EXPECT_TRUE(accepted) << k.what << ": " << Text(e);
            EXPECT_EQ(dir.Read("trust"), k.trustAfter.empty() ? k.trust : k.trustAfter) << k.what;
            seen.records = 0;
            c.Run("test");
            EXPECT_EQ(seen.records, 1) << k.what << ": " << Text(c.rpc.GetRecvError());
            continue;
        }
        EXPECT_FALSE(accepted) << k.what;
        EXPECT_TRUE(e.CheckId(*k.error)) << k.what << ": " << Text(e);
        EXPECT_NE(Text(e).find(fingerprint), std::string::npos) << k.what << ": " << Text(e);
        EXPECT_NE(Text(e).find("'" + numeric + "'"), std::string::npos) << k.what;
    }
    std::string log = c.FinalLog();
    EXPECT_TRUE(Contains(log, "tls ")) << log;
    EXPECT_FALSE(Contains(log, "mismatch")) << log;
}

// Without a trust entry, a certificate that chains to a trusted authority
// and names the host is accepted; a chain that ends at no trusted root is
// not, at any validation level.  The peer is openssl s_server: only the
// handshake matters here, and it sends the intermediate the way a server
// configured with a chain does.
TEST(RpcServerTls, ChainValidationWithoutTrustEntry)
{
    const tlstest::Certs &certs = tlstest::GetCerts();
    ASSERT_TRUE(certs.ok) << certs.error;
    TestAuthorities authorities;

    struct Case
    {
        const char *what;
        std::string leaf, intermediate;
        bool acceptedAtLevel[3];
    } cases[] = {
        {"chain to the trusted root", "server", "inter", {false, true, true}}, // 0: file only
        {"rogue chain", "rogue", "rogueInter", {false, false, false}},
        {"another host's certificate", "wrongHost", "", {false, false, false}},
    };
    for (const Case &k : cases)
    {
        std::vector<std::string> args;
        if (!k.intermediate.empty()) args = {"-cert_chain", certs.Pem(k.intermediate)};
        tlstest::TlsServer server;
        std::string why;
        ASSERT_TRUE(server.Start(certs.Pem(k.leaf), certs.Key(k.leaf), args, &why)) << why;
        for (int level = 0; level <= 2; ++level)
        {
            RpcService service;
            Rpc rpc(&service);
            Error e;
            service.SetEndpoint(("ssl:localhost:" + std::to_string(server.Port())).c_str(), &e);
            rpc.Connect(&e);
            rpc.Handshake(&e);
            ASSERT_FALSE(e.Test()) << k.what << ": " << Text(e);
            Debug::SetLevels(("ssl.client.cert.validate=" + std::to_string(level)).c_str());
            rpcpeer::ScratchDir dir;
            StrBuf path(dir.Path("trust").c_str());
            bool accepted = rpc.CheckServerKey(path, &e);
            bool expected = k.acceptedAtLevel[level];
            EXPECT_EQ(accepted, expected) << k.what << " " << level << ": " << Text(e);
            EXPECT_EQ(rpc.ServerKeyVerified(), expected) << k.what << " " << level;
            EXPECT_EQ(e.Test(), !expected) << k.what << " " << level;
            if (!expected)
            {
                EXPECT_TRUE(e.CheckIds(MsgRpc::AuthenticityHostCantEstablishedMay) ||
                            e.CheckIds(MsgRpc::CertificateFailedValidation) ||
                            e.CheckIds(MsgRpc::CertificateChainFailedValidation))
                    << k.what << " " << level << ": " << Text(e);
            }
            EXPECT_FALSE(std::filesystem::exists(dir.Path("trust"))) << k.what;
        }
    }
}

} // namespace rpcserver_test
