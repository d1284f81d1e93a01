// Tests of the task: a run on a scripted connection from a pool thread and
// the order of the signals it gives on the main thread; failures held one
// behind and the error prompter's decision; prompts, tagged-field renames,
// URLs, error lists, cancellation and the log lines.
//
// Oracles: the message texts and codes of the catalogue, the client
// library's own error marshalling (Error::Marshall1) for error lists, and
// hand-written tables of the rename rules.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <memory>

#include "coreutil/debuglog.h"
#include "coreutil/debuglog_p.h"
#include "op/commandgroup.h"
#include "op/commandgroupref.h"
#include "op/commandgroupscope.h"
#include "op/context.h"
#include "op/scheduler.h"
#include "op/task.h"
#include "op/taskqueue.h"
#include "recordingprompter_fixture.h"
#include "scriptedconnection_fixture.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbufdict.h"
#include "taskharness_fixture.h"

namespace task_test
{

using ScriptedStep = ScriptedConnection::Step;
using TaskHarness::SignalRecorder;
using TaskHarness::TestMessage;
using TaskHarness::waitForCondition;

namespace
{

// Makes a task with an empty second argument and hands it to the caller, who owns it. The tests
// declare the recorder after the task, so the recorder is destroyed first and never outlives the
// object it listens to.
std::unique_ptr<Op::Task> plainTask(Op::OperationType type = Op::OpTypes_h::OT_Changes)
{
    return std::unique_ptr<Op::Task>(Op::Task::create(type, QString()));
}

// Wraps a test message as a result item, so that a test can post it to a task directly, with no
// connection or pool thread.
Op::ResultItem messageItem(const TestMessage &m)
{
    return Op::ResultItem(m.message());
}

// Captures the framework log of one block into a file and reads it back.
class LogCapture
{
public:
    // Sends the log to a file in a directory of its own, then turns logging on and sets the level
    // of the one category. The level says how detailed the lines are that reach the file.
    LogCapture(const char *category, int level)
    {
        path = dir.filePath("task.log");
        EXPECT_TRUE(DebugLog::setOutputFile(path));
        DebugLog::setEnabled(true);
        DebugLog::Category::get(category)->level = level;
    }
    // The destructor's body runs before the members are destroyed, so the log lets go of its file
    // before the temporary directory is removed.
    ~LogCapture() { DebugLog::resetForTesting(); }

    // Flushes first, because lines still buffered would be missing from the file. A file that
    // cannot be opened gives an empty string, which makes the checks for expected lines fail.
    QString text()
    {
        DebugLog::flush();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(file.readAll());
    }

private:
    // Removes itself with its content when the capture ends, so the text must be read while the
    // capture is alive.
    QTemporaryDir dir;
    QString path;
};

} // namespace

// Plays a mixed script and compares the whole sequence of signals. The failure is the fourth step
// but is expected next to last before "doneSent", because the task holds a failure back until
// another one or the end of the run arrives.
TEST(Task, RunDeliversSignalsInOrderOnTheMainThreadWithTheLastFailureBeforeDone)
{
    const TestMessage warning(E_WARN, "a warning");
    const TestMessage failure(E_FAILED, "it failed");
    const TestMessage later(E_INFO, "info after the failure");
    ScriptedConnection connection;
    connection.setServerUnicode(true);
    // Messages, text, bytes and a record are mixed so that the order between the kinds is checked
    // too, not just the order within one kind. The record comes 5 ms late, which must not change
    // its place.
    connection.setScript({ScriptedConnection::text("some text"),
                          ScriptedConnection::message(warning.id),
                          ScriptedConnection::binary(QByteArray("\x01\xff", 2)),
                          ScriptedConnection::message(failure.id),
                          ScriptedConnection::tagged({{"change", "12"}, {"desc", "fix"}}).after(5),
                          ScriptedConnection::message(later.id)});
    auto task = plainTask(Op::OpTypes_h::OT_Changes);
    task->setTagged(true);
    task->addArgs({"-m", "1"});
    SignalRecorder recorder(task.get());

    // The callbacks run on a pool thread while this thread waits, so nothing recorded may be
    // checked before the recorder reports that it is done.
    TaskHarness::runOnPool(task.get(), &connection);
    ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));

    // The keys "change" and "desc" arrive under their new names "Change" and "Description", and
    // the two bytes are recorded as hex. "it failed" comes after the info message that followed it
    // in the script, and still before "done".
    const QStringList expected = {
        "start",
        "text some text",
        "message warning: a warning",
        "binary 01ff",
        "taggedData Change=12;Description=fix",
        "message info: info after the failure",
        "message failure: it failed",
        "done",
        "doneSent",
    };
    EXPECT_EQ(recorder.lines, expected) << recorder.lines.join('\n').toStdString();
    // The script runs on a pool thread, so this holds only if the task carries each result over to
    // the application's thread before it emits the signal.
    for (QThread *thread : recorder.threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    // The signal carries the server's unicode mode, set to true above. It must come exactly once.
    EXPECT_EQ(recorder.aboutToRun, QList<bool>{true});
    EXPECT_FALSE(task->succeeded());
    EXPECT_EQ(task->failureMessage().text().trimmed(), "it failed");

    ASSERT_EQ(connection.runCount(), 1);
    const ScriptedConnection::Run run = connection.runs().first();
    EXPECT_EQ(run.command, "changes");
    EXPECT_EQ(run.arguments, QStringList({"-m", "1"}));
    EXPECT_TRUE(run.tagged);
    // No program name was set on this task, so the application's name is passed instead.
    EXPECT_EQ(run.prog, QCoreApplication::applicationName());
    EXPECT_FALSE(run.keepKnownProtocol);
    // The connection is borrowed for the run only. A pointer kept afterwards would dangle as soon
    // as the connection went back to its owner or was destroyed.
    EXPECT_EQ(task->connection(), nullptr);
}

