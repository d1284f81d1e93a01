// The submit, shelve and sync tasks end to end against the loopback test
// server, whose parallel transfers run on the framework's own workers: over
// 1, 4 and 8 connections on TCP and TLS every file arrives byte for byte
// (oracle: sha256sum over both folders), the new change is then described,
// the sync workers report progress into the task, "syncLimit" stops a sync,
// a cancel reaches the workers of a transfer in progress, and a worker that
// is refused, dropped or fails its TLS set-up gives exactly one failure
// report.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QThreadPool>

#include <memory>

#include "connectionserver_fixture.h"
#include "op/connection.h"
#include "op/tasksubmit.h"
#include "op/tasksync.h"
#include "support/msgcatalog.h"
#include "taskharness_fixture.h"

namespace paralleltransfer_server_test
{

using TaskHarness::SignalRecorder;

namespace
{

// The shelve test also spells this number out in the log line it expects, "files 12", so the two
// must change together.
const int fileCount = 12;

// Relative path -> sha256 of every file under the folder, by sha256sum.
QMap<QString, QString> digestsOf(const QString &folder)
{
    // Paths are taken relative to the folder, and the process runs inside it, so two folders with
    // the same content give equal maps wherever they lie.
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    QMap<QString, QString> out;
    // Without file arguments sha256sum reads its standard input, so an empty folder would wait for
    // the time limit instead of giving an empty map.
    if (files.isEmpty()) return out;
    QProcess sum;
    sum.setWorkingDirectory(folder);
    sum.start("sha256sum", files);
    // A tool that can't start or takes longer than 30 seconds also gives an empty map. Tests that
    // compare two maps should therefore check the size of one of them first.
    if (!sum.waitForFinished(30000)) return out;
    for (const QString &line : QString::fromUtf8(sum.readAllStandardOutput()).split('\n'))
    {
        const int gap = line.indexOf("  ");
        // A line is the digest, two characters of gap and the name. With 64 hexadecimal digits the
        // gap is at 64 and the name starts at 66. The empty piece after the last newline has no
        // gap and is skipped.
        if (gap > 0) out.insert(line.mid(gap + 2), line.left(gap));
    }
    return out;
}

// Creates missing parent folders first. A failed assertion leaves this helper but not the test
// that called it. The file is closed when the function returns, so its bytes can be read straight
// afterwards.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Files of different sizes, not all multiples of a block, random bytes.
void fillFolder(const QString &folder)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(0x5eed);
    for (int i = 0; i < fileCount; ++i)
    {
        // Sizes run from 4096 bytes for the first file through 8229 for the second to 49559 for
        // the last. With the block size of 8192 set by the tests, some files fit in one block and
        // others end in a partial one. The array starts uninitialised, so the loop below has to
        // write each byte.
        QByteArray bytes(4096 * (i + 1) + i * 37, Qt::Uninitialized);
        for (char &c : bytes)
            c = static_cast<char>(random.generate() & 0xff);
        // The remainder spreads the files over three subfolders, four in each: file 4 becomes
        // d1/f4.bin. That makes the transfers create folders too.
        writeBytes(folder + QString("/d%1/f%2.bin").arg(i % 3).arg(i), bytes);
    }
}

// Builds the form text for a new change. Field values and file lines are indented by a tab, and
// each file carries its action after the path, as in "//depot/d0/f0.bin", a tab and "# edit".
QString changeForm(const QStringList &depotFiles)
{
    QString form = "Change:\tnew\n\nDescription:\n\tfiles from the tests\n\nFiles:\n";
    for (const QString &file : depotFiles)
        form += "\t" + file + "\t# edit\n";
    return form;
}

// Counts failures among all messages received, not just whether there was one, which lets a test
// tell a single report from the same failure reported by several workers.
int failureCount(const SignalRecorder &recorder)
{
    int n = 0;
    for (const Op::Message &m : recorder.messages)
        if (m.isFailure()) ++n;
    return n;
}

QString messagesOf(const SignalRecorder &recorder)
{
    return recorder.lines.join('\n');
}

// Each test may start and stop several servers in turn. The connection belongs to the server
// started last, and the tasks borrow it without owning it.
class ParallelTransferServerTest : public ConnectionServerTest
{
protected:
    void TearDown() override
    {
        // The order matters: pool threads may still be using the connection, so they finish first,
        // then the connection goes, and the base class cleans up last.
        QThreadPool::globalInstance()->waitForDone();
        connection.reset();
        ConnectionServerTest::TearDown();
    }

    QString path(const char *relative) const { return QString::fromStdString(pathOf(relative)); }

