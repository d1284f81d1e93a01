// Two daemons on one workspace. On one machine (one home, so one settings
// folder) the second ends at once with 1, naming the workspace and the
// process that holds its lock, and the first goes on as if nothing had
// happened, also when the second reaches the server by another address;
// anything but a lock file at the lock's name ends a daemon too; test mode,
// which talks to no server, takes no lock. On two
// machines (here two homes, each with a lock of its own) the counter is
// read before each write, so that it never moves back on the server: the
// test server logs every counter command, and the values written must
// rise.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engineserver_fixture.h"
#include "support/platform/fileio.h"
#include "tests/testenv/unprivileged.h"
#include "tools_fixture.h"

namespace twodaemons_test
{

using namespace DaemonTest;

namespace
{

const QString twoPhotoSize = QStringLiteral("160x120");

// Polls (bounded) until the condition holds.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    for (int waited = 0; waited < timeoutMs; waited += 20)
    {
        if (condition()) return true;
        QThread::msleep(20);
    }
    return condition();
}

QString refusal(const EngineServer &server, const DuvadadRun &run, qint64 pid)
{
    const QString address = server.address();
    QString encoded = address;
    encoded.replace(QLatin1Char(':'), QStringLiteral("%3A"));
    return QStringLiteral("Another daemon works on workspace ws of the server at %1: process %2 "
                          "holds %3. This one ends.")
        .arg(address)
        .arg(pid)
        .arg(run.filePath(QStringLiteral(".duvadad/lock-ws@") + encoded));
}

QString encodedAddress(const QString &address)
{
    return QString(address).replace(QLatin1Char(':'), QStringLiteral("%3A"));
}

QString lockPath(const EngineServer &server, const DuvadadRun &run)
{
    return run.filePath(QStringLiteral(".duvadad/lock-ws@") + encodedAddress(server.address()));
}

QString loginName()
{
    const passwd *entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

void expectRising(const QList<int> &writes)
{
    for (qsizetype i = 1; i < writes.size(); ++i)
        EXPECT_GT(writes[i], writes[i - 1]) << "the counter moved back at write " << i;
}

} // namespace

// However the second one is started (a first run by hand, an option the
// command line ignores), it ends with 1 before it says a word
// to the server, and the first one's work and counter go on untouched.
TEST(TwoDaemons, ASecondDaemonOnTheSameWorkspaceEndsWithOneNamingTheFirst)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(startWithPhoto(server, run));
    const QString photo = server.image(QStringLiteral("photo.png"));
    ASSERT_TRUE(server.writeConfig(run));
    RunningDaemon first;
    ASSERT_TRUE(first.start(run, {"-v"}));
    ASSERT_TRUE(server.waitForCounter(QStringLiteral("2"))) << server.log().toStdString();

    struct Case
    {
        const char *name;
        QStringList arguments;
    };
    const Case cases[] = {
        {"polling", {"-v"}},
        {"an option the command line ignores", {"--verbose"}},
        {"a range", {"-v", "-n", "1"}},
        {"deleting", {"-d", "-n", "1,1"}},
    };
    const QString line = refusal(server, run, first.pid());
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const qsizetype links = server.commands(QStringLiteral("info")).size();
        const DuvadadResult second = run.run(c.arguments);
        EXPECT_EQ(second.exitCode, 1) << daemonRunContext(server, run, second);
        EXPECT_EQ(second.outLines(), QStringList{line}) << daemonRunContext(server, run, second);
        EXPECT_EQ(server.commands(QStringLiteral("info")).size(), links);
    }

    // The first one is still at work: a new change gets its preview.
    ASSERT_TRUE(server.submit(QJsonObject{
        {"//depot/b.png", QJsonObject{{"file", photo}, {"type", "binary"}, {"change", 2}}}}));
    ASSERT_TRUE(server.waitForCounter(QStringLiteral("3"))) << server.log().toStdString();
    const DuvadadResult result = first.stop(SIGTERM);
    EXPECT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
    EXPECT_TRUE(result.outLines().filter(QStringLiteral("Another daemon")).isEmpty());
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    EXPECT_EQ(sizes.value("//depot/a.png#1"), twoPhotoSize);
    EXPECT_EQ(sizes.value("//depot/b.png#1"), twoPhotoSize);
    EXPECT_EQ(server.commands(QStringLiteral("attrib")).size(), 2);
    EXPECT_EQ(counterValuesWritten(server), (QList<int>{2, 3}));

    // Its lock ended with it; the file that stays holds none.
    ASSERT_TRUE(QFileInfo::exists(run.filePath(".duvadad/lock-ws@") +
                                  server.address().replace(QLatin1Char(':'), "%3A")));
    const DuvadadResult next = run.run({"-v", "-n", "2"});
    EXPECT_EQ(next.exitCode, 0) << daemonRunContext(server, run, next);
}