TEST(Task, RunPassesItsSettingsAndTheLinkFailure)
{
    // The operation type decides whether the known protocol is kept: users and protects keep it,
    // fstat and info do not. The program name varies along with it, to show that an empty one
    // falls back to the application's name.
    struct Case
    {
        const char *name;
        Op::OperationType type;
        const char *programName;
        bool drop;
        bool keepKnownProtocol;
    };
    const Case cases[] = {
        {"users keeps the known protocol", Op::OpTypes_h::OT_Users, "", false, true},
        {"protects keeps it too", Op::OpTypes_h::OT_Protects, "thumbs", false, true},
        {"fstat reads it again", Op::OpTypes_h::OT_Fstat, "thumbs", false, false},
        {"a dropped link fails the task", Op::OpTypes_h::OT_Info, "", true, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedConnection connection;
        // Without a script the connection plays a command that has no output and succeeds, which
        // is all the other rows need.
        if (c.drop) connection.setScript({ScriptedConnection::drop()});
        auto task = plainTask(c.type);
        task->setProperty("programName", QString::fromLatin1(c.programName));
        task->setMaxLockTime(150);
        // The last row uses the one flag for two things: the script loses the link, and the task
        // is told to drop the connection after its run. The close count below checks the second.
        task->setDropConnectionAfter(c.drop);
        SignalRecorder recorder(task.get());
        TaskHarness::runOnPool(task.get(), &connection);
        ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));

        // value(0) gives a default Run if none was recorded. Its lock time of -1 then fails the
        // check for 150, where first() on an empty list would be undefined.
        const ScriptedConnection::Run run = connection.runs().value(0);
        EXPECT_EQ(run.keepKnownProtocol, c.keepKnownProtocol);
        EXPECT_EQ(run.maxLockTime, 150);
        EXPECT_EQ(run.prog, *c.programName ? QString::fromLatin1(c.programName)
                                           : QCoreApplication::applicationName());
        EXPECT_EQ(task->succeeded(), !c.drop);
        EXPECT_EQ(connection.closeLinkCount(), c.drop ? 1 : 0);
        if (c.drop)
        {
            // The script's drop() names no error, so the task must hold the default one, unchanged
            // by its way through the run.
            EXPECT_TRUE(task->failureMessage().isId(MsgRpc::PartnerExitedUnexpectedly));
        }
    }
}

