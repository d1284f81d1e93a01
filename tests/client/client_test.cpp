// The client command cycle against the loopback test server: connecting and
// discovery, what the protocol and command messages carry, pipelining, the
// misuse of the cycle, errors reaching the user, reconnecting and the end
// of a connection.  The server's log of what it received is the oracle.

#include "client/client.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/clientapi.h"
#include "client/clientscript.h"
#include "clientserver_fixture.h"
#include "net/keepalive.h"
#include "support/charsetapi.h"
#include "support/environment.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbuf.h"

namespace client_test
{

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace
{

// Formats an error so that it can be streamed after a failed assertion or searched for substrings.
// The std::string is built from the buffer before the local StrBuf is destroyed, so the caller may
// keep the result.
std::string Text(const Error &e)
{
    StrBuf text;
    e.Fmt(&text);
    return text.Text();
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own. Variables,
// server start and the readers of the server's log come from ClientServerTest.
class ClientCycleTest : public ClientServerTest
{
};

TEST_F(ClientCycleTest, ProtocolAndCommandMessagesCarryTheIdentityInOrder)
{
    // With the charset settled beforehand Init sends no discover command, so the second message of
    // the connection, sent[1] below, is already the info command.
    SetVariable("ZVCHARSET", "none");
    StartServer("");
    ClientApi api;
    Error e;
    api.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);

    // SetArgv takes char pointers, so the arguments are writable arrays rather than string
    // literals. Both reach the server as entries with an empty name, ahead of everything else in
    // the command.
    char arg1[] = "a b";
    char arg2[] = "//depot/...";
    char *argv[] = {arg1, arg2};
    api.SetArgv(2, argv);
    api.SetVar("extra", "x");
    RecordingUser ui;
    api.Run("info", &ui);
    EXPECT_EQ(api.Final(&e), 0) << Text(e);

    // Three messages are the least a complete cycle can send: protocol, the command and the
    // closing release2. The assertion also guards the indexing of sent[0] and sent[1].
    const std::vector<LoggedMessage> sent = Received();
    ASSERT_GE(sent.size(), 3u) << server->Log();

    // The first message of the connection announces the client.
    const LoggedMessage &protocol = sent[0];
    // ElementsAre checks the order and the absence of further names too, so an entry added to the
    // protocol message needs a place in this list. The values of sndbuf and rcvbuf are not
    // compared.
    EXPECT_THAT(NamesOf(protocol), ElementsAre("cmpfile", "client", "chunking", "host", "port",
                                               "sndbuf", "rcvbuf", "autoTune", "func"));
    // ValueOf gives "<absent>" for a name that was not sent, so an empty result here means the
    // entry is present with an empty value.
    EXPECT_EQ(ValueOf(protocol, "cmpfile"), "");
    EXPECT_EQ(ValueOf(protocol, "client"), "96");
    EXPECT_EQ(ValueOf(protocol, "chunking"), "");
    EXPECT_EQ(ValueOf(protocol, "host"), "testhost");
    EXPECT_EQ(ValueOf(protocol, "port"), server->Address());
    EXPECT_EQ(ValueOf(protocol, "autoTune"), "1");
    EXPECT_EQ(ValueOf(protocol, "func"), "protocol");

    // The command: what the caller set, the program, the identity, func.
    const LoggedMessage &command = sent[1];
    // The expected names are built in the order of sending. The two empty ones are the positional
    // arguments and "extra" is the caller's variable; then come the entries the client adds by
    // itself.
    std::vector<std::string> names = {"",    "",     "extra", "prog",   "client",
                                      "cwd", "host", "os",    "locale", "user"};
    // The charset entry depends on the environment the test runs in: it is expected only when
    // Discover returns a positive number, and then between user and utf8bom. ZVCHARSET being
    // "none" does not suppress it.
    const int console = CharSetApi::Discover();
    if (console > 0) names.push_back("charset");
    for (const char *name : {"utf8bom", "clientCase", "func"})
        names.push_back(name);
    EXPECT_THAT(NamesOf(command), ElementsAreArray(names));
    EXPECT_EQ(command[0].second, "a b");
    EXPECT_EQ(command[1].second, "//depot/...");
    EXPECT_EQ(ValueOf(command, "extra"), "x");
    EXPECT_EQ(ValueOf(command, "prog"), "ZVAPI/LINUX64/2024.1.MAIN-TEST_ONLY/2591221");
    EXPECT_EQ(ValueOf(command, "client"), "ws1");
    EXPECT_EQ(ValueOf(command, "cwd"), PathOf("work"));
    EXPECT_EQ(ValueOf(command, "host"), "testhost");
    EXPECT_EQ(ValueOf(command, "os"), "UNIX");
    EXPECT_EQ(ValueOf(command, "user"), "tester");
    if (console > 0)
    {
        EXPECT_EQ(ValueOf(command, "charset"), std::to_string(console));
    }
    EXPECT_EQ(ValueOf(command, "utf8bom"), "1");
    // Compared with the process-wide case mode instead of a fixed number, so the check follows
    // whatever mode is in force.
    EXPECT_EQ(ValueOf(command, "clientCase"), std::to_string(StrPtr::caseMode));
    // The command name given to Run travels as the function name with "user-" in front, so "info"
    // becomes "user-info".
    EXPECT_EQ(ValueOf(command, "func"), "user-info");

    // Final ends the connection with release2.
    EXPECT_EQ(ValueOf(sent.back(), "func"), "release2");
    EXPECT_EQ(ui.finished, 1);
    // Commands lists user commands only: protocol and release2 are in the log as well but do not
    // appear here.
    EXPECT_THAT(Commands(), ElementsAre("info"));
}

// Each row starts its own server and connects twice: the first connection has to discover the
// charset, the second has to find it in the registry. ZVCHARSET is deliberately not set here,
// since a setting would skip discovery.
TEST_F(ClientCycleTest, DiscoveryChoosesTheCharsetAndRemembersItPerServer)
{
    // A server that does not know discovery answers it as any unknown
    // command; the choice then rests on its protocol message alone.
    const std::string unknown =
        R"(, "commands": {"discover": [{"message": {"fmt": "Unknown command.  Try '%'zv help'%' )"
        R"(for info.", "severity": 3, "generic": 1, "subsystem": 7, "subcode": 26}}]})";
    // One kind of server and the choice expected from it. The protocol text and the optional
    // "unknown" fragment are pasted into the server's JSON script, so both must be valid JSON
    // pieces.
    struct Row
    {
        const char *what;
        const char *protocol;
        // When false, the script gains an entry that answers "discover" with an unknown command
        // error. The expected charset is the same as for the server that does know the command.
        bool knowsDiscover;
        const char *chosen;
        // Whether the server's protocol message names "unicode"; the client itself turns unicode
        // only if a charset can be discovered locally as well.
        bool unicode;
    } rows[] = {
        {"plain server", "[[\"server2\", \"6\"]]", true, "none", false},
        {"unicode server", "[[\"server2\", \"6\"], [\"unicode\", \"\"]]", true, "auto", true},
        {"plain server without discovery", "[[\"server2\", \"6\"]]", false, "none", false},
        {"unicode server without discovery", "[[\"server2\", \"6\"], [\"unicode\", \"\"]]", false,
         "auto", true},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        // Empties the registry before each row, so a charset remembered by an earlier row cannot
        // settle the choice in case a server address comes round again.
        WriteFile("registry/user", "");
        // Puts the script together from the row. The first row gives {"protocol": [["server2",
        // "6"]]}; the third has the "commands" fragment inserted before the closing brace, which
        // is why that fragment starts with a comma.
        StartServer(std::string("{\"protocol\": ") + row.protocol +
                    (row.knowsDiscover ? "" : unknown) + "}");
        // The address is part of the variable's name, so every server has its own remembered
        // charset.
        const std::string variable = "ZV_" + server->Address() + "_CHARSET";
        {
            ClientApi api;
            Error e;
            api.Init(&e);
            ASSERT_FALSE(e.Test()) << Text(e);
            // Holds for the rows without discovery too: the error with which the server answers
            // "discover" is not counted against the user.
            EXPECT_EQ(api.GetErrors(), 0);
            EXPECT_STREQ(api.GetCharset().Text(), row.chosen);
            // Choosing "auto" is not enough to make the client unicode. Against a unicode server
            // where Discover returns 0 or less, the charset still reads "auto" but IsUnicode is
            // expected to be 0.
            EXPECT_EQ(api.IsUnicode() != 0, row.unicode && CharSetApi::Discover() > 0);
            RecordingUser ui;
            api.Run("info", &ui);
            api.Final(&e);
        }
        // Connections are numbered from 1. Discovery and the user's command share the first one;
        // there is no separate connection for discovery.
        EXPECT_THAT(Commands(1), ElementsAre("discover", "info"));

        // The discovery message names the program twice: once for
        // discovery, once as every command does.
        const std::vector<LoggedMessage> sent = Received(1);
        ASSERT_GE(sent.size(), 2u);
        // Counts the entries by name, because looking up a value cannot show that a name occurs
        // twice. Each comparison adds 1 or 0.
        int progs = 0;
        for (const auto &name : NamesOf(sent[1]))
            progs += name == "prog";
        EXPECT_EQ(progs, 2);
        EXPECT_EQ(ValueOf(sent[1], "func"), "user-discover");
        // The third message is the info command, after protocol and discover. What discovery
        // learned already applies to it on the same connection.
        if (row.unicode)
        {
            EXPECT_EQ(ValueOf(sent[2], "unicode"), "");
        }

        // The choice is kept under the server's own variable, so the next
        // connection skips discovery.
        EXPECT_THAT(ReadFile("registry/user"), HasSubstr(variable + "=" + row.chosen));
        {
            // A new object, so the charset cannot come from the memory of the first client; it has
            // to be read back from the registry.
            ClientApi api;
            Error e;
            api.Init(&e);
            ASSERT_FALSE(e.Test()) << Text(e);
            RecordingUser ui;
            api.Run("info", &ui);
            api.Final(&e);
        }
        EXPECT_THAT(Commands(2), ElementsAre("info"));
        // Ends this server before the next row starts one. Each row reads connections 1 and 2, so
        // each needs a log that begins afresh.
        server.reset();
    }
}

