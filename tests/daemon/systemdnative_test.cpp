// The daemon under systemd, through the real duvadad program against the
// test server: sd_notify's words reach the datagram socket NOTIFY_SOCKET
// names (here the test's own): READY=1 after the start check, STATUS= with
// what it does, WATCHDOG=1 while WATCHDOG_USEC asks for it, RELOADING=1 and
// READY=1 around each SIGHUP, STOPPING=1 at SIGTERM. A SIGHUP reads the
// configuration again (the poll interval and the status file change, an
// unknown key is named, a new workspace needs a restart, a broken file
// keeps the running one); and with JOURNAL_STREAM naming its output (the
// test's own file), every line starts with its syslog priority and every
// message is one line. The watchdog's pings come from the main loop: a
// loop that is held sends none.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "daemon/printline.h"
#include "daemon/systemdnotify.h"
#include "duvadad_fixture.h"
#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace systemdnative_test
{

using namespace DaemonTest;

namespace
{

// The service manager's end of the notification socket.
class NotifySocket
{
public:
    explicit NotifySocket(const QString &path) : socketPath(path)
    {
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (fd < 0 || size_t(name.size()) >= sizeof(address.sun_path)) return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    }
    ~NotifySocket()
    {
        if (fd >= 0) ::close(fd);
        ::unlink(QFile::encodeName(socketPath).constData());
    }
    bool isBound() const { return bound; }

    // Every datagram that arrives within timeoutMs of the last one, or at
    // once when timeoutMs is 0.
    QStringList take(int timeoutMs = 0)
    {
        QStringList got;
        pollfd one = {fd, POLLIN, 0};
        while (::poll(&one, 1, timeoutMs) == 1)
        {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            got << QString::fromUtf8(buffer, int(n));
            seen << got.last();
        }
        return got;
    }
    // Waits (bounded) until a datagram after the mark matches; true then.
    bool waitFor(const std::function<bool(const QString &)> &matches, qsizetype from,
                 int timeoutMs = 60000)
    {
        return waitUntil(
            [&]
            {
                take(50);
                return std::any_of(seen.cbegin() + from, seen.cend(), matches);
            },
            timeoutMs);
    }
    bool waitFor(const QString &message, qsizetype from, int timeoutMs = 60000)
    {
        return waitFor([&message](const QString &m) { return m == message; }, from, timeoutMs);
    }
    QStringList seen;

private:
    QString socketPath;
    int fd = -1;
    bool bound = false;
};

QString deviceAndInode(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return QString();
    return QStringLiteral("%1:%2").arg(quint64(status.st_dev)).arg(quint64(status.st_ino));
}

QJsonObject readStatus(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

TEST(DaemonUnderSystemd, NotifiesReloadsAndGivesEachLineItsPriority)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(startWithPhoto(server, run));
    ASSERT_TRUE(server.writeConfig(run, QJsonObject{{"pollInterval", 30}}));
    const QString file = run.filePath("thumbconfig.json");
    NotifySocket notify(run.filePath("notify"));
    ASSERT_TRUE(notify.isBound());
    const QString output = run.filePath("journal.out");
    ASSERT_TRUE(writeFile(output, QByteArray()));
    run.setEnvironment("NOTIFY_SOCKET", run.filePath("notify"));
    run.setEnvironment("WATCHDOG_USEC", "400000");
    run.setEnvironment("JOURNAL_STREAM", deviceAndInode(output));

    QProcess daemon;
    run.prepare(daemon, {"-c", "thumbconfig.json", "-v"});
    daemon.setStandardOutputFile(output);
    daemon.start();
    ASSERT_TRUE(daemon.waitForStarted(60000));
    const auto context = [&]()
    {
        return "notifications: " + notify.seen.join(" | ").toStdString() + "\noutput:\n" +
               readFile(output).toStdString() + "\nlog:\n" +
               readFile(run.filePath(".duvadad/duvadad.log")).toStdString();
    };

    // Ready once the start check passed, then pings and what it does.
    ASSERT_TRUE(notify.waitFor("READY=1", 0)) << context();
    const qsizetype ready = notify.seen.indexOf("READY=1", 0);
    EXPECT_TRUE(
        notify.waitFor([](const QString &m) { return m.startsWith(QLatin1String("STATUS=")); }, 0))
        << context();
    const auto pings = [&]() { return notify.seen.count(QStringLiteral("WATCHDOG=1")); };
    EXPECT_TRUE(waitUntil(
        [&]()
        {
            notify.take(50);
            return pings() >= 3;
        }))
        << context();
    EXPECT_TRUE(readFile(output).contains("<6>Starting connection: port=")) << context();
    // The change being worked on, as systemctl status shows it.
    EXPECT_TRUE(notify.waitFor("STATUS=working: changelist 1", 0)) << context();
    ASSERT_TRUE(
        waitUntil([&]() { return QFile::exists(run.filePath(".duvadad/duvadad.status.json")); }));

    // A reload: a shorter poll, another status file, a key misspelt and a
    // workspace that needs a restart.
    const QString status = run.filePath("status/s.json");
    ASSERT_TRUE(QDir().mkpath(run.filePath("status")));
    ASSERT_TRUE(server.writeConfig(
        run, QJsonObject{{"pollInterval", 7}, {"statusFile", status}, {"pollIntervall", 2}},
        QJsonArray(), QStringLiteral("other")));
    qsizetype mark = notify.seen.size();
    ASSERT_EQ(::kill(pid_t(daemon.processId()), SIGHUP), 0);
    ASSERT_TRUE(notify.waitFor(
        [](const QString &m) { return m.startsWith("RELOADING=1\nMONOTONIC_USEC="); }, mark))
        << context();
    ASSERT_TRUE(notify.waitFor("READY=1", mark)) << context();
    EXPECT_TRUE(waitUntil([&]() { return readStatus(status).value("pollIntervalSeconds") == 7; }))
        << context();
    EXPECT_EQ(readStatus(status).value("processId").toInteger(), daemon.processId());
    QByteArray out = readFile(output);
    EXPECT_TRUE(out.contains("<6>Reloaded the configuration from " + file.toUtf8() + "\n"))
        << context();
    EXPECT_TRUE(out.contains("<4>unknown key settings.pollIntervall in " + file.toUtf8() +
                             " (did you mean settings.pollInterval?)\n"))
        << context();
    EXPECT_TRUE(out.contains("<4>The change of server, user or workspace in " + file.toUtf8() +
                             " needs a restart (systemctl restart duvadad); until then the daemon "
                             "works on server " +
                             server.address().toUtf8() + ", user bob, workspace ws.\n"))
        << context();
    // The log gathers its lines for up to a second.
    EXPECT_TRUE(waitUntil(
        [&]()
        {
            return readFile(run.filePath(".duvadad/duvadad.log"))
                .contains("Reloaded the configuration from " + file.toUtf8());
        }))
        << context();

    // A file that cannot be used keeps the running configuration.
    ASSERT_TRUE(run.write("thumbconfig.json", "{\"settings\": "));
    mark = notify.seen.size();
    ASSERT_EQ(::kill(pid_t(daemon.processId()), SIGHUP), 0);
    ASSERT_TRUE(notify.waitFor("READY=1", mark)) << context();
    out = readFile(output);
    EXPECT_TRUE(out.contains("<3>Kept the running configuration: " + file.toUtf8() +
                             " cannot be used (Error: JSON format failure at line 1"))
        << context();
    EXPECT_EQ(daemon.state(), QProcess::Running);

    // A stop: STOPPING=1, exit 0, the status file's last word.
    mark = notify.seen.size();
    ASSERT_EQ(::kill(pid_t(daemon.processId()), SIGTERM), 0);
    ASSERT_TRUE(daemon.waitForFinished(120000)) << context();
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.exitCode(), 0) << context();
    notify.take();
    EXPECT_NE(notify.seen.indexOf("STOPPING=1", mark), -1) << context();
    EXPECT_GT(ready, -1);
    EXPECT_EQ(readStatus(status).value("state").toString(), "stopped");

    // Every line of the stream starts with its priority.
    out = readFile(output);
    for (const QByteArray &line : out.split('\n'))
    {
        if (line.isEmpty()) continue;
        EXPECT_TRUE(line.size() > 3 && line.at(0) == '<' && line.at(2) == '>' &&
                    QByteArray("3467").contains(line.at(1)))
            << line.constData();
    }
}

// Where bubblewrap cannot run, a reload refuses the sandboxed conversions
// as the start did, with the reason, rather than letting each such file
// fail in turn.
TEST(DaemonUnderSystemd, AReloadRefusesTheSandboxedConversionsAsTheStartDid)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(startWithPhoto(server, run));
    ASSERT_TRUE(QDir().mkpath(run.filePath("bin")));
    ASSERT_TRUE(writeScript(run.filePath("bin/bwrap"), "exit 1\n"));
    run.setEnvironment("PATH", run.filePath("bin") + ":" + qEnvironmentVariable("PATH"));
    QJsonObject sandboxed = converterScript(run, "psd", "exit 1\n");
    sandboxed.remove("sandbox");
    ASSERT_TRUE(server.writeConfig(run, QJsonObject{{"pollInterval", 30}}, QJsonArray{sandboxed}));
    NotifySocket notify(run.filePath("notify"));
    ASSERT_TRUE(notify.isBound());
    run.setEnvironment("NOTIFY_SOCKET", run.filePath("notify"));
    const QString output = run.filePath("console.out");

    QProcess daemon;
    run.prepare(daemon, {"-c", "thumbconfig.json"});
    daemon.setStandardOutputFile(output);
    daemon.start();
    ASSERT_TRUE(daemon.waitForStarted(60000));
    const auto context = [&]() { return "output:\n" + readFile(output).toStdString(); };
    const QByteArray refused = "The conversion for extension(s): \"psd\" is refused: its "
                               "sandbox cannot run here (bwrap exited with code 1)";
    ASSERT_TRUE(notify.waitFor("READY=1", 0)) << context();
    EXPECT_EQ(readFile(output).count(refused), 1) << context();

    const qsizetype mark = notify.seen.size();
    ASSERT_EQ(::kill(pid_t(daemon.processId()), SIGHUP), 0);
    ASSERT_TRUE(notify.waitFor("READY=1", mark)) << context();
    EXPECT_TRUE(
        waitUntil([&]() { return readFile(output).contains("Reloaded the configuration"); }))
        << context();
    EXPECT_EQ(readFile(output).count(refused), 2) << context();

    ASSERT_EQ(::kill(pid_t(daemon.processId()), SIGTERM), 0);
    ASSERT_TRUE(daemon.waitForFinished(120000)) << context();
    EXPECT_EQ(daemon.exitCode(), 0) << context();
}