// Posts results by hand and checks the rule that failures are held one behind. A failure is
// emitted when the next failure arrives or at done, while info and warnings go out at once and so
// overtake a held failure. With A then the info item posted, the info line comes first and A
// follows at done.
TEST(TaskResults, FailuresAreHeldOneBehindAndTheLastIsEmittedAtDone)
{
    const TestMessage a(E_FAILED, "failure A", 0, 1);
    const TestMessage b(E_FATAL, "failure B", 0, 2);
    const TestMessage w(E_WARN, "warning W", 0, 3);
    const TestMessage i(E_INFO, "info I", 0, 4);
    struct Case
    {
        const char *name;
        // The pointers refer to the messages declared above, which outlive the table.
        QList<const TestMessage *> posted;
        QStringList emitted; // the lines before "done"
        // An empty text means that no failure was held, and so also that the task succeeded. The
        // last check of the loop reads it that way.
        const char *held;    // failureMessage afterwards
    };
    const Case cases[] = {
        {"two failures: A when B arrives, B at done",
         {&a, &b},
         {"message failure: failure A", "message failure: failure B"},
         "failure B"},
        {"a warning at once, the failure at done",
         {&w, &a},
         {"message warning: warning W", "message failure: failure A"},
         "failure A"},
        {"info after a failure comes first",
         {&a, &i},
         {"message info: info I", "message failure: failure A"},
         "failure A"},
        {"no failure: nothing held",
         {&i, &w},
         {"message info: info I", "message warning: warning W"},
         ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto task = plainTask();
        SignalRecorder recorder(task.get());
        // Nothing runs the task here, so no Start item is posted and the expected lines have no
        // "start".
        for (const TestMessage *m : c.posted)
            task->postResult(messageItem(*m));
        task->postResult(Op::ResultItem(Op::ResultItem::Done));
        ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
        QStringList expected = c.emitted;
        expected << "done"
                 << "doneSent";
        EXPECT_EQ(recorder.lines, expected) << recorder.lines.join('\n').toStdString();
        EXPECT_EQ(task->failureMessage().text().trimmed(), QString::fromLatin1(c.held));
        // A warning or an info message leaves the task successful. Only the rows that end with a
        // held failure expect false.
        EXPECT_EQ(task->succeeded(), !*c.held);
    }
}

// The first row is a failure that meets no rule, and the prompter is asked. Each of the next five
// rows adds a single reason to keep it away, and the last one ignores generic 8 while the failure
// has generic 7, so the prompter is asked again.
TEST(TaskResults, ThePrompterSeesOnlyFailuresNoRuleKeepsFromIt)
{
    const TestMessage failure(E_FAILED, "plain failure", 7, 1);
    Error cancelError;
    cancelError.Set(MsgFramework::OperationCancelledUser);
    struct Case
    {
        const char *name;
        bool suppress;
        bool scheduled;
        bool cancellation;
        bool ignoreCode;
        int ignoreGeneric; // -1 none
        bool asked;
    };
    const Case cases[] = {
        {"an ordinary failure is reported", false, true, false, false, -1, true},
        {"suppressErrorDialog", true, true, false, false, -1, false},
        {"no scheduler", false, false, false, false, -1, false},
        {"the cancellation message", false, true, true, false, -1, false},
        {"an ignored code", false, true, false, true, -1, false},
        {"an ignored generic", false, true, false, false, 7, false},
        {"another generic ignored", false, true, false, false, 8, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared before the task, so it is destroyed after it and the task's pointer to the
        // scheduler stays valid to the end of the row.
        Op::Scheduler scheduler;
        auto *prompter = new RecordingPrompter;
        scheduler.setErrorPrompter(prompter);
        auto task = plainTask();
        if (c.scheduled) task->setScheduler(&scheduler);
        task->setSuppressErrorDialog(c.suppress);
        if (c.ignoreCode) task->addIgnoredErrorCode(failure.id.code);
        if (c.ignoreGeneric >= 0) task->addIgnoredGeneric(c.ignoreGeneric);
        SignalRecorder recorder(task.get());
        const Op::Message message =
            c.cancellation ? Op::Message(cancelError, true) : failure.message();
        task->postResult(Op::ResultItem(message));
        task->postResult(Op::ResultItem(Op::ResultItem::Done));
        ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));

        ASSERT_EQ(recorder.messages.size(), 1);
        // The message reaches the receivers in each row. The rules decide only its report flag
        // and, with that, whether the prompter is called.
        EXPECT_EQ(recorder.messages.first().reportToPrompter(), c.asked);
        EXPECT_EQ(prompter->count("promptUnhandledError"), c.asked ? 1 : 0);
        if (c.asked)
        {
            // The prompter must be told which operation failed, not just the message.
            EXPECT_EQ(prompter->calls().first().operation, task.get());
        }
    }
}

