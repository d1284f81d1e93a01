// The bound of a command's answer (ClientUser::SetAnswerBound), against the
// test server: an answer within it ends as usual, one past it (a server
// that never releases the command, or a print longer than asked for) is
// broken off at the first message over, with the link, naming the command,
// what came and the last function; no bound leaves an answer alone, and the
// bound holds for one command only.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "clientserver_fixture.h"
#include "support/error.h"
#include "support/msgcatalog.h"

namespace answerbound_test
{

using ::testing::HasSubstr;

namespace
{

std::string Text(const Error &e)
{
    StrBuf out;
    e.Fmt(out);
    return out.Text();
}

class AnswerBoundTest : public ClientServerTest
{
protected:
    // //depot/a.bin: 3000 bytes in three blocks; the counter's answer
    // never ends (a line every 5 ms after its value).
    void Start()
    {
        StartServer(R"({"blockSize": 1000,
                        "depot": {"//depot/a.bin": {"text": "0123456789", "repeat": 300,
                                                    "type": "binary"}},
                        "failures": [{"command": "counter", "do": "endless", "interval": 5,
                                      "count": 0}]})");
    }

    struct Outcome
    {
        std::string finalError;
        bool dropped = false;
        int lines = 0; // the server's lines the user heard
    };
    Outcome Run(const std::string &command, std::vector<std::string> arguments, int64_t messages,
                int64_t bytes)
    {
        Outcome outcome;
        Client client;
        Error e;
        client.Init(&e);
        EXPECT_FALSE(e.Test()) << Text(e) << server->Log();
        std::vector<char *> argv;
        for (std::string &a : arguments)
            argv.push_back(a.data());
        client.SetArgv(static_cast<int>(argv.size()), argv.data());
        RecordingUser ui;
        ui.SetAnswerBound(messages, bytes);
        client.Run(command.c_str(), &ui);
        outcome.lines = static_cast<int>(ui.With("message: " + std::string(100, 'x')).size());
        outcome.dropped = client.Dropped();
        Error final;
        client.Final(&final);
        outcome.finalError = Text(final);
        EXPECT_EQ(ui.finished, 1);
        return outcome;
    }
};

} // namespace

TEST_F(AnswerBoundTest, AnAnswerPastItsBoundIsBrokenOffWithItsLink)
{
    Start();
    struct Case
    {
        const char *name;
        const char *command;
        std::vector<std::string> arguments;
        int64_t messages;
        int64_t bytes;
        const char *refused; // the start of the final error, or "" for none
    } cases[] = {
        // The value and nine lines; the tenth line is one past.
        {"a counter read that never ends",
         "counter",
         {"zvtd-ws"},
         10,
         -1,
         "The answer to 'counter' was broken off past its bound of 10 messages: the server sent "
         "11 messages, "},
        {"a print within its bytes", "print", {"-o", "a.bin", "//depot/a.bin"}, -1, 8000, ""},
        {"a print longer than its bytes",
         "print",
         {"-o", "b.bin", "//depot/a.bin"},
         -1,
         2000,
         "The answer to 'print' was broken off past its bound of 2000 bytes: the server sent "},
        {"a print within its messages", "print", {"-o", "c.bin", "//depot/a.bin"}, 8, -1, ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // A print's file goes to the scratch directory, never the one the
        // tests were started from.
        std::vector<std::string> arguments = c.arguments;
        std::string printed;
        if (arguments.size() > 1 && arguments[0] == "-o")
        {
            printed = arguments[1];
            arguments[1] = PathOf(printed);
        }
        const Outcome outcome = Run(c.command, arguments, c.messages, c.bytes);
        if (!*c.refused)
        {
            EXPECT_EQ(outcome.finalError, "") << server->Log();
            EXPECT_FALSE(outcome.dropped);
            if (!printed.empty())
            {
                EXPECT_EQ(ReadFile(printed).size(), 3000u);
            }
            continue;
        }
        EXPECT_EQ(outcome.finalError.rfind(c.refused, 0), 0u) << outcome.finalError;
        EXPECT_THAT(outcome.finalError, HasSubstr(" bytes, the last "));
        EXPECT_TRUE(outcome.dropped);
    }
    // The counter read heard its nine lines and not the one past them.
    const Outcome counter = Run("counter", {"zvtd-ws"}, 10, -1);
    EXPECT_EQ(counter.lines, 9) << counter.finalError;
}

} // namespace answerbound_test
