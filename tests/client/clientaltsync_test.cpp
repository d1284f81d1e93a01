// The alternative-sync agent protocol end to end: the test server sends
// client-AltSync requests, the client drives the test agent of
// tests/client/data/altsync_agent.py, which logs every line it gets and
// answers what the request's "reply" asks for.  The request line is
// compared byte for byte (and read back by python3's json), replies of
// every kind, the time limits on a stalled agent, and the arguments the
// agent is started with.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "client/clientaltsync.h"
#include "clientserver_fixture.h"
#include "support/commandargs.h"
#include "support/error.h"
#include "support/pipedcommand.h"
#include "tests/client/clientfile_fixture.h"
#include "tests/testserver/testserver.h"

namespace clientaltsync_test
{

using ClientFileTest::ReadBytes;
using ClientFileTest::Scratch;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{

std::string Json(const std::string &s)
{
    std::string out = "\"";
    for (char c : s)
    {
        if (c == '\r' || c == '\n')
        {
            out += c == '\r' ? "\\r" : "\\n";
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

class AltSyncTest : public ClientServerTest
{
public:
    void SetUp() override
    {
        ClientServerTest::SetUp();
        ClientAltSyncHandler::SetTimeLimits(5000, 2000);
        Agent("");
    }
    void TearDown() override
    {
        ClientAltSyncHandler::SetTimeLimits(60000, 5000);
        ClientServerTest::TearDown();
    }

    void Agent(const std::string &extra)
    {
        std::string setting = testserver::Python() + " " + std::string(QUARNEL_TEST_DATA) +
                              "/altsync_agent.py " + log + extra;
        SetVariable("ZVALTSYNC", setting.c_str());
    }

    // Runs "alt" with the messages (JSON lists); the answers the server got.
    std::vector<std::string> Run(const std::vector<std::string> &messages)
    {
        std::string steps;
        for (const std::string &m : messages)
            steps += (steps.empty() ? "" : ", ") + m;
        StartServer(R"({"commands": {"alt": [)" + steps + "]}}");
        Client client;
        Error e;
        client.Init(&e);
        EXPECT_FALSE(e.Test());
        ui.events.clear();
        client.Run("alt", &ui);
        client.Final(&e);
        std::vector<std::string> answers;
        for (const LoggedMessage &m : Received())
            if (ValueOf(m, "func").rfind("dm-", 0) == 0)
                answers.push_back(ValueOf(m, "func") + " status=" + ValueOf(m, "status") +
                                  " x=" + ValueOf(m, "x"));
        return answers;
    }

    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        std::string text = ReadBytes(log);
        for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(text.substr(at, nl - at));
        return lines;
    }

    static std::string Request(const std::string &reply, const std::string &more = "")
    {
        return R"([["func", "client-AltSync"], ["altSync", "sync"], ["confirm", "dm-Yes"], )"
               R"(["altSyncResults", "x"], ["reply", )" +
               Json(reply) + "]" + more + "]";
    }

    Scratch scratch;
    std::string log = scratch / "agent.log";
    RecordingUser ui;
};

} // namespace

TEST_F(AltSyncTest, RequestLineIsSortedCompactJsonWithTypedValues)
{
    Run({R"([["func", "client-AltSync"], ["altSync", "check"], ["zero", "0"], ["lead", "007"],)"
         R"( ["neg", " -5"], ["yes", "true"], ["word", "hello"], ["handle", "h"],)"
         R"( ["confirm", "dm-Yes"], ["fileRec", "r"], ["state", "s"], ["bad", {"hex": "61ff62"}],)"
         R"( ["reply", "{\"result\": true}"]])"});
    std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 3u) << ReadBytes(log);
    EXPECT_EQ(lines[1], R"({"altSync":"check","bad":"a)"
                        "\xEF\xBF\xBD"
                        R"(b","client":"ws1","lead":"007","neg":-5,"port":")" +
                            std::string(getenv("ZVPORT")) +
                            R"(","reply":"{\"result\": true}","user":"tester","word":"hello",)"
                            R"("yes":true,"zero":0})");
    // The command's end stops the agent with the quit line.
    EXPECT_EQ(lines.back(), R"({"altSync":"quit"})");
}

TEST_F(AltSyncTest, AltSyncVarsLimitsWhatIsForwarded)
{
    Run({R"([["func", "client-AltSync"], ["altSync", "check"], ["altSyncVars", "word,func"],)"
         R"( ["word", "w"], ["other", "o"]])"});
    std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], R"({"client":"ws1","port":")" + std::string(getenv("ZVPORT")) +
                            R"(","user":"tester","word":"w"})");
}