// The counterpart of the discovery test: with ZVCHARSET set, the log shows the user's command and
// no "discover" before it.
TEST_F(ClientCycleTest, ExplicitCharsetSkipsDiscovery)
{
    SetVariable("ZVCHARSET", "none");
    StartServer("");
    ClientApi api;
    Error e;
    api.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    RecordingUser ui;
    api.Run("info", &ui);
    api.Final(&e);
    EXPECT_THAT(Commands(), ElementsAre("info"));
    EXPECT_EQ(api.IsUnicode(), 0);
}

TEST_F(ClientCycleTest, UnknownCharsetFailsInitWithoutConnecting)
{
    SetVariable("ZVCHARSET", "no-such-charset");
    // The server runs although no connection is expected, so that an attempt to connect would show
    // up in its log.
    StartServer("");
    ClientApi api;
    Error e;
    api.Init(&e);
    EXPECT_TRUE(e.Test());
    // One error carries both messages: the cause, and the general failure to connect that callers
    // see for any failed Init.
    EXPECT_THAT(Text(e), HasSubstr("Unknown ZVCHARSET no-such-charset."));
    EXPECT_THAT(Text(e), HasSubstr("Connect to server failed; check $ZVPORT."));
    EXPECT_THAT(server->Log(), ::testing::Not(HasSubstr(" connect ")));
}

