// The resolve task end to end: the test server announces one integrated
// file and drives its three-way merge on the client, which hands it to the
// task. A start run copies base, theirs and result to the caller's paths
// and reports the chunk counts while the file stays unresolved; an accept
// run applies the decision. Oracle: GNU diff3 on the same three texts,
// whose hunks ("====1" yours, "====3" theirs, "====2" both, "====" in
// conflict) are the chunk counts and whose merge (diff3 -m) is the result
// file of a merge without conflicts.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>
#include <string>

#include "connectionserver_fixture.h"
#include "op/connection.h"
#include "op/task.h"
#include "taskharness_fixture.h"

namespace taskresolveserver_test
{

using TaskHarness::SignalRecorder;

namespace
{

// A missing or unreadable file gives the same empty result as an empty one, so a comparison proves
// that the file exists only when the expected bytes are not empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT here records the failure but returns only from this helper, so the calling test
// goes on. The file is closed on return, which makes the bytes visible to diff3 and to the task.
void putFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The exit code is not looked at, since diff3 ends with 1 when it finds conflicts, which is an
// expected outcome for one of the cases.
QByteArray diff3(const QStringList &arguments)
{
    QProcess process;
    process.start("diff3", arguments);
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

// The chunk counts diff3 finds: yours, theirs, both, conflicting.
Op::TagDict diff3Counts(const QByteArray &normal)
{
    // The digit names the input that differs from the other two, so the counts hold only for the
    // argument order yours, base, theirs. "====2" means that base alone differs, that is, both
    // sides made the same change. Whole lines are compared, so "====1" does not also count as
    // "====". For example, when only theirs changes b to B, the one hunk is "====3" and
    // theirChunks is 1.
    int yours = 0, theirs = 0, both = 0, conflicts = 0;
    for (const QByteArray &line : normal.split('\n'))
    {
        if (line == "====1") ++yours;
        if (line == "====3") ++theirs;
        if (line == "====2") ++both;
        if (line == "====") ++conflicts;
    }
    return {{"yourChunks", QString::number(yours)},
            {"theirChunks", QString::number(theirs)},
            {"baseChunks", QString::number(both)},
            {"conflictChunks", QString::number(conflicts)}};
}

// Quotes a text as a JSON string. Quotes, backslashes and newlines are escaped and other
// characters pass unchanged, so texts given to it must not hold further control characters.
std::string json(const QString &text)
{
    QString out = "\"";
    for (QChar c : text)
    {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n')
        {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return (out + "\"").toStdString();
}

// Joins a scripted server, a real connection and a temporary directory. A test calls serve first,
// since it sets the workspace path and the connection that resolveTask and run then use.
class TaskResolveServerTest : public ConnectionServerTest
{
protected:
    void TearDown() override
    {
        // Pool threads may still be using the connection, so they have to end before it is
        // destroyed. The base class is torn down last.
        QThreadPool::globalInstance()->waitForDone();
        connection.reset();
        ConnectionServerTest::TearDown();
    }

    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Serves "resolve" for the workspace file with the three texts,
    // announced with the revision text and severity.
    void serve(const QByteArray &base, const QByteArray &theirs, const QByteArray &yours,
               const char *fromRev = "#3,#5", int severity = 1)
    {
        workspace = path("ws/file.txt");
        QDir().mkpath(path("ws"));
        // The same text goes to disk here and into the scenario as "yours" below, so the server
        // and the workspace agree about the file before the merge.
        putFile(workspace, yours);
        // The announcement and the merge name the same workspace path. The handle "m1" is the one
        // mergeAnswer looks for in the log, so the two have to change together.
        const std::string scenario =
            R"({"protocol": [["server2", "40"]], "commands": {"resolve": [{"resolve": {)"
            R"("localPath": )" +
            json(workspace) + R"(, "fromFile": "//depot/b.txt", "fromRev": ")" + fromRev +
            R"(", "baseFile": "//depot/b.txt", "baseRev": "#2", "severity": )" +
            std::to_string(severity) + R"(, "merge": {"path": )" + json(workspace) +
            R"(, "handle": "m1", "type": "0", "base": )" + json(QString::fromUtf8(base)) +
            R"(, "theirs": )" + json(QString::fromUtf8(theirs)) + R"(, "yours": )" +
            json(QString::fromUtf8(yours)) + "}}}]}}";
        startServer(scenario);
        connection = std::make_unique<Op::Connection>();
        Op::ConnectionSettings settings;
        settings.setConfiguration(configuration());
        connection->setSettings(settings);
    }

    // A resolve task for the workspace file from //depot/b.txt#3,#5.
    std::unique_ptr<Op::Task> resolveTask(const QHash<QString, QString> &variables)
    {
        std::unique_ptr<Op::Task> task(Op::Task::create(Op::OpTypes_h::OT_Resolve, QString()));
        task->setVariable("localPath", workspace);
        task->setVariable("serverFromFile", "//depot/b.txt");
        task->setVariable("startFromRev", "3");
        task->setVariable("endFromRev", "5");
        // These are set last, so a case can replace the path, source file or revisions set above,
        // as the mismatch cases do with localPath and serverFromFile.
        for (auto it = variables.begin(); it != variables.end(); ++it)
            task->setVariable(it.key(), it.value());
        return task;
    }

    // Runs the task on a pool thread and waits for its end. A timeout returns from this helper
    // only, with the server's log as the message; the caller's own checks still run.
    void run(Op::Task *task, SignalRecorder &recorder)
    {
        TaskHarness::runOnPool(task, connection.get());
        ASSERT_TRUE(TaskHarness::waitForCondition([&] { return recorder.isDone(); }))
            << server->Log();
    }

    // Nothing in these tests creates the directory "out" beforehand, so a start run has to cope
    // with its absence when it writes the three copies.
    QHash<QString, QString> startVariables() const
    {
        return {{"startResolve", "yes"},
                {"baseFile", path("out/base")},
                {"resultFile", path("out/result")},
                {"theirFile", path("out/theirs")}};
    }

    // The server's line about the merge's answer.
    std::string mergeAnswer() const
    {
        const std::string log = server->Log();
        // Takes the first line about this merge, from the handle on. If the log ends without a
        // newline, the count passed to substr is very large and the rest of the log is taken.
        // Without any such line the result is empty, and the searches of the tests then fail.
        const size_t at = log.find("merge m1 ");
        return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
    }

    QTemporaryDir dir;
    QString workspace;
    std::unique_ptr<Op::Connection> connection;
};

} // namespace

TEST_F(TaskResolveServerTest, StartRunCopiesTheMergeAndReportsDiff3sChunks)
{
    struct Case
    {
        const char *name;
        QByteArray base, theirs, yours;
        const char *recommended;
    };
    const Case cases[] = {
        {"both apart", "1\n2\n3\n4\n5\n6\n7\n", "1\nT\n3\n4\n5\n6\n7\n", "1\n2\n3\n4\n5\nY\n7\n",
         "2"},
        {"theirs only", "a\nb\nc\n", "a\nB\nc\n", "a\nb\nc\n", "4"},
        {"conflict", "a\nb\nc\n", "a\nT\nc\n", "a\nY\nc\n", "1"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        putFile(path("base"), c.base);
        putFile(path("theirs"), c.theirs);
        putFile(path("yours"), c.yours);
        serve(c.base, c.theirs, c.yours);
        std::unique_ptr<Op::Task> task = resolveTask(startVariables());
        SignalRecorder recorder(task.get());
        run(task.get(), recorder);

        ASSERT_EQ(recorder.records.size(), 1) << recorder.lines.join("\n").toStdString();
        Op::TagDict expected = diff3Counts(diff3({path("yours"), path("base"), path("theirs")}));
        expected.insert("recommendedAction", c.recommended);
        // The whole record is compared, so an additional key would fail the test just as a wrong
        // count would.
        EXPECT_EQ(recorder.records[0], expected);
        EXPECT_EQ(fileBytes(path("out/base")), c.base);
        EXPECT_EQ(fileBytes(path("out/theirs")), c.theirs);
        // With a conflict, diff3 -m writes markers labelled with its own input file names, so its
        // output can serve as the expected bytes only for a merge without conflicts.
        if (expected.value("conflictChunks") == "0")
        {
            EXPECT_EQ(fileBytes(path("out/result")),
                      diff3({"-m", path("yours"), path("base"), path("theirs")}));
        }
        // Skipped: the workspace file still holds yours, unresolved.
        EXPECT_EQ(fileBytes(workspace), c.yours);
        EXPECT_NE(mergeAnswer().find(" declined "), std::string::npos) << server->Log();
        // Copies left from this case could make the next one pass without writing anything. The
        // connection is dropped before the server it talks to.
        QDir(path("out")).removeRecursively();
        connection.reset();
        server.reset();
    }
}

TEST_F(TaskResolveServerTest, AcceptRunAppliesTheDecision)
{
    const QByteArray base = "1\n2\n3\n4\n5\n6\n7\n", theirs = "1\nT\n3\n4\n5\n6\n7\n",
                     yours = "1\n2\n3\n4\n5\nY\n7\n";
    putFile(path("base"), base);
    putFile(path("theirs"), theirs);
    putFile(path("yours"), yours);
    const QByteArray merged = diff3({"-m", path("yours"), path("base"), path("theirs")});
    putFile(path("edited-theirs"), theirs);
    putFile(path("edited"), "my own\n");
    struct Case
    {
        const char *name;
        const char *word;
        const char *edited; // the caller's result file, or null
        // The word the task reports back, which can differ from the one it was given.
        const char *posted;
        QByteArray workspace;
        const char *how;
    };
    // The decision is settled by content as well as by word: an AcceptEdit whose file equals
    // theirs byte for byte is reported, and answered to the server, as theirs. An unknown word
    // such as AcceptAll becomes AcceptNone, so the merge is declined and the workspace keeps
    // yours.
    const Case cases[] = {
        {"theirs", "AcceptTheirs", nullptr, "AcceptTheirs", theirs, "mergeHow=theirs"},
        {"yours", "AcceptYours", nullptr, "AcceptYours", yours, "mergeHow=yours"},
        {"merged", "AcceptMerged", nullptr, "AcceptMerged", merged, "mergeHow=merged"},
        {"an edit equal to theirs", "AcceptEdit", "edited-theirs", "AcceptTheirs", theirs,
         "mergeHow=theirs"},
        {"an edit of its own", "AcceptEdit", "edited", "AcceptEdit", "my own\n", "mergeHow=edit"},
        {"an unknown word skips", "AcceptAll", nullptr, "AcceptNone", yours, " declined "},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        serve(base, theirs, yours);
        QHash<QString, QString> variables{{"acceptResolve", "yes"}, {"resolveStatus", c.word}};
        if (c.edited) variables.insert("resultFile", path(c.edited));
        std::unique_ptr<Op::Task> task = resolveTask(variables);
        SignalRecorder recorder(task.get());
        run(task.get(), recorder);
        ASSERT_EQ(recorder.records.size(), 1) << recorder.lines.join("\n").toStdString();
        // An accept run's record holds the decision alone, so chunk counts in it would fail this
        // comparison.
        EXPECT_EQ(recorder.records[0], (Op::TagDict{{"resolveStatus", c.posted}}));
        EXPECT_EQ(fileBytes(workspace), c.workspace);
        EXPECT_NE(mergeAnswer().find(c.how), std::string::npos) << server->Log();
        connection.reset();
        server.reset();
    }
}

TEST_F(TaskResolveServerTest, OnlyTheNamedResolveOfAStartOrAcceptRunIsWorkedOn)
{
    // Theirs differs from yours, so accepting it by mistake would show in the workspace file,
    // which is expected to stay as yours in each case.
    const QByteArray base = "a\nb\n", theirs = "a\nB\n", yours = "a\nb\n";
    struct Case
    {
        const char *name;
        const char *fromRev;
        int severity;
        QHash<QString, QString> variables;
        bool worked;
    };
    // Each case expected to do no work departs from a matching start run in one respect: the run
    // flag, range, source file, workspace path or severity. The first case sets both flags, and
    // the start run wins: the copies are made and AcceptTheirs is not applied.
    const Case cases[] = {
        {"start and accept: a start run",
         "#3,#5",
         1,
         {{"acceptResolve", "yes"}, {"resolveStatus", "AcceptTheirs"}},
         true},
        {"neither run", "#3,#5", 1, {{"startResolve", "no"}}, false},
        {"another revision range", "#2,#5", 1, {}, false},
        {"another source file", "#3,#5", 1, {{"serverFromFile", "//depot/c.txt"}}, false},
        {"another workspace file", "#3,#5", 1, {{"localPath", "/elsewhere/file.txt"}}, false},
        {"a warning announcement", "#3,#5", 2, {}, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        serve(base, theirs, yours, c.fromRev, c.severity);
        QHash<QString, QString> variables = startVariables();
        if (QString(c.name).startsWith("neither")) variables.remove("startResolve");
        // Inserting replaces an existing value, so a case's own source file or workspace path
        // takes the place of the matching one.
        for (auto it = c.variables.begin(); it != c.variables.end(); ++it)
            variables.insert(it.key(), it.value());
        std::unique_ptr<Op::Task> task = resolveTask(variables);
        SignalRecorder recorder(task.get());
        run(task.get(), recorder);
        EXPECT_EQ(recorder.records.size(), c.worked ? 1 : 0)
            << recorder.lines.join("\n").toStdString();
        // Existence is tested directly because fileBytes cannot tell a missing file from an empty
        // one.
        EXPECT_EQ(QFile::exists(path("out/theirs")), c.worked);
        EXPECT_EQ(fileBytes(workspace), yours);
        // A resolve that is not the caller's still gets an answer: the server sees the merge
        // declined, as it does after a start run.
        EXPECT_NE(mergeAnswer().find(" declined "), std::string::npos) << server->Log();
        QDir(path("out")).removeRecursively();
        connection.reset();
        server.reset();
    }
}

// A copy that cannot be made fails the start run with the copy's error and
// posts no chunk record; an edit that cannot be put in place is never
// accepted.
TEST_F(TaskResolveServerTest, FailedCopiesAreReportedAndNothingIsAccepted)
{
    const QByteArray base = "a\nb\n", theirs = "a\nB\n", yours = "a\nb\n";
    // Since "plain" is a regular file, no file can be created at "plain/theirs", which makes the
    // copy of theirs fail. The paths for base and result stay usable.
    putFile(path("plain"), "not a directory\n");
    {
        serve(base, theirs, yours);
        QHash<QString, QString> variables = startVariables();
        variables.insert("theirFile", path("plain/theirs"));
        std::unique_ptr<Op::Task> task = resolveTask(variables);
        SignalRecorder recorder(task.get());
        run(task.get(), recorder);
        EXPECT_TRUE(recorder.records.isEmpty());
        EXPECT_FALSE(task->succeeded());
        // The message has to name the path that failed, so that the caller can tell which of the
        // three copies could not be made.
        EXPECT_TRUE(task->failureMessage().text().contains(path("plain/theirs")))
            << task->failureMessage().text().toStdString();
        connection.reset();
        server.reset();
    }
    {
        serve(base, theirs, yours);
        // Nothing creates "missing-edit", so the edit cannot be put in place. The merge then has
        // to be declined and the workspace left as it was, without falling back to another
        // decision.
        std::unique_ptr<Op::Task> task = resolveTask({{"acceptResolve", "yes"},
                                                      {"resolveStatus", "AcceptEdit"},
                                                      {"resultFile", path("missing-edit")}});
        SignalRecorder recorder(task.get());
        run(task.get(), recorder);
        EXPECT_TRUE(recorder.records.isEmpty());
        EXPECT_FALSE(task->succeeded());
        EXPECT_EQ(fileBytes(workspace), yours);
        EXPECT_NE(mergeAnswer().find(" declined "), std::string::npos) << server->Log();
    }
}

} // namespace taskresolveserver_test
