// What a command delivers reaches the command's ClientUser through the
// client's function table: tagged records, text, binary data and messages,
// also for pipelined commands, each to its own user.  The loopback test
// server sends them; discovery survives a server that does not know it.

#include "client/client.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clientserver_fixture.h"
#include "support/error.h"
#include "support/strbuf.h"

namespace clientoutput_test
{

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{

// Runs a client against a loopback server that plays back scripted replies, and checks what
// arrives at the user object given with the command. A scenario text maps command names to
// messages; StartServer takes it, Connect initialises the client, and Run or RunTag pairs a
// command with a RecordingUser. Final ends the exchange and gives the error count, so the recorded
// events are read after it. Text turns an Error into a string for failure output.
std::string Text(const Error &e)
{
    StrBuf text;
    e.Fmt(&text);
    return text.Text();
}

// The "func" value names the client function a record is sent to. Bytes that JSON text cannot
// carry, such as 00 and ff, are given in the hex form.
const char *const outputScenario = R"({
  "commands": {
    "fstat": [[["depotFile", "//depot/a.txt"], ["headRev", "3"], ["func", "client-FstatInfo"]]],
    "print": [[["data", "hello\n"], ["func", "client-OutputText"]],
              [["data", {"hex": "00ff41"}], ["func", "client-OutputBinary"]]],
    "fail": [{"message": {"fmt": "No such file %file%.", "args": {"file": "//depot/x"},
                          "severity": 3, "generic": 2, "subsystem": 6, "subcode": 17}}]
  }
})";

class ClientOutputTest : public ClientServerTest
{
protected:
    // Returns void because gtest's ASSERT macros leave the function with a plain return.
    void Connect(Client &client)
    {
        Error e;
        client.Init(&e);
        ASSERT_FALSE(e.Test()) << Text(e);
    }
};

TEST_F(ClientOutputTest, TaggedTextBinaryAndErrorsReachTheUser)
{
    SetVariable("ZVCHARSET", "none");
    StartServer(outputScenario);
    Client client;
    Connect(client);

    RecordingUser tagged, printed, failed;
    client.Run("fstat", &tagged);
    client.Run("print", &printed);
    client.Run("fail", &failed);
    Error e;
    EXPECT_EQ(client.Final(&e), 1); // the failed command counts

    ASSERT_EQ(tagged.With("stat:").size(), 1u) << ::testing::PrintToString(tagged.events);
    EXPECT_THAT(tagged.With("stat:")[0], HasSubstr("depotFile=//depot/a.txt"));
    EXPECT_THAT(tagged.With("stat:")[0], HasSubstr("headRev=3"));

    EXPECT_THAT(printed.With("text:"), ElementsAre("text: hello\n"));
    // The length is given because the data holds a NUL: 8 characters of "binary: " plus 3 bytes
    // make 11. "A" is a separate literal, or the \xff escape would swallow it as another hex
    // digit.
    EXPECT_THAT(printed.With("binary:"), ElementsAre(std::string("binary: \0\xff"
                                                                 "A",
                                                                 11)));

    const std::vector<std::string> reported = failed.With("message:");
    ASSERT_EQ(reported.size(), 1u) << ::testing::PrintToString(failed.events);
    EXPECT_THAT(reported[0], HasSubstr("No such file //depot/x."));
    EXPECT_GE(client.GetErrors(), 1);
}

TEST_F(ClientOutputTest, PipelinedCommandsDeliverToTheirOwnUsers)
{
    SetVariable("ZVCHARSET", "none");
    StartServer(outputScenario);
    Client client;
    Connect(client);
    RecordingUser warmup;
    client.Run("fstat", &warmup);

    RecordingUser a, b, c;
    client.RunTag("print", &a);
    client.RunTag("fstat", &b);
    client.RunTag("print", &c);
    // The three commands may still be in flight until this returns, so their users are examined
    // only afterwards.
    client.WaitTag();
    Error e;
    EXPECT_EQ(client.Final(&e), 0) << Text(e);

    EXPECT_THAT(a.With("text:"), ElementsAre("text: hello\n"));
    EXPECT_EQ(b.With("text:").size(), 0u);
    EXPECT_EQ(b.With("stat:").size(), 1u);
    EXPECT_THAT(c.With("text:"), ElementsAre("text: hello\n"));
    for (RecordingUser *ui : {&a, &b, &c})
        EXPECT_EQ(ui->finished, 1);
}

TEST_F(ClientOutputTest, ServerWithoutDiscoveryStillInitialises)
{
    StartServer(R"({"commands": {"discover": [{"message": {
        "fmt": "Unknown command.  Try '%'zv help'%' for info.",
        "severity": 3, "generic": 1, "subsystem": 7, "subcode": 26}}]}})");
    Client client;
    Error e;
    client.Init(&e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(client.GetErrors(), 0);
    RecordingUser ui;
    client.Run("info", &ui);
    EXPECT_EQ(client.Final(&e), 0) << Text(e);
    // Discovery was attempted once, ahead of the first command, and its error reply neither failed
    // Init nor raised the error count.
    EXPECT_THAT(Commands(), ElementsAre("discover", "info"));
}

} // namespace

} // namespace clientoutput_test