// A failed check of the charset must not be remembered as done, or a second Init would go on with
// a setting that was never accepted.
TEST_F(ClientCycleTest, RetriedInitChecksTheCharsetAgain)
{
    SetVariable("ZVCHARSET", "no-such-charset");
    StartServer("");
    Client client;
    Error e;
    client.Init(&e);
    ASSERT_THAT(Text(e), HasSubstr("Unknown ZVCHARSET no-such-charset."));

    // The same setting fails again rather than being passed over.
    Error again;
    // A separate Error for each attempt, so the text found below can only come from this Init and
    // not from the first.
    client.Init(&again);
    EXPECT_THAT(Text(again), HasSubstr("Unknown ZVCHARSET no-such-charset."));
    EXPECT_THAT(server->Log(), ::testing::Not(HasSubstr(" connect ")));

    // A corrected setting is the one used.
    client.Settings().SetCharset(StrRef("utf8"));
    Error fixed;
    client.Init(&fixed);
    ASSERT_FALSE(fixed.Test()) << Text(fixed);
    // The corrected charset counts on the same client object, without a new one being made after
    // the two failures.
    EXPECT_TRUE(client.IsUnicode());
    EXPECT_EQ(client.GetTrans(), CharSetApi::CS_UTF8);
    client.Final(&fixed);
}

TEST_F(ClientCycleTest, ReconnectingAnnouncesChunkingOnceAndChecksAgain)
{
    SetVariable("ZVCHARSET", "none");
    StartServer("");
    // One object serves all three rounds. Protocol variables left over from an earlier connection
    // would be sent again, which is what the count of "chunking" below would reveal.
    ClientApi api;
    for (int round = 0; round < 3; ++round)
    {
        Error e;
        api.Init(&e);
        ASSERT_FALSE(e.Test()) << Text(e);
        RecordingUser ui;
        api.Run("info", &ui);
        EXPECT_EQ(api.Final(&e), 0) << Text(e);
    }
    for (int connection = 1; connection <= 3; ++connection)
    {
        SCOPED_TRACE(connection);
        const std::vector<LoggedMessage> sent = Received(connection);
        ASSERT_FALSE(sent.empty());
        int chunking = 0;
        for (const auto &name : NamesOf(sent[0]))
            chunking += name == "chunking";
        EXPECT_EQ(chunking, 1);
        EXPECT_THAT(Commands(connection), ElementsAre("info"));
    }
}

// Walks through the states in which a command is not allowed, before Init and after Final. Each
// misuse goes to the user as an error and raises the error count, and nothing goes to the server.
TEST_F(ClientCycleTest, MisusedCycleIsReportedAndCountedWithoutSending)
{
    SetVariable("ZVCHARSET", "none");
    StartServer("");
    Client client;
    RecordingUser ui;

    client.RunTag("info", &ui);
    EXPECT_THAT(ui.With("error:"),
                ElementsAre("error: Programming error:  RunTag() before Init()"));
    EXPECT_EQ(client.GetErrors(), 1);

    Error e;
    client.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    // Init starts the count anew; the misuse counted before it is gone.
    EXPECT_EQ(client.GetErrors(), 0);
    client.Run("info", &ui);
    client.Final(&e);

    // Drops the events recorded so far, so the list below holds only what the three calls after
    // Final report.
    ui.events.clear();
    client.Run("info", &ui);
    client.RunTag("info", &ui);
    client.WaitTag(&ui);
    EXPECT_THAT(ui.With("error:"),
                ElementsAre("error: Programming error:  Run() after Final()",
                            "error: Programming error:  RunTag() after Final()",
                            "error: Programming error:  WaitTag() after Final()"));
    EXPECT_EQ(client.GetErrors(), 3);
    Error after;
    // Final returns 1 here although GetErrors has just given 3, so its result tells that there
    // were errors and not how many.
    EXPECT_EQ(client.Final(&after), 1);
    EXPECT_THAT(Commands(), ElementsAre("info"));
}

