// Tests of task progress and of the submit, shelve and sync tasks on a
// scripted connection: the progress records (nothing before a total, the
// description set last by any stream, the failed flag, sizes past 2 GiB in
// kilobytes and streams reporting from several threads at once), the sync
// task's percentage items and its quiet stop at "syncLimit", the one-time
// "canceled", the unicode flag and charset of the transfer object set before
// the library can ask for it, error lists as the worker's delegate makes
// them, and a worker delegate that refuses prompts and input. Oracle for the
// percentages: python3 computing the same integer division.

#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>

#include <memory>
#include <thread>
#include <vector>

#include "op/delegateclientuser.h"
#include "op/taskprogress.h"
#include "op/taskshelve.h"
#include "op/tasksubmit.h"
#include "op/tasksync.h"
#include "scriptedconnection_fixture.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbuf.h"
#include "support/strbufdict.h"
#include "taskharness_fixture.h"
#include "tests/testserver/testserver.h"

namespace taskprogress_test
{

using TaskHarness::SignalRecorder;
using TaskHarness::waitForCondition;
using Step = ScriptedConnection::Step;

namespace
{

// Keeps the records in order of arrival and takes no lock itself. Read the list once the reporting
// threads have been joined.
class RecordingReceiver : public Op::ProgressReceiver
{
public:
    void receiveProgress(const Op::TagDict &record) override { records.append(record); }
    QList<Op::TagDict> records; // written under the state's mutex
};

// Flattens a record to "func name units size progress", for example "total a.txt 3 10 5", so a
// whole sequence can be compared as a string list.
QString line(const Op::TagDict &r)
{
    return r.value("func") + " " + r.value("name") + " " + r.value("units") + " " +
           r.value("size") + " " + r.value("progress");
}

// The recorder must already be attached to the task, or the wait misses doneSent. ASSERT_TRUE
// needs a function returning void and leaves only this helper when it fails.
void runScript(Op::Task *task, ScriptedConnection &connection, const QList<Step> &steps,
               SignalRecorder &recorder)
{
    connection.setScript(steps);
    TaskHarness::runOnPool(task, &connection);
    ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
}

// With a null total the record has no "totalFileCount" field at all. Callers pass the total for
// record 0 only, so the task has to remember it for the records that follow.
Step fileRecord(int i, const char *total = nullptr)
{
    ScriptedConnection::Record record = {{"func", "sync"},
                                         {"depotFile", "//depot/f" + QByteArray::number(i)},
                                         {"action", "updated"}};
    if (total) record.append(qMakePair(QByteArray("totalFileCount"), QByteArray(total)));
    return ScriptedConnection::tagged(record);
}

} // namespace

TEST(TaskProgress, RecordsFollowTotalsPositionsAndTheSharedDescription)
{
    RecordingReceiver receiver;
    Op::ProgressState state(&receiver);
    // Both streams report into one state, so the name one of them sets shows up in the other's
    // records.
    Op::TaskProgress first(&state);
    Op::TaskProgress second(&state);

    // Nothing before a total; Update still answers 1.
    first.Description(StrRef("a.txt"), 3);
    EXPECT_EQ(first.Update(5), 1);
    // A total of zero counts as no total, so the receiver still gets nothing.
    first.Total(0);
    EXPECT_TRUE(receiver.records.isEmpty());

    // The Update(5) made before the total was kept silently: this call reports "total a.txt 3 10
    // 5", with 5 as the position.
    first.Total(10);
    // Replaces the shared name but not the units of the first stream. Its next record is therefore
    // "update b.bin 3 10 4", with the new name and its own units 3, while the second stream
    // reports units 5.
    second.Description(StrRef("b.bin"), 5);
    first.Update(4);
    second.Total(7);
    // A 5 GiB file in kilobytes, half sent: no overflow on the way.
    Op::TaskProgress big(&state);
    big.Description(StrRef("big.iso"), ClientProgress::UnitsKBytes);
    // 5 * 1024 * 1024 is 5242880 kilobytes, which fits a 32-bit int; the same size in bytes,
    // 5368709120, would not. The update below is half of it, 2621440.
    big.Total(5 * 1024 * 1024);
    big.Update(5 * 512 * 1024);

    const QStringList expected = {"total a.txt 3 10 5", "update b.bin 3 10 4", "total b.bin 5 7 0",
                                  "total big.iso 3 5242880 0", "update big.iso 3 5242880 2621440"};
    QStringList got;
    for (const Op::TagDict &r : receiver.records)
        got.append(line(r));
    EXPECT_EQ(got, expected);

    EXPECT_FALSE(state.failed());
    // The flag follows the latest Done of any stream: the second stream sets it, and the success
    // of the first one clears it again.
    second.Done(ClientProgress::DoneFailed);
    EXPECT_TRUE(state.failed());
    first.Done(ClientProgress::DoneSucceeded);
    EXPECT_FALSE(state.failed());

    // Without a state nothing is reported and nothing breaks.
    Op::TaskProgress alone(nullptr);
    alone.Total(3);
    EXPECT_EQ(alone.Update(1), 1);
    alone.Done(1);
}

TEST(TaskProgress, StreamsOnSeveralThreadsReportIntoOneState)
{
    RecordingReceiver receiver;
    Op::ProgressState state(&receiver);
    const int threads = 8;
    const int updates = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        // The index is captured by value because the loop changes it while the threads run. The
        // state is captured by reference and outlives them through the joins below. The number of
        // updates is a compile-time constant and needs no capture.
        workers.emplace_back(
            [&state, t]
            {
                Op::TaskProgress progress(&state);
                const QByteArray name = "stream" + QByteArray::number(t);
                progress.Description(StrRef(name.constData()), 3);
                progress.Total(updates);
                for (int i = 1; i <= updates; ++i)
                    progress.Update(i);
                progress.Done(0);
            });
    }
    // Joining comes before any read of the records, so the checks below need no lock.
    for (std::thread &worker : workers)
        worker.join();
    // Each stream gives one record for its total and one per update, and none for the description
    // or Done: 8 * 201 = 1608. A lost or torn append would show as a different count.
    ASSERT_EQ(receiver.records.size(), threads * (updates + 1));
    // The name is shared, so a record may carry the name of another stream. Only the prefix is
    // certain, not which stream it came from.
    for (const Op::TagDict &r : receiver.records)
        EXPECT_TRUE(r.value("name").startsWith("stream")) << line(r).toStdString();
}

