// The real duvadad program against the test server: a printed file leaves
// the temporary folder as soon as its render is done, while the change
// still runs, so that folder holds only the files in flight and not a
// whole change of them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>

#include <functional>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace printedfiles_test
{

using namespace DaemonTest;

namespace
{

// Waits (bounded) until the condition holds.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition())
    {
        if (deadline.hasExpired()) return false;
        // The daemon's output reaches its QProcess only through the events.
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

// The files below the run's store folders ("korvex-<pid>-XXXXXX"), and
// how many such folders there are.
struct StoreContents
{
    int folders = 0;
    int files = 0;
};

StoreContents storeContents(const DuvadadRun &run)
{
    StoreContents contents;
    const QDir tmp(run.filePath("tmp"));
    const QStringList folders =
        tmp.entryList({"korvex-*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    contents.folders = int(folders.size());
    for (const QString &folder : folders)
    {
        QDirIterator it(tmp.filePath(folder), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            it.next();
            ++contents.files;
        }
    }
    return contents;
}

} // namespace

// Three files are printed and rendered while the print of the fourth is
// held back by the server: the three printed files are gone by then, though
// the change (and its folder) is still there.
TEST(PrintedFiles, EachGoesOnceItsRenderIsDone)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid());
    ASSERT_TRUE(run.isValid());
    const QString photo = server.path(QStringLiteral("photo.png"));
    ASSERT_TRUE(magick({"-size", "64x48", "gradient:red-blue", photo}));
    constexpr int files = 4;
    for (int i = 0; i < files; ++i)
        server.addRevision(QStringLiteral("//depot/held/f%1.png").arg(i), photo, 1);
    server.addFailure(QJsonObject{{"command", "print"},
                                  {"match", "//depot/held/f3.png"},
                                  {"do", "delay"},
                                  {"seconds", 30},
                                  {"count", 1}});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));

    RunningDaemon daemon;
    ASSERT_TRUE(daemon.start(run, {"-v", "-n", "1"}));
    QByteArray output;
    const auto rendered = [&]
    {
        output = daemon.outputSoFar();
        for (int i = 0; i < files - 1; ++i)
            if (!output.contains(
                    QStringLiteral(" byte thumbnail from //depot/held/f%1.png").arg(i).toUtf8()))
                return false;
        return true;
    };
    ASSERT_TRUE(waitFor(rendered)) << output.constData() << server.log().toStdString();
    ASSERT_TRUE(server.waitForLog(QStringLiteral("failure delay print")))
        << server.log().toStdString();
    // Still inside the change: the fourth file is neither printed nor done.
    EXPECT_FALSE(output.contains(" byte thumbnail from //depot/held/f3.png")) << output.constData();
    const StoreContents held = storeContents(run);
    EXPECT_EQ(held.folders, 1);
    EXPECT_EQ(held.files, 0);
}

} // namespace printedfiles_test