TEST_F(ClientCycleTest, PipelinedCommandsFinishInOrderAtMostFourInFlight)
{
    SetVariable("ZVCHARSET", "none");
    StartServer(R"({"commands": {"one": [{"echo": "1"}], "two": [{"echo": "2"}]}})");
    Client client;
    Error e;
    client.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);

    // Until one command has completed, every command is waited for.
    RecordingUser first;
    // Pipelining is not yet established, so this RunTag returns with its command finished, just as
    // Run would. Its completion is what makes IsPipelining true.
    client.RunTag("one", &first);
    EXPECT_EQ(first.finished, 1);
    EXPECT_TRUE(client.IsPipelining());

    // Then commands go out without waiting; the fifth finds the ring full
    // and waits for the oldest first.
    RecordingUser users[6];
    // Even numbers send "one" and odd numbers "two", each with its own user, so that completion
    // can be checked for every command separately.
    for (int i = 0; i < 6; ++i)
        client.RunTag(i % 2 ? "two" : "one", &users[i]);
    // Each user finishes at most once, so the sums 3 and 0 mean that users 0 to 2 are done while 3
    // to 5 are still in flight after the last RunTag returns.
    EXPECT_EQ(users[0].finished + users[1].finished + users[2].finished, 3);
    EXPECT_EQ(users[3].finished + users[4].finished + users[5].finished, 0);
    // Waiting for one user's command also completes those sent before it, because answers come in
    // the order of the commands. User 3 therefore finishes on the way to user 4, while user 5,
    // sent later, stays open.
    client.WaitTag(&users[4]);
    EXPECT_EQ(users[3].finished, 1);
    EXPECT_EQ(users[4].finished, 1);
    EXPECT_EQ(users[5].finished, 0);
    // Without a user, WaitTag waits for everything still outstanding.
    client.WaitTag();
    EXPECT_EQ(users[5].finished, 1);
    EXPECT_EQ(client.Final(&e), 0) << Text(e);

    // Seven commands: the single first one, then the six alternating ones. They reach the server
    // in the order of the RunTag calls.
    EXPECT_THAT(Commands(), ElementsAre("one", "one", "two", "one", "two", "one", "two"));
}

TEST_F(ClientCycleTest, UnknownFunctionReachesTheUserAsAFatalError)
{
    SetVariable("ZVCHARSET", "none");
    StartServer(R"({"commands": {"bad": [{"fault": "unknown", "name": "client-NoSuchThing"}]}})");
    ClientApi api;
    Error e;
    api.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    RecordingUser ui;
    api.Run("bad", &ui);
    const std::vector<std::string> errors = ui.With("error:");
    ASSERT_FALSE(errors.empty());
    // Both texts are looked for in errors[0]: the unregistered function and the fatal error that
    // follows from it reach the user as one event.
    EXPECT_THAT(errors[0], HasSubstr("Internal function 'client-NoSuchThing' unregistered!"));
    EXPECT_THAT(errors[0], HasSubstr("Fatal client error; disconnecting!"));
    EXPECT_GE(api.GetErrors(), 1);
    EXPECT_EQ(api.Final(&e), 1);
}

TEST_F(ClientCycleTest, FatalClientErrorEndsTheConnection)
{
    // The server goes on after the call the client cannot serve: its echo
    // and release belong to "bad" and must not end the next command.
    SetVariable("ZVCHARSET", "none");
    StartServer(R"({"commands": {"bad": [{"fault": "unknown"}, {"echo": "late"}]}})");
    Client client;
    Error e;
    client.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    RecordingUser bad;
    client.Run("bad", &bad);
    ASSERT_EQ(bad.With("error:").size(), 1u);
    EXPECT_THAT(bad.With("error:")[0], HasSubstr("Fatal client error; disconnecting!"));
    // The scripted echo "late" was sent after the bad call, and it must not be shown to this user
    // or to a later one.
    EXPECT_THAT(bad.With("message:"), IsEmpty());
    EXPECT_TRUE(client.Dropped());

    RecordingUser next;
    // Run on the dropped connection does not go to the server, but the user still gets the reason
    // and is told that the command finished, so callers waiting for completion are not left
    // hanging.
    client.Run("info", &next);
    ASSERT_EQ(next.With("message:").size(), 1u);
    EXPECT_THAT(next.With("message:")[0], HasSubstr("Fatal client error; disconnecting!"));
    EXPECT_EQ(next.finished, 1);
    client.Final(&e);
    EXPECT_THAT(Commands(), ElementsAre("bad"));

    // A new connection works again.
    Error again;
    // Init on the same client opens a second connection. It must start without the old error and
    // without the leftover echo of the first.
    client.Init(&again);
    ASSERT_FALSE(again.Test()) << Text(again);
    RecordingUser fresh;
    client.Run("info", &fresh);
    EXPECT_EQ(client.Final(&again), 0) << Text(again);
    EXPECT_THAT(fresh.With("message:"), IsEmpty());
    EXPECT_THAT(Commands(2), ElementsAre("info"));
}

TEST_F(ClientCycleTest, DroppedConnectionIsReportedToEveryUnfinishedCommand)
{
    SetVariable("ZVCHARSET", "none");
    StartServer(R"({"commands": {"cut": [{"fault": "close"}]}})");
    Client client;
    Error e;
    client.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    RecordingUser ui;
    client.Run("cut", &ui);
    // A lost connection arrives as a "message:" event, unlike misuse of the cycle, which arrives
    // as "error:".
    EXPECT_THAT(ui.With("message:"), ElementsAre("message: Partner exited unexpectedly."));
    EXPECT_EQ(ui.finished, 1);
    EXPECT_TRUE(client.Dropped());

    // Nothing more goes out; Final hands the connection's error back.
    RecordingUser next;
    client.Run("info", &next);
    EXPECT_THAT(next.With("message:"), ElementsAre("message: Partner exited unexpectedly."));
    // A fresh Error, so the text checked below is what Final itself hands over.
    Error final;
    EXPECT_EQ(client.Final(&final), 1);
    EXPECT_THAT(Text(final), HasSubstr("Partner exited unexpectedly."));
    EXPECT_THAT(Commands(), ElementsAre("cut"));
}

