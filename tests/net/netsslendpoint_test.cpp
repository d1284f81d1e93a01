// The accepting side against openssl s_client: the key and certificate
// from ZVSSLDIR, the server's default versions and cipher, and a plain
// client on the TLS port answered in the clear.

#include "net/netendpoint.h"
#include "net/netssltransport.h"
#include "net/nettransport.h"
#include "net/rpctransport.h"

#include "support/debug.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"
#include "tlscerts_fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace netsslendpoint_test
{

namespace
{

std::string Text(const Error &e)
{
    StrBuf b;
    e.Fmt(b);
    return b.Text();
}

// Runs a listening TLS endpoint in this process with a new key and certificate for each test.
// Tests connect to its port either with s_client through ServeClient or with a client of their
// own.
class SslEndPoint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string out;
        ASSERT_EQ(mkdir(scratch.Path("ssl").c_str(), 0700), 0);
        cert = scratch.Path("ssl/certificate.txt");
        std::string key = scratch.Path("ssl/privatekey.txt");
        ASSERT_EQ(
            tlstest::Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                          key, "-out", cert, "-subj", "/CN=localhost", "-days", "10"},
                         &out),
            0)
            << out;
        chmod(key.c_str(), 0600);
        chmod(cert.c_str(), 0600);
        // The variable must be set and old contexts dropped before the endpoint is created and
        // listens, so that it works with this test's key and certificate. It applies to the whole
        // process, so TearDown removes it.
        setenv("ZVSSLDIR", scratch.Path("ssl").c_str(), 1);
        Debug::SetLevels("net.maxclosewait=0");
        NetSslTransport::ResetContexts();

        Error e;
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The real
        // number is known only after Listen.
        endPoint.reset(NetEndPoint::Create("ssl:127.0.0.1:0", &e));
        ASSERT_NE(endPoint, nullptr) << Text(e);
        endPoint->Listen(&e);
        ASSERT_FALSE(e.Test()) << Text(e);
        StrBuf address = endPoint->GetListenAddress(NAF_PORT);
        std::string a = address.Text();
        port = a.substr(a.rfind(':') + 1);
    }
    void TearDown() override
    {
        // The endpoint goes first, while the contexts and the folder setting it was started with
        // are still in place.
        endPoint.reset();
        NetSslTransport::ResetContexts();
        unsetenv("ZVSSLDIR");
    }

    // s_client with args on a thread while this thread accepts, shakes
    // hands and sends a greeting.  *accepted gets what the handshake said.
    std::string ServeClient(const std::vector<std::string> &args, Error *accepted)
    {
        std::string out;
        std::vector<std::string> argv = {"openssl",           "s_client", "-connect",
                                         "127.0.0.1:" + port, "-brief",   "-ign_eof"};
        argv.insert(argv.end(), args.begin(), args.end());
        // Accept blocks until a client connects, so the client needs its own thread. It uses argv
        // and out by reference; neither may be touched here before the join.
        std::thread client([&] { tlstest::Run(argv, &out); });
        std::unique_ptr<NetTransport> t(endPoint->Accept(nullptr, accepted));
        if (t && !accepted->Test())
        {
            t->DoHandshake(accepted);
            // The length counts the newline but not the terminating NUL: 21 characters plus 1.
            if (!accepted->Test()) t->Send("hello from the server\n", 22, accepted);
        }
        // Must come before the join. With -ign_eof the client does not quit at the end of its
        // input but runs until the server closes, so joining first could wait forever.
        t.reset();
        client.join();
        return out;
    }

    tlstest::ScratchDir scratch;
    // Constructed with the fixture, and so before SetUp changes any setting.
    Tunables::Snapshot saved;
    std::unique_ptr<NetEndPoint> endPoint;
    std::string cert;
    std::string port;
};

TEST_F(SslEndPoint, ServesTls12WithItsCertificate)
{
    StrBuf out;
    // Fingerprint and expiry are available from the endpoint once it listens, before any client
    // has connected.
    endPoint->GetFingerprint(out);
    EXPECT_EQ(std::string(out.Text()), tlstest::ToolFingerprint(cert));
    endPoint->GetExpiration(out);
    EXPECT_EQ(std::string(out.Text()), tlstest::ToolEndDate(cert));

    Error e;
    std::string client = ServeClient({"-tls1_2"}, &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_NE(client.find("Protocol version: TLSv1.2"), std::string::npos) << client;
    EXPECT_NE(client.find("Ciphersuite: AES256-SHA"), std::string::npos) << client;
    EXPECT_NE(client.find("hello from the server"), std::string::npos) << client;
}

TEST_F(SslEndPoint, RefusesTls13ByDefault)
{
    Error e;
    std::string client = ServeClient({"-tls1_3"}, &e);
    EXPECT_TRUE(e.CheckIds(MsgRpc::SSLConnectionAcceptFailed)) << Text(e);
    // ServeClient sends the greeting only after a good handshake, so its absence shows that no
    // data followed the refusal.
    EXPECT_EQ(client.find("hello from the server"), std::string::npos) << client;
}

TEST_F(SslEndPoint, PlainClientIsAnsweredInTheClear)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    // Needs no thread: the kernel completes the connection on the listening socket before Accept
    // is called, and the bytes sent next wait in the receive buffer.
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    ASSERT_EQ(send(s, "hello", 5, 0), 5);

    Error e;
    std::unique_ptr<NetTransport> t(endPoint->Accept(nullptr, &e));
    ASSERT_NE(t, nullptr) << Text(e);
    ASSERT_FALSE(e.Test()) << Text(e);
    Error peer;
    // Called instead of DoHandshake. The client's first byte is 'h' (0x68), while a TLS handshake
    // record starts with 0x16.
    t->CheckPeerProtocol(&peer);
    EXPECT_TRUE(peer.CheckId(MsgRpc::FailedClientConnectServerUsing)) << Text(peer);
    StrBuf text;
    peer.Fmt(text);
    Error se;
    // No handshake took place, so this must go out unencrypted; the raw socket below has to
    // receive exactly this text.
    t->Send(text.Text(), static_cast<int>(text.Length()), &se);
    EXPECT_FALSE(se.Test()) << Text(se);
    // Closing the transport is what ends the recv loop, which runs until recv returns 0 or an
    // error.
    t.reset();

    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = recv(s, buf, sizeof(buf), 0)) > 0)
        got.append(buf, static_cast<size_t>(n));
    close(s);
    EXPECT_EQ(got, text.Text());
    EXPECT_NE(got.find("Client must add SSL protocol prefix"), std::string::npos) << got;
}