// A host that reports this machine's storage faults itself keeps them out
// of the task's log and away from the prompter; every other failure, and
// any failure of a task without the property, goes both ways as ever.
TEST(TaskResults, AStorageFaultTheHostReportsIsNeitherLoggedNorPrompted)
{
    // Two conditions must meet before a failure is hidden: the task has the property and the
    // system code is a storage fault. Rows one and two meet both. Row three lacks the property,
    // and the last two have it but carry another code or none.
    struct Case
    {
        const char *name;
        bool hostReports;
        int systemCode; // 0: a failure without one
        bool shown;
    };
    const TestMessage plain(E_FAILED, "plain failure");
    const Case cases[] = {
        {"no room, reported by the host", true, ENOSPC, false},
        {"a quota, reported by the host", true, EDQUOT, false},
        {"no room, no host report", false, ENOSPC, true},
        {"not a storage fault", true, ECONNRESET, true},
        {"no system error", true, 0, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so a line logged by an earlier row cannot satisfy or spoil this
        // one. It is declared first and therefore ends last, after the task and the scheduler.
        // Level 0 is already enough for a failure's line.
        LogCapture capture("Op.Task", 0);
        Op::Scheduler scheduler;
        auto *prompter = new RecordingPrompter;
        scheduler.setErrorPrompter(prompter);
        auto task = plainTask(Op::OpTypes_h::OT_Print);
        task->setScheduler(&scheduler);
        if (c.hostReports) task->setProperty(Op::Task::hostReportsStorageFaultsProperty, true);
        // The system code has to be set on the error itself, because the message is expected to
        // hand it back through localSystemError(). An error set from an identifier reports 0
        // there.
        Error error;
        if (c.systemCode != 0)
            error.SetSysError("write", "/tmp/store/file.png", c.systemCode);
        else
            error.Set(plain.id);
        SignalRecorder recorder(task.get());
        task->postResult(Op::ResultItem(Op::Message(error, true)));
        task->postResult(Op::ResultItem(Op::ResultItem::Done));
        ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
        // The host still gets the message itself.
        ASSERT_EQ(recorder.messages.size(), 1);
        EXPECT_EQ(recorder.messages.first().localSystemError(), c.systemCode);
        EXPECT_EQ(prompter->count("promptUnhandledError"), c.shown ? 1 : 0);
        // A failure is logged with a second bracket right after the task's address, as in
        // "[address][code] text". The line for the command has a blank there instead, so this
        // search finds failures only.
        const QString log = capture.text();
        const QString line =
            QStringLiteral("[") + Op::taskAddress(task.get()) + QStringLiteral("][");
        EXPECT_EQ(log.contains(line), c.shown) << log.toStdString();
    }
}

// Three failures are emitted one after the other: the first when the second arrives, the second
// when the third arrives, and the third at done. The prompter's answer to the first switches on
// the task's own suppression, so the other two still reach the receivers but not the prompter.
TEST(TaskResults, APrompterThatHandledOneFailureIsNotAskedAgain)
{
    const TestMessage a(E_FAILED, "first", 0, 1);
    const TestMessage b(E_FAILED, "second", 0, 2);
    const TestMessage c(E_FAILED, "third", 0, 3);
    Op::Scheduler scheduler;
    auto *prompter = new RecordingPrompter;
    // The scripted answer true tells the task that the failure has been dealt with. It must be in
    // place before the first result is processed.
    prompter->script("promptUnhandledError", true);
    scheduler.setErrorPrompter(prompter);
    auto task = plainTask();
    task->setScheduler(&scheduler);
    SignalRecorder recorder(task.get());
    for (const TestMessage *m : {&a, &b, &c})
        task->postResult(messageItem(*m));
    task->postResult(Op::ResultItem(Op::ResultItem::Done));
    ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
    EXPECT_EQ(recorder.messages.size(), 3);
    EXPECT_EQ(prompter->count("promptUnhandledError"), 1);
    // This flag is how the task remembers the answer. The test never sets it itself.
    EXPECT_TRUE(task->suppressErrorDialog());
}

// The items are posted before this thread returns to its event loop, so "queued first" can still
// overtake "posted". The text and the second Done that follow the first Done leave no line, so
// "done" and "doneSent" appear once each.
TEST(TaskResults, ItemsAfterDoneAreDroppedAndQueuedFirstItemsLeadTheWay)
{
    auto task = plainTask();
    SignalRecorder recorder(task.get());
    task->postText("posted");
    Op::ResultItem first(Op::ResultItem::Text);
    first.text = "queued first";
    task->queueResultFirst(first);
    Op::ResultItem progress(Op::ResultItem::Progress);
    progress.current = 3;
    progress.total = 9;
    task->postResult(progress);
    task->postResult(Op::ResultItem(Op::ResultItem::Done));
    task->postText("after done");
    task->postResult(Op::ResultItem(Op::ResultItem::Done));
    ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));

    // An event that still arrives after doneSent is stored, not processed.
    QCoreApplication::postEvent(task.get(),
                                new Op::ResultEvent(Op::ResultItem(Op::ResultItem::Start)));
    // Delivers the pending event to the task at once instead of waiting for the event loop. Had
    // the task processed it, a "start" line would follow "doneSent".
    QCoreApplication::sendPostedEvents(task.get(), 0);
    const QStringList expected = {"text queued first", "text posted", "progress 3/9", "done",
                                  "doneSent"};
    EXPECT_EQ(recorder.lines, expected) << recorder.lines.join('\n').toStdString();
}

