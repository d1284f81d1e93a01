// The test-server fixture itself: it starts and stops the Python server
// (plain and TLS), the server answers a command on the port it reported,
// and RunServerTool reaches the wire codec.  Raw sockets only, so a fault
// here is the fixture's and not the client's.

#include "tests/testserver/testserver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testserver_test
{

namespace
{

int ConnectLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes (bounded by a poll timeout per read).
std::string ReadToEnd(int fd)
{
    std::string data;
    for (;;)
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

std::string Hex(const std::string &text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(TestServerTest, PlainServerAnswersACommandAndStops)
{
    testserver::TestServer server;
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    EXPECT_GT(server.Port(), 0);
    EXPECT_EQ(server.Address(), "127.0.0.1:" + std::to_string(server.Port()));

    std::string frames;
    std::string json = "[[[\"client\",\"" + Hex("96") + "\"],[\"func\",\"" + Hex("protocol") +
                       "\"]],[[\"func\",\"" + Hex("user-info") + "\"]],[[\"func\",\"" +
                       Hex("release2") + "\"]]]";
    ASSERT_EQ(testserver::RunServerTool("wirecodec.py", {"encode"}, json, &frames), 0);

    int fd = ConnectLoopback(server.Port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, frames.data(), frames.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(frames.size()));
    shutdown(fd, SHUT_WR);
    std::string reply = ReadToEnd(fd);
    close(fd);

    std::string decoded, fault;
    ASSERT_EQ(testserver::RunServerTool("wirecodec.py", {"decode"}, reply, &decoded, &fault), 0)
        << fault;
    EXPECT_EQ(decoded, "[[[\"server2\", \"" + Hex("6") + "\"], [\"func\", \"" + Hex("protocol") +
                           "\"]], [[\"func\", \"" + Hex("release") + "\"]]]\n");

    EXPECT_TRUE(server.WaitForLog("c1 closed")) << server.Log();
    server.Stop();
    std::string log = server.Log();
    EXPECT_NE(log.find("recv client=96 func=protocol"), std::string::npos) << log;
    EXPECT_NE(log.find("recv func=user-info"), std::string::npos) << log;
    EXPECT_NE(log.find("recv func=release2"), std::string::npos) << log;
    // Stopped means nothing listens there any more.
    EXPECT_LT(ConnectLoopback(server.Port()), 0);
}

TEST(TestServerTest, TlsServerReportsCertificateAndFingerprint)
{
    testserver::Options options;
    options.tls = true;
    testserver::TestServer server(options);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    EXPECT_EQ(server.Address(), "ssl:127.0.0.1:" + std::to_string(server.Port()));
    std::ifstream pem(server.CertificateFile());
    std::string first;
    std::getline(pem, first);
    EXPECT_EQ(first, "-----BEGIN CERTIFICATE-----");
    // 20 upper-case hex pairs joined by ':' (Start checked it against the
    // server's own computation).
    std::string fp = server.Fingerprint();
    ASSERT_EQ(fp.size(), 59u) << fp;
    for (size_t i = 0; i < fp.size(); ++i)
    {
        if (i % 3 == 2)
            EXPECT_EQ(fp[i], ':');
        else
            EXPECT_TRUE(isdigit(static_cast<unsigned char>(fp[i])) ||
                        (fp[i] >= 'A' && fp[i] <= 'F'));
    }

    // A plain client on the TLS port is told so in clear text and turned away.
    int fd = ConnectLoopback(server.Port());
    ASSERT_GE(fd, 0);
    const char plain[] = "\x11\x11\x00\x00\x00";
    send(fd, plain, 5, MSG_NOSIGNAL);
    EXPECT_EQ(ReadToEnd(fd), "Failed client connect, server using SSL.\n"
                             "Client must add SSL protocol prefix to ZVPORT.");
    close(fd);
    server.Stop();
    EXPECT_NE(server.Log().find("fault: not a TLS client"), std::string::npos) << server.Log();
}

TEST(TestServerTest, ScenarioScriptsTheCommand)
{
    testserver::TestServer server;
    std::string error;
    ASSERT_TRUE(server.SetScenario(R"({"protocol": [["server2", "29"]],
        "commands": {"hello": [{"echo": "hi"}]}})",
                                   &error))
        << error;
    ASSERT_TRUE(server.Start(&error)) << error;

    std::string frames;
    std::string json = "[[[\"func\",\"" + Hex("user-hello") + "\"]]]";
    ASSERT_EQ(testserver::RunServerTool("wirecodec.py", {"encode"}, json, &frames), 0);
    int fd = ConnectLoopback(server.Port());
    ASSERT_GE(fd, 0);
    send(fd, frames.data(), frames.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    std::string reply = ReadToEnd(fd);
    close(fd);
    std::string decoded;
    ASSERT_EQ(testserver::RunServerTool("wirecodec.py", {"decode"}, reply, &decoded), 0);
    EXPECT_EQ(decoded, "[[[\"server2\", \"" + Hex("29") + "\"], [\"func\", \"" + Hex("protocol") +
                           "\"]], [[\"arg\", \"" + Hex("hi") + "\"], [\"func\", \"" + Hex("echo") +
                           "\"]], [[\"func\", \"" + Hex("release") + "\"]]]\n");
}

TEST(TestServerTest, StartFailsWithTheServerOutputOnABadScenario)
{
    testserver::Options options;
    options.script = "/nonexistent/scenario.json";
    testserver::TestServer server(options);
    std::string error;
    EXPECT_FALSE(server.Start(&error));
    EXPECT_NE(error.find("scenario.json"), std::string::npos) << error;
}

TEST(TestServerTest, RunServerToolReportsStatusAndStandardError)
{
    std::string out, err;
    // A header without its body: decode names the fault and exits 2.
    std::string header;
    ASSERT_EQ(testserver::RunServerTool("wirecodec.py", {"frame", "--length", "17"}, "", &header),
              0);
    EXPECT_EQ(Hex(header), "1111000000");
    EXPECT_EQ(testserver::RunServerTool("wirecodec.py", {"decode"}, header, &out, &err), 2);
    EXPECT_EQ(out, "[]\n");
    EXPECT_NE(err.find("partial message read"), std::string::npos) << err;
    EXPECT_EQ(testserver::RunServerTool("no-such-tool.py", {}, "", &out, &err), 2);
}

TEST(TestServerTest, RunServerToolMovesMegabytesBothWays)
{
    // Far more than a pipe holds in each direction: input and output must be
    // moved at the same time or the tool and this side block each other.
    std::string value(1 << 20, '\x5a');
    std::string json = "[[[\"data\",\"" + Hex(value) + "\"],[\"func\",\"" + Hex("x") + "\"]]]";
    std::string frames, decoded;
    ASSERT_EQ(testserver::RunServerTool("wirecodec.py", {"encode"}, json, &frames), 0);
    EXPECT_EQ(frames.size(), 5 + (5 + 4 + value.size() + 1) + (5 + 4 + 1 + 1));
    ASSERT_EQ(testserver::RunServerTool("wirecodec.py", {"decode"}, frames, &decoded), 0);
    EXPECT_EQ(decoded,
              "[[[\"data\", \"" + Hex(value) + "\"], [\"func\", \"" + Hex("x") + "\"]]]\n");
}

} // namespace

} // namespace testserver_test