// Both ends ours over TLS 1.3: framed messages around the sizes where the
// layers change their path (one record, the buffers' direct paths) go out
// back to back while the answers come back, and each arrives whole.
TEST_F(SslEndPoint, FramedMessagesOfManySizesEchoIntact)
{
    // The server refuses TLS 1.3 by default, so its maximum is raised, and the client's minimum of
    // 13 rules out a fall back to 1.2. The contexts are reset afterwards so that new ones pick up
    // both settings.
    Debug::SetLevels("ssl.tls.version.max=13,ssl.client.tls.version.min=13");
    NetSslTransport::ResetContexts();
    // 16384 is the largest plaintext of one TLS record and 65536 is 2^16, each with neighbours on
    // both sides or just below. The final 12 shows that a short message still arrives whole after
    // the largest.
    const std::vector<size_t> sizes = {11,    16379,  16384,  16390,   65535, 65536,
                                       70000, 300000, 999999, 1100000, 12};
    std::vector<std::string> bodies;
    for (size_t n : sizes)
    {
        std::string b(n, '\0');
        // Multiplying by 31 alone would repeat every 256 bytes; i / 977 shifts the pattern so that
        // lost or swapped blocks show up. For n = 11 the first two bytes are 11 and 42.
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<char>((i * 31 + n + i / 977) & 0xff);
        bodies.push_back(b);
    }

    Error ce;
    std::unique_ptr<NetTransport> connecting;
    std::thread client(
        [&]
        {
            // The endpoint ends with this lambda while the transport lives on in connecting, so
            // the connection must not depend on it.
            std::unique_ptr<NetEndPoint> ep(
                NetEndPoint::Create(("ssl:127.0.0.1:" + port).c_str(), &ce));
            if (ep) connecting.reset(ep->Connect(&ce));
            if (connecting && !ce.Test()) connecting->DoHandshake(&ce);
        });
    Error ae;
    std::unique_ptr<NetTransport> accepted(endPoint->Accept(nullptr, &ae));
    // Both handshakes have to run at the same time, as each side waits for the other's messages.
    // The join then makes ce and connecting readable here.
    if (accepted && !ae.Test()) accepted->DoHandshake(&ae);
    client.join();
    ASSERT_FALSE(ce.Test()) << Text(ce);
    ASSERT_FALSE(ae.Test()) << Text(ae);
    // The release calls hand both transports over to the RpcTransport objects, leaving the
    // unique_ptrs empty.
    RpcTransport near(connecting.release()), far(accepted.release());

    Error fse, fre;
    // The other side sends all 2650246 bytes of bodies before its first receive, while this thread
    // is already answering. Sending must therefore also take in arriving data, or both ends could
    // block on full socket buffers.
    std::thread echo(
        [&]
        {
            StrBuf in;
            for (size_t i = 0; i < bodies.size(); ++i)
            {
                in.Clear();
                if (far.ReceiveMessage(in, &fse, &fre) != 1) return;
                far.SendMessage(in, &fse, &fre);
            }
            far.Flush(&fse, &fre);
        });
    Error nse, nre;
    for (const std::string &b : bodies)
        near.SendMessage(StrRef(b.data(), static_cast<unsigned>(b.size())), &nse, &nre);
    // Sends whatever is still buffered before waiting for answers; the echo thread cannot return a
    // message it has not fully received.
    near.Flush(&nse, &nre);
    StrBuf back;
    for (size_t i = 0; i < bodies.size(); ++i)
    {
        back.Clear();
        ASSERT_EQ(near.ReceiveMessage(back, &nse, &nre), 1) << i << " " << Text(nre);
        // Compared as a bool so that a mismatch prints the two sizes and not up to a megabyte of
        // binary data.
        EXPECT_TRUE(std::string(back.Text(), back.Length()) == bodies[i])
            << "message " << i << " of " << sizes[i] << " bytes came back as " << back.Length();
    }
    // fse and fre belong to the echo thread until it has ended, so they are read only after this.
    echo.join();
    EXPECT_FALSE(nse.Test() || nre.Test() || fse.Test() || fre.Test())
        << Text(nse) << Text(nre) << Text(fse) << Text(fre);
}

} // namespace

} // namespace netsslendpoint_test
