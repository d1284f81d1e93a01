// The command-pipe endpoint and transport: "rsh" and "jsh" commands run from
// their words, data both ways, the end of the child's data, keep-alive
// interruption, writes to a child that has gone, and the serving side on
// this process's standard input and output.

#include "net/netendpoint.h"
#include "net/netstdioendpoint.h"
#include "net/netstdiotransport.h"

#include "support/msgcatalog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace netstdio_test
{

namespace
{

std::string Text(const Error &e)
{
    StrBuf out;
    e.Fmt(out);
    return out.Text();
}

// Everything the transport delivers up to the end of the data.
std::string ReadAll(NetTransport &t, Error &e)
{
    std::string all;
    char buffer[256];
    int n;
    while ((n = t.Receive(buffer, sizeof buffer, &e)) > 0)
        all.append(buffer, static_cast<size_t>(n));
    return all;
}

class Answer : public KeepAlive
{
public:
    bool IsAlive() override
    {
        ++asked;
        return alive;
    }
    int GetPollInterval() override { return 10; }
    bool alive = true;
    int asked = 0;
};

TEST(NetStdioTest, BothPrefixesRunTheCommandOverItsPipes)
{
    for (const char *address : {"rsh:cat", "jsh:cat"})
    {
        SCOPED_TRACE(address);
        Error e;
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(address, &e));
        ASSERT_NE(ep, nullptr);
        ASSERT_NE(dynamic_cast<NetStdioEndPoint *>(ep.get()), nullptr);
        EXPECT_TRUE(ep->ServesOnce());
        EXPECT_FALSE(ep->IsOtherPort("1666"));
        EXPECT_STREQ(ep->GetListenAddress(3).Text(), "unknown");
        EXPECT_STREQ(ep->DisplayHost().Text(), "");
        std::unique_ptr<NetTransport> t(ep->Connect(&e));
        ASSERT_NE(t, nullptr) << Text(e);
        EXPECT_FALSE(t->IsServerSide());
        EXPECT_FALSE(t->IsSocketTransport());
        EXPECT_STREQ(t->GetRemoteAddress(2).Text(), "unknown");
        t->Send("hello", 5, &e);
        char buffer[16];
        std::string got;
        while (got.size() < 5)
        {
            const int n = t->Receive(buffer, sizeof buffer, &e);
            ASSERT_GT(n, 0) << Text(e);
            got.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_EQ(got, "hello");
        EXPECT_TRUE(t->IsAlive());
        t.reset(); // the child sees the end of its input and exits
    }
}

TEST(NetStdioTest, TheCommandRunsFromItsWordsWithoutAShell)
{
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create("rsh:printf %s| \"a;b $HOME\"", &e));
    std::unique_ptr<NetTransport> t(ep->Connect(&e));
    ASSERT_NE(t, nullptr) << Text(e);
    EXPECT_EQ(ReadAll(*t, e), "a;b $HOME|");
    EXPECT_FALSE(e.Test()) << Text(e);
}

TEST(NetStdioTest, EndOfTheChildsDataReadsAsZero)
{
    for (bool withKeepAlive : {false, true})
    {
        SCOPED_TRACE(withKeepAlive);
        Error e;
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create("rsh:true", &e));
        std::unique_ptr<NetTransport> t(ep->Connect(&e));
        ASSERT_NE(t, nullptr) << Text(e);
        Answer keepAlive;
        if (withKeepAlive) t->SetKeepAlive(&keepAlive);
        char c;
        EXPECT_EQ(t->Receive(&c, 1, &e), 0);
        EXPECT_FALSE(e.Test()) << Text(e);
        EXPECT_FALSE(t->IsAlive());

        // Once the child has gone, its input has too.  It may close its
        // output a moment before it exits, so the first writes can still
        // land in the pipe.
        Error se;
        for (int i = 0; i < 2000 && !se.Test(); ++i)
        {
            t->Send("x", 1, &se);
            if (!se.Test()) usleep(1000);
        }
        EXPECT_TRUE(se.CheckIds(MsgRpc::TCPSendFailed));
        EXPECT_EQ(Text(se), "TCP send failed.\nwrite: socket stdio: Broken pipe");
    }
}

TEST(NetStdioTest, KeepAliveStopsTheWaitWithoutReading)
{
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create("rsh:cat", &e));
    std::unique_ptr<NetTransport> t(ep->Connect(&e));
    ASSERT_NE(t, nullptr) << Text(e);
    Answer keepAlive;
    t->SetKeepAlive(&keepAlive);
    keepAlive.alive = false;
    char buffer[8];
    EXPECT_EQ(t->Receive(buffer, sizeof buffer, &e), 0);
    EXPECT_EQ(Text(e), "TCP receive interrupted by client.");
    EXPECT_EQ(keepAlive.asked, 1);

    // Input that was waiting is still there for the next receive.
    t->Send("z", 1, &e);
    keepAlive.alive = true;
    Error e2;
    EXPECT_EQ(t->Receive(buffer, sizeof buffer, &e2), 1);
    EXPECT_EQ(buffer[0], 'z');
    EXPECT_GE(keepAlive.asked, 2);
}

TEST(NetStdioTest, ACommandThatCannotStartGivesNoTransport)
{
    Error e;
    std::unique_ptr<NetEndPoint> ep(
        NetEndPoint::Create("jsh:/nonexistent/quarnel-no-such-program", &e));
    std::unique_ptr<NetTransport> t(ep->Connect(&e));
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(Text(e).rfind("Execution Failed: /nonexistent/quarnel-no-such-program: ", 0), 0u)
        << Text(e);
}

TEST(NetStdioTest, CloseTwiceAndTheServingSideClosesItsStandardDescriptors)
{
    // Keep this process's own standard input and output for afterwards.
    const int savedIn = dup(0);
    const int savedOut = dup(1);
    ASSERT_GE(savedIn, 0);
    ASSERT_GE(savedOut, 0);
    int pipeIn[2], pipeOut[2];
    ASSERT_EQ(pipe(pipeIn), 0);
    ASSERT_EQ(pipe(pipeOut), 0);
    dup2(pipeIn[0], 0);
    dup2(pipeOut[1], 1);
    close(pipeIn[0]);
    close(pipeOut[1]);

    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create("rsh", &e));
    ep->Listen(&e);
    const bool listening = ep->IsListening();
    std::unique_ptr<NetTransport> t(ep->Accept(nullptr, &e));
    const bool serverSide = t && t->IsServerSide();
    int n = -1;
    char buffer[8] = {};
    if (t)
    {
        (void)!write(pipeIn[1], "in", 2);
        n = t->Receive(buffer, sizeof buffer, &e);
        t->Send("out", 3, &e);
        t->Close();
        t->Close();
    }
    const bool inClosed = fcntl(0, F_GETFD) == -1 && errno == EBADF;
    const bool outClosed = fcntl(1, F_GETFD) == -1 && errno == EBADF;
    char echoed[8] = {};
    const ssize_t got = read(pipeOut[0], echoed, sizeof echoed);

    dup2(savedIn, 0);
    dup2(savedOut, 1);
    close(savedIn);
    close(savedOut);
    close(pipeIn[1]);
    close(pipeOut[0]);

    EXPECT_TRUE(listening);
    ASSERT_TRUE(serverSide);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(std::string(buffer, 2), "in");
    EXPECT_EQ(got, 3);
    EXPECT_EQ(std::string(echoed, 3), "out");
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_TRUE(inClosed);
    EXPECT_TRUE(outClosed);
}

} // namespace

} // namespace netstdio_test