// Breaks off network waits after it has been asked a few times, so that
// the command has gone out by then.
class Breaker : public KeepAlive
{
public:
    // The counter goes up before the comparison: questions 1 to 5 are answered true and the sixth
    // and later ones false. A count above 5 thus proves that the client was told to stop.
    bool IsAlive() override { return ++asked <= 5; }
    int GetPollInterval() override { return 20; }
    int asked = 0;
};

TEST_F(ClientCycleTest, KeepAliveBreaksOffAWaitWithoutReportingIt)
{
    SetVariable("ZVCHARSET", "none");
    // The server never answers "hang", so Run can return only because the keep-alive object breaks
    // off the wait.
    StartServer(R"({"commands": {"hang": [{"fault": "silent"}]}})");
    ClientApi api;
    Breaker breaker;
    Error e;
    api.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    // Handed to the transport of the open connection.
    api.SetKeepAlive(&breaker);
    RecordingUser ui;
    api.Run("hang", &ui);
    // An interruption asked for is not an error to show.
    EXPECT_THAT(ui.With("message:"), IsEmpty());
    // Showing no message does not mean skipping the end: the user still learns that the command is
    // over, and the connection counts as dropped.
    EXPECT_EQ(ui.finished, 1);
    EXPECT_GT(breaker.asked, 5);
    EXPECT_EQ(api.Dropped(), 1);
    api.Final(&e);
    EXPECT_THAT(Commands(), ElementsAre("hang"));
}

TEST_F(ClientCycleTest, ServerValuesFromItsProtocolMessage)
{
    SetVariable("ZVCHARSET", "none");
    StartServer(R"({"protocol": [["server2", "44"], ["xfiles", "3"], ["security", "2"],
                                 ["nocase", ""], ["extensionsEnabled", "0"]]})");
    Client client;
    Error e;
    client.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    // Nothing said yet.
    EXPECT_EQ(client.GetProtocol("nocase"), nullptr);
    // Init has not read the server's protocol message yet. Until it has been read, "nocase" gives
    // a null pointer while "extensionsEnabled" already answers with the default "1", so callers
    // must check for null.
    EXPECT_STREQ(client.GetProtocol("extensionsEnabled")->Text(), "1");

    RecordingUser ui;
    // The server's protocol message is read while this command is waited for, and the values below
    // become available with it.
    client.Run("info", &ui);
    EXPECT_STREQ(client.GetProtocol("server2")->Text(), "44");
    // "server" and "server2" give the same value, although the script sends only "server2".
    EXPECT_STREQ(client.GetProtocol("server")->Text(), "44");
    EXPECT_STREQ(client.GetProtocol("nocase")->Text(), "1");
    EXPECT_STREQ(client.GetProtocol("security")->Text(), "2");
    // The server did not mention "unicode". After its protocol message the answer is "0", where
    // before it a missing flag such as "nocase" gave null.
    EXPECT_STREQ(client.GetProtocol("unicode")->Text(), "0");
    EXPECT_STREQ(client.GetProtocol("extensionsEnabled")->Text(), "0");
    // This value is not offered by name; it is read through GetParallelFiles, which gives the 3
    // from the script.
    EXPECT_EQ(client.GetProtocol("xfiles"), nullptr);
    EXPECT_EQ(client.GetParallelFiles(), 3);
    client.Final(&e);
}

TEST_F(ClientCycleTest, TransferCountersGoToTheStatisticsFunctionOnRelease)
{
    SetVariable("ZVCHARSET", "none");
    StartServer(R"({"protocol": [["server2", "6"], ["clientStatsFunc", "dm-Stats"]]})");
    Client client;
    Error e;
    client.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    RecordingUser ui;
    client.Run("info", &ui); // learns the function; nothing to report
    // Each call counts one file and adds its bytes: 10 and 5 make two files with 15 bytes
    // received, and the single CountSent makes one file with 7 bytes sent.
    client.CountReceived(10);
    client.CountReceived(5);
    client.CountSent(7);
    client.Run("info", &ui);
    client.Run("info", &ui); // counters were reset
    client.Final(&e);

    std::vector<LoggedMessage> stats;
    for (const LoggedMessage &m : Received())
        if (ValueOf(m, "func") == "dm-Stats") stats.push_back(m);
    // Exactly one report for three commands: the first had nothing to count, the second reports,
    // and the third finds the counters at zero again.
    ASSERT_EQ(stats.size(), 1u) << server->Log();
    EXPECT_THAT(NamesOf(stats[0]), ElementsAre("sendFileCount", "recvFileCount", "sendFileBytes",
                                               "recvFileBytes", "func"));
    EXPECT_EQ(ValueOf(stats[0], "sendFileCount"), "1");
    EXPECT_EQ(ValueOf(stats[0], "recvFileCount"), "2");
    EXPECT_EQ(ValueOf(stats[0], "sendFileBytes"), "7");
    EXPECT_EQ(ValueOf(stats[0], "recvFileBytes"), "15");
}