TEST(TaskSync, PercentageItemsOncePerWholePercentAndNoneWithoutATotal)
{
    struct Case
    {
        const char *name;
        const char *total; // on the first record; null for none
        int records;
    };
    // With 200 files two records share most percentages, so items are skipped; with 7 files each
    // record reaches a new percentage, so none is. Without a total no item may appear.
    const Case cases[] = {{"200 files", "200", 200}, {"7 files", "7", 7}, {"no total", nullptr, 5}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Op::Task> sync(Op::Task::create(Op::OpTypes_h::OT_Sync, {}));
        // Checks that the factory made the sync class, since the percentage items are tested on
        // that class.
        ASSERT_NE(dynamic_cast<Op::TaskSync *>(sync.get()), nullptr);
        SignalRecorder recorder(sync.get());
        QList<Step> steps;
        for (int i = 0; i < c.records; ++i)
            steps.append(fileRecord(i, i == 0 ? c.total : nullptr));
        ScriptedConnection connection;
        runScript(sync.get(), connection, steps, recorder);

        QStringList progress;
        int tagged = 0;
        for (const QString &l : recorder.lines)
        {
            // Drops the nine characters of "progress ", leaving "1/200" in the form the script
            // prints.
            if (l.startsWith("progress ")) progress.append(l.mid(9));
            if (l.startsWith("taggedData ")) ++tagged;
        }
        EXPECT_EQ(tagged, c.records);
        // Stays empty when there is no total, which then requires that the task emitted no
        // progress item.
        QStringList expected;
        if (c.total)
        {
            // The script prints n/t whenever n*100//t changes, starting from -1 so that 0 percent
            // counts as a change. For t=200, n=1 gives 0, n=2 and n=3 both give 1 and n=4 gives 2,
            // so 3/200 is missing. For t=7 the values 14, 28, 42, 57, 71, 85 and 100 all differ,
            // giving seven lines.
            QProcess python;
            python.start(QString::fromStdString(testserver::Python()),
                         {"-c", QString("t=%1\nlast=-1\n"
                                        "for n in range(1,t+1):\n"
                                        "  p=n*100//t\n"
                                        "  if p!=last: print('%d/%d'%(n,t)); last=p\n")
                                    .arg(c.total)});
            ASSERT_TRUE(python.waitForFinished(10000));
            expected =
                QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        }
        EXPECT_EQ(progress, expected);
        // Pins the start of the sequence to fixed values as well, independent of the script.
        if (c.total && QByteArray(c.total) == "200")
        {
            EXPECT_EQ(progress.mid(0, 3), (QStringList{"1/200", "2/200", "4/200"}));
        }
        // The record keeps its fields but not "func".
        ASSERT_FALSE(recorder.records.isEmpty());
        EXPECT_FALSE(recorder.records.first().contains("func"));
    }
}

