// Op::Connection against the loopback test server, over TCP and TLS: the
// protocol variables of the connect and of each command in their fixed
// order, the protocol facts learnt afterwards (and servers below level 32
// refused), a link dropped by the server, cancelling a command whose reply
// is delayed, the quiet end kept for sync, and the connected/disconnected
// pairing. Oracles: the server's own log of what arrived, and iconv for the
// Latin-1 command word.

#include "op/connection.h"

#include <QStringList>

#include <atomic>
#include <cstdio>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connectionserver_fixture.h"
#include "op/commandgroupref.h"
#include "support/error.h"

namespace connection_test
{

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{

// Counts the link signals as they are emitted, on whichever thread.
struct LinkCounter
{
    explicit LinkCounter(Op::Connection &connection)
    {
        QObject::connect(
            &connection, &Op::Connection::connected, &connection, [this] { ++connects; },
            Qt::DirectConnection);
        QObject::connect(
            &connection, &Op::Connection::disconnected, &connection, [this] { ++disconnects; },
            Qt::DirectConnection);
        QObject::connect(
            &connection, &Op::Connection::unicodeEnabled, &connection,
            [this](bool on) { unicode.push_back(on); }, Qt::DirectConnection);
    }
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};
    std::vector<bool> unicode;
};

struct RunArgs
{
    QString command = QStringLiteral("info");
    QStringList arguments;
    bool tagged = false;
    int maxLockTime = -1;
    int maxResults = -1;
    int maxScanRows = -1;
    bool keepKnownProtocol = false;
};

// The bytes iconv makes of the text in Latin-1.
std::string latin1ByIconv(const std::string &utf8)
{
    const std::string command = "printf '%s' '" + utf8 + "' | iconv -f UTF-8 -t LATIN1";
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r"))
    {
        char buffer[256];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

class ConnectionTest : public ConnectionServerTest, public ::testing::WithParamInterface<bool>
{
protected:
    bool tls() const { return GetParam(); }

    void SetUp() override
    {
        ConnectionServerTest::SetUp();
        connection = std::make_unique<Op::Connection>();
    }
    void TearDown() override
    {
        connection.reset();
        ConnectionServerTest::TearDown();
    }

    // The server announces level 49 unless the arguments choose another.
    void start(const std::string &scenario, std::vector<std::string> args = {})
    {
        if (std::find(args.begin(), args.end(), "--server2") == args.end())
            args.insert(args.end(), {"--server2", "49"});
        startServer(scenario, tls(), args);
        Op::ConnectionSettings settings;
        settings.setConfiguration(configuration());
        connection->setSettings(settings);
    }

    bool run(const RunArgs &a, Error *e, MessageRecorder *ui = nullptr)
    {
        MessageRecorder local;
        return connection->run(a.command, a.arguments, Op::CommandGroupRef(), a.tagged,
                               a.maxLockTime, a.maxResults, a.maxScanRows, ui ? ui : &local,
                               QStringLiteral("demo"), a.keepKnownProtocol, e);
    }

    std::unique_ptr<Op::Connection> connection;
};

INSTANTIATE_TEST_SUITE_P(Transports, ConnectionTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Tls" : "Tcp"; });

// The names of a command message up to its last argument (or, without
// arguments, up to "enableGraph"): what the framework set, in order. The
// client library appends its own settings (its "prog", "client", "cwd", ...)
// after them.
std::vector<std::string> frameworkNames(const LoggedMessage &message)
{
    size_t last = 0;
    for (size_t i = 0; i < message.size(); ++i)
        if (message[i].first.empty() || message[i].first == "enableGraph") last = i;
    std::vector<std::string> names;
    for (size_t i = 0; i <= last && i < message.size(); ++i)
        names.push_back(message[i].first);
    return names;
}

TEST_P(ConnectionTest, ConnectAndCommandVariablesInTheirOrder)
{
    start("");
    LinkCounter counter(*connection);
    Error e;
    RunArgs info;
    info.tagged = true;
    info.maxLockTime = -1;
    info.maxResults = 0;
    info.maxScanRows = 150;
    info.arguments = {QStringLiteral("-s"), QStringLiteral("x y")};
    ASSERT_TRUE(run(info, &e)) << textOf(e) << server->Log();
    RunArgs changes;
    changes.command = QStringLiteral("changes");
    ASSERT_TRUE(run(changes, &e)) << textOf(e);
    EXPECT_EQ(counter.connects, 1);

    const std::vector<LoggedMessage> all = received();
    ASSERT_FALSE(all.empty());
    // The connect: the two protocol variables, specstring first.
    const LoggedMessage &protocol = all.front();
    EXPECT_EQ(valueOf(protocol, "func"), "protocol");
    EXPECT_EQ(valueOf(protocol, "specstring"), "yes");
    EXPECT_EQ(valueOf(protocol, "expandAndmaps"), "");
    const std::vector<std::string> names = namesOf(protocol);
    EXPECT_LT(std::find(names.begin(), names.end(), "specstring"),
              std::find(names.begin(), names.end(), "expandAndmaps"));

    const std::vector<LoggedMessage> sent = commands();
    ASSERT_EQ(sent.size(), 2u) << server->Log();
    const LoggedMessage &first = sent[0];
    EXPECT_THAT(frameworkNames(first),
                ElementsAre("prog", "prog", "tag", "configurables", "maxLockTime", "maxResults",
                            "maxScanRows", "enableStreams", "enableGraph", "", ""));
    // The user set after the connect reaches every command.
    EXPECT_EQ(valueOf(first, "user"), "bob");
    EXPECT_EQ(valueOf(first, "client"), "ws");
    EXPECT_EQ(valueOf(first, "tag"), "yes");
    EXPECT_EQ(valueOf(first, "maxLockTime"), "0");
    EXPECT_EQ(valueOf(first, "maxResults"), "0");
    EXPECT_EQ(valueOf(first, "maxScanRows"), "150");
    EXPECT_EQ(valueOf(first, "func"), "user-info");
    std::vector<std::string> positional;
    for (const auto &[name, value] : first)
        if (name.empty()) positional.push_back(value);
    EXPECT_THAT(positional, ElementsAre("-s", "x y"));
    EXPECT_THAT(valueOf(first, "prog"), ::testing::StartsWith("demo/"));

    // Untagged and not "info": neither "tag" nor "configurables".
    EXPECT_THAT(frameworkNames(sent[1]),
                ElementsAre("prog", "prog", "maxLockTime", "maxResults", "maxScanRows",
                            "enableStreams", "enableGraph"));
}

TEST_P(ConnectionTest, CommandWordGoesOutInLatin1)
{
    start("");
    Error e;
    RunArgs word;
    word.command = QString::fromUtf8("caf\u00e9");
    run(word, &e);
    const std::string expected = "user-caf" + latin1ByIconv("\u00e9");
    ASSERT_EQ(expected.size(), std::string("user-cafX").size());
    const std::vector<LoggedMessage> sent = commands();
    ASSERT_EQ(sent.size(), 1u) << server->Log();
    EXPECT_EQ(valueOf(sent[0], "func"), expected);
}

TEST_P(ConnectionTest, ClientNameFallbacks)
{
    struct Row
    {
        const char *what;
        const char *configured;
        const char *command;
        const char *expected; // null: the client library's host name
    } rows[] = {
        {"configured client", "ws", "info", "ws"},
        {"no client, populate", "", "populate", nullptr},
        {"no client, any other command", "", "info", "_____CLIENT_UNSET_____"},
    };
    start("");
    int commandIndex = 0;
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        Op::ConnectionSettings settings = connection->settings();
        Op::Configuration config = settings.configuration();
        config.setClient(QString::fromLatin1(row.configured));
        settings.setConfiguration(config);
        connection->setSettings(settings);
        Error e;
        RunArgs a;
        a.command = QString::fromLatin1(row.command);
        run(a, &e);
        const std::vector<LoggedMessage> sent = commands();
        ASSERT_EQ(static_cast<int>(sent.size()), commandIndex + 1) << server->Log();
        const LoggedMessage &message = sent[commandIndex++];
        EXPECT_EQ(valueOf(message, "client"),
                  row.expected ? std::string(row.expected) : valueOf(message, "host"));
    }
}

TEST_P(ConnectionTest, ProtocolLevelsLearntAndOldServersRefused)
{
    struct Row
    {
        const char *what;
        int level;
        bool nocase; // the server sends "nocase"
        bool accepted;
    } rows[] = {
        {"level 31 is too old", 31, true, false},
        {"level 32 is the oldest accepted", 32, false, true},
        {"level 49, case-insensitive", 49, true, true},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        connection = std::make_unique<Op::Connection>();
        std::vector<std::string> args = {"--server2", std::to_string(row.level), "--protocol-var",
                                         "security=2"};
        if (row.nocase) args.insert(args.end(), {"--protocol-var", "nocase="});
        start("", args);
        Error e;
        EXPECT_EQ(run(RunArgs(), &e), row.accepted) << textOf(e);
        const Op::ServerProtocol learnt = connection->settings().serverProtocol();
        EXPECT_EQ(learnt.level(), row.level);
        EXPECT_EQ(learnt.security(), 2);
        EXPECT_EQ(learnt.caseSensitive(), !row.nocase);
        if (!row.accepted)
        {
            EXPECT_THAT(textOf(e), HasSubstr("Only 2012.1 or later servers supported by "));
            // The link stays open.
            EXPECT_TRUE(connection->hasLink());
        }
        server->Stop();
    }
}

TEST_P(ConnectionTest, DroppedLinkIsReapedAndMadeAgain)
{
    start(R"({"perConnection": [{"commands": {"info": [{"fault": "close"}]}}, null]})");
    LinkCounter counter(*connection);
    Error e;
    EXPECT_FALSE(run(RunArgs(), &e));
    EXPECT_TRUE(e.Test());
    EXPECT_FALSE(connection->hasLink());
    EXPECT_EQ(counter.connects, 1);
    EXPECT_EQ(counter.disconnects, 1);

    Error again;
    EXPECT_TRUE(run(RunArgs(), &again)) << textOf(again);
    EXPECT_EQ(counter.connects, 2);
    EXPECT_EQ(counter.disconnects, 1);
    connection->closeLink();
    EXPECT_EQ(counter.disconnects, 2);
}

TEST_P(ConnectionTest, CancellingADelayedReply)
{
    struct Row
    {
        const char *what;
        const char *command;
        bool byUser;
        bool cancelledError; // "Operation cancelled by user." and run false
    } rows[] = {
        {"by the user", "info", true, true},
        {"quietly, sync", "sync", false, false},
        // Only sync may end without an error: a print cut off must fail.
        {"quietly, any other command", "print", false, true},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        connection = std::make_unique<Op::Connection>();
        start(std::string(R"({"commands": {")") + row.command + R"(": [{"sleep": 20}]}})");
        LinkCounter counter(*connection);
        Error e;
        bool result = true;
        RunArgs slow;
        slow.command = QString::fromLatin1(row.command);
        std::thread runner([&] { result = run(slow, &e); });
        ASSERT_TRUE(server->WaitForLog(std::string("c1 command ") + row.command));
        connection->cancel(row.byUser);
        runner.join();
        EXPECT_EQ(result, !row.cancelledError) << textOf(e);
        if (row.cancelledError)
            EXPECT_EQ(textOf(e), "Operation cancelled by user.");
        else
            EXPECT_FALSE(e.Test()) << textOf(e);
        EXPECT_FALSE(connection->hasLink());
        EXPECT_EQ(counter.disconnects, 1);
        connection.reset(); // before the counter goes
        server->Stop();
    }
}

// The host's stop (cancelIfUnanswered) ends every wait of the command: a
// link still being made (over TLS the handshake with a server that never
// answers), a command with no answer yet, and one whose answer began and
// then fell silent, which is given its stop silence and no more. Nothing
// starts on the connection afterwards.
TEST_P(ConnectionTest, AStopEndsEveryWaitOfTheCommand)
{
    struct Row
    {
        const char *what;
        const char *scenario;
        const char *waitFor; // in the server's log
        bool brokenOffAtOnce;
    } rows[] = {
        {"a link being made to a silent server", R"({"onConnect": "silent"})", "c1 connect", true},
        {"a command with no answer yet", R"({"commands": {"info": [{"sleep": 20}]}})",
         "c1 command info", true},
        {"an answer that fell silent",
         R"({"commands": {"info": [[["name", "x"], ["func", "client-FstatInfo"]],
                                   {"sleep": 20}]}})",
         "c1 send name=x", false},
    };
    // The server logs what it sent before the client has it: an answer has
    // begun for the client once its first record arrived.
    struct RecordsSeen : MessageRecorder
    {
        void OutputStat(StrDict *record) override
        {
            MessageRecorder::OutputStat(record);
            ++seen;
        }
        std::atomic<int> seen{0};
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        connection = std::make_unique<Op::Connection>();
        start(row.scenario);
        Error e;
        bool result = true;
        std::atomic<bool> ended{false};
        RecordsSeen ui;
        std::thread runner(
            [&]
            {
                result = run(RunArgs(), &e, &ui);
                ended = true;
            });
        ASSERT_TRUE(server->WaitForLog(row.waitFor));
        if (!row.brokenOffAtOnce)
        {
            ASSERT_TRUE(waitUntil([&] { return ui.seen.load() > 0; }, 10000));
        }
        // Over TLS a silent server leaves the client inside its handshake.
        EXPECT_EQ(connection->cancelIfUnanswered(), row.brokenOffAtOnce);
        // Well below the server's own 20 s, the silence limit it would take.
        EXPECT_TRUE(waitUntil([&] { return ended.load(); }, 10000));
        runner.join();
        EXPECT_FALSE(result);
        Error next;
        EXPECT_FALSE(run(RunArgs(), &next));
        EXPECT_EQ(textOf(next), "Operation cancelled by user.");
        connection.reset();
        server->Stop();
    }
}