// The client answers "trust" itself. On this connection without SSL it only tells the user so, and
// the connection stays usable for the next command.
TEST_F(ClientCycleTest, TrustIsNeverSentToTheServer)
{
    SetVariable("ZVCHARSET", "none");
    StartServer("");
    ClientApi api;
    Error e;
    api.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    RecordingUser ui;
    api.Run("trust", &ui);
    EXPECT_THAT(ui.With("message:"), ElementsAre("message: Only SSL connections require trust"));
    api.Run("info", &ui);
    api.Final(&e);
    EXPECT_THAT(Commands(), ElementsAre("info"));
}

TEST_F(ClientCycleTest, DefinedPasswordStaysInMemory)
{
    SetVariable("ZVCHARSET", "none");
    StartServer("");
    Client client;
    Error e;
    // Defined before Init, so the password is in place for the whole cycle that follows.
    client.DefinePassword(StrRef("Sup3rSecretPw"), &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_STREQ(client.GetPassword().Text(), "Sup3rSecretPw");
    client.Init(&e);
    RecordingUser ui;
    client.Run("info", &ui);
    client.Final(&e);
    // The search comes after a complete connection, so anything Init, Run or Final might have
    // stored would be found.
    EXPECT_THAT(FilesHolding("Sup3rSecretPw"), IsEmpty());
    // Another client in this process does not see it either.
    Client other;
    EXPECT_STRNE(other.GetPassword().Text(), "Sup3rSecretPw");
}

TEST_F(ClientCycleTest, PasswordFromTheTicketFileThroughTheFacade)
{
    SetVariable("ZVCHARSET", "none");
    StartServer("");
    // Two entries for the same user differ only in the address. The password has to come from the
    // line with this server's address, not from the first line that names the user.
    WriteFile("home/tickets",
              "elsewhere:1666=tester:NOTTHIS\n" + server->Address() + "=tester:T1CKET\n");
    ClientApi api;
    EXPECT_STREQ(api.GetPassword().Text(), "T1CKET");
    // A password set by the caller takes precedence over the ticket file. No Init is needed for
    // either lookup.
    api.SetPassword("typed");
    EXPECT_STREQ(api.GetPassword().Text(), "typed");
}

} // namespace