// Anything but a regular file of the daemon's user at the lock's name
// would switch the one-daemon rule off (a folder or a link never locks, a
// FIFO held a second daemon in its open, deaf to SIGTERM): the daemon ends
// with 1 before it says a word to the server, naming the path and what is
// there, and leaves it as it is. A link is never followed, nor another
// user's file truncated.
TEST(TwoDaemons, AnythingButALockFileAtTheLockPathEndsTheDaemon)
{
    EngineServer server;
    ASSERT_TRUE(server.isValid());
    server.addRevision(QStringLiteral("//depot/a.png"), server.image(QStringLiteral("photo.png")),
                       1);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const bool root = Platform::EffectiveUserId() == 0;
    enum Kind
    {
        Fifo,
        Folder,
        Link,
        OtherUsersFile
    };
    const struct
    {
        const char *name;
        Kind kind;
        const char *found;
    } cases[] = {
        {"a FIFO", Fifo, "a FIFO"},
        {"a folder", Folder, "a folder"},
        {"a symbolic link", Link, "a symbolic link"},
        {"another user's file", OtherUsersFile, "a file of user nobody"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only root gives a file away.
        if (c.kind == OtherUsersFile && !root) continue;
        DuvadadRun run;
        ASSERT_TRUE(run.isValid());
        ASSERT_TRUE(server.writeConfig(run));
        ASSERT_TRUE(run.write("victim", "keep these bytes\n"));
        ASSERT_TRUE(QDir().mkpath(run.filePath(".duvadad")));
        const QString lock = lockPath(server, run);
        const QByteArray name = QFile::encodeName(lock);
        switch (c.kind)
        {
        case Fifo:
            ASSERT_EQ(mkfifo(name.constData(), 0600), 0) << std::strerror(errno);
            break;
        case Folder:
            ASSERT_TRUE(QDir().mkdir(lock));
            break;
        case Link:
            ASSERT_TRUE(QFile::link(run.filePath("victim"), lock));
            break;
        case OtherUsersFile:
            ASSERT_TRUE(run.write(lock.mid(run.path().size() + 1), "12345\n"));
            ASSERT_EQ(chown(name.constData(), 65534, 65534), 0) << std::strerror(errno);
            break;
        }
        const qsizetype links = server.commands(QStringLiteral("info")).size();
        const DuvadadResult result = run.run({"-n", "1"});
        EXPECT_EQ(result.exitCode, 1) << daemonRunContext(server, run, result);
        EXPECT_EQ(result.outLines(),
                  QStringList{QStringLiteral("The lock file %1 of workspace ws is %2, not a "
                                             "regular file of user %3: no daemon leaves that "
                                             "there, and it would keep no second daemon off. "
                                             "Remove it and start again. This one ends.")
                                  .arg(lock, QLatin1String(c.found), loginName())})
            << daemonRunContext(server, run, result);
        EXPECT_EQ(server.commands(QStringLiteral("info")).size(), links);
        EXPECT_EQ(readFile(run.filePath("victim")), QByteArray("keep these bytes\n"));
        if (c.kind == OtherUsersFile)
        {
            EXPECT_EQ(readFile(lock), QByteArray("12345\n"));
        }
        if (c.kind == Link)
        {
            EXPECT_TRUE(QFileInfo(lock).isSymLink());
        }
    }
    EXPECT_TRUE(server.thumbnailSizes().isEmpty());
}

// One server reached by two addresses (127.0.0.1:P and localhost:P) is
// one server: once it has said who it is (its id, else the address it
// reports), the second daemon meets the first one's lock of that identity
// and ends with 1, having stored nothing; the first goes on.
TEST(TwoDaemons, TwoAddressesOfOneServerMeetTheSameLock)
{
    const struct
    {
        const char *name;
        QJsonObject identity; // the fields of its "info" answer
        const char *said;
        const char *lockName;
    } cases[] = {
        {"the address it reports",
         {{"serverAddress", "vcs.example.com:1666"}},
         "which names itself vcs.example.com:1666",
         "serverlock-ws@vcs.example.com%3A1666"},
        {"its id",
         {{"serverAddress", "vcs.example.com:1666"}, {"serverID", "main-1"}},
         "server id main-1",
         "serverlock-ws@id%20main-1"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun first;
        DuvadadRun second;
        QJsonObject info{{"userName", "bob"},
                         {"clientName", "ws"},
                         {"clientHost", QSysInfo::machineHostName()},
                         {"serverDate", "2024/03/01 10:00:00 +0000 UTC"},
                         {"caseHandling", "sensitive"},
                         {"serverVersion", "X/LINUX/2024.1/1"}};
        for (auto it = c.identity.begin(); it != c.identity.end(); ++it)
            info[it.key()] = it.value();
        server.setScenario(QStringLiteral("info"), info);
        ASSERT_TRUE(startWithPhoto(server, first) && second.isValid());
        ASSERT_TRUE(server.writeConfig(first));
        const QString address = server.address();
        const QString other =
            QString(address).replace(QStringLiteral("127.0.0.1:"), QStringLiteral("localhost:"));
        ASSERT_NE(other, address);
        ASSERT_TRUE(server.writeConfig(
            second,
            QJsonObject{
                {"connection", QJsonObject{{"port", other}, {"user", "bob"}, {"client", "ws"}}}}));
        // One home, as for one service user: the address's locks differ.
        second.setEnvironment(QStringLiteral("HOME"), first.path());
        RunningDaemon running;
        ASSERT_TRUE(running.start(first, {"-v"}));
        ASSERT_TRUE(server.waitForCounter(QStringLiteral("2"))) << server.log().toStdString();

        const DuvadadResult result = second.run({"-v", "-n", "1"});
        EXPECT_EQ(result.exitCode, 1) << daemonRunContext(server, second, result);
        EXPECT_EQ(result.outLines(),
                  QStringList{QStringLiteral("Another daemon works on workspace ws of the server "
                                             "at %1 (%2): process %3 holds %4. This one ends.")
                                  .arg(other, QLatin1String(c.said))
                                  .arg(running.pid())
                                  .arg(first.filePath(QStringLiteral(".duvadad/") +
                                                      QLatin1String(c.lockName)))})
            << daemonRunContext(server, second, result);

        const DuvadadResult ended = running.stop(SIGTERM);
        EXPECT_EQ(ended.exitCode, 0) << daemonRunContext(server, first, ended);
        EXPECT_EQ(server.commands(QStringLiteral("attrib")).size(), 1);
        EXPECT_EQ(counterValuesWritten(server), (QList<int>{2}));
    }
}

// A home the daemon may not write holds no settings folder, so no lock:
// the daemon runs on with the warning, whose reason is the folder that
// could not be made, not the missing file the lock's open then met. Root
// writes anyway: this runs as user nobody.
TEST(TwoDaemons, AHomeWithoutRoomForTheLockSaysWhy)
{
    RUN_UNPRIVILEGED();
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(startWithPhoto(server, run));
    ASSERT_TRUE(server.writeConfig(run));
    QFile::setPermissions(run.path(), QFile::ReadOwner | QFile::ExeOwner);
    const DuvadadResult result = run.run({"-n", "1"});
    QFile::setPermissions(run.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
    EXPECT_EQ(result.outLines().filter(QStringLiteral("Warning: the lock file")),
              QStringList{QStringLiteral("Warning: the lock file %1 cannot be made (the folder %2 "
                                         "could not be created: Permission denied); the daemon "
                                         "runs without the lock that keeps a second daemon off "
                                         "workspace ws.")
                              .arg(lockPath(server, run), run.filePath(".duvadad"))})
        << daemonRunContext(server, run, result);
    EXPECT_EQ(server.thumbnailSizes().value("//depot/a.png#1"), twoPhotoSize);
}

// Test mode converts one local file and connects to nothing: it runs
// beside the daemon of its configuration's workspace.
TEST(TwoDaemons, TestModeTakesNoLock)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const QJsonObject ppm =
        converterScript(run, QStringLiteral("ppm"), "exec convert \"$1\" \"$2\"\n");
    ASSERT_TRUE(server.writeConfig(run, QJsonObject(), QJsonArray{ppm}));
    ASSERT_TRUE(magick({"-size", "40x30", "xc:red", run.filePath("in.ppm")}));
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v"}));
    ASSERT_TRUE(server.waitForLog(QStringLiteral("command counter"))) << server.log().toStdString();

    const DuvadadResult test = run.run({"-test", run.filePath("in.ppm")});
    EXPECT_EQ(test.exitCode, 0) << test.out.constData() << test.err.constData();
    EXPECT_TRUE(test.out.contains("== thumbnail 40x30")) << test.out.constData();
    EXPECT_FALSE(test.out.contains("Another daemon")) << test.out.constData();
    EXPECT_EQ(daemon.stop(SIGTERM).exitCode, 0);
}

// Daemon "two" is held in its converter while daemon "one", on another
// machine, takes the same workspace's changes 2 and 3 and writes the counter
// to 4. When "two" ends its change 2, the counter it finds is ahead of where
// it left it: it says so once, writes no 3 over the 4 and goes on from 4.
TEST(TwoDaemons, OnTwoMachinesTheCounterNeverMovesBack)
{
    EngineServer server;
    DuvadadRun one;
    DuvadadRun two;
    ASSERT_TRUE(server.isValid() && one.isValid() && two.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    server.addRevision(QStringLiteral("//depot/c1.png"), photo, 1);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(one));
    // Two's converter waits while the file "hold" exists (bounded), and
    // says it is waiting.
    const QString hold = two.filePath("hold");
    const QString waiting = two.filePath("waiting");
    const QByteArray script = "if [ -e '" + hold.toUtf8() + "' ]; then : > '" + waiting.toUtf8() +
                              "'; i=0; while [ -e '" + hold.toUtf8() +
                              "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; fi\n"
                              "exec convert \"$1\" -thumbnail 160x160 \"$2\"\n";
    ASSERT_TRUE(server.writeConfig(
        two, QJsonObject(), QJsonArray{converterScript(two, QStringLiteral("png"), script)}));

    RunningDaemon second;
    ASSERT_TRUE(second.start(two, {"-v"}));
    ASSERT_TRUE(server.waitForCounter(QStringLiteral("2"))) << server.log().toStdString();
    ASSERT_TRUE(two.write("hold", "held"));
    ASSERT_TRUE(server.submit(QJsonObject{
        {"//depot/c2.png", QJsonObject{{"file", photo}, {"type", "binary"}, {"change", 2}}},
        {"//depot/c3.png", QJsonObject{{"file", photo}, {"type", "binary"}, {"change", 3}}}}));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(waiting); }))
        << second.outputSoFar().constData()
        << readFile(two.filePath(".duvadad/duvadad.log")).constData();

    // The other machine's run, beside the held one.
    const DuvadadResult first = one.run({"-v", "-n", "2,3"});
    ASSERT_EQ(first.exitCode, 0) << daemonRunContext(server, one, first);
    ASSERT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("4"));

    ASSERT_TRUE(QFile::remove(hold));
    ASSERT_TRUE(server.submit(QJsonObject{
        {"//depot/c4.png", QJsonObject{{"file", photo}, {"type", "binary"}, {"change", 4}}}}));
    ASSERT_TRUE(server.waitForCounter(QStringLiteral("5"))) << server.log().toStdString();
    const DuvadadResult result = second.stop(SIGTERM);
    EXPECT_EQ(result.exitCode, 0) << daemonRunContext(server, two, result);

    const QList<int> writes = counterValuesWritten(server);
    EXPECT_EQ(writes, (QList<int>{2, 3, 4, 5})) << daemonRunContext(server, two, result);
    expectRising(writes);
    const QString moved = QStringLiteral(
        "Counter zvtd-ws holds 4, ahead of the 2 this daemon left it at: another daemon moves "
        "this counter. This one takes the server's value and never writes a lower one.");
    EXPECT_EQ(result.outLines().count(moved), 1) << daemonRunContext(server, two, result);
    EXPECT_TRUE(first.outLines().filter(QStringLiteral("another daemon")).isEmpty());
    // Two did not go back for change 3, which one had done.
    EXPECT_EQ(server.listedChanges(), (QStringList{"1", "2", "2", "3", "4"}))
        << daemonRunContext(server, two, result);
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    for (const char *revision :
         {"//depot/c1.png#1", "//depot/c2.png#1", "//depot/c3.png#1", "//depot/c4.png#1"})
        EXPECT_EQ(sizes.value(QString::fromLatin1(revision)), twoPhotoSize) << revision;
}

} // namespace twodaemons_test