TEST_F(AltSyncTest, Replies)
{
    struct Case
    {
        const char *name;
        std::string reply;
        std::vector<std::string> answers;
        const char *userError; // null: none
    };
    const Case cases[] = {
        {"success with results",
         R"({"result":"success","x":"1"})",
         {"dm-Yes status=pass x=1"},
         nullptr},
        {"integer 0", R"({"result":0,"x":5})", {"dm-Yes status=pass x=5"}, nullptr},
        {"CR LF and a second line",
         "{\"result\":\"success\"}\r\n{\"result\":\"error\"}",
         {"dm-Yes status=pass x=<absent>"},
         nullptr},
        {"failure with a text",
         R"({"result":2,"error":"disk full"})",
         {},
         "AltSync Error: disk full"},
        {"false", R"({"result":false})", {}, nullptr},
        {"not json", "{oops", {}, "AltSync Error: Invalid JSON response: {oops"},
        {"floating result",
         R"({"result":1.5})",
         {},
         "AltSync Error: JSON response missing 'result' key: {\"result\":1.5}"},
        {"no result", R"([1])", {}, "JSON response missing 'result' key"},
        {"unknown word",
         R"({"result":"maybe"})",
         {},
         "AltSync Error: JSON response contains invalid 'result' value"},
        {"pass without a pass function",
         R"({"result":"pass"})",
         {"dm-Yes status=fail x=<absent>"},
         "AltSync Error: Cannot passthrough AltSync command: sync"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> answers = Run({Request(c.reply)});
        EXPECT_EQ(answers, c.answers);
        std::string errors;
        for (const std::string &ev : ui.events)
            errors += ev + "\n";
        if (c.userError)
            EXPECT_THAT(errors, HasSubstr(c.userError));
        else
            EXPECT_THAT(errors, ::testing::Not(HasSubstr("AltSync Error")));
    }
}

// The agent is started once per command and answers every request.
TEST_F(AltSyncTest, OneAgentServesTheCommand)
{
    std::vector<std::string> answers = Run(
        {Request(R"({"result":"success","x":"a"})"), Request(R"({"result":"success","x":"b"})")});
    EXPECT_THAT(answers, ElementsAre("dm-Yes status=pass x=a", "dm-Yes status=pass x=b"));
    std::vector<std::string> lines = LogLines();
    // arguments, two requests, quit: one start.
    EXPECT_EQ(lines.size(), 4u) << ReadBytes(log);
}

// An agent that stalls is killed at the reply limit, one that ignores the
// quit line at the stop limit; both are reported and the command ends.
TEST_F(AltSyncTest, TimeLimits)
{
    // The agent stalls for a minute: any limit well below that is passed,
    // and a loaded machine's slow agent start stays inside the other one.
    ClientAltSyncHandler::SetTimeLimits(3000, 300);
    Run({Request("sleep")});
    EXPECT_THAT(ui.With("message: "),
                ElementsAre(HasSubstr("agent did not answer in time and was killed")));

    ClientAltSyncHandler::SetTimeLimits(30000, 300);
    Run({Request("linger")});
    std::vector<std::string> lines = LogLines();
    EXPECT_EQ(lines.back(), R"({"altSync":"quit"})");
}

// Values the server sends stay one argument each: %name% is expanded per
// word of the setting, never by a shell.
TEST_F(AltSyncTest, ServerValuesAreSeparateArguments)
{
    Agent(" %word% fixed");
    Run({R"([["func", "client-AltSync"], ["altSync", "check"], ["word", "a b; touch x"]])"});
    std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], R"(["a b; touch x", "fixed"])");
}

// A setting naming no program fails the start and the request.
TEST_F(AltSyncTest, AgentThatCannotStart)
{
    SetVariable("ZVALTSYNC", "/nonexistent/agent --serve");
    Run({Request(R"({"result":"success"})")});
    EXPECT_THAT(ui.With("error: "),
                ElementsAre(HasSubstr("AltSync Error: Failed to start AltSync agent.")));
}

