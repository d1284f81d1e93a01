// The daemon when its own machine fails it: a temporary folder it cannot
// write to, or one with no room left. A folder that can never take a file
// at start (not a folder, no permission) ends the start with 1 and names
// it; one with no room at start, or one that fails later, keeps the change
// (no attempt, no file given up, the counter stays) with one line per poll
// that names the folder and the system's reason, until the folder works
// again, and then every revision gets exactly one preview.
//
// Root writes into any folder whatever its mode, so the tests of refused
// folders run themselves again as user nobody there; the full file system
// is a small tmpfs, which only root can mount (skipped elsewhere).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <functional>

#include "engineserver_fixture.h"
#include "tests/testenv/unprivileged.h"
#include "tools_fixture.h"

namespace localfaults_test
{

using namespace DaemonTest;

namespace
{

// The line that names the temporary folder and the system's reason.
QString faultLine(const QString &folder, const QString &reason)
{
    return QStringLiteral("Can't write into the temporary folder %1: %2").arg(folder, reason);
}

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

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

// The private folders the daemon made in the temporary folder.
QStringList storeFolders(const QString &base)
{
    QStringList paths;
    for (const QString &name : QDir(base).entryList({QStringLiteral("korvex-*")}, QDir::Dirs))
        paths << base + QLatin1Char('/') + name;
    return paths;
}

// A tmpfs of a few hundred KiB below the folder, removed with the object.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString &path) : mountPoint(path)
    {
        QDir().mkpath(path);
        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start(QStringLiteral("mount"),
                    {"-t", "tmpfs", "-o", "size=512k,mode=0755", "tmpfs", path});
        mounted = mount.waitForFinished(30000) && mount.exitStatus() == QProcess::NormalExit &&
                  mount.exitCode() == 0;
        why = QString::fromLocal8Bit(mount.readAll()).trimmed();
    }
    ~SmallFileSystem()
    {
        if (mounted) QProcess::execute(QStringLiteral("umount"), {"-l", mountPoint});
    }

    // Writes a file of the size, or fills the file system with it when it
    // is larger than the room left.
    bool fill(const QString &name, qint64 bytes) const
    {
        QFile file(mountPoint + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly)) return false;
        const QByteArray block(4096, 'x');
        for (qint64 written = 0; written < bytes; written += block.size())
            if (file.write(block) != block.size()) break;
        file.close();
        return true;
    }

    QString mountPoint;
    bool mounted = false;
    QString why;
};

} // namespace