// A message of several lines is one journal line; the console keeps its
// bytes. The real program's delete-mode error shows both.
TEST(DaemonUnderSystemd, EachMessageIsOneJournalLine)
{
    EXPECT_EQ(consoleBytes("a\n  b\n\n", LinePriority::Error, true), "<3>a b\n");
    EXPECT_EQ(consoleBytes("a\n  b\n\n", LinePriority::Error, false), "a\n  b\n\n\n");
    EXPECT_EQ(consoleBytes("ready", LinePriority::Info, true), "<6>ready\n");

    DuvadadRun run;
    ASSERT_TRUE(run.write("thumbconfig.json", "{}"));
    const QString output = run.filePath("journal.out");
    ASSERT_TRUE(writeFile(output, QByteArray()));
    run.setEnvironment("JOURNAL_STREAM", deviceAndInode(output));
    QProcess program;
    run.prepare(program, {"-d"});
    program.setStandardOutputFile(output);
    program.start();
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(readFile(output),
              "<3>Error: You must also set an end change with '-n' to delete thumbnails\n");
    // Another stream than the one JOURNAL_STREAM names gets the plain text.
    const DuvadadResult plain = run.run({"-d"});
    EXPECT_EQ(plain.out,
              "Error: You must also set an end change with '-n' to delete thumbnails\n\n\n");
}