    // The server with the submit and sync configuration, the depot seeded
    // from depotFolder (may be empty), and a connection to it.
    void start(const QString &config, bool tls, const QString &depotFolder = QString())
    {
        // The seed folder is optional: the submit and shelve tests describe their depot in the
        // configuration instead, while the sync tests pass a real folder.
        std::vector<std::string> args = {"--server2", "49"};
        if (!depotFolder.isEmpty())
        {
            args.push_back("--depot");
            args.push_back(depotFolder.toStdString());
        }
        startServer(config.toStdString(), tls, args);
        // A new connection for each server, so no link or setting is carried over from the one
        // before.
        connection = std::make_unique<Op::Connection>();
        Op::ConnectionSettings settings;
        settings.setConfiguration(configuration());
        connection->setSettings(settings);
    }

    // Tagged output is switched on because the tests read results by key, such as "depotFile" or
    // "submittedChange". The caller owns the task and must keep it alive until it has ended.
    std::unique_ptr<Op::Task> task(Op::OperationType type, const QStringList &args)
    {
        std::unique_ptr<Op::Task> made(Op::Task::create(type, QString()));
        made->setTagged(true);
        made->addArgs(args);
        return made;
    }

    // Starts the task on the thread pool and waits up to 60 seconds for the recorder to see its
    // end. The recorder must be attached before this call or it could miss early results. A
    // time-out ends this helper only, so callers still check success themselves.
    void run(Op::Task *task, SignalRecorder &recorder)
    {
        TaskHarness::runOnPool(task, connection.get());
        ASSERT_TRUE(TaskHarness::waitForCondition([&] { return recorder.isDone(); }, 60000))
            << server->Log();
    }

    int logCount(const std::string &words) const
    {
        // Works on a copy, because the server's threads may go on writing. The count is a
        // snapshot, and an event that is still under way has to be waited for first.
        const std::string log = server->Log();
        int n = 0;
        // The search resumes one character after each hit, so overlapping matches count as well:
        // "aa" is found twice in "aaa".
        for (size_t at = log.find(words); at != std::string::npos; at = log.find(words, at + 1))
            ++n;
        return n;
    }

    // The submit of every file under ws, with parallel workers.
    QString submitConfig(int workers, const QString &extra = QString()) const
    {
        // The seed revision is change 1: the submit makes change 2.
        return QString(R"({"submit": {"root": "%1", "save": "%2", "parallel": %3 %4},
                          "depot": {"//depot/seed.txt": {"text": "seed", "change": 1}},
                          "blockSize": 8192})")
            .arg(path("ws"), path("saved"))
            .arg(workers)
            .arg(extra);
    }

    // Turns local files into depot paths, d0/f0.bin becoming //depot/d0/f0.bin. The list is sorted
    // so that it can be compared with a sorted list of the server's answers, whose order depends
    // on the transfers.
    QStringList depotFilesOf(const QString &folder) const
    {
        QStringList out;
        const QMap<QString, QString> digests = digestsOf(folder);
        for (auto it = digests.cbegin(); it != digests.cend(); ++it)
            out.append("//depot/" + it.key());
        out.sort();
        return out;
    }

    // Reset before its server is stopped at the end of each loop turn, so that the client side
    // closes first.
    std::unique_ptr<Op::Connection> connection;
};

struct Transport
{
    const char *name;
    bool tls;
};
const Transport transports[] = {{"tcp", false}, {"tls", true}};
// One worker is the edge case: the transfer still goes through the parallel path, with one
// "command transmit" in the log. Together with the two transports this gives six runs per test.
const int workerCounts[] = {1, 4, 8};

} // namespace