namespace
{

// The "pipe:" form: the test agent already runs, listening on a Unix
// socket in the scratch folder, and the setting names that socket.
class AltSyncPipeTest : public AltSyncTest
{
public:
    void SetUp() override
    {
        AltSyncTest::SetUp();
        CommandArgs args;
        for (const std::string &word :
             {testserver::Python(), std::string(QUARNEL_TEST_DATA) + "/altsync_agent.py",
              std::string("--listen"), socket, log})
            args.AddArg(word.c_str());
        Error e;
        listener.Start(args, PipedCommand::START_HIDDEN | PipedCommand::START_ERROR_TO_US, &e);
        ASSERT_FALSE(e.Test());
        StrBuf ready;
        listener.ReadLine(ready, &e);
        ASSERT_STREQ(ready.Text(), "ready\n");
        SetVariable("ZVALTSYNC", ("pipe:" + socket).c_str());
    }
    void TearDown() override
    {
        if (listener.HasProcess())
        {
            listener.Terminate();
            listener.Wait();
        }
        AltSyncTest::TearDown();
    }

    // The agent logs from its own threads: its log, once it holds n lines
    // (or after ten seconds).
    std::vector<std::string> LogLinesOnce(size_t n) const
    {
        std::vector<std::string> lines = LogLines();
        for (int i = 0; i < 1000 && lines.size() < n; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lines = LogLines();
        }
        return lines;
    }

    std::string socket = scratch / "agent.sock";
    PipedCommand listener;
};

} // namespace

// The same lines as with an agent program: one connection serves the
// command, replies are read as they are from a program, the end of the
// command sends the quit line.
TEST_F(AltSyncPipeTest, RequestsTravelOverThePipe)
{
    std::vector<std::string> answers =
        Run({Request(R"({"result":"success","x":"a"})"),
             Request("{\"result\":\"success\",\"x\":\"b\"}\r\n{\"result\":\"error\"}"),
             Request(R"({"result":2,"error":"disk full"})")});
    EXPECT_THAT(answers, ElementsAre("dm-Yes status=pass x=a", "dm-Yes status=pass x=b"));
    EXPECT_THAT(ui.With("message: "), ElementsAre(HasSubstr("AltSync Error: disk full")));
    std::vector<std::string> lines = LogLinesOnce(5);
    ASSERT_EQ(lines.size(), 5u) << ReadBytes(log);
    EXPECT_EQ(lines[0], "connection");
    EXPECT_THAT(lines[1], HasSubstr(R"("altSync":"sync")"));
    EXPECT_THAT(lines[1], HasSubstr(R"("client":"ws1")"));
    EXPECT_EQ(lines[4], R"({"altSync":"quit"})");
}

// An agent that closes its end without answering fails that request (it
// is not taken as a success); the next request connects again.
TEST_F(AltSyncPipeTest, AgentThatHangsUpFailsTheRequestAndIsReconnected)
{
    std::vector<std::string> answers =
        Run({Request("close"), Request(R"({"result":"success","x":"b"})")});
    // (The failed request's "status" stays among the variables the next
    // answer carries, so only the result is compared.)
    EXPECT_THAT(answers, ElementsAre(HasSubstr("x=b")));
    EXPECT_THAT(ui.With("message: "),
                ElementsAre(HasSubstr("AltSync Error: Invalid JSON response")));
    std::vector<std::string> lines = LogLinesOnce(5);
    ASSERT_EQ(lines.size(), 5u) << ReadBytes(log);
    EXPECT_EQ(lines[0], "connection");
    EXPECT_EQ(lines[2], "connection");
}

// A stalled agent is disconnected at the reply limit, and the command ends.
TEST_F(AltSyncPipeTest, StalledAgentIsDisconnected)
{
    ClientAltSyncHandler::SetTimeLimits(300, 300);
    std::vector<std::string> answers = Run({Request("sleep")});
    EXPECT_THAT(answers, ::testing::IsEmpty());
    EXPECT_THAT(ui.With("message: "),
                ElementsAre(HasSubstr("agent did not answer in time and was disconnected")));
}

// Nothing listening: the start fails with the system's reason.
TEST_F(AltSyncPipeTest, PipeNobodyListensOn)
{
    SetVariable("ZVALTSYNC", ("pipe:" + scratch / "nobody.sock").c_str());
    Run({Request(R"({"result":"success"})")});
    EXPECT_THAT(ui.With("error: "),
                ElementsAre(AllOf(HasSubstr("open for read/write"), HasSubstr("nobody.sock"),
                                  HasSubstr("AltSync Error: Failed to start AltSync agent."))));
}

} // namespace clientaltsync_test