// While a task emits a signal, its command group is the current one, and an operation created by a
// receiver picks it up. That is how follow-up operations join the group without being told about
// it.
TEST(TaskResults, ReceiversCreateOperationsInTheTasksCommandGroup)
{
    auto group =
        std::make_shared<Op::CommandGroup>(Op::CommandGroupID::Submit, QUuid::createUuid());
    auto task = plainTask();
    task->setCommandGroup(Op::CommandGroupRef(group));
    std::unique_ptr<Op::Operation> created;
    QObject receiver;
    // The new task must be created inside the slot. Created after the wait, it would find no
    // current group.
    QObject::connect(task.get(), &Op::Operation::text, &receiver,
                     [&](const Op::Operation &, const QString &)
                     { created.reset(Op::Task::create(Op::OpTypes_h::OT_Info, QString())); });
    task->postText("x");
    ASSERT_TRUE(waitForCondition([&] { return created != nullptr; }));
    // Compares the pointers, so a copy of the group with equal content would not pass.
    EXPECT_EQ(created->commandGroup().data(), group.get());
    // Once the signal has been delivered the group must no longer be current, or unrelated
    // operations created later would join it.
    EXPECT_TRUE(Op::CommandGroupAware::currentCommandGroup(Op::CommandGroupRef()).isNull());
}