TEST_F(ParallelTransferServerTest, SubmitSendsEveryFileOverTheWorkersAndTheChangeIsDescribed)
{
    fillFolder(path("ws"));
    const QMap<QString, QString> sent = digestsOf(path("ws"));
    // Guards the later comparison: if the digests could not be made, both maps would be empty and
    // would compare equal.
    ASSERT_EQ(sent.size(), fileCount);
    for (const Transport &transport : transports)
    {
        for (int workers : workerCounts)
        {
            SCOPED_TRACE(std::string(transport.name) + " " + std::to_string(workers));
            // Files saved by the previous run would satisfy the digest check even if this run sent
            // nothing.
            QDir(path("saved")).removeRecursively();
            start(submitConfig(workers), transport.tls);
            auto submit = task(Op::OpTypes_h::OT_Submit, {"-i"});
            // With "-i" the command takes its form from this variable, which must be set before
            // the task runs.
            submit->setVariable("inputForm", changeForm(depotFilesOf(path("ws"))));
            SignalRecorder recorder(submit.get());
            QList<int> announced;
            // The signal is declared in TaskSubmit, hence the cast of the factory's result. No
            // receiver object is given, so the lambda runs in the thread that emits. The list is
            // therefore read only after the task has ended.
            QObject::connect(static_cast<Op::TaskSubmit *>(submit.get()),
                             &Op::TaskSubmit::switchToParallelMode,
                             [&](int n) { announced.append(n); });
            run(submit.get(), recorder);
            EXPECT_TRUE(submit->succeeded()) << messagesOf(recorder).toStdString();
            // Comparing the whole list checks the number and also that the switch was announced
            // exactly once.
            EXPECT_EQ(announced, QList<int>{workers});
            EXPECT_EQ(static_cast<Op::TaskSubmit *>(submit.get())->numberOfThreads(), workers);
            // Each worker sends its own transmit command, so the log shows how many really ran,
            // independently of what the task says about itself.
            EXPECT_EQ(logCount("command transmit"), workers) << server->Log();
            EXPECT_EQ(digestsOf(path("saved")), sent);
            // Reading the last entry of an empty list is not allowed, so the test stops here if no
            // record came.
            ASSERT_FALSE(recorder.records.isEmpty());
            EXPECT_EQ(recorder.records.last().value("submittedChange"), "2");

            // Runs over the same connection, which shows that it is still usable after a parallel
            // transfer. The new change is 2 because the seed file holds change 1.
            auto describe = task(Op::OpTypes_h::OT_Describe, {"-s", "2"});
            SignalRecorder described(describe.get());
            run(describe.get(), described);
            ASSERT_EQ(described.records.size(), 1) << messagesOf(described).toStdString();
            QStringList files;
            // The whole description is a single record, in which the files have separate keys that
            // begin with "depotFile". They are gathered by prefix and then sorted.
            for (auto it = described.records.first().cbegin();
                 it != described.records.first().cend(); ++it)
                if (it.key().startsWith("depotFile")) files.append(it.value());
            files.sort();
            EXPECT_EQ(files, depotFilesOf(path("ws")));
            connection.reset();
            server->Stop();
        }
    }
}

TEST_F(ParallelTransferServerTest, ShelveSendsEveryFileOverTheWorkers)
{
    fillFolder(path("ws"));
    const QMap<QString, QString> sent = digestsOf(path("ws"));
    // The shelve task gives no form (its input is the plain task's): it
    // shelves the files open in a pending change.
    QString opened;
    // Joins the entries of a JSON object: the comma goes in front of every entry but the first, so
    // none is left trailing. Passing both strings to one arg call keeps a percent sign in a path
    // from being taken for a place marker.
    for (const QString &file : depotFilesOf(path("ws")))
        opened += QString(R"(%1"%2": {"action": "edit", "change": "7"})")
                      .arg(opened.isEmpty() ? "" : ", ", file);
    for (const Transport &transport : transports)
    {
        for (int workers : workerCounts)
        {
            SCOPED_TRACE(std::string(transport.name) + " " + std::to_string(workers));
            QDir(path("saved")).removeRecursively();
            QString config = submitConfig(workers);
            // The last brace closes the outer object, so inserting in front of it adds "opened"
            // beside "submit" and not inside it.
            config.insert(config.lastIndexOf('}'), QString(R"(, "opened": {%1})").arg(opened));
            start(config, transport.tls);
            auto shelve = task(Op::OpTypes_h::OT_Shelve, {"-c", "7"});
            SignalRecorder recorder(shelve.get());
            run(shelve.get(), recorder);
            EXPECT_TRUE(shelve->succeeded()) << messagesOf(recorder).toStdString();
            EXPECT_EQ(logCount("command transmit"), workers);
            EXPECT_EQ(digestsOf(path("saved")), sent);
            // Unlike describe, shelve answers with one record per file, so the number of records
            // is the number of files.
            EXPECT_EQ(recorder.records.size(), fileCount);
            QStringList shelved;
            for (const Op::TagDict &r : recorder.records)
            {
                EXPECT_EQ(r.value("change"), "7");
                shelved.append(r.value("depotFile"));
            }
            shelved.sort();
            EXPECT_EQ(shelved, depotFilesOf(path("ws")));
            // Exactly one line: the workers' transfers must end in a single shelved change holding
            // all the files, not one for each worker.
            EXPECT_EQ(logCount("shelve change 7 files 12"), 1) << server->Log();
            connection.reset();
            server->Stop();
        }
    }
}

