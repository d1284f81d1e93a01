// Files a server names to the daemon outside a print's own file, while its
// client environment names a client root (ZVCLIENTPATH, ZVINITROOT): a
// print's file messages replayed with a path and handle of their own in
// front of the answer to the first attrib, into that root or into TMPDIR,
// are refused and leave nothing there; the revision whose store met them
// reports the refusal and is stored at the next try. A question about a
// local file (client-CheckFile) is answered as for a file that is not
// there, whatever is there, also during a print to a file of its own.
// The peak resident size stays near that of a run on a sound server.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include "hostilerun_fixture.h"

namespace hostilewrites_test
{

using namespace DaemonTest;

TEST(HostileWrites, AServerNamesNoFileForTheDaemonToWriteWhateverRootsItsEnvironmentNames)
{
    const qint64 cleanPeak = cleanRunPeak();
    ASSERT_GT(cleanPeak, 0);

    struct Case
    {
        const char *name;
        const char *variable; // the client environment's root
        bool intoRoot;        // else into TMPDIR
    };
    const Case cases[] = {
        {"into the client path", "ZVCLIENTPATH", true},
        {"into the temporary folder, with a client path", "ZVCLIENTPATH", false},
        {"into the init root", "ZVINITROOT", true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        HostileRun hostile;
        ASSERT_TRUE(hostile.isValid());
        hostile.run.setEnvironment(QString::fromLatin1(c.variable), hostile.root());
        const QString target =
            (c.intoRoot ? hostile.root() : hostile.temporaryFolder()) + QStringLiteral("/evil.png");
        hostile.server.addFailure(QJsonObject{{"command", "attrib"},
                                              {"do", "replay"},
                                              {"files", QJsonArray{"//depot/a.png"}},
                                              {"to", target},
                                              {"handle", "h9"},
                                              {"count", 1}});
        qint64 peak = 0;
        const DuvadadResult result = hostile.runDaemon(&peak);
        ASSERT_EQ(result.exitCode, 0) << hostile.context(result);
        EXPECT_TRUE(
            hostile.server.log().contains(QStringLiteral("replay //depot/a.png to ") + target))
            << hostile.context(result);
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_TRUE(hostile.strayFiles().isEmpty()) << hostile.strayFiles().join(' ').toStdString();

        // The store that met the replay reports it against its revision,
        // and every revision has its preview in the end.
        const QStringList out = result.outLines();
        const QStringList refused =
            out.filter(
                   QStringLiteral("File %1 is not inside permitted filesystem path").arg(target))
                .filter(QStringLiteral("Attempt 1 of 3 failed for //depot/"));
        EXPECT_EQ(refused.size(), 1) << hostile.context(result);
        EXPECT_EQ(hostile.server.thumbnailSizes().size(), 3) << hostile.context(result);
        EXPECT_TRUE(out.contains("All changes processed.")) << hostile.context(result);
        EXPECT_LT(peak, cleanPeak + 64 * HostileRun::mebibyte) << "clean run: " << cleanPeak;
    }
}

TEST(HostileWrites, TheDaemonAnswersQuestionsAboutLocalFilesAsForFilesThatAreNotThere)
{
    const qint64 cleanPeak = cleanRunPeak();
    ASSERT_GT(cleanPeak, 0);

    HostileRun hostile;
    ASSERT_TRUE(hostile.isValid());
    hostile.run.setEnvironment(QStringLiteral("ZVCLIENTPATH"), hostile.root());
    // A binary file inside the root, and one outside it that surely exists.
    const QString inside = hostile.root() + QStringLiteral("/present.png");
    ASSERT_TRUE(QFile::copy(hostile.server.image(QStringLiteral("photo.png")), inside));
    const QString outside = hostile.server.image(QStringLiteral("photo.png"));
    struct Question
    {
        QString path;
        QJsonArray vars;
        QString answer;
    };
    const Question questions[] = {
        {inside, QJsonArray{}, QStringLiteral("type=text status=exists")},
        {inside, QJsonArray{QJsonArray{"type", "binary"}},
         QStringLiteral("type=binary status=missing")},
        {outside, QJsonArray{QJsonArray{"type", "binary"}},
         QStringLiteral("type=binary status=missing")},
    };
    // One question per print: a rule that fired leaves the next ones
    // uncounted, so each fires on the first print the earlier ones pass.
    for (const Question &q : questions)
        hostile.server.addFailure(QJsonObject{{"command", "print"},
                                              {"do", "checkfile"},
                                              {"path", q.path},
                                              {"vars", q.vars},
                                              {"count", 1}});
    qint64 peak = 0;
    const DuvadadResult result = hostile.runDaemon(&peak);
    ASSERT_EQ(result.exitCode, 0) << hostile.context(result);
    const QString log = hostile.server.log();
    for (const Question &q : questions)
    {
        SCOPED_TRACE(q.path.toStdString() + " " + QString::number(q.vars.size()).toStdString() +
                     " vars");
        EXPECT_TRUE(log.contains(QStringLiteral("checkfile %1 answered %2").arg(q.path, q.answer)))
            << hostile.context(result);
    }
    EXPECT_EQ(hostile.server.thumbnailSizes().size(), 3) << hostile.context(result);
    EXPECT_TRUE(result.outLines().contains("All changes processed.")) << hostile.context(result);
    EXPECT_LT(peak, cleanPeak + 64 * HostileRun::mebibyte) << "clean run: " << cleanPeak;
    EXPECT_EQ(hostile.strayFiles(), QStringList{QStringLiteral("root/present.png")});
}

} // namespace hostilewrites_test