// The renames depend on the operation type, and names are matched with their case: "func" is
// dropped, but "Func" is kept. In the first row "type" and "changeType" both become "Type", so the
// second value, "restricted", replaces "public". The next row has them the other way round and
// ends with "public".
TEST(Task, TaggedRecordsAreRenamedAndFuncIsSkipped)
{
    struct Case
    {
        const char *name;
        Op::OperationType type;
        ScriptedConnection::Record record;
        Op::TagDict expected;
    };
    const Case cases[] = {
        {"changes: the later of type and changeType wins",
         Op::OpTypes_h::OT_Changes,
         {{"change", "7"},
          {"type", "public"},
          {"changeType", "restricted"},
          {"func", "x"},
          {"time", "9"}},
         {{"Change", "7"}, {"Type", "restricted"}, {"Date", "9"}}},
        {"changes: in the other order",
         Op::OpTypes_h::OT_Changes,
         {{"changeType", "restricted"}, {"type", "public"}},
         {{"Type", "public"}}},
        {"describe has no stream rename",
         Op::OpTypes_h::OT_Describe,
         {{"stream", "//s/main"}, {"desc", "d"}},
         {{"stream", "//s/main"}, {"Description", "d"}}},
        {"users: the one lower-casing rename",
         Op::OpTypes_h::OT_Users,
         {{"PasswordChange", "1"}, {"User", "jo"}},
         {{"passwordChange", "1"}, {"User", "jo"}}},
        {"no table: names kept, names match exactly",
         Op::OpTypes_h::OT_Files,
         {{"change", "7"}, {"Func", "kept"}, {"func", "dropped"}},
         {{"change", "7"}, {"Func", "kept"}}},
        {"an empty record still arrives", Op::OpTypes_h::OT_Changes, {}, {}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedConnection connection;
        connection.setScript({ScriptedConnection::tagged(c.record)});
        auto task = plainTask(c.type);
        SignalRecorder recorder(task.get());
        TaskHarness::runOnPool(task.get(), &connection);
        ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
        // One record must give one signal, even when it is empty. A receiver that counts records
        // relies on that.
        ASSERT_EQ(recorder.records.size(), 1);
        EXPECT_EQ(recorder.records.first(), c.expected);
    }
}

TEST(Task, TextOfANonUnicodeServerIsDecodedInTheLocalCodePage)
{
    ScriptedConnection connection;
    connection.setServerUnicode(false);
    // The bytes are spelled as escapes, so they do not depend on the encoding of this source. A
    // hex escape runs on through every hex digit that follows: "\xaf" ends here only because "v"
    // is not one.
    connection.setScript({ScriptedConnection::text("caf\xc3\xa9"),
                          ScriptedConnection::tagged({{"desc", "na\xc3\xafve"}})});
    auto task = plainTask(Op::OpTypes_h::OT_Changes);
    SignalRecorder recorder(task.get());
    TaskHarness::runOnPool(task.get(), &connection);
    ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
    // The test locale's code page is UTF-8, so both decodings agree here;
    // the point is that the connection's translator does the decoding.
    EXPECT_EQ(recorder.lines.value(1), QString::fromUtf8("text café"));
    EXPECT_EQ(recorder.records.value(0).value("Description"), QString::fromUtf8("naïve"));
    // The same signal that gave true for a unicode server must give false here.
    EXPECT_EQ(recorder.aboutToRun, QList<bool>{false});
}

// Each known prompt is tied to one variable, and the two prompts for the new password share
// theirs. The match covers the whole text, so a password prompt without its trailing blank counts
// as unknown.
TEST(Task, PromptsAreAnsweredFromTheOperationsVariables)
{
    struct Case
    {
        const char *name;
        const char *prompt;
        const char *variable;
        const char *value;
        // There are three outcomes to tell apart: the variable's value, an empty reply for an
        // unknown prompt, and "(untouched)", which shows that the task did not write to the reply
        // at all.
        const char *reply;
    };
    const Case cases[] = {
        {"password", "Enter password: ", "password", "s3cret", "s3cret"},
        {"old password", "Enter old password: ", "oldPassword", "old", "old"},
        {"new password", "Enter new password: ", "newPassword", "new", "new"},
        {"new password again", "Re-enter new password: ", "newPassword", "new", "new"},
        {"an empty variable leaves the reply as passed", "Enter password: ", "password", "",
         "(untouched)"},
        {"the trailing blank matters", "Enter password:", "password", "s3cret", ""},
        {"any other prompt gets an empty reply", "Your name? ", "password", "s3cret", ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedConnection connection;
        connection.setScript({ScriptedConnection::prompt(c.prompt)});
        auto task = plainTask(Op::OpTypes_h::OT_Login);
        // Must be set before the run, because the prompt is answered on the pool thread without
        // asking anyone.
        task->setVariable(QString::fromLatin1(c.variable), QString::fromLatin1(c.value));
        SignalRecorder recorder(task.get());
        TaskHarness::runOnPool(task.get(), &connection);
        ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
        EXPECT_EQ(connection.runs().value(0).promptReplies, QList<QByteArray>{c.reply});
        // A prompt without a usable answer does not fail the task by itself. That is left to the
        // server's reaction.
        EXPECT_TRUE(task->succeeded());
    }
}

// The task leaves it to the receivers to open the address. It emits a signal that says whether
// there is one, and reports it as a message as well. Both happen for an empty address too, with
// false in the signal, and urlShown() is set either way.
TEST(Task, BrowseReportsTheAddressAndSignalsWithoutOpeningIt)
{
    struct Case
    {
        const char *name;
        QByteArray url;
        bool handleUrl;
    };
    const Case cases[] = {
        {"an address", "https://sso.example/login", true},
        {"an empty address", "", false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedConnection connection;
        connection.setScript({ScriptedConnection::browse(c.url)});
        auto task = plainTask(Op::OpTypes_h::OT_Login);
        SignalRecorder recorder(task.get());
        TaskHarness::runOnPool(task.get(), &connection);
        ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
        EXPECT_EQ(recorder.handleUrl, QList<bool>{c.handleUrl});
        EXPECT_TRUE(task->urlShown());
        ASSERT_EQ(recorder.messages.size(), 1);
        EXPECT_TRUE(recorder.messages.first().isId(MsgClient::NavigateURL));
        EXPECT_TRUE(recorder.messages.first().text().contains(QString::fromLatin1(c.url)));
    }
}

// The two callbacks carry bare text, so the task has to supply the error codes itself. The failure
// is the last step, so holding it back does not change the order here: the info message is first
// and "broken" follows at done.
TEST(Task, OutputErrorFailsTheTaskAndOutputInfoInforms)
{
    ScriptedConnection connection;
    connection.setScript({ScriptedConnection::outputInfo("just so you know"),
                          ScriptedConnection::outputError("broken")});
    auto task = plainTask(Op::OpTypes_h::OT_Sync);
    SignalRecorder recorder(task.get());
    TaskHarness::runOnPool(task.get(), &connection);
    ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
    ASSERT_EQ(recorder.messages.size(), 2);
    EXPECT_EQ(recorder.messages[0].code(), 0x11003801);
    EXPECT_EQ(recorder.messages[0].text().trimmed(), "just so you know");
    // TheLinesOfARun looks for this same code, in hex, in the log.
    EXPECT_EQ(recorder.messages[1].code(), 0x41003802);
    EXPECT_EQ(recorder.messages[1].text().trimmed(), "broken");
    EXPECT_FALSE(task->succeeded());
}

// A plain task has no one to ask, so it answers 1 to both forms of Resolve without looking at the
// action or the merge, which is why null pointers will do. InputData leaves the buffer empty and
// sets no error.
TEST(Task, PlainTaskCallbacksAskNobody)
{
    auto task = plainTask(Op::OpTypes_h::OT_Resolve);
    Error e;
    EXPECT_EQ(task->Resolve(static_cast<ClientActionResolve *>(nullptr), 0, &e), 1);
    EXPECT_EQ(task->Resolve(static_cast<ClientMerge *>(nullptr), &e), 1);
    StrBuf input;
    task->InputData(&input, &e);
    EXPECT_EQ(input.Length(), 0u);
    EXPECT_FALSE(e.Test());
}

TEST(Task, ErrorListsBecomeErrorsAgain)
{
    // The client library's own marshalling is the oracle of the list form.
    Error original;
    // The three values are bound in order to the line, the field and the kind of specification,
    // which gives the sentence checked at the end of the test.
    original.Set(MsgFramework::ErrorLineFieldSpecification) << "5"
                                                            << "View"
                                                            << "client";
    StrBufDict marshalled;
    original.Marshall1(marshalled);
    Op::ErrorList list;
    StrRef name;
    StrRef value;
    // VarAt returns false past the last pair, which ends the loop. The lengths are passed along
    // because a StrRef is a pointer and a length and need not end in a null byte.
    for (int i = 0; marshalled.VarAt(i, name, value); ++i)
        list.append({QString::fromUtf8(name.Text(), int(name.Length())),
                     QString::fromUtf8(value.Text(), int(value.Length()))});
    ASSERT_FALSE(list.isEmpty());

    // The slots are called by name, so renaming one still compiles and shows up only here, when
    // invokeMethod returns false. Both must turn the list into the same message.
    for (const char *slot : {"receiveMessage", "receiveError"})
    {
        SCOPED_TRACE(slot);
        auto task = plainTask();
        SignalRecorder recorder(task.get());
        // The direct connection runs the slot before the call returns, so its message is posted
        // ahead of the Done item below.
        ASSERT_TRUE(QMetaObject::invokeMethod(task.get(), slot, Qt::DirectConnection,
                                              Q_ARG(Op::ErrorList, list)));
        // The message may be held back as a failure, and Done is what makes the task emit it.
        task->postResult(Op::ResultItem(Op::ResultItem::Done));
        ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
        ASSERT_EQ(recorder.messages.size(), 1);
        EXPECT_EQ(recorder.messages.first().code(), MsgFramework::ErrorLineFieldSpecification.code);
        EXPECT_EQ(recorder.messages.first().text().trimmed(),
                  "Error at line 5 of field 'View' in client specification.");
    }
}

// A task that never ran must still give its receivers a complete sequence, so cancel() itself
// supplies the start, the cancellation and the end. If a failure is already held, that failure
// stands: no cancellation message replaces it, and no "start" is given.
TEST(TaskCancel, CancellingATaskThatIsNotRunning)
{
    struct Case
    {
        const char *name;
        bool holdsFailure;
        QStringList expected;
    };
    const Case cases[] = {
        {"start, the cancellation at done, done",
         false,
         {"start", "message failure: Operation cancelled by user.", "done", "doneSent"}},
        {"a task that already failed gives only its failure and done",
         true,
         {"message failure: earlier", "done", "doneSent"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto task = plainTask();
        SignalRecorder recorder(task.get());
        // The failure is held and gives no signal yet, so the test watches succeeded() to learn
        // that it has been taken in. Cancelling sooner would test the first row again.
        if (c.holdsFailure)
        {
            task->postResult(messageItem(TestMessage(E_FAILED, "earlier")));
            ASSERT_TRUE(waitForCondition([&] { return !task->succeeded(); }));
        }
        task->cancel();
        ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
        EXPECT_EQ(recorder.lines, c.expected) << recorder.lines.join('\n').toStdString();
    }
}

TEST(TaskCancel, ACancelledQueuedTaskIsNeverTakenAgain)
{
    // Under AddressSanitizer a deleted task left in the queue is a
    // use after free at the next look at the head.
    Op::Context context;
    // Nothing starts: the queue is looked at as the context filled it.
    context.scheduler()->setHeldForTesting(true);
    auto *prompter = new RecordingPrompter;
    context.setErrorPrompter(prompter);
    // The test does not own these tasks once they are handed to the context. A QPointer turns null
    // when its object is deleted, so the test can see the deletion without touching freed memory.
    QPointer<Op::Task> first = Op::Task::create(Op::OpTypes_h::OT_Sync, QString());
    QPointer<Op::Task> second = Op::Task::create(Op::OpTypes_h::OT_Fstat, QString());
    int finished = 0;
    QObject::connect(first.data(), &Op::Operation::finished,
                     [&](const Op::Operation &) { ++finished; });
    context.runOperation(first);
    context.runOperation(second);
    Op::TaskQueue *queue = context.scheduler()->queue();
    ASSERT_EQ(queue->count(), 2);

    // Cancelling takes the task off the queue at once, before control returns to the event loop.
    // The deletion may come later, so the queue is checked first and the pointer afterwards.
    first->cancel();
    EXPECT_FALSE(queue->contains(first));
    ASSERT_TRUE(waitForCondition([&] { return first.isNull(); }));
    // The receivers must hear of the end once, and before the task is gone.
    EXPECT_EQ(finished, 1);
    // The user asked for the cancellation, so it is not reported back as an error.
    EXPECT_EQ(prompter->count("promptUnhandledError"), 0);

    // The second task must have moved up to the head. After it is taken the queue has nothing left
    // to run, so no trace of the first one remains.
    ASSERT_TRUE(queue->canRunNext(Op::CS_Normal));
    EXPECT_EQ(queue->takeFirst(), second.data());
    EXPECT_FALSE(queue->canRunNext(Op::CS_Normal));
    // takeFirst() removed the task from the queue and nothing will run it, so the test has to
    // delete it.
    delete second.data();
}

// The script sends one text, holds the command until it is cancelled, and has a further step that
// must not be reached. If "text never" shows up in the lines, the cancel did not end the command.
TEST(TaskCancel, CancellingARunningTaskBreaksItsCommandOff)
{
    ScriptedConnection connection;
    connection.setScript({ScriptedConnection::text("before"), ScriptedConnection::waitForCancel(),
                          ScriptedConnection::text("never")});
    Op::Scheduler scheduler;
    auto *prompter = new RecordingPrompter;
    scheduler.setErrorPrompter(prompter);
    auto task = plainTask(Op::OpTypes_h::OT_Sync);
    task->setScheduler(&scheduler);
    SignalRecorder recorder(task.get());
    TaskHarness::runOnPool(task.get(), &connection);
    // Both conditions are needed. The task must have its connection for the cancel to be passed
    // on, and the command must have reached the hold, or the text before it might not have been
    // sent yet.
    ASSERT_TRUE(waitForCondition([&] { return task->connection() && connection.isWaiting(); }));

    task->cancel();
    ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
    const QStringList expected = {"start", "text before",
                                  "message failure: Operation cancelled by user.", "done",
                                  "doneSent"};
    EXPECT_EQ(recorder.lines, expected) << recorder.lines.join('\n').toStdString();
    // The cancel must reach the connection exactly once. The waiting command ends only through it.
    EXPECT_EQ(connection.cancelCount(), 1);
    // The failure must be the user's cancellation and not a general link error, since that
    // identifier is what keeps it away from the prompter.
    EXPECT_TRUE(task->failureMessage().isId(MsgFramework::OperationCancelledUser));
    EXPECT_EQ(prompter->count("promptUnhandledError"), 0);
}

// Compares parts of the log with the text of one run that fails through OutputError. The lines are
// looked for anywhere in the log, so their order is not checked.
TEST(TaskLog, TheLinesOfARun)
{
    struct Case
    {
        const char *name;
        bool tagged;
        // With this set, the file path is replaced by a count, "{1 item(s)}", while the option
        // "-Oa" stays readable. The path must then be missing from the whole log, not just from
        // the command's line.
        bool suppressArguments;
        QStringList present;
        QStringList absent;
    };
    const Case cases[] = {
        {"tagged",
         true,
         false,
         {"running zv -ztag fstat", "completed fstat", "] fstat -Oa //depot/secret.png",
          "][41003802] broken", "OutputError called from zv fstat: broken",
          "OpTask: ResultItem::Done: setting mDoneSent to T",
          "OpTask: event(): mDoneSent T, emit doneSent"},
         {}},
        {"untagged, arguments not for the log",
         false,
         true,
         {"running zv      fstat", "completed fstat", "] fstat -Oa {1 item(s)}"},
         {"secret.png"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture capture("Op.Task", 4);
        ScriptedConnection connection;
        connection.setScript({ScriptedConnection::outputError("broken")});
        auto task = plainTask(Op::OpTypes_h::OT_Fstat);
        // Shows up in the "running" line: a tagged run has "-ztag" there, and an untagged one has
        // blanks in its place.
        task->setTagged(c.tagged);
        task->setSuppressArgumentsInLog(c.suppressArguments);
        task->addArgs({"-Oa", "//depot/secret.png"});
        SignalRecorder recorder(task.get());
        TaskHarness::runOnPool(task.get(), &connection);
        ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
        // Read before the capture goes out of scope, since its destructor resets the log and the
        // directory is removed with it.
        const QString log = capture.text();
        const QString address = Op::taskAddress(task.get());
        // The address in brackets ties the line to this task, and the command follows after a
        // blank.
        EXPECT_TRUE(log.contains("[" + address + "] fstat")) << log.toStdString();
        for (const QString &line : c.present)
            EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
        for (const QString &text : c.absent)
            EXPECT_FALSE(log.contains(text)) << text.toStdString() << "\n" << log.toStdString();
    }
}

// Start and Done are posted by hand, so the line comes from handling the items and needs no
// connection or command. The group's description stands between the task's address and the command
// name, and level 1 must be enough to see it.
TEST(TaskLog, TheStartLineNamesTheCommandGroupAtLevelOne)
{
    LogCapture capture("Op.Task", 1);
    auto group =
        std::make_shared<Op::CommandGroup>(Op::CommandGroupID::Revert, QUuid::createUuid());
    auto task = plainTask(Op::OpTypes_h::OT_Info);
    task->setCommandGroup(Op::CommandGroupRef(group));
    SignalRecorder recorder(task.get());
    task->postResult(Op::ResultItem(Op::ResultItem::Start));
    task->postResult(Op::ResultItem(Op::ResultItem::Done));
    ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
    const QString expected =
        "[" + Op::taskAddress(task.get()) + "] " + task->commandGroup().description() + " info";
    EXPECT_TRUE(capture.text().contains(expected)) << capture.text().toStdString();
}

} // namespace task_test