// A temporary folder that takes no file ends the start with 1, before any
// server is asked, and the line names the folder and the system's reason.
TEST(LocalFaults, AStartWithATemporaryFolderItCannotWriteEndsWithOne)
{
    RUN_UNPRIVILEGED();
    struct Case
    {
        const char *name;
        const char *folder;
        int mode; // of the folder; 0: a plain file stands in its place
        int code;
    };
    const Case cases[] = {
        {"a file where the folder should be", "plain", 0, ENOTDIR},
        {"a folder without write permission", "locked", 0500, EACCES},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        DuvadadRun run;
        ASSERT_TRUE(run.isValid());
        const QString folder = run.filePath(QString::fromLatin1(c.folder));
        if (c.mode == 0)
        {
            ASSERT_TRUE(run.write(QString::fromLatin1(c.folder), "not a folder"));
        }
        else
        {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        run.setEnvironment("TMPDIR", folder);
        ASSERT_TRUE(run.write("thumbconfig.json",
                              R"({"settings": {"connection": {"port": "127.0.0.1:1",
                                 "user": "bob", "client": "ws"}}})"));
        const DuvadadResult result = run.run({"-n", "1"});
        EXPECT_EQ(result.exitCode, 1) << result.out.constData() << result.err.constData();
        const QString line = faultLine(folder, systemText(c.code));
        EXPECT_EQ(result.outLines(), QStringList{line}) << result.out.constData();
        EXPECT_TRUE(readFile(run.filePath(".duvadad/duvadad.log")).contains(line.toUtf8()));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// The folder turns unwritable after change 1: change 2 waits, poll after
// poll, with one line each that names the folder, and no attempt is
// counted; once the folder is writable again its file gets its preview.
// A private folder that a cleaner removed is made again, never written
// through a folder made by someone else.
TEST(LocalFaults, AnUnwritableTemporaryFolderKeepsTheChangeUntilItWorksAgain)
{
    RUN_UNPRIVILEGED();
    const auto readOnly = [](const QString &folder)
    { return QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner); };
    const auto writable = [](const QString &folder) {
        return QFile::setPermissions(folder,
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    struct Case
    {
        const char *name;
        std::function<bool(const QString &store, const QString &base)> fault;
        std::function<bool(const QString &store, const QString &base)> mend;
    };
    const Case cases[] = {
        {"the daemon's folder made read-only",
         [&](const QString &store, const QString &) { return readOnly(store); },
         [&](const QString &store, const QString &) { return writable(store); }},
        {"the daemon's folder removed, none to be made again",
         [&](const QString &store, const QString &base)
         { return QDir(store).removeRecursively() && readOnly(base); },
         [&](const QString &, const QString &base) { return writable(base); }},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(startWithPhoto(server, run));
        const QString photo = server.image(QStringLiteral("photo.png"));
        ASSERT_TRUE(server.writeConfig(run));
        RunningDaemon daemon;
        ASSERT_TRUE(daemon.start(run, {"-v", "-n", "1,2"}));
        ASSERT_TRUE(server.waitForCounter(QStringLiteral("2"))) << server.log().toStdString();

        const QString base = run.filePath("tmp");
        const QStringList stores = storeFolders(base);
        ASSERT_EQ(stores.size(), 1);
        ASSERT_TRUE(c.fault(stores[0], base));
        ASSERT_TRUE(server.submit(QJsonObject{
            {"//depot/b.png", QJsonObject{{"file", photo}, {"type", "binary"}, {"change", 2}}}}));
        const QString log = run.filePath(".duvadad/duvadad.log");
        const QString line = faultLine(base, systemText(EACCES)) +
                             QStringLiteral("; changelist 2 is tried again at the next poll.");
        ASSERT_TRUE(waitUntil([&]() { return readFile(log).count(line.toUtf8()) >= 3; }))
            << readFile(log).constData();
        EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("2"));
        ASSERT_TRUE(c.mend(stores[0], base));

        const DuvadadResult result = daemon.wait();
        ASSERT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
        const QHash<QString, QString> sizes = server.thumbnailSizes();
        EXPECT_EQ(sizes.value("//depot/a.png#1"), "160x120")
            << daemonRunContext(server, run, result);
        EXPECT_EQ(sizes.value("//depot/b.png#1"), "160x120")
            << daemonRunContext(server, run, result);
        EXPECT_EQ(server.commands(QStringLiteral("attrib")).filter("b.png").size(), 1);
        EXPECT_EQ(counterValuesWritten(server), (QList<int>{2, 3}))
            << daemonRunContext(server, run, result);

        // One line per poll that met the folder: each listing of change 2
        // but the last one, which made the preview; and one when the wait
        // begins and one when it ends, for the journal.
        const QStringList out = result.outLines();
        const qsizetype polls = server.listedChanges().count(QStringLiteral("2"));
        EXPECT_EQ(out.count(line), polls - 1) << daemonRunContext(server, run, result);
        const QString waits = faultLine(base, systemText(EACCES)) +
                              QStringLiteral("; the daemon waits, and tries changelist 2 again "
                                             "at each poll.");
        const QString goesOn = QStringLiteral("The temporary folder %1 takes files again; the "
                                              "daemon goes on at changelist 2.")
                                   .arg(base);
        EXPECT_EQ(out.count(waits), 1) << daemonRunContext(server, run, result);
        EXPECT_EQ(out.count(goesOn), 1) << daemonRunContext(server, run, result);
        EXPECT_LT(out.indexOf(waits), out.indexOf(goesOn));
        EXPECT_EQ(out.filter("temporary folder").size(), polls + 1)
            << daemonRunContext(server, run, result);
        for (const char *never : {"Attempt ", "Giving up", "Can't print", "outside the temporary"})
            EXPECT_TRUE(out.filter(QLatin1String(never)).isEmpty())
                << never << "\n"
                << daemonRunContext(server, run, result);
    }
}

// A temporary folder on a file system with no room: full at start, the
// daemon starts all the same and its polls wait, one line each; with room
// for small files only, the large revision still waits without an attempt
// until room is made, then gets its preview. Each poll that meets the full
// folder writes one line about it, in the log as on the console.
TEST(LocalFaults, AFullTemporaryFolderKeepsTheChangeUntilThereIsRoom)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    const QString base = run.filePath("small");
    SmallFileSystem small(base);
    if (!small.mounted)
        GTEST_SKIP() << "no tmpfs could be mounted here: " << small.why.toStdString();
    run.setEnvironment("TMPDIR", base);

    // A noise picture compresses badly: larger than the room left below.
    const QString noise = server.path(QStringLiteral("noise.png"));
    ASSERT_TRUE(magick({"-size", "200x200", "xc:", "+noise", "Random", noise}));
    ASSERT_GT(QFileInfo(noise).size(), 100 * 1024);
    server.addRevision(QStringLiteral("//depot/noise.png"), noise, 1);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));

    // Full: nothing beside the filler fits.
    ASSERT_TRUE(small.fill(QStringLiteral("reserve"), 64 * 1024));
    ASSERT_TRUE(small.fill(QStringLiteral("filler"), 1024 * 1024));
    const QString full = faultLine(base, systemText(ENOSPC));
    const QString startLine =
        full + QStringLiteral("; the daemon starts, and each poll waits for room.");
    const QString line = full + QStringLiteral("; changelist 1 is tried again at the next poll.");
    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v", "-n", "1,1"}));
    const QString log = run.filePath(".duvadad/duvadad.log");
    ASSERT_TRUE(waitUntil([&]() { return readFile(log).count(line.toUtf8()) >= 3; }))
        << readFile(log).constData() << server.log().toStdString();

    // Room for small files, not for the picture.
    ASSERT_TRUE(QFile::remove(base + QStringLiteral("/reserve")));
    const qsizetype before = readFile(log).count(line.toUtf8());
    ASSERT_TRUE(waitUntil([&]() { return readFile(log).count(line.toUtf8()) >= before + 2; }))
        << readFile(log).constData() << server.log().toStdString();
    EXPECT_TRUE(server.commands(QStringLiteral("counter")).filter(" ").isEmpty());
    ASSERT_TRUE(QFile::remove(base + QStringLiteral("/filler")));

    const DuvadadResult result = daemon.wait();
    ASSERT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
    EXPECT_EQ(server.thumbnailSizes().value("//depot/noise.png#1"), "160x160")
        << daemonRunContext(server, run, result);
    EXPECT_EQ(server.commands(QStringLiteral("attrib")).size(), 1);
    EXPECT_EQ(counterValuesWritten(server), QList<int>{2});
    const QStringList out = result.outLines();
    const qsizetype polls = server.listedChanges().count(QStringLiteral("1")) - 1;
    EXPECT_EQ(out.count(startLine), 1) << daemonRunContext(server, run, result);
    // The start said that it waits: the end of the wait is the one more
    // line the journal gets.
    EXPECT_TRUE(out.filter(QStringLiteral("the daemon waits, and tries")).isEmpty())
        << daemonRunContext(server, run, result);
    EXPECT_EQ(out.count(QStringLiteral("The temporary folder %1 takes files again; the daemon "
                                       "goes on at changelist 1.")
                            .arg(base)),
              1)
        << daemonRunContext(server, run, result);
    EXPECT_EQ(out.count(line), polls) << daemonRunContext(server, run, result);
    // Nothing else about the folder, on the console or in the log: the
    // start's line and one per poll.
    const QByteArray reason = systemText(ENOSPC).toUtf8();
    EXPECT_EQ(out.filter(QString::fromUtf8(reason)).size(), polls + 1)
        << daemonRunContext(server, run, result);
    EXPECT_EQ(readFile(log).count(reason), polls + 1) << daemonRunContext(server, run, result);
    for (const char *never : {"Attempt ", "Giving up", "Can't print", "Can't convert", "write:"})
        EXPECT_TRUE(out.filter(QLatin1String(never)).isEmpty())
            << never << "\n"
            << daemonRunContext(server, run, result);
}