namespace
{

class ClientTranslationTest : public ClientServerTest
{
};

// One charset of the translation tests: a word in it and in UTF-8, and a
// byte string it cannot convert.
struct TranslationCase
{
    // The name as it is set in ZVCHARSET.
    const char *charset;
    // The number for the same charset, expected both from GetTrans and in the "charset" entry of
    // the command.
    int index;
    const char *local;
    const char *utf8;
    // Bytes that are not valid in the charset. In the utf8 row the final byte opens a longer
    // sequence that is never completed.
    const char *bad;
};

// The utf8 row has the same bytes in local and utf8, because the server's form is UTF-8 and
// nothing changes. The other rows need a real conversion.
const TranslationCase translationCases[] = {
    {"utf8", CharSetApi::CS_UTF8, "caf\xc3\xa9", "caf\xc3\xa9", "caf\xe9"},
    {"winansi", CharSetApi::CS_WINANSI, "caf\xe9 \x80", "caf\xc3\xa9 \xe2\x82\xac", "caf\x81"},
    {"cp936", CharSetApi::CS_CP936, "\xc4\xe3\xba\xc3", "\xe4\xbd\xa0\xe5\xa5\xbd", "\xff"},
};

TEST_F(ClientTranslationTest, TextsThatCannotBeConvertedDoNotReachTheServer)
{
    for (const TranslationCase &c : translationCases)
    {
        SCOPED_TRACE(c.charset);
        SetVariable("ZVCHARSET", c.charset);
        StartServer("");
        Client client;
        Error e;
        client.Init(&e);
        ASSERT_FALSE(e.Test()) << Text(e);
        EXPECT_TRUE(client.IsUnicode());
        EXPECT_EQ(client.GetTrans(), c.index);

        // Copies in std::string, because SetArgv wants writable characters and the table holds
        // literals.
        std::string good = c.local;
        std::string bad = c.bad;
        char *argv[] = {good.data(), bad.data()};
        client.SetArgv(2, argv);
        // The kept arguments are the server's form, "?" where there is none.
        ASSERT_EQ(client.GetArgCount(), 2);
        EXPECT_STREQ(client.GetArg(0)->Text(), c.utf8);
        EXPECT_STREQ(client.GetArg(1)->Text(), "?");
        EXPECT_EQ(client.GetArg(2), nullptr);
        RecordingUser ui;
        client.Run("info", &ui);
        client.Final(&e);

        const std::vector<LoggedMessage> sent = Received();
        ASSERT_GE(sent.size(), 2u);
        const LoggedMessage &command = sent[1];
        // Positional arguments have an empty name. Of the two given only the convertible one is
        // sent: the "?" kept for GetArg stays in the client and does not go out in place of the
        // bad text.
        int positional = 0;
        for (const auto &name : NamesOf(command))
            positional += name.empty();
        EXPECT_EQ(positional, 1);
        EXPECT_EQ(command[0].second, c.utf8);
        EXPECT_EQ(ValueOf(command, "unicode"), "");
        EXPECT_EQ(ValueOf(command, "charset"), std::to_string(c.index));
    }
}

TEST_F(ClientTranslationTest, ArgumentsAreKeptAsGivenWithoutAnOutputCharset)
{
    // Only the output charset converts names and arguments; a translation
    // of file contents alone sends and keeps them as given.
    Client client;
    // The first charset is the one for output, here none, and the second is for file contents.
    // IsUnicode is true through the second alone, so it does not tell whether arguments get
    // converted.
    client.SetTrans(CharSetApi::CS_NONE, CharSetApi::CS_UTF16LE);
    ASSERT_TRUE(client.IsUnicode());
    char arg[] = "caf\xc3\xa9";
    char *argv[] = {arg};
    client.SetArgv(1, argv);
    ASSERT_EQ(client.GetArgCount(), 1);
    EXPECT_STREQ(client.GetArg(0)->Text(), "caf\xc3\xa9");
    client.ClearVars();
}

TEST_F(ClientTranslationTest, ChoosingNoneAfterATranslationDropsIt)
{
    Client client;
    client.SetTrans(CharSetApi::CS_UTF8);
    EXPECT_TRUE(client.IsUnicode());
    // While a translation is active, variables go through a dictionary other than the client
    // itself; after "none" the client is its own dictionary again. The cast gives the client's
    // address as a StrDict, so that the pointers can be compared.
    EXPECT_NE(client.GetVarDict(), static_cast<StrDict *>(&client));
    Error e;
    client.SetTransByName("none", &e);
    EXPECT_FALSE(e.Test());
    EXPECT_FALSE(client.IsUnicode());
    EXPECT_EQ(client.GetVarDict(), static_cast<StrDict *>(&client));
    EXPECT_EQ(client.GetPathDict(), static_cast<StrDict *>(&client));
    client.SetTransByName("klingon", &e);
    EXPECT_THAT(Text(e), HasSubstr("Unknown ZVCHARSET klingon."));
}

TEST_F(ClientTranslationTest, InitRootReplacesTheHostAndLanguageIsSentWhenSet)
{
    SetVariable("ZVCHARSET", "none");
    SetVariable("ZVINITROOT", "/srv/init");
    SetVariable("ZVLANGUAGE", "fr");
    StartServer("");
    Client client;
    Error e;
    client.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    RecordingUser ui;
    client.Run("info", &ui);
    client.Final(&e);
    const std::vector<LoggedMessage> sent = Received();
    ASSERT_GE(sent.size(), 2u);
    // With ZVINITROOT set, the host disappears from the protocol message and from the command
    // alike. The init root takes its place in the command, while the port is announced as before.
    EXPECT_EQ(ValueOf(sent[0], "host"), "<absent>");
    EXPECT_EQ(ValueOf(sent[0], "port"), server->Address());
    EXPECT_EQ(ValueOf(sent[1], "host"), "<absent>");
    EXPECT_EQ(ValueOf(sent[1], "initroot"), "/srv/init");
    EXPECT_EQ(ValueOf(sent[1], "language"), "fr");
}

TEST_F(ClientTranslationTest, NamedExtensionsMakeInitDiscoverAndHooksLetCommandsGoOn)
{
    // Without the scripting module no extension loads; every hook lets the
    // command go on.
    SetVariable("ZVCHARSET", "none");
    SetVariable("ZVEXTENSIONS", "audit,notify");
    StartServer("");
    ClientApi api;
    Error e;
    // Comes before Init, because Init has to know that extensions are wanted when it decides
    // whether to discover.
    api.EnableExtensions(&e);
    EXPECT_EQ(api.ExtensionsEnabled(), 1);
    api.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    RecordingUser ui;
    api.Run("info", &ui);
    EXPECT_EQ(api.GetErrors(), 0);
    api.DisableExtensions();
    EXPECT_EQ(api.ExtensionsEnabled(), 0);
    api.Run("info", &ui);
    api.Final(&e);
    // "discover" goes out although ZVCHARSET is set, which would otherwise skip it: enabled
    // extensions are reason enough. Switching them off in mid-connection does not disturb the
    // second command.
    EXPECT_THAT(Commands(), ElementsAre("discover", "info", "info"));
}

} // namespace

namespace
{

// Extensions as the scripting module would plug them in, with the hook
// results chosen by the test.
struct ScriptedHooks
{
    // What RunHook returns ahead of a command; postStatus is used after it. Tests change both
    // between commands.
    int preStatus = ClientScript::HookGoOn;
    int postStatus = ClientScript::HookGoOn;
    // Counts attempts to load, including those that fail.
    int loads = 0;
    bool loadFails = false;
    // Every hook that ran, as hook name and command, for example "preCommand info".
    std::vector<std::string> calls;
};
// The client creates the extensions through a factory, which leaves the test no direct way to
// reach them. This pointer links them to the running test's settings; it is null outside SetUp and
// TearDown.
ScriptedHooks *hooks = nullptr;

class ScriptedExtensions : public ClientScript
{
public:
    ScriptedExtensions(Client *client, Environment *enviro) : ClientScript(client, enviro) {}
    void LoadScripts(bool, Error *e) override
    {
        ++hooks->loads;
        if (hooks->loadFails) e->Set(MsgClient::ProgrammingError) << "audit did not load";
    }
    // The second value of the result is the status chosen by the test. For HookFailed the error is
    // set too, and its text, such as "preCommand refused", is what the user is expected to see.
    std::pair<int, int> RunHook(const char *hook, const char *command, ClientUser *, bool post,
                                Error *e) override
    {
        // Recorded before the status is looked at, so refused and replaced commands appear as
        // well.
        hooks->calls.push_back(std::string(hook) + " " + command);
        const int status = post ? hooks->postStatus : hooks->preStatus;
        if (status == ClientScript::HookFailed)
            e->Set(MsgClient::ProgrammingError) << (std::string(hook) + " refused").c_str();
        return {1, status};
    }
};

class ClientExtensionTest : public ClientServerTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, since SetVariable below relies on it. The pointer is set
        // before the factory, because every extension object made from then on uses it.
        ClientServerTest::SetUp();
        hooks = &scripted;
        ClientScript::SetFactory([](Client *client, Environment *enviro) -> ClientScript *
                                 { return new ScriptedExtensions(client, enviro); });
        SetVariable("ZVEXTENSIONS", "audit");
    }
    // Undoes SetUp in reverse. The factory is shared by the whole process, and tests that expect
    // no scripting module would otherwise get these hooks through a null pointer.
    void TearDown() override
    {
        ClientScript::SetFactory(nullptr);
        hooks = nullptr;
        ClientServerTest::TearDown();
    }
    // GoogleTest makes a new fixture object for each test, so statuses, counts and calls start
    // from their defaults.
    ScriptedHooks scripted;
};