TEST_P(ConnectionTest, CancelAfterTheLastReplyChangesNothing)
{
    start("");
    Error e;
    ASSERT_TRUE(run(RunArgs(), &e)) << textOf(e);
    connection->cancel(true);
    // The next command starts alive again.
    Error next;
    EXPECT_TRUE(run(RunArgs(), &next)) << textOf(next);
    EXPECT_TRUE(connection->hasLink());
}

TEST_P(ConnectionTest, UnicodeServerClosesTheLinkOnce)
{
    start("", {"--protocol-var", "unicode=1"});
    LinkCounter counter(*connection);
    Error e;
    EXPECT_TRUE(run(RunArgs(), &e)) << textOf(e);
    EXPECT_THAT(counter.unicode, ElementsAre(true));
    EXPECT_EQ(counter.disconnects, 1);
    EXPECT_FALSE(connection->hasLink());
    EXPECT_TRUE(connection->settings().serverProtocol().isUnicode());
}

TEST_P(ConnectionTest, SettingsThatChangeTheServerIdentityCloseTheLink)
{
    start("");
    LinkCounter counter(*connection);
    Error e;
    ASSERT_TRUE(run(RunArgs(), &e)) << textOf(e);

    Op::ConnectionSettings same = connection->settings();
    Op::Configuration otherClient = same.configuration();
    otherClient.setClient(QStringLiteral("other"));
    same.setConfiguration(otherClient);
    same.setWorkingDirectory(QString::fromStdString(pathOf("work")));
    connection->setSettings(same);
    EXPECT_TRUE(connection->hasLink());

    Op::ConnectionSettings otherUser = connection->settings();
    Op::Configuration config = otherUser.configuration();
    config.setUser(QStringLiteral("alice"));
    otherUser.setConfiguration(config);
    connection->setSettings(otherUser);
    EXPECT_FALSE(connection->hasLink());
    EXPECT_EQ(counter.disconnects, 1);
}

TEST_P(ConnectionTest, NewWorkingDirectoryReachesAKeptLink)
{
    start("");
    Error e;
    ASSERT_TRUE(run(RunArgs(), &e)) << textOf(e);
    Op::ConnectionSettings moved = connection->settings();
    moved.setWorkingDirectory(QString::fromStdString(pathOf("work")));
    connection->setSettings(moved);
    ASSERT_TRUE(connection->hasLink());
    ASSERT_TRUE(run(RunArgs(), &e)) << textOf(e);
    const std::vector<LoggedMessage> sent = commands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(valueOf(sent[0], "cwd"), pathOf("work"));
    EXPECT_EQ(valueOf(sent[1], "cwd"), pathOf("work"));
    EXPECT_EQ(connectionCount(), 1);
}

TEST_P(ConnectionTest, DestroyingAConnectedConnectionDisconnectsOnce)
{
    start("");
    LinkCounter counter(*connection);
    Error e;
    ASSERT_TRUE(run(RunArgs(), &e)) << textOf(e);
    connection.reset();
    EXPECT_EQ(counter.connects, 1);
    EXPECT_EQ(counter.disconnects, 1);
}

} // namespace

} // namespace connection_test