TEST_F(ParallelTransferServerTest, SyncReceivesEveryFileAndTheWorkersReportProgress)
{
    fillFolder(path("depot"));
    const QMap<QString, QString> held = digestsOf(path("depot"));
    for (const Transport &transport : transports)
    {
        for (int workers : workerCounts)
        {
            SCOPED_TRACE(std::string(transport.name) + " " + std::to_string(workers));
            // Starts from an empty target, so each file found afterwards was received in this run.
            QDir(path("synced")).removeRecursively();
            start(QString(R"({"sync": {"root": "%1", "parallel": %2},
                              "print": {"serverSize": true}, "blockSize": 8192})")
                      .arg(path("synced"))
                      .arg(workers),
                  transport.tls, path("depot"));
            auto sync = task(Op::OpTypes_h::OT_Sync, {"//depot/..."});
            SignalRecorder recorder(sync.get());
            run(sync.get(), recorder);
            EXPECT_TRUE(sync->succeeded()) << messagesOf(recorder).toStdString();
            EXPECT_EQ(logCount("command transmit"), workers);
            EXPECT_EQ(digestsOf(path("synced")), held);

            int fileRecords = 0;
            int totals = 0;
            for (const Op::TagDict &r : recorder.records)
            {
                // Two kinds of record are counted apart: those naming a depot file, and those
                // whose "func" is "total", which open a file's progress. Both must reach the task
                // although the workers do the transfers.
                if (r.contains("depotFile")) ++fileRecords;
                if (r.value("func") == "total") ++totals;
            }
            EXPECT_EQ(fileRecords, fileCount);
            EXPECT_EQ(totals, fileCount) << "one progress stream per file, from the workers";
            // Both markers are replaced by the same number, so the line looked for is "progress
            // 12/12": the last file has been counted as done.
            EXPECT_TRUE(recorder.lines.contains(QString("progress %1/%1").arg(fileCount)));
            connection.reset();
            server->Stop();
        }
    }
}

TEST_F(ParallelTransferServerTest, SyncLimitStopsTheSync)
{
    // Files large enough that the client reads each in several pieces and
    // sees the stop soon after the record past the limit.
    QRandomGenerator random(7);
    for (int i = 0; i < 30; ++i)
    {
        // At the block size of 16384 each file takes 13 blocks, since 200000 / 16384 is a little
        // over 12. The thirty files leave plenty to transfer after the limit is reached.
        QByteArray bytes(200000, Qt::Uninitialized);
        for (char &c : bytes)
            c = static_cast<char>(random.generate() & 0xff);
        // The number is padded to two digits, f00 to f29, so that sorting by name gives the
        // numeric order.
        writeBytes(path("depot") + QString("/f%1.bin").arg(i, 2, 10, QChar('0')), bytes);
    }
    start(QString(R"({"sync": {"root": "%1"}, "blockSize": 16384})").arg(path("synced")), false,
          path("depot"));
    auto sync = task(Op::OpTypes_h::OT_Sync, {"//depot/..."});
    sync->setVariable("syncLimit", "10");
    SignalRecorder recorder(sync.get());
    run(sync.get(), recorder);
    // With a limit of 10, the eleventh record is the one that passes it. The stop is not immediate
    // and more records may follow, so the test sets bounds and not an exact count.
    EXPECT_GE(recorder.records.size(), 11);
    EXPECT_LT(recorder.records.size(), 30) << messagesOf(recorder).toStdString();
    // Reaching the limit is not the user's cancel and must not be reported as one.
    for (const Op::Message &m : recorder.messages)
        EXPECT_FALSE(m.isId(MsgFramework::OperationCancelledUser));
    EXPECT_LT(digestsOf(path("synced")).size(), 30);
}