TEST_F(ClientExtensionTest, HooksRunAroundCommandsAndLoadAfterDiscovery)
{
    SetVariable("ZVCHARSET", "none");
    StartServer("");
    Client client;
    Error e;
    client.EnableExtensions(&e);
    client.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    // Loading happens within Init, once, before the first user command.
    EXPECT_EQ(scripted.loads, 1);
    RecordingUser ui;
    client.Run("info", &ui);
    client.Final(&e);
    // Discovery runs with the extensions set aside.
    EXPECT_THAT(scripted.calls, ElementsAre("preCommand info", "postCommand info"));
    EXPECT_THAT(Commands(), ElementsAre("discover", "info"));
}

TEST_F(ClientExtensionTest, ExtensionThatFailsToLoadFailsInit)
{
    // Also when discovery goes on to choose the charset.
    for (const char *charset : {"none", static_cast<const char *>(nullptr)})
    {
        SCOPED_TRACE(charset ? charset : "undecided");
        // A null charset leaves ZVCHARSET undecided, so the second pass makes discovery choose it.
        // The failed load must survive that choice instead of being replaced by it.
        SetVariable("ZVCHARSET", charset);
        WriteFile("registry/user", "");
        StartServer("");
        scripted.loadFails = true;
        Client client;
        Error e;
        client.EnableExtensions(&e);
        client.Init(&e);
        EXPECT_EQ(scripted.loads, 1);
        EXPECT_THAT(Text(e), HasSubstr("audit did not load"));
        RecordingUser ui;
        client.Run("info", &ui);
        // A failed Init leaves the client in the same state as Final does, so a later Run is
        // reported as misuse and sends nothing.
        EXPECT_THAT(ui.With("error:"),
                    ElementsAre("error: Programming error:  Run() after Final()"));
        EXPECT_THAT(Commands(), ElementsAre("discover"));
        // Both passes share one ScriptedHooks, so the count goes back to 0 for the check of a
        // single load in the next pass.
        scripted.loads = 0;
        server.reset();
    }
}

TEST_F(ClientExtensionTest, ServerWithoutExtensionsLoadsNone)
{
    SetVariable("ZVCHARSET", "none");
    // The server refuses extensions in its protocol message, which overrides the client's own
    // EnableExtensions. Init still succeeds.
    StartServer(R"({"protocol": [["server2", "6"], ["extensionsEnabled", "0"]]})");
    Client client;
    Error e;
    client.EnableExtensions(&e);
    client.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(scripted.loads, 0);
    client.Final(&e);
}

TEST_F(ClientExtensionTest, ReplacedOrRefusedCommandIsNotSent)
{
    SetVariable("ZVCHARSET", "none");
    StartServer("");
    Client client;
    Error e;
    client.EnableExtensions(&e);
    client.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);

    // A replaced command counts as dealt with by the hook: nothing is sent and no error is
    // counted.
    scripted.preStatus = ClientScript::HookReplaced;
    RecordingUser replaced;
    client.Run("edit", &replaced);
    EXPECT_EQ(client.GetErrors(), 0);

    scripted.preStatus = ClientScript::HookFailed;
    RecordingUser refused;
    client.Run("submit", &refused);
    EXPECT_THAT(refused.With("message:"),
                ElementsAre("message: Programming error:  preCommand refused"));
    // A refusal before the command counts both as an error and as a fatal one, but the connection
    // stays open and the later "info" still goes through.
    EXPECT_EQ(client.GetErrors(), 1);
    EXPECT_EQ(client.GetFatals(), 1);

    // Here the refusal comes after the command. The server has already run "info", so the hook can
    // only add its message for the user.
    scripted.preStatus = ClientScript::HookGoOn;
    scripted.postStatus = ClientScript::HookFailed;
    RecordingUser sent;
    client.Run("info", &sent);
    EXPECT_THAT(sent.With("message:"),
                ElementsAre("message: Programming error:  postCommand refused"));
    client.Final(&e);

    EXPECT_THAT(Commands(), ElementsAre("discover", "info"));
    // What was built for the commands that stayed home did not go out with
    // the one that was sent.
    const std::vector<LoggedMessage> messages = Received();
    ASSERT_GE(messages.size(), 3u);
    // messages[2] is "info", after protocol and discover. Every command gets one "prog" entry, so
    // variables left behind by "edit" and "submit" would raise the count above 1.
    int progs = 0;
    for (const auto &name : NamesOf(messages[2]))
        progs += name == "prog";
    EXPECT_EQ(progs, 1);
}

} // namespace

} // namespace client_test