// The pings come from the event loop: while it is held, none is sent, and
// they go on once it turns again. A watchdog meant for another process
// asks for none.
TEST(DaemonUnderSystemd, AHeldMainLoopSendsNoPings)
{
    DuvadadRun run;
    NotifySocket notify(run.filePath("notify"));
    ASSERT_TRUE(notify.isBound());
    qputenv("NOTIFY_SOCKET", run.filePath("notify").toUtf8());
    qputenv("WATCHDOG_USEC", "100000");
    qputenv("WATCHDOG_PID", QByteArray::number(::getpid() + 1));
    EXPECT_EQ(SystemdNotify::watchdogPingIntervalMs(), 0);
    qunsetenv("WATCHDOG_PID");
    EXPECT_EQ(SystemdNotify::watchdogPingIntervalMs(), 50);
    {
        WatchdogPinger pinger;
        EXPECT_TRUE(pinger.isActive());
        const auto turnUntil = [&](int wanted)
        {
            QDeadlineTimer deadline(60000);
            int got = 0;
            while (got < wanted && !deadline.hasExpired())
            {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                got += int(notify.take().count(QStringLiteral("WATCHDOG=1")));
            }
            return got;
        };
        EXPECT_GE(turnUntil(3), 3);
        notify.take();
        // The loop held for ten ping intervals, as a hung daemon's is.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(notify.take().count(QStringLiteral("WATCHDOG=1")), 0);
        EXPECT_GE(turnUntil(2), 2);
    }
    qunsetenv("WATCHDOG_USEC");
    qunsetenv("NOTIFY_SOCKET");
}

} // namespace

} // namespace systemdnative_test