TEST(TaskSync, SyncLimitStopsQuietlyAfterTheRecordPastIt)
{
    struct Case
    {
        const char *name;
        const char *limit;
        int delivered; // records posted
        bool stopped;
    };
    // A limit of 10 still delivers the eleventh record, the first one past it, and then stops the
    // command. Zero, a negative number and text set no limit, so all 20 records arrive.
    const Case cases[] = {
        {"limit 10", "10", 11, true},
        {"limit 0", "0", 20, false},
        {"negative", "-3", 20, false},
        {"not a number", "ten", 20, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Op::Task> sync(Op::Task::create(Op::OpTypes_h::OT_Sync, {}));
        // Set before the run starts, as the task must know the limit when the records come in.
        sync->setVariable("syncLimit", c.limit);
        SignalRecorder recorder(sync.get());
        QList<Step> steps;
        for (int i = 0; i < 20; ++i)
            steps.append(fileRecord(i, i == 0 ? "20" : nullptr).after(1));
        ScriptedConnection connection;
        runScript(sync.get(), connection, steps, recorder);
        EXPECT_EQ(recorder.records.size(), c.delivered);
        // The stop goes through the connection's cancel, so the count tells a command that was cut
        // short from one that ran to its end.
        EXPECT_EQ(connection.cancelCount() > 0, c.stopped);
        // Unlike a cancel by the user, reaching the limit posts no cancel message, and the task
        // still counts as succeeded.
        for (const Op::Message &m : recorder.messages)
            EXPECT_FALSE(m.isId(MsgFramework::OperationCancelledUser));
        EXPECT_TRUE(sync->succeeded());
    }
}

TEST(TaskTransfers, CancelEmitsCanceledOnceAndStopsTheCommand)
{
    for (Op::OperationType type :
         {Op::OpTypes_h::OT_Shelve, Op::OpTypes_h::OT_Submit, Op::OpTypes_h::OT_Sync})
    {
        SCOPED_TRACE(Op::operationTypeName(type).toStdString());
        std::unique_ptr<Op::Task> task(Op::Task::create(type, {}));
        SignalRecorder recorder(task.get());
        int canceled = 0;
        // Connected without a context object, so it runs directly on the thread that emits, and
        // the count needs no event loop.
        const auto count = [&canceled] { ++canceled; };
        // Each class has its own canceled signal, so the pointer is cast to each in turn; just one
        // cast matches and one connection is made.
        if (auto *shelve = qobject_cast<Op::TaskShelve *>(task.get()))
            QObject::connect(shelve, &Op::TaskShelve::canceled, count);
        if (auto *submit = qobject_cast<Op::TaskSubmit *>(task.get()))
            QObject::connect(submit, &Op::TaskSubmit::canceled, count);
        if (auto *sync = qobject_cast<Op::TaskSync *>(task.get()))
            QObject::connect(sync, &Op::TaskSync::canceled, count);
        ScriptedConnection connection;
        connection.setScript({ScriptedConnection::waitForCancel()});
        TaskHarness::runOnPool(task.get(), &connection);
        // Waits until the script is blocked inside the command, so that cancel() meets a running
        // command and not one still queued in the pool.
        ASSERT_TRUE(waitForCondition([&] { return connection.isWaiting(); }));
        task->cancel();
        // The second call must not emit again, hence the count of exactly one below.
        task->cancel();
        ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
        EXPECT_EQ(canceled, 1);
        EXPECT_FALSE(task->succeeded());
        EXPECT_TRUE(task->failureMessage().isId(MsgFramework::OperationCancelledUser));
    }
}

TEST(TaskTransfers, TheTransferSpeaksAsTheServerBeforeTheLibraryAsksForIt)
{
    struct Case
    {
        const char *name;
        Op::OperationType type;
        bool unicode;
        QString charset;
    };
    // A server that is not unicode gives the charset "none", a unicode one an empty charset. The
    // submit row expects unicode although its server is set to not unicode below, which shows that
    // submit does not adjust the transfer object.
    const Case cases[] = {
        {"shelve, not unicode", Op::OpTypes_h::OT_Shelve, false, "none"},
        {"shelve, unicode", Op::OpTypes_h::OT_Shelve, true, ""},
        {"sync, not unicode", Op::OpTypes_h::OT_Sync, false, "none"},
        {"submit keeps the defaults", Op::OpTypes_h::OT_Submit, true, ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Op::Task> task(Op::Task::create(c.type, {}));
        SignalRecorder recorder(task.get());
        ScriptedConnection connection;
        connection.setServerUnicode(c.type == Op::OpTypes_h::OT_Submit ? false : c.unicode);
        // Starts as the opposite of what is expected, and the charset as "(unset)", so the test
        // fails if the callback never runs or finds no transfer object of the right class.
        bool seenUnicode = !c.unicode;
        QString seenCharset = "(unset)";
        bool sameObject = false;
        // The callback runs on the pool thread and writes these locals by reference. They are read
        // only after isDone() holds, when the job has finished with them.
        connection.setScript({ScriptedConnection::call(
            [&](ClientUser *ui)
            {
                auto *transfer = dynamic_cast<KorvexTransfer *>(ui->GetTransfer());
                if (!transfer) return;
                seenUnicode = transfer->isUnicode();
                seenCharset = transfer->charset();
                // Asking twice must give the same object, or settings made on one would be missing
                // from the next.
                sameObject = transfer == ui->GetTransfer();
            })});
        TaskHarness::runOnPool(task.get(), &connection);
        ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
        EXPECT_EQ(seenUnicode, c.unicode);
        EXPECT_EQ(seenCharset, c.charset);
        EXPECT_TRUE(sameObject);
    }
}

TEST(TaskTransfers, ProgressOfSubmitAndSyncArrivesAsTaggedData)
{
    for (Op::OperationType type : {Op::OpTypes_h::OT_Submit, Op::OpTypes_h::OT_Sync})
    {
        SCOPED_TRACE(Op::operationTypeName(type).toStdString());
        std::unique_ptr<Op::Task> task(Op::Task::create(type, {}));
        SignalRecorder recorder(task.get());
        ScriptedConnection connection;
        int indicator = 0;
        int parallel = 0;
        connection.setScript({ScriptedConnection::call(
            [&](ClientUser *ui)
            {
                indicator = ui->ProgressIndicator();
                parallel = ui->CanParallelProgress(ClientProgress::TypeReceiveFile);
                // The caller owns the object CreateProgress returns, so it is deleted at the end
                // of the callback, while the command is still running.
                std::unique_ptr<ClientProgress> progress(
                    ui->CreateProgress(ClientProgress::TypeSendFile));
                if (!progress) return;
                progress->Description(StrRef("//depot/a.txt"), ClientProgress::UnitsKBytes);
                progress->Total(8);
                progress->Update(8);
                progress->Done(0);
            })});
        TaskHarness::runOnPool(task.get(), &connection);
        ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
        EXPECT_EQ(indicator, 1);
        // Only sync accepts progress from parallel streams; submit answers 0.
        EXPECT_EQ(parallel, type == Op::OpTypes_h::OT_Sync ? 1 : 0);
        QStringList got;
        for (const Op::TagDict &r : recorder.records)
            got.append(line(r));
        // The records come through the taggedData signal and keep their "func" field, which holds
        // "total" or "update". Done adds no record of its own.
        EXPECT_EQ(got, (QStringList{"total //depot/a.txt 3 8 0", "update //depot/a.txt 3 8 8"}));
    }
}

TEST(TaskTransfers, SubmitReportsAFormSyntaxErrorAsTheFormTaskDoes)
{
    std::unique_ptr<Op::Task> submit(Op::Task::create(Op::OpTypes_h::OT_Submit, {}));
    // The form as the user would have typed it: "Files:" is its fifth line and the path below it
    // the sixth. The task needs this text to turn a line number into a field name.
    submit->setVariable("inputForm", "Change:\tnew\n\nDescription:\n\tx\nFiles:\n\t//depot/a");
    SignalRecorder recorder(submit.get());
    Step error = ScriptedConnection::message(MsgDm::MustReferClientDepot, {"//x/...", "ws1"});
    error.error.Set(MsgDb::ErrorDetectedLine) << "7";
    error.error.Set(MsgServer::ErrorSpecification) << "change";
    ScriptedConnection connection;
    runScript(submit.get(), connection, {error}, recorder);
    ASSERT_FALSE(submit->succeeded());
    EXPECT_TRUE(submit->failureMessage().text().contains(
        "Error at line 1 of field 'Files' in change specification."))
        << submit->failureMessage().text().toStdString();
}

// Lists an error of two messages, checks the order of the names, then reads the list back into an
// Error.
TEST(DelegateClientUser, ErrorListsKeepOrderAndTheFirstOfEachName)
{
    Error e;
    e.Set(MsgDm::MustReferClientDepot) << "//x/..."
                                       << "ws1";
    // A second Set on the same Error adds a message and keeps the first, which gives the pairs
    // numbered 0 and 1.
    e.Set(MsgDb::ErrorDetectedLine) << "";
    const Op::ErrorList list = Op::errorToList(e, true);
    QStringList names;
    for (const auto &pair : list)
        names.append(pair.first);
    // The empty "line" argument is left out; each code and fmt once.
    EXPECT_EQ(names, (QStringList{"code0", "fmt0", "code1", "fmt1", "path", "client"}));
    // Index 4 follows the four code and fmt entries, so this is "path", the first argument.
    EXPECT_EQ(list.at(4).second, "//x/...");

    // Back into an error, the task reads the same messages.
    StrBufDict dict;
    // StrBufDict keeps its own copies, which it must, since the UTF-8 bytes are gone at the end of
    // each SetVar statement.
    for (const auto &pair : list)
        dict.SetVar(StrRef(pair.first.toUtf8().constData()),
                    StrRef(pair.second.toUtf8().constData()));
    Error back;
    back.UnMarshall1(dict);
    // Both messages survive the trip, although the empty argument was left out of the list.
    EXPECT_EQ(back.GetErrorCount(), 2);
}

TEST(DelegateClientUser, AWorkerAsksNoOneAndFailsInstead)
{
    DelegateClientUser delegate(true, nullptr);
    int errors = 0;
    int messages = 0;
    // These connections have no context object, so the counters change during the call itself and
    // the checks need no event loop.
    QObject::connect(&delegate, &DelegateClientUser::sendError, [&] { ++errors; });
    QObject::connect(&delegate, &DelegateClientUser::sendMessage, [&] { ++messages; });

    StrBuf reply;
    Error promptError;
    delegate.Prompt(StrRef("Enter password: "), reply, 1, &promptError);
    // The refusal leaves the reply empty and puts the failure into the caller's Error, where the
    // code that asked can see it.
    EXPECT_EQ(reply.Length(), 0u);
    EXPECT_GE(promptError.GetSeverity(), E_FAILED);
    StrBuf input;
    Error inputError;
    delegate.InputData(&input, &inputError);
    EXPECT_GE(inputError.GetSeverity(), E_FAILED);
    EXPECT_TRUE(delegate.errorSeen());
    // The library reports those errors itself; the delegate adds none.
    EXPECT_EQ(errors, 0);
    // No progress object is made here, although ProgressIndicator still answers 1, so a caller has
    // to handle the null.
    EXPECT_EQ(delegate.CreateProgress(ClientProgress::TypeReceiveFile), nullptr);
    EXPECT_EQ(delegate.ProgressIndicator(), 1);

    // A message of failed severity marks the worker failed; an info does not.
    DelegateClientUser other(true, nullptr);
    int otherMessages = 0;
    QObject::connect(&other, &DelegateClientUser::sendMessage, [&] { ++otherMessages; });
    Error info;
    info.Set(MsgFramework::Msg1) << "note";
    other.Message(&info);
    EXPECT_FALSE(other.errorSeen());
    Error failed;
    failed.Set(MsgFramework::Msg2) << "refused";
    other.Message(&failed);
    EXPECT_TRUE(other.errorSeen());
    // Both messages were passed on; the severity decides only whether errorSeen() is set. The
    // first delegate sent none.
    EXPECT_EQ(otherMessages, 2);
    EXPECT_EQ(messages, 0);
}

} // namespace taskprogress_test