// The daemon's executable, which its render workers run, is gone when the
// first change comes: no worker starts, so the change waits, poll after poll,
// with one line each and no attempt; once the executable is back the file
// gets its preview.
TEST(LocalFaults, RenderWorkersThatCannotStartKeepTheChange)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    ASSERT_TRUE(QDir().mkpath(run.filePath("bin")));
    const QString program = run.filePath("bin/duvadad");
    const auto install = [&program]()
    {
        return QFile::copy(QStringLiteral(DUVADAD_BINARY), program) &&
               QFile::setPermissions(program,
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    ASSERT_TRUE(install());

    QProcess daemon;
    run.prepare(daemon, {"-v", "-n", "1,1"});
    daemon.setProgram(program);
    daemon.start();
    ASSERT_TRUE(daemon.waitForStarted(60000));
    // Once it runs it needs the file only to start its workers; the change
    // comes after.
    const QString log = run.filePath(".duvadad/duvadad.log");
    ASSERT_TRUE(waitUntil([&]() { return readFile(log).contains("Starting connection"); }))
        << readFile(log).constData();
    ASSERT_TRUE(QFile::remove(program));
    ASSERT_TRUE(server.submit(QJsonObject{
        {"//depot/a.png", QJsonObject{{"file", photo}, {"type", "binary"}, {"change", 1}}}}));
    const QString prefix = QStringLiteral("Can't render on this machine: ");
    const QString suffix = QStringLiteral("; changelist 1 is tried again at the next poll.");
    const auto faultLines = [&](const QStringList &lines)
    {
        qsizetype count = 0;
        for (const QString &line : lines)
            count += line.contains(prefix) && line.contains(suffix);
        return count;
    };
    ASSERT_TRUE(waitUntil(
        [&]()
        { return faultLines(QString::fromUtf8(readFile(log)).split(QLatin1Char('\n'))) >= 3; }))
        << readFile(log).constData();
    ASSERT_TRUE(install());
    ASSERT_TRUE(daemon.waitForFinished(120000));

    DuvadadResult result;
    result.exitCode = daemon.exitCode();
    result.out = daemon.readAllStandardOutput();
    result.err = daemon.readAllStandardError();
    ASSERT_EQ(daemon.exitStatus(), QProcess::NormalExit) << daemonRunContext(server, run, result);
    ASSERT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
    EXPECT_EQ(server.thumbnailSizes().value("//depot/a.png#1"), "160x120")
        << daemonRunContext(server, run, result);
    EXPECT_EQ(server.commands(QStringLiteral("attrib")).size(), 1);
    EXPECT_EQ(counterValuesWritten(server), QList<int>{2});
    const QStringList out = result.outLines();
    EXPECT_EQ(faultLines(out), server.listedChanges().count(QStringLiteral("1")) - 1)
        << daemonRunContext(server, run, result);
    for (const char *never : {"Attempt ", "Giving up", "Can't convert"})
        EXPECT_TRUE(out.filter(QLatin1String(never)).isEmpty())
            << never << "\n"
            << daemonRunContext(server, run, result);
}

} // namespace localfaults_test
