// Tests of the diff and reconcile tasks: the difference of two local files
// as one text item, missing and binary files as messages, UTF-16 files
// compared through UTF-8 copies, no diff program ever started and no
// temporary file left behind. Oracles: GNU diff on the same files (the
// normal style, whose edit script is unique for these pairs), GNU patch,
// which must turn the left file into the right one with the delivered
// difference in every style, iconv for the UTF-16 inputs and cmp for the
// binary comparisons.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include "op/taskdiff.h"
#include "op/taskreconcile.h"
#include "scriptedconnection_fixture.h"
#include "support/environment.h"
#include "support/error.h"
#include "support/filesys.h"
#include "taskharness_fixture.h"

namespace taskdiff_test
{

using TaskHarness::SignalRecorder;
using TaskHarness::waitForCondition;

namespace
{

// A file that cannot be opened gives the same empty result as an empty file, so a test that must
// tell them apart needs another check, such as the exit status of patch.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is closed and flushed when the function returns, so a tool or task started afterwards
// reads the complete bytes.
void putFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Runs the program with the input; its standard output, and the exit code.
QByteArray runTool(const QString &program, const QStringList &arguments, int *exitCode = nullptr,
                   const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Closing the channel tells the tool that its input has ended. Without it patch, which reads
    // the difference from standard input, would go on waiting.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (exitCode) *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

// The files in the process's private temporary folder.
int temporaryFileCount()
{
    // The probe is never opened; it only asks the library for a temporary path, and the folder of
    // that path is what gets counted. This follows the library's own choice of folder, so callers
    // compare a count from before with one from after.
    std::unique_ptr<FileSys> probe(FileSys::Create(FTY_BINARY));
    probe->MakeTempPath();
    const QString folder = QFileInfo(QString::fromUtf8(probe->Path()->Text())).absolutePath();
    return static_cast<int>(QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot).size());
}

// What a run delivered, split by kind: the difference texts without the recorder's prefix, and the
// messages. A test can thus require one kind and the absence of the other.
struct DiffRun
{
    QStringList texts;
    QList<Op::Message> messages;
};

// Runs the task's Diff on the two paths (of the two file types) from a pool
// thread, as the client library does, with the environment attached.
DiffRun runDiff(Op::OperationType type, const QString &left, FileSysType leftType,
                const QString &right, FileSysType rightType, const char *flags = "",
                Environment *environment = nullptr)
{
    std::unique_ptr<Op::Task> task(Op::Task::create(type, QString()));
    SignalRecorder recorder(task.get());
    ScriptedConnection connection;
    const QByteArray leftPath = left.toUtf8(), rightPath = right.toUtf8();
    const QByteArray flagText(flags);
    // The lambda captures by value, so the script holds its own copies of the paths and flags
    // while the pool thread plays it. The environment is captured as a pointer and must outlive
    // the run.
    connection.setScript({ScriptedConnection::call(
        [=](ClientUser *ui)
        {
            std::unique_ptr<FileSys> f1(FileSys::Create(leftType));
            std::unique_ptr<FileSys> f2(FileSys::Create(rightType));
            f1->Set(StrRef(leftPath.constData()));
            f2->Set(StrRef(rightPath.constData()));
            // Without an environment the call is skipped, and the task works with what it has by
            // itself.
            if (environment) ui->SetEnviro(environment);
            // Diff takes the flags as a writable buffer, so it gets a fresh copy and the captured
            // text stays unchanged.
            QByteArray writable = flagText;
            Error e;
            ui->Diff(f1.get(), f2.get(), 1, writable.data(), &e);
        })});
    TaskHarness::runOnPool(task.get(), &connection);
    EXPECT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
    DiffRun run;
    // The recorder writes a text item as "text " and its content. Cutting five characters turns
    // "text 1c1" into "1c1", and an empty difference still counts as one item with empty text.
    for (const QString &line : recorder.lines)
        if (line.startsWith(QLatin1String("text "))) run.texts << line.mid(5);
    run.messages = recorder.messages;
    return run;
}

// The two tasks are held to the same results, so most tests below loop over both.
const Op::OperationType diffTypes[] = {Op::OpTypes_h::OT_Diff, Op::OpTypes_h::OT_Reconcile};

const char *typeName(Op::OperationType type)
{
    return type == Op::OpTypes_h::OT_Diff ? "diff" : "reconcile";
}

// Each test has its own folder, which is deleted together with its files when the test object is
// destroyed.
class TaskDiffTest : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(TaskDiffTest, FactoryMakesTheDiffTasks)
{
    std::unique_ptr<Op::Task> diff(Op::Task::create(Op::OpTypes_h::OT_Diff, QString()));
    std::unique_ptr<Op::Task> reconcile(Op::Task::create(Op::OpTypes_h::OT_Reconcile, QString()));
    EXPECT_NE(dynamic_cast<Op::TaskDiff *>(diff.get()), nullptr);
    EXPECT_NE(dynamic_cast<Op::TaskReconcile *>(reconcile.get()), nullptr);
}

TEST_F(TaskDiffTest, DifferenceAgreesWithGnuDiffAndPatch)
{
    struct Case
    {
        const char *name;
        QByteArray left, right;
        const char *flags;
        bool sameAsGnuNormal; // the normal style, whose edit script is unique here
    };
    const Case cases[] = {
        {"one changed line", "a\nb\nc\n", "a\nB\nc\n", "", true},
        {"one added line", "a\nb\nc\n", "a\nb\nx\nc\n", "", true},
        {"one deleted line", "a\nb\nc\nd\n", "a\nc\nd\n", "", true},
        {"no line end at the end", "a\nb", "a\nc", "", true},
        {"unified", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\nX\n4\n5\n6\n7\nY\n9\n", "u", false},
        {"context", "1\n2\n3\n4\n5\n6\n", "1\n2\n3\n4\nFive\n6\n7\n", "c", false},
        {"unified into an empty file", "a\nb\n", "", "u", false},
    };
    for (Op::OperationType type : diffTypes)
    {
        for (const Case &c : cases)
        {
            SCOPED_TRACE(std::string(typeName(type)) + ": " + c.name);
            const QString left = path("left.txt"), right = path("right.txt");
            putFile(left, c.left);
            putFile(right, c.right);
            const DiffRun run = runDiff(type, left, FTY_TEXT, right, FTY_TEXT, c.flags);
            ASSERT_EQ(run.texts.size(), 1) << run.messages.size();
            const QByteArray difference = run.texts[0].toUtf8();
            // The text is compared directly only in the normal style. For the unified and context
            // styles patch alone decides whether the difference is right.
            if (c.sameAsGnuNormal)
            {
                EXPECT_EQ(difference.toStdString(), runTool("diff", {left, right}).toStdString());
            }
            const QString patched = path("patched.txt");
            int status = -1;
            // The difference goes in through standard input and the result to a separate file, so
            // the left file stays as it was.
            runTool("patch", {"-s", "-o", patched, left}, &status, difference);
            EXPECT_EQ(status, 0);
            // This is the stronger check: the delivered difference must carry every byte of the
            // change, including a missing line end.
            EXPECT_EQ(fileBytes(patched), c.right);
            // The result is removed so that a later case cannot be judged by the output of an
            // earlier one.
            QFile::remove(patched);
        }
    }
}

TEST_F(TaskDiffTest, IdenticalFilesGiveOneEmptyText)
{
    for (Op::OperationType type : diffTypes)
    {
        SCOPED_TRACE(typeName(type));
        putFile(path("a"), "same\n");
        putFile(path("b"), "same\n");
        const DiffRun run = runDiff(type, path("a"), FTY_TEXT, path("b"), FTY_TEXT);
        // Equal files still give one text item, which is empty. Its arrival tells the receiver
        // that the comparison took place.
        ASSERT_EQ(run.texts.size(), 1);
        EXPECT_TRUE(run.texts[0].isEmpty());
        EXPECT_TRUE(run.messages.isEmpty());
    }
}

TEST_F(TaskDiffTest, MissingAndBinaryFilesGiveOneMessage)
{
    putFile(path("text"), "a\n");
    // The length is given because the bytes begin with a zero, where a plain C string would end.
    putFile(path("bin1"), QByteArray("\x00\x01\x02", 3));
    putFile(path("bin2"), QByteArray("\x00\x01\x03", 3));
    putFile(path("bin3"), QByteArray("\x00\x01\x02", 3));
    struct Case
    {
        const char *name;
        const char *left;
        FileSysType leftType;
        const char *right;
        FileSysType rightType;
        // Only null or not null matters to the loop, which passes the full paths to cmp. It is
        // null where a file is missing and there is nothing to compare.
        const char *cmpPair; // the pair cmp compares, or null
        QString expected;    // %1 left path, %2 right path
    };
    // When both files are missing, only the left one is named, so there is one message and not
    // two. One binary side is enough for the binary comparison, as the pair of text and bin1
    // shows. bin1 and bin2 differ in their last byte only, so equal sizes must not count as equal
    // content.
    const Case cases[] = {
        {"left missing, right missing too", "none1", FTY_TEXT, "none2", FTY_TEXT, nullptr,
         "Diff error: missing file -- %1."},
        {"right missing", "text", FTY_TEXT, "none2", FTY_TEXT, nullptr,
         "Diff error: missing file -- %2."},
        {"text against binary", "text", FTY_TEXT, "bin1", FTY_BINARY, "text bin1",
         "Binary files differ: %1 %2."},
        {"binary files that differ", "bin1", FTY_BINARY, "bin2", FTY_BINARY, "bin1 bin2",
         "Binary files differ: %1 %2."},
        {"equal binary files", "bin1", FTY_BINARY, "bin3", FTY_BINARY, "bin1 bin3",
         "Binary files are equivalent: %1 %2."},
    };
    for (Op::OperationType type : diffTypes)
    {
        for (const Case &c : cases)
        {
            SCOPED_TRACE(std::string(typeName(type)) + ": " + c.name);
            const QString left = path(c.left), right = path(c.right);
            const DiffRun run = runDiff(type, left, c.leftType, right, c.rightType);
            EXPECT_TRUE(run.texts.isEmpty());
            ASSERT_EQ(run.messages.size(), 1);
            // The message may end with a line break, so it is trimmed before the comparison.
            EXPECT_EQ(run.messages[0].text().trimmed(),
                      QString(c.expected).replace("%1", left).replace("%2", right));
            if (c.cmpPair)
            {
                int status = -1;
                runTool("cmp", {"-s", left, right}, &status);
                // cmp returns 0 for equal files, so both sides are true for bin1 and bin3 and
                // false for the other two pairs.
                EXPECT_EQ(status == 0, c.expected.startsWith("Binary files are equivalent"));
            }
        }
    }
}

TEST_F(TaskDiffTest, Utf16FilesAreComparedAsUtf8AndLeaveNoCopies)
{
    // The first line is equal but not ASCII and the second differs by "ö", so a wrong conversion
    // would damage either the comparison or the delivered text.
    const QByteArray left = "gr\xc3\xbc\xc3\x9f\nzwei\ndrei\n";
    const QByteArray right = "gr\xc3\xbc\xc3\x9f\nzw\xc3\xb6lf\ndrei\n";
    putFile(path("left.utf8"), left);
    putFile(path("right.utf8"), right);
    putFile(path("left.utf16"),
            runTool("iconv", {"-f", "UTF-8", "-t", "UTF-16", path("left.utf8")}));
    putFile(path("right.utf16"),
            runTool("iconv", {"-f", "UTF-8", "-t", "UTF-16", path("right.utf8")}));
    // A temporary folder of this test's own: the user's is shared with the
    // tests that run beside it, whose files come and go meanwhile.
    const QByteArray sharedTemporary = qgetenv("TMPDIR");
    // The folder must exist before TMPDIR names it, and the first count must come after the switch
    // so that both counts look at the same folder.
    ASSERT_TRUE(QDir().mkpath(path("tmp")));
    qputenv("TMPDIR", path("tmp").toUtf8());
    const int before = temporaryFileCount();
    const DiffRun run = runDiff(Op::OpTypes_h::OT_Diff, path("left.utf16"), FTY_UTF16,
                                path("right.utf16"), FTY_UTF16);
    // Counted before TMPDIR is put back, since the probe would otherwise look into the shared
    // folder.
    const int after = temporaryFileCount();
    // A null value means that the variable was not set at all, which differs from set but empty,
    // so it is removed again and not set to an empty text. This comes before the first ASSERT, so
    // a failure cannot leave the changed folder behind.
    if (sharedTemporary.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", sharedTemporary);
    ASSERT_EQ(run.texts.size(), 1);
    // GNU diff reads the UTF-8 originals, because the task is expected to deliver the text of the
    // UTF-16 files as if they had been UTF-8 all along.
    const QByteArray gnu = runTool("diff", {path("left.utf8"), path("right.utf8")});
    EXPECT_EQ(run.texts[0].toUtf8().toStdString(), gnu.toStdString());
    EXPECT_EQ(after, before);
}

TEST_F(TaskDiffTest, UnequalCharsetsAreWarnedAboutAndStillDiffed)
{
    putFile(path("a"), "x\ny\n");
    putFile(path("b"), "x\nz\n");
    // A Qt message handler is a plain function, so the lambda cannot capture anything and the list
    // has to be static. It is cleared because it keeps its content if the test is repeated in one
    // process.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType kind, const QMessageLogContext &, const QString &text)
        {
            if (kind == QtWarningMsg) warnings << text;
        });
    const DiffRun run = runDiff(Op::OpTypes_h::OT_Diff, path("a"), FTY_UTF8, path("b"), FTY_TEXT);
    // The earlier handler returns before the checks, so a failing check cannot leave this one
    // installed.
    qInstallMessageHandler(previous);
    // The left file is given as FTY_UTF8 and the right one as FTY_TEXT, which the warning shows as
    // 1 and 0. The mismatch is only a warning: the difference must still arrive and be right.
    EXPECT_TRUE(warnings.contains("Charsets of two files are not equal. 1 vs. 0"))
        << warnings.join("|").toStdString();
    ASSERT_EQ(run.texts.size(), 1);
    EXPECT_EQ(run.texts[0].toStdString(), runTool("diff", {path("a"), path("b")}).toStdString());
}

TEST_F(TaskDiffTest, NoDiffProgramRunsAndNoOutputFileRemains)
{
    const QString marker = path("marker");
    const QString script = path("tool.sh");
    putFile(script, ("#!/bin/sh\ntouch '" + marker + "'\n").toUtf8());
    // The script needs the right to execute. Without it an attempt to start it would fail, and the
    // missing marker would prove nothing.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    putFile(path("a"), "1\n");
    putFile(path("b"), "2\n");
    // Both variables name the script, so a start as diff program or as pager would leave the
    // marker. They are set before the Environment is created and stay set for both tasks.
    qputenv("ZVDIFF", script.toUtf8());
    qputenv("ZVPAGER", script.toUtf8());
    for (Op::OperationType type : diffTypes)
    {
        SCOPED_TRACE(typeName(type));
        Environment environment;
        const int before = temporaryFileCount();
        const DiffRun run =
            runDiff(type, path("a"), FTY_TEXT, path("b"), FTY_TEXT, "", &environment);
        ASSERT_EQ(run.texts.size(), 1);
        EXPECT_EQ(run.texts[0], "1c1\n< 1\n---\n> 2\n");
        EXPECT_FALSE(QFile::exists(marker));
        // The process still has ZVDIFF set at this point, so the null shows that the run took it
        // out of the attached environment, where the library would look for a program to start.
        EXPECT_EQ(environment.Get("ZVDIFF"), nullptr);
        // The difference is delivered as text, so no temporary output file may be left once the
        // task is done.
        EXPECT_EQ(temporaryFileCount(), before);
    }
    qunsetenv("ZVDIFF");
    qunsetenv("ZVPAGER");
}

} // namespace taskdiff_test