TEST_F(ParallelTransferServerTest, ACancelReachesTheWorkersOfATransfer)
{
    fillFolder(path("ws"));
    // The extra text begins with a comma because it is pasted directly after the worker count in
    // the configuration.
    start(submitConfig(2, R"(, "holdWorker": 1)"), false);
    auto submit = task(Op::OpTypes_h::OT_Submit, {"-i"});
    submit->setVariable("inputForm", changeForm(depotFilesOf(path("ws"))));
    SignalRecorder recorder(submit.get());
    // Started directly and not through run, which would wait for an end that the held worker
    // prevents.
    TaskHarness::runOnPool(submit.get(), connection.get());
    // The cancel must come while a worker is in the middle of its transfer. Without this wait it
    // could arrive before the workers exist, and the test would prove nothing about them.
    ASSERT_TRUE(TaskHarness::waitForCondition(
        [&] { return server->Log().find("send worker 1 held") != std::string::npos; }, 30000))
        << server->Log();
    submit->cancel();
    ASSERT_TRUE(TaskHarness::waitForCondition([&] { return recorder.isDone(); }, 30000))
        << server->Log();
    EXPECT_FALSE(submit->succeeded());
    // The server's threads log the ends of their connections in their own
    // time: wait for the command's end and the held worker's.
    const auto commandEnds = [&]
    { return logCount(" abandoned") + logCount("failed dm-TransferFailed"); };
    // Counts both possible ends of the held worker, including the server's time-out, so that the
    // wait below finishes either way. The exact check afterwards then decides which end it was.
    const auto heldEnds = [&]
    {
        return logCount("client closed while the server was silent") +
               logCount("silent until timeout");
    };
    EXPECT_TRUE(TaskHarness::waitForCondition([&] { return commandEnds() > 0; }, 30000))
        << server->Log();
    EXPECT_TRUE(TaskHarness::waitForCondition([&] { return heldEnds() > 0; }, 30000))
        << server->Log();
    // The held worker's connection is ended by the client, not by the
    // server's idle limit: the cancel reached it. The command itself is
    // broken off as well (the client went away without its answer, or
    // reported the failure), and nothing is kept.
    EXPECT_EQ(logCount("client closed while the server was silent"), 1) << server->Log();
    // Either ending is accepted, since it depends on timing, but the sum must be one: the command
    // ends once, in one of the two ways.
    EXPECT_EQ(commandEnds(), 1) << server->Log();
    // No change may be created from the files that had already arrived when the cancel came.
    EXPECT_EQ(logCount("submit change"), 0) << server->Log();
    EXPECT_EQ(logCount("submittedChange"), 0);
    // The message is looked for by its identifier, so other messages may come before or after it
    // and its wording doesn't matter.
    bool cancelReported = false;
    for (const Op::Message &m : recorder.messages)
        if (m.isId(MsgFramework::OperationCancelledUser)) cancelReported = true;
    EXPECT_TRUE(cancelReported) << messagesOf(recorder).toStdString();
}

TEST_F(ParallelTransferServerTest, AFailingWorkerGivesExactlyOneFailureReport)
{
    struct Case
    {
        const char *name;
        // Pasted into the submit configuration after the worker count, so it is either empty or
        // starts with a comma.
        const char *extra;
        bool tls;
        bool breakTrust; // the workers find a wrong key in the trust file
        // Text the failure must contain. An empty string means that just the number of failures is
        // checked, not the wording.
        const char *text;
    };
    const Case cases[] = {
        {"refused", R"(, "failWorker": 2)", false, false, "Transfer refused."},
        {"dropped", R"(, "dropWorker": 2)", false, false, ""},
        {"TLS set-up", "", true, true, ""},
    };
    fillFolder(path("ws"));
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // A broken trust file concerns every new TLS link, so that row runs a single worker. In
        // the other rows one of four workers fails, and the three healthy ones must not add
        // reports of their own.
        start(submitConfig(c.breakTrust ? 1 : 4, c.extra), c.tls);
        if (c.breakTrust)
        {
            // The command's own link is up before the key changes.
            auto info = task(Op::OpTypes_h::OT_Info, {});
            // Running a command first makes the shared connection open its link while the trust
            // file is still right. Links opened later, by the workers, then meet the changed key,
            // so the failure lies in their set-up and not in the command's.
            SignalRecorder informed(info.get());
            run(info.get(), informed);
            ASSERT_TRUE(info->succeeded()) << messagesOf(informed).toStdString();
            // The entry names the address and port of the running server, so it applies to the
            // workers' links. It is written anew because the port belongs to this server.
            writeFile("home/trust", "127.0.0.1:" + std::to_string(server->Port()) +
                                        "=**++**:" + std::string(95, 'A') + "\n");
        }
        auto submit = task(Op::OpTypes_h::OT_Submit, {"-i"});
        submit->setVariable("inputForm", changeForm(depotFilesOf(path("ws"))));
        SignalRecorder recorder(submit.get());
        run(submit.get(), recorder);
        EXPECT_FALSE(submit->succeeded());
        // Exactly one: none would hide the failure from the user, and more would repeat it for
        // each worker involved.
        EXPECT_EQ(failureCount(recorder), 1) << messagesOf(recorder).toStdString();
        if (*c.text)
        {
            EXPECT_TRUE(submit->failureMessage().text().contains(c.text))
                << submit->failureMessage().text().toStdString();
        }
        // One failed worker is enough to stop the whole submit: the files the others sent must not
        // end up in a change.
        EXPECT_EQ(logCount("submittedChange"), 0);
        connection.reset();
        server->Stop();
    }
}

} // namespace paralleltransfer_server_test
