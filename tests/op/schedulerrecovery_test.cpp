// Recovery-flow tests on scripted connections with the recording prompter:
// the server-key trust (a changed key never trusted, one checked trust per
// task, a second failing task suspended behind the prompt), the connection
// retry (back-off, cap, refusal, the host's reset), the login with its
// preflight and the non-interactive switch, the password change, the
// multi-factor prompt, URL-based authentication on a core application, the
// user's own passwd and "login -s", the journal warning, and that no
// password reaches a log line or a message. Each scenario checks the status
// transitions the host sees through statusChanged.
//
// A fake server answers every command of every connection (the trust
// command's too) from one handler, keyed by the command word and how many
// of that command it has served.

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <mutex>
#include <vector>

#include "coreutil/debuglog.h"
#include "op/connectionpool.h"
#include "op/connectionretry.h"
#include "op/context.h"
#include "op/scheduler.h"
#include "op/task.h"
#include "op/taskqueue.h"
#include "recordingprompter_fixture.h"
#include "scriptedconnection_fixture.h"
#include "support/msgcatalog.h"
#include "taskharness_fixture.h"

namespace schedulerrecovery_test
{

using TaskHarness::waitForCondition;

namespace
{

// Sent as the second argument of the key errors. The trust test expects it back twice: as the
// message's "key" argument and as the last argument of the trust command.
const char fingerprint[] = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01";
// The password the login handlers accept. It is also the text searched for in the debug log and
// the messages, so it has to be a string that no ordinary log line contains.
const char secret[] = "s3cret-Pa55";

// What the fake server was asked.
struct Served
{
    QString command;
    QStringList args;
    QByteArray passwordReply; // the answer to "Enter password: ", when asked
};

// One instance answers the scheduler's commands and the trust command alike, so its log gives
// their order across connections. Commands run on pool threads while the test reads on the main
// thread, which is why both the log and the handler are guarded by the mutex.
class FakeServer
{
public:
    // command word, how many of it were served before, the task, its ui.
    using Handler = std::function<void(const QString &, int, Op::Task *, ClientUser *)>;

    // Takes effect for commands served from now on. A command already inside serve() works on its
    // own copy of the earlier handler.
    void setHandler(Handler h)
    {
        std::lock_guard<std::mutex> locker(lock);
        handler = std::move(h);
    }

    // Records the command, then lets the handler play the server's part. The ui handed in must be
    // the Op::Task itself, because the command word and arguments are read from it straight after
    // the cast.
    void serve(ClientUser *ui)
    {
        auto *task = dynamic_cast<Op::Task *>(ui);
        const QString command = task->command();
        int nth = 0;
        Handler h;
        {
            // Counting and appending share one lock, so two commands of the same word running at
            // once get different numbers: the first counters sees 0, the second 1.
            std::lock_guard<std::mutex> locker(lock);
            for (const Served &s : served)
                nth += s.command == command;
            // Appended before the handler runs and after the count, so nth leaves out the command
            // itself, and notePassword() finds this entry at the back of the log.
            served.push_back({command, task->args(), {}});
            h = handler;
        }
        // Called with the lock released: a handler that asks for a password comes back through
        // notePassword(), which takes the same non-recursive mutex and would otherwise deadlock.
        // With no handler set the command is only recorded.
        if (h) h(command, nth, task, ui);
    }

    // Files the reply under the command served last, so it must be called from that command's
    // handler before another command is recorded. A command that asks several times keeps just its
    // last reply.
    void notePassword(const QByteArray &reply)
    {
        std::lock_guard<std::mutex> locker(lock);
        served.back().passwordReply = reply;
    }

    // Returns a copy, so a test can walk through it without the lock while commands are still
    // being added.
    std::vector<Served> log() const
    {
        std::lock_guard<std::mutex> locker(lock);
        return served;
    }

    // One entry per served command in order of arrival, with arguments joined by blanks, such as
    // "counters -m 1". A command without arguments gives the bare word.
    QStringList commands() const
    {
        QStringList words;
        for (const Served &s : log())
            words << (s.args.isEmpty() ? s.command : s.command + ' ' + s.args.join(' '));
        return words;
    }

    // Clearing the log also restarts the per-command numbering, so the first counters of the next
    // table case is number 0 again and meets the handler's first-run branch.
    void reset()
    {
        std::lock_guard<std::mutex> locker(lock);
        served.clear();
        handler = nullptr;
    }

    // Compares the command word only: "counters" and "counters -m 1" both count as counters. A
    // command still running is included, since it is recorded before its handler starts.
    int count(const QString &command) const
    {
        int n = 0;
        for (const Served &s : log())
            n += s.command == command;
        return n;
    }

private:
    // Mutable because the const readers have to lock it as well.
    mutable std::mutex lock;
    std::vector<Served> served;
    Handler handler;
};

// Delivers one error message to the running command, filling the message's parameters in the order
// given. It does not leave the handler: what the handler does afterwards still happens.
void fail(ClientUser *ui, const ErrorId &id, const QList<QByteArray> &args = {})
{
    Error e;
    e.Set(id);
    for (const QByteArray &arg : args)
        e << arg.constData();
    ui->Message(&e);
}

// The link is lost: the network layer's failure, generic 38.
void drop(ClientUser *ui)
{
    // Only the error is reported; the scripted connection object is left as it is. The recovery
    // flows thus have nothing but the message to go by.
    fail(ui, MsgRpc::PartnerExitedUnexpectedly);
}

// Asks as the server would, on the command's own thread, and records the reply so that a test can
// tell an empty login attempt from one with a password.
QByteArray askPassword(FakeServer &server, ClientUser *ui, const char *prompt = "Enter password: ")
{
    StrBuf reply;
    Error e;
    ui->Prompt(StrRef(prompt), reply, 1, &e);
    // Built from the reply's stated length; a reply of length zero becomes an empty array, which
    // compares equal to "".
    const QByteArray answer(reply.Text(), int(reply.Length()));
    server.notePassword(answer);
    return answer;
}

using Transition = QPair<Op::ConnectionStatus, Op::ConnectionStatus>;

// One scheduled task's end, as its owner sees it.
struct Ending
{
    // Tells a task that failed from one that has not ended yet, since succeeded is false in both.
    // It is set by the finished signal, while the other two fields come from done.
    bool finished = false;
    bool succeeded = false;
    Op::Message result;
};

// Puts a real context and scheduler on scripted connections that all lead to one FakeServer. A
// test sets the handler and the prompter's answers, schedules work with run() or counters(), lets
// idle() see it through, then compares the server's log, the prompter's calls and the recorded
// status transitions.
class SchedulerRecoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the context exists, so whatever connection its pool opens is already a
        // scripted one. The factory is a static setting and captures this fixture, hence its
        // removal in TearDown().
        Op::ConnectionPool::setConnectionFactoryForTesting(ScriptedConnection::factory(
            [this](ScriptedConnection *connection)
            {
                connection->setScript(
                    {ScriptedConnection::call([this](ClientUser *ui) { server.serve(ui); })});
            }));
        context = std::make_unique<Op::Context>();
        Op::Configuration configuration;
        configuration.setPort(QStringLiteral("scripted:1666"));
        configuration.setUser(QStringLiteral("bob"));
        configuration.setClient(QStringLiteral("ws"));
        context->setConfiguration(configuration);
        // The trust command gets its connection from this separate factory. Leading it to the same
        // server puts trust into the same log, between the refused run and the retry.
        scheduler()->setTrustConnectionFactoryForTesting(
            [this]() -> Op::Connection *
            {
                auto *connection = new ScriptedConnection;
                connection->setScript(
                    {ScriptedConnection::call([this](ClientUser *ui) { server.serve(ui); })});
                return connection;
            });
        Op::ConnectionRetry fast;
        // Back-offs of 1, 2, 4 and then 4 ms again keep the retry tests quick. Tests about the
        // waiting itself install longer delays.
        fast.setDelays(1, 4);
        scheduler()->setConnectionRetry(fast);
        QObject::connect(
            scheduler(), &Op::Scheduler::statusChanged,
            [this](Op::ConnectionStatus from, Op::ConnectionStatus to, const Op::Message &m)
            {
                // Both lists grow together, so statusMessages[i] is the message that came with
                // transitions[i].
                transitions.append({from, to});
                statusMessages.append(m);
            });
        QObject::connect(scheduler(), &Op::Scheduler::userChoseToDisconnect,
                         [this] { ++disconnects; });
    }

    // The context goes first: its scheduler holds connections and signal handlers that point into
    // this fixture. Only then is the static factory cleared, so that it does not outlive the
    // fixture it captures.
    void TearDown() override
    {
        context.reset();
        Op::ConnectionPool::setConnectionFactoryForTesting({});
    }

    // A fresh context and server for the next case of a table.
    void restart()
    {
        // The context is destroyed before the server's log and handler are cleared, so no command
        // of the previous case can write into the next one. Prompter, scheduler and task pointers
        // taken before this call are dangling afterwards, and scheduler settings are back to those
        // of SetUp().
        TearDown();
        server.reset();
        transitions.clear();
        statusMessages.clear();
        disconnects = 0;
        SetUp();
    }

    Op::Scheduler *scheduler() { return context->scheduler(); }

    // setErrorPrompter() hands back the prompter it replaces, and deleting that one falls to the
    // caller. The context keeps the new one, so the returned pointer is good until another
    // prompter is installed or the context goes.
    RecordingPrompter *installPrompter()
    {
        auto *prompter = new RecordingPrompter;
        delete context->setErrorPrompter(prompter);
        return prompter;
    }

    // The ending is captured by reference and must outlive the task's signals. The returned task
    // lets a test connect further signals before it next waits.
    Op::Task *run(Op::OperationType type, Ending &ending, const QStringList &args = {})
    {
        Op::Task *task = Op::Task::create(type, QString());
        task->addArgs(args);
        // Connected before the task is scheduled: a scheduler that is already unavailable ends new
        // work at once, and a later connection could miss that.
        QObject::connect(task, &Op::Operation::done,
                         [&ending](const Op::Operation &op)
                         {
                             ending.succeeded = op.succeeded();
                             ending.result = op.resultMessage();
                         });
        QObject::connect(task, &Op::Operation::finished,
                         [&ending](const Op::Operation &) { ending.finished = true; });
        context->runOperation(task);
        return task;
    }

    Op::Task *counters(Ending &ending) { return run(Op::OpTypes_h::OT_Counters, ending); }

    // Waits at most 20 seconds and returns false if work is still outstanding. Tests assert on it
    // because the endings and counts mean nothing until the work is over.
    bool idle() { return context->waitUntilIdle(20000); }

    // Declared before the context, so it is destroyed after it and the connections' callbacks
    // always have a server to reach.
    FakeServer server;
    std::unique_ptr<Op::Context> context;
    QList<Transition> transitions;
    QList<Op::Message> statusMessages;
    int disconnects = 0;
};

// Writes transitions as numbers, for example "0->7 7->0", so a whole history fits one string
// comparison. In the tests below 0 is CS_Normal, 8 is CS_AuthenticationFailed and 11 is
// CS_Unavailable; renumbering the enum would change the expected strings.
QString describe(const QList<Transition> &transitions)
{
    QStringList parts;
    for (const Transition &t : transitions)
        parts << QString::number(t.first) + "->" + QString::number(t.second);
    return parts.join(' ');
}

} // namespace

// The delay for attempt n is the first delay doubled n - 1 times, cut off at the maximum: with 500
// and 30000 the sixth attempt waits 16000, and the seventh would wait 32000 but gets 30000.
TEST(ConnectionRetryTest, DelaysDoubleUpToTheMaximumAndTheCapCountsRetries)
{
    struct Case
    {
        const char *name;
        int first;
        int max;
        int attempt;
        int expectedDelay;
    };
    // Attempt 200 guards against overflow, since plain doubling would leave the range of int long
    // before it. A zero first delay stays zero however often it is doubled.
    const Case cases[] = {
        {"first retry", 500, 30000, 1, 500},
        {"second doubles", 500, 30000, 2, 1000},
        {"seventh reaches the maximum", 500, 30000, 7, 30000},
        {"far past it stays there", 500, 30000, 200, 30000},
        {"zero first delay", 0, 100, 5, 0},
        {"maximum below the first is raised to it", 300, 10, 3, 300},
        {"attempt 0 counts as the first", 500, 30000, 0, 500},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Op::ConnectionRetry policy;
        policy.setDelays(c.first, c.max);
        EXPECT_EQ(policy.delayMs(c.attempt), c.expectedDelay);
    }
    Op::ConnectionRetry policy;
    // The defaults of a policy nobody has configured.
    EXPECT_EQ(policy.firstDelayMs(), 500);
    EXPECT_EQ(policy.maxDelayMs(), 30000);
    // The limit is inclusive and counts retries, not runs: a limit of 3 permits retries 1 to 3, so
    // a command runs at most four times.
    policy.setLimit(3);
    EXPECT_TRUE(policy.allows(1));
    EXPECT_TRUE(policy.allows(3));
    EXPECT_FALSE(policy.allows(4));
    // A negative limit permits no retry at all.
    policy.setLimit(-2);
    EXPECT_FALSE(policy.allows(1));
}

// Runs one counters command per case against a server that refuses its key, then checks what was
// asked, what was sent and how the status moved. The trust command may go out only for a new key
// that the prompter accepted, and at most once for the task.
TEST_F(SchedulerRecoveryTest, AServerKeyIsTrustedOnlyWhenNewAskedForAndTakingEffect)
{
    enum Trust
    {
        TrustWorks,      // the trust command succeeds and the retry passes
        TrustFails,      // the trust command itself fails
        TrustInEffectNot // the trust succeeds but the server key still fails
    };
    struct Case
    {
        const char *name;
        bool changedKey;
        bool withPrompter;
        Op::ErrorPrompter::Result answer;
        Trust trust;
        bool expectedSuccess;
        int expectedTrusts;
        int expectedRuns;
        const char *expectedTransitions;
    };
    // The third case shows the once-only rule: the trust succeeds and status returns to 0, the
    // retry is refused again, and the task goes straight from 0 to 11 without another prompt. That
    // makes two runs but a single trust.
    const Case cases[] = {
        {"new key, proceed, trusted", false, true, Op::ErrorPrompter::Proceed, TrustWorks, true, 1,
         2, "0->7 7->0"},
        {"new key, proceed, trust fails", false, true, Op::ErrorPrompter::Proceed, TrustFails,
         false, 1, 1, "0->7 7->11"},
        {"new key, proceed, still refused: once only", false, true, Op::ErrorPrompter::Proceed,
         TrustInEffectNot, false, 1, 2, "0->7 7->0 0->11"},
        {"new key, declined", false, true, Op::ErrorPrompter::Cancel, TrustWorks, false, 0, 1,
         "0->7 7->11"},
        {"new key, no prompter", false, false, Op::ErrorPrompter::Proceed, TrustWorks, false, 0, 1,
         "0->7 7->11"},
        {"changed key, proceed: never trusted", true, true, Op::ErrorPrompter::Proceed, TrustWorks,
         false, 0, 1, "0->7 7->11"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        restart();
        RecordingPrompter *prompter = nullptr;
        if (c.withPrompter)
        {
            prompter = installPrompter();
            prompter->script("promptFingerprint", c.answer);
        }
        // The two messages differ only in whether the host's key is new or has changed. The
        // changed one must end the task even though the prompter is scripted to proceed.
        const ErrorId &keyError = c.changedKey ? MsgRpc::WARNINGZVPORTIDENTIFICATIONHASCHANGED
                                               : MsgRpc::AuthenticityHostCantEstablishedMay;
        // Captures the case and keyError by reference, which holds because idle() is awaited
        // before the loop moves on.
        server.setHandler(
            [&](const QString &command, int nth, Op::Task *, ClientUser *ui)
            {
                if (command == "trust")
                {
                    // A failing trust reports the same key error, so the check below for keyError
                    // in the task's result fits this case too.
                    if (c.trust == TrustFails) fail(ui, keyError, {"127.0.0.1:1666", fingerprint});
                    return;
                }
                // Only the first counters is refused, so a retry after a working trust passes.
                // With TrustInEffectNot each run is refused, whatever trust answered.
                if (nth == 0 || c.trust == TrustInEffectNot)
                    fail(ui, keyError, {"127.0.0.1:1666", fingerprint});
            });
        Ending ending;
        counters(ending);
        ASSERT_TRUE(idle());
        EXPECT_TRUE(ending.finished);
        EXPECT_EQ(ending.succeeded, c.expectedSuccess) << ending.result.text().toStdString();
        EXPECT_EQ(server.count("trust"), c.expectedTrusts)
            << server.commands().join(", ").toStdString();
        EXPECT_EQ(server.count("counters"), c.expectedRuns);
        // Entry 0 is the refused counters, so the trust command is entry 1. It names the very key
        // from the message the prompter was shown, which ties the acceptance to that key.
        if (c.expectedTrusts)
        {
            EXPECT_EQ(server.log()[1].args, (QStringList{"-i", fingerprint}));
        }
        if (prompter)
        {
            // Asked once, with the server's message and its key, whatever
            // followed.
            ASSERT_EQ(prompter->count("promptFingerprint"), 1);
            EXPECT_TRUE(prompter->calls()[0].message.containsId(keyError));
            EXPECT_EQ(prompter->calls()[0].message.arguments().value("key"), fingerprint);
            // The refusal reached the task's owner, not the prompter again.
            EXPECT_EQ(prompter->count("promptUnhandledError"), 0);
        }
        EXPECT_EQ(describe(transitions), c.expectedTransitions);
        if (c.expectedSuccess)
        {
            EXPECT_FALSE(scheduler()->isUnavailable());
        }
        else
        {
            EXPECT_TRUE(ending.result.containsId(keyError)) << ending.result.text().toStdString();
            EXPECT_TRUE(scheduler()->isUnavailable());
            EXPECT_EQ(scheduler()->status(), Op::CS_Unavailable);
            // Later work ends at once with the key failure, not as a
            // cancellation by the user.
            Ending later;
            counters(later);
            ASSERT_TRUE(idle());
            EXPECT_FALSE(later.succeeded);
            EXPECT_TRUE(later.result.containsId(keyError)) << later.result.text().toStdString();
            // An unchanged count shows that the later command was refused by the scheduler before
            // it reached a connection.
            EXPECT_EQ(server.count("counters"), c.expectedRuns);
        }
    }
}

// Two commands are running when the server's key is refused for both. One prompt and one trust
// have to serve both: the second failure is suspended while the prompt is open and runs again once
// the key is trusted.
TEST_F(SchedulerRecoveryTest, ASecondKeyFailureWaitsBehindThePromptAndIsResumedAfterTheTrust)
{
    RecordingPrompter *prompter = installPrompter();
    prompter->script("promptFingerprint", Op::ErrorPrompter::Proceed);
    // Atomic because the two counters commands may call the handler from different pool threads at
    // the same time.
    std::atomic<int> refusals{0};
    server.setHandler(
        [&](const QString &command, int, Op::Task *, ClientUser *ui)
        {
            // The word is tested first, so the trust command does not use up a refusal. Exactly
            // the first two counters fail, and the two repeats pass.
            if (command == "counters" && refusals.fetch_add(1) < 2)
                fail(ui, MsgRpc::AuthenticityHostCantEstablishedMay,
                     {"127.0.0.1:1666", fingerprint});
        });
    // The prompt answers only once the second failure has been suspended,
    // as a modal dialog would.
    QObject::connect(prompter, &RecordingPrompter::called,
                     [&](const QString &name)
                     {
                         if (name == "promptFingerprint")
                         {
                             // The wait happens inside the prompter's call, so the first task's
                             // flow cannot go on until the second failure has arrived and been
                             // parked. Without it the trust might be done before the second task
                             // fails, and nothing would be suspended.
                             EXPECT_TRUE(waitForCondition(
                                 [&] { return scheduler()->queue()->suspendedCount() == 1; }));
                         }
                     });
    // Holding the scheduler queues both tasks, and the two runNextTask() calls then start one
    // each. This gets the second command going before the first one's failure is handled.
    scheduler()->setHeldForTesting(true);
    Ending first, second;
    counters(first);
    counters(second);
    scheduler()->setHeldForTesting(false);
    scheduler()->runNextTask();
    scheduler()->runNextTask();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(first.succeeded) << first.result.text().toStdString();
    EXPECT_TRUE(second.succeeded) << second.result.text().toStdString();
    EXPECT_EQ(prompter->count("promptFingerprint"), 1);
    EXPECT_EQ(server.count("trust"), 1);
    // Two refused runs and two repeats. The single pair of transitions below shows that the second
    // failure opened no flow of its own.
    EXPECT_EQ(server.count("counters"), 4);
    EXPECT_EQ(describe(transitions), "0->7 7->0");
}

// The same task object runs twice: output of the broken run has already gone to its owner and is
// not taken back, so the texts are "partial" followed by "whole".
TEST_F(SchedulerRecoveryTest, ADroppedConnectionIsRetriedAfterItsBackOff)
{
    RecordingPrompter *prompter = installPrompter();
    prompter->script("promptConnection", Op::ErrorPrompter::Proceed);
    server.setHandler(
        [&](const QString &, int nth, Op::Task *task, ClientUser *ui)
        {
            if (nth == 0)
            {
                // Output sent before the link breaks, to show that a command which has already
                // produced something is still retried.
                task->postText(QStringLiteral("partial"));
                drop(ui);
            }
            else
                task->postText(QStringLiteral("whole"));
        });
    Ending ending;
    Op::Task *task = counters(ending);
    QStringList texts;
    // Connecting after scheduling is early enough here, because the text reaches the main thread
    // only when idle() lets events in.
    QObject::connect(task, &Op::Operation::text,
                     [&texts](const Op::Operation &, const QString &t) { texts << t; });
    ASSERT_TRUE(idle());
    EXPECT_TRUE(ending.succeeded) << ending.result.text().toStdString();
    EXPECT_EQ(server.count("counters"), 2);
    EXPECT_EQ(texts, (QStringList{"partial", "whole"}));
    ASSERT_EQ(prompter->count("promptConnection"), 1);
    EXPECT_TRUE(prompter->calls()[0].message.isId(MsgRpc::PartnerExitedUnexpectedly));
    EXPECT_EQ(describe(transitions), "0->11 11->0");
    // One message for each transition; the first, which belongs to 0->11, carries the reason the
    // link was lost.
    ASSERT_EQ(statusMessages.size(), 2);
    EXPECT_TRUE(statusMessages[0].isId(MsgRpc::PartnerExitedUnexpectedly));
    EXPECT_EQ(disconnects, 0);
}

// Guards the order of delivery: the completion must not finish the task while a failure of the
// same run is still waiting to be delivered, or the retry would be lost and the task would end on
// its first run.
TEST_F(SchedulerRecoveryTest, AFailureStillBeingDeliveredWhenTheCommandEndsIsSeenByTheFlows)
{
    // The first text holds the main thread until the command has ended and
    // its delivery loop is past the time after which it lets other events
    // in: the completion is then queued behind the drop, and the loop lets
    // it in before it reaches the drop.
    RecordingPrompter *prompter = installPrompter();
    prompter->script("promptConnection", Op::ErrorPrompter::Proceed);
    server.setHandler(
        [&](const QString &, int nth, Op::Task *task, ClientUser *ui)
        {
            task->postText(nth == 0 ? QStringLiteral("partial") : QStringLiteral("whole"));
            if (nth == 0) drop(ui);
        });
    Ending ending;
    Op::Task *task = counters(ending);
    QStringList texts;
    QObject::connect(task, &Op::Operation::text,
                     [&](const Op::Operation &, const QString &t)
                     {
                         texts << t;
                         // Only the first run's text holds the thread. The retry's "whole" makes
                         // the size 2 and passes straight through.
                         if (texts.size() == 1)
                         {
                             EXPECT_TRUE(scheduler()->threadPool()->waitForDone(10000));
                             QThread::msleep(80);
                         }
                     });
    ASSERT_TRUE(idle());
    EXPECT_TRUE(ending.succeeded) << ending.result.text().toStdString();
    EXPECT_EQ(server.count("counters"), 2);
    EXPECT_EQ(texts, (QStringList{"partial", "whole"}));
    EXPECT_EQ(prompter->count("promptConnection"), 1);
    EXPECT_EQ(prompter->count("promptUnhandledError"), 0);
    EXPECT_EQ(describe(transitions), "0->11 11->0");
}

TEST_F(SchedulerRecoveryTest, ADeadServerFailsTheTaskAfterTheCapUntilTheHostResets)
{
    RecordingPrompter *prompter = installPrompter();
    // More answers than the cap needs, so it is the limit of three that ends the retries and not a
    // prompter running out of scripted replies.
    for (int i = 0; i < 10; ++i)
        prompter->script("promptConnection", Op::ErrorPrompter::Proceed);
    // Starts from the current policy so that the short delays of SetUp() stay in force and only
    // the limit changes.
    Op::ConnectionRetry policy = scheduler()->connectionRetry();
    policy.setLimit(3);
    scheduler()->setConnectionRetry(policy);
    // Set by the test only between commands, after idle() has returned.
    bool serverUp = false;
    server.setHandler(
        [&](const QString &, int, Op::Task *, ClientUser *ui)
        {
            if (!serverUp) drop(ui);
        });
    Ending ending;
    counters(ending);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(ending.succeeded);
    EXPECT_TRUE(ending.result.isId(MsgRpc::PartnerExitedUnexpectedly))
        << ending.result.text().toStdString();
    EXPECT_EQ(server.count("counters"), 4); // the first run and three retries
    EXPECT_EQ(prompter->count("promptConnection"), 3);
    EXPECT_EQ(prompter->count("promptUnhandledError"), 0);
    EXPECT_EQ(scheduler()->status(), Op::CS_Unavailable);
    EXPECT_TRUE(scheduler()->isUnavailable());
    ASSERT_FALSE(transitions.isEmpty());
    EXPECT_EQ(transitions.last().second, Op::CS_Unavailable);
    EXPECT_TRUE(statusMessages.last().isId(MsgRpc::PartnerExitedUnexpectedly));
    EXPECT_TRUE(scheduler()->statusReason().isId(MsgRpc::PartnerExitedUnexpectedly));

    // Refused at once, with the reason.
    Ending refused;
    counters(refused);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(refused.result.isId(MsgRpc::PartnerExitedUnexpectedly))
        << refused.result.text().toStdString();
    // Still four: the refused command got the stored reason without being sent.
    EXPECT_EQ(server.count("counters"), 4);

    // The host resets; the server is back.
    serverUp = true;
    // Returns true only when there was a failure to clear; the second call below finds the status
    // normal and returns false.
    EXPECT_TRUE(scheduler()->resetStatus());
    EXPECT_EQ(scheduler()->status(), Op::CS_Normal);
    EXPECT_EQ(transitions.last(), Transition(Op::CS_Unavailable, Op::CS_Normal));
    EXPECT_FALSE(scheduler()->resetStatus()); // nothing to reset now
    Ending after;
    counters(after);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(after.succeeded) << after.result.text().toStdString();
}

TEST_F(SchedulerRecoveryTest, ARetryWaitsForItsBackOffAndCannotBeResetMeanwhile)
{
    RecordingPrompter *prompter = installPrompter();
    prompter->script("promptConnection", Op::ErrorPrompter::Proceed);
    Op::ConnectionRetry slow;
    // A minute is far longer than the test runs, so the retry cannot start while the checks are
    // made.
    slow.setDelays(60000, 60000);
    scheduler()->setConnectionRetry(slow);
    server.setHandler([&](const QString &, int, Op::Task *, ClientUser *ui) { drop(ui); });
    Ending ending;
    counters(ending);
    // Once the prompter has been asked, the task is inside its back-off and the checks below meet
    // a settled state.
    ASSERT_TRUE(waitForCondition([&] { return prompter->count("promptConnection") == 1; }));
    // Not run again while its back-off lasts, and no reset breaks in.
    EXPECT_FALSE(waitForCondition([&] { return server.count("counters") > 1; }, 300));
    // The two questions differ during a back-off: the status already says unavailable, but
    // isUnavailable() stays false until the scheduler has given up. New work is refused by the
    // second, not the first.
    EXPECT_EQ(scheduler()->status(), Op::CS_Unavailable);
    EXPECT_FALSE(scheduler()->isUnavailable());
    // Refused because a retry is still pending. The waiting task keeps counting as outstanding.
    EXPECT_FALSE(scheduler()->resetStatus());
    EXPECT_EQ(scheduler()->outstandingTasks(), 1);
}

// Work scheduled while a connection retry waits out its back-off is not
// ended with the failure: it waits in the queue, and both it and the retried
// task run once the back-off is over; the scheduler is back to normal.
TEST_F(SchedulerRecoveryTest, WorkScheduledDuringABackOffRunsAfterTheRetry)
{
    RecordingPrompter *prompter = installPrompter();
    prompter->script("promptConnection", Op::ErrorPrompter::Proceed);
    Op::ConnectionRetry slow;
    // Long enough for the test to schedule the second command inside the back-off, and short
    // enough to wait out.
    slow.setDelays(300, 300);
    scheduler()->setConnectionRetry(slow);
    server.setHandler(
        [&](const QString &command, int nth, Op::Task *, ClientUser *ui)
        {
            if (command == "counters" && nth == 0) drop(ui);
        });
    Ending retried, later;
    counters(retried);
    ASSERT_TRUE(waitForCondition([&] { return prompter->count("promptConnection") == 1; }));
    ASSERT_EQ(scheduler()->status(), Op::CS_Unavailable);
    run(Op::OpTypes_h::OT_Info, later);
    // A scheduler that had given up would have ended this task at once with the connection error.
    // Here it just waits.
    EXPECT_FALSE(later.finished);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(retried.succeeded) << retried.result.text().toStdString();
    EXPECT_TRUE(later.succeeded) << later.result.text().toStdString();
    // The dropped run and its retry; the info command ran once and was not repeated.
    EXPECT_EQ(server.count("counters"), 2);
    EXPECT_EQ(server.count("info"), 1);
    EXPECT_EQ(scheduler()->status(), Op::CS_Normal);
    EXPECT_FALSE(scheduler()->isUnavailable());
}

// Covers work in three states when the retry is declined: one command running on another link, one
// that has just failed and one still queued. Each must end with the connection error, and the host
// hears of the disconnect once.
TEST_F(SchedulerRecoveryTest, ARefusedRetryEndsAllWorkWithTheConnectionError)
{
    RecordingPrompter *prompter = installPrompter();
    prompter->script("promptConnection", Op::ErrorPrompter::Cancel);
    std::atomic<bool> otherStarted{false};
    std::atomic<bool> brokenOff{false};
    QObject::connect(scheduler(), &Op::Scheduler::cancel, [&] { brokenOff = true; });
    server.setHandler(
        [&](const QString &command, int, Op::Task *task, ClientUser *ui)
        {
            if (command == "counters")
                drop(ui);
            else
            {
                // Held until the give-up breaks it off on its connection,
                // then ended as a cancelled command ends (bounded).
                otherStarted = true;
                // The cast holds because the factory installed in SetUp() makes only
                // ScriptedConnection objects.
                auto *connection = static_cast<ScriptedConnection *>(task->connection());
                for (int i = 0; i < 20000 && connection->cancelCount() == 0; ++i)
                    QThread::msleep(1);
                // The command itself ends with a cancellation message, yet its owner must see the
                // connection error. The last check of this test depends on that difference.
                fail(ui, MsgFramework::OperationCancelledUser);
            }
        });
    Ending running, failing, queued;
    run(Op::OpTypes_h::OT_Info, running);
    // The info command must hold its connection before counters fails; otherwise there would be
    // nothing running to break off.
    ASSERT_TRUE(waitForCondition([&] { return otherStarted.load(); }));
    counters(failing);
    // Held only while the third task is added, so it goes into the queue instead of being started
    // beside the others.
    scheduler()->setHeldForTesting(true);
    counters(queued);
    scheduler()->setHeldForTesting(false);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(failing.result.isId(MsgRpc::PartnerExitedUnexpectedly))
        << failing.result.text().toStdString();
    // The queued one never ran; it ends with the failure, not as a user's
    // cancellation.
    EXPECT_TRUE(queued.finished);
    EXPECT_TRUE(queued.result.isId(MsgRpc::PartnerExitedUnexpectedly))
        << queued.result.text().toStdString();
    EXPECT_EQ(server.count("counters"), 1);
    // Three tasks end, but the user decided once, so the signal comes once.
    EXPECT_EQ(disconnects, 1);
    EXPECT_TRUE(scheduler()->isUnavailable());
    EXPECT_EQ(prompter->count("promptUnhandledError"), 0);
    Ending later;
    counters(later);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(later.result.isId(MsgRpc::PartnerExitedUnexpectedly));
    // The running command was broken off and ends with the reason too.
    EXPECT_TRUE(brokenOff.load());
    EXPECT_TRUE(running.finished);
    EXPECT_TRUE(running.result.isId(MsgRpc::PartnerExitedUnexpectedly))
        << running.result.text().toStdString();
}

// An expired session is answered in two steps: a login with an empty password, which finds out
// whether one is needed, then the prompt and the real login. The failed command runs again
// afterwards, while other queued work is ended.
TEST_F(SchedulerRecoveryTest, AnExpiredSessionLogsInAgainAndResumesTheTask)
{
    struct Case
    {
        const char *name;
        bool allHostTicket;
        QStringList expectedLoginArgs;
    };
    const Case cases[] = {
        {"plain login", false, {}},
        {"all-host ticket", true, {"-a"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        restart();
        // Set after restart(), since each case has a new scheduler with its own settings.
        scheduler()->setUseAllHostTicket(c.allHostTicket);
        RecordingPrompter *prompter = installPrompter();
        prompter->script("promptPassword", Op::ErrorPrompter::Proceed);
        prompter->setPasswords(secret);
        server.setHandler(
            [&](const QString &command, int nth, Op::Task *, ClientUser *ui)
            {
                if (command == "counters" && nth == 0)
                    fail(ui, MsgServer::SessionHasExpiredPleaseLogin);
                else if (command == "login")
                {
                    // The empty password of the first login is refused here too, and that refusal
                    // is what leads to the prompt.
                    if (askPassword(server, ui) != secret) fail(ui, MsgServer::PasswordInvalid);
                }
            });
        scheduler()->setHeldForTesting(true);
        Ending failing, queued;
        counters(failing);
        counters(queued);
        scheduler()->setHeldForTesting(false);
        // Starts just the first task; the second stays queued and is there to be ended when the
        // session error arrives.
        scheduler()->runNextTask();
        ASSERT_TRUE(idle());
        EXPECT_TRUE(failing.succeeded) << failing.result.text().toStdString();
        // The other queued work was ended with the reason.
        EXPECT_FALSE(queued.succeeded);
        EXPECT_TRUE(queued.result.isId(MsgServer::SessionHasExpiredPleaseLogin));
        const std::vector<Served> log = server.log();
        // The four are counters, the empty login, the real login and counters again. The queued
        // task adds none, as it was ended without being sent.
        ASSERT_EQ(log.size(), 4u) << server.commands().join(", ").toStdString();
        EXPECT_EQ(log[1].command, "login");
        EXPECT_EQ(log[1].args, c.expectedLoginArgs);
        EXPECT_EQ(log[1].passwordReply, ""); // the preflight
        EXPECT_EQ(log[2].command, "login");
        EXPECT_EQ(log[2].passwordReply, secret);
        EXPECT_EQ(log[3].command, "counters");
        ASSERT_EQ(prompter->count("promptPassword"), 1);
        // The prompter gets the refusal of the empty login rather than the original session error.
        EXPECT_TRUE(prompter->calls()[0].message.isId(MsgServer::PasswordInvalid));
        EXPECT_TRUE(prompter->calls()[0].flag);
        // Steps 3 and 4 occur only with an interactive prompter: the same recovery without one is
        // "0->5 5->0", as a test below shows.
        EXPECT_EQ(describe(transitions), "0->3 3->4 4->5 5->0");
    }
}

// Without a limit of one login per task, a server that accepts logins but keeps refusing the
// command would send the scheduler round in a loop.
TEST_F(SchedulerRecoveryTest, ACommandRefusedAgainAfterItsLoginIsNotLoggedInForAgain)
{
    // The server takes every login but goes on refusing the command: one
    // login for the task, then it ends with the refusal.
    struct Case
    {
        const char *name;
        const ErrorId &refusal;
        const char *expectedCommands;
    };
    // In the first case the server takes the login without asking for a password, so the first
    // attempt suffices and no prompt follows. In the second, the password change is itself
    // followed by a login.
    const Case cases[] = {
        {"expired session", MsgServer::SessionHasExpiredPleaseLogin, "counters, login, counters"},
        {"password expired", MsgServer::PasswordHasExpiredPleaseChange,
         "counters, passwd, login, counters"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        restart();
        RecordingPrompter *prompter = installPrompter();
        // The password case needs two of these, one for each of its two commands. The spare ones
        // make sure that a repeated flow would show up as extra commands rather than as a declined
        // prompt.
        for (int i = 0; i < 4; ++i)
            prompter->script("promptOldAndNewPassword", Op::ErrorPrompter::Proceed);
        prompter->setPasswords(secret, "old");
        server.setHandler(
            [&](const QString &command, int, Op::Task *, ClientUser *ui)
            {
                // Login and passwd return without a message, which counts as success.
                if (command == "counters") fail(ui, c.refusal);
            });
        Ending ending;
        counters(ending);
        ASSERT_TRUE(idle());
        EXPECT_TRUE(ending.finished);
        EXPECT_FALSE(ending.succeeded);
        EXPECT_TRUE(ending.result.isId(c.refusal)) << ending.result.text().toStdString();
        EXPECT_EQ(server.commands().join(", ").toStdString(), c.expectedCommands);
        // The connection and the login both worked, so the refusal belongs to this command alone
        // and the scheduler stays open for other work.
        EXPECT_EQ(scheduler()->status(), Op::CS_Normal);
        EXPECT_FALSE(scheduler()->isUnavailable());
        // A later command gets its own login.
        Ending later;
        counters(later);
        ASSERT_TRUE(idle());
        EXPECT_TRUE(later.result.isId(c.refusal));
        // One login for each of the two tasks: the limit is kept per task and starts afresh with
        // the next one.
        EXPECT_EQ(server.count("login"), 2);
    }
}

// A host with nobody to ask must end with the server's own message. Compared with the interactive
// case, the empty login is left out and the prompter is asked directly.
TEST_F(SchedulerRecoveryTest, WithoutAnInteractivePrompterAnExpiredTicketFailsClearly)
{
    RecordingPrompter *prompter = installPrompter();
    prompter->script("promptPassword", Op::ErrorPrompter::Cancel);
    scheduler()->setInteractivePrompter(false);
    server.setHandler(
        [&](const QString &command, int, Op::Task *, ClientUser *ui)
        {
            if (command == "counters") fail(ui, MsgServer::SessionHasExpiredPleaseLogin);
        });
    Ending ending;
    counters(ending);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(ending.succeeded);
    EXPECT_TRUE(ending.result.isId(MsgServer::SessionHasExpiredPleaseLogin))
        << ending.result.text().toStdString();
    // No login with an empty password went out.
    EXPECT_EQ(server.commands(), QStringList{"counters"});
    // The prompter is still consulted, as it may hold a password to supply. It sees the session
    // error itself, because no login was tried that could have failed.
    ASSERT_EQ(prompter->count("promptPassword"), 1);
    EXPECT_TRUE(prompter->calls()[0].message.isId(MsgServer::SessionHasExpiredPleaseLogin));
    EXPECT_EQ(prompter->count("promptUnhandledError"), 0);
    EXPECT_EQ(scheduler()->status(), Op::CS_AuthenticationFailed);
    EXPECT_EQ(describe(transitions), "0->5 5->8");
    EXPECT_TRUE(statusMessages.last().isId(MsgServer::SessionHasExpiredPleaseLogin));

    Ending later;
    counters(later);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(later.result.isId(MsgServer::SessionHasExpiredPleaseLogin))
        << later.result.text().toStdString();
    // The later command ended with the stored reason and was not sent.
    EXPECT_EQ(server.count("counters"), 1);
    EXPECT_TRUE(scheduler()->resetStatus());
    EXPECT_EQ(describe(transitions), "0->5 5->8 8->0");
}

// The counterpart of the declined case: when the prompter supplies a password, a single login
// carries it, with no empty attempt before it.
TEST_F(SchedulerRecoveryTest, TheNonInteractiveHostLogsInWithTheSuppliedPassword)
{
    RecordingPrompter *prompter = installPrompter();
    prompter->script("promptPassword", Op::ErrorPrompter::Proceed);
    prompter->setPasswords(secret);
    scheduler()->setInteractivePrompter(false);
    server.setHandler(
        [&](const QString &command, int nth, Op::Task *, ClientUser *ui)
        {
            if (command == "counters" && nth == 0)
                fail(ui, MsgServer::SessionHasExpiredPleaseLogin);
            else if (command == "login" && askPassword(server, ui) != secret)
                fail(ui, MsgServer::PasswordInvalid);
        });
    Ending ending;
    counters(ending);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(ending.succeeded) << ending.result.text().toStdString();
    EXPECT_EQ(server.commands(), (QStringList{"counters", "login", "counters"}));
    EXPECT_EQ(server.log()[1].passwordReply, secret);
    EXPECT_EQ(describe(transitions), "0->5 5->0");
}

// PasswordInvalid usually starts a login flow, but these two commands deal with authentication
// themselves. Logging in on their behalf would answer a question the user did not ask, so the
// error goes to the ordinary error display.
TEST_F(SchedulerRecoveryTest, CommandsNoFlowTakesUpFinishWithTheirError)
{
    struct Case
    {
        const char *name;
        Op::OperationType type;
        QStringList args;
    };
    const Case cases[] = {
        {"the user's own passwd", Op::OpTypes_h::OT_Passwd, {}},
        {"a login status query", Op::OpTypes_h::OT_Login, {"-s"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Replaces and deletes the prompter of the previous case. The context and the server's log
        // carry over, which is why the next check counts from the log's size at this point.
        RecordingPrompter *prompter = installPrompter();
        server.setHandler([&](const QString &, int, Op::Task *, ClientUser *ui)
                          { fail(ui, MsgServer::PasswordInvalid); });
        const int before = int(server.log().size());
        Ending ending;
        run(c.type, ending, c.args);
        ASSERT_TRUE(idle());
        EXPECT_TRUE(ending.result.isId(MsgServer::PasswordInvalid));
        // Exactly one more command, so neither a login nor a retry was added.
        EXPECT_EQ(int(server.log().size()), before + 1);
        EXPECT_EQ(prompter->count("promptPassword"), 0);
        EXPECT_EQ(prompter->count("promptUnhandledError"), 1);
        EXPECT_EQ(scheduler()->status(), Op::CS_Normal);
    }
}

// The server's demand for a new password leads to a passwd command, a login with the new password
// and a repeat of the failed command. The second half declines the same prompt and ends in failed
// authentication.
TEST_F(SchedulerRecoveryTest, AnExpiredPasswordIsChangedThenTheSchedulerLogsIn)
{
    RecordingPrompter *prompter = installPrompter();
    prompter->script("promptOldAndNewPassword", Op::ErrorPrompter::Proceed);
    // The new password comes first and the old one second, as the replies checked below confirm.
    prompter->setPasswords("n3w-Pa55", "0ld-Pa55");
    QList<QByteArray> passwdReplies;
    server.setHandler(
        [&](const QString &command, int nth, Op::Task *, ClientUser *ui)
        {
            if (command == "counters" && nth == 0)
                fail(ui, MsgServer::PasswordHasExpiredPleaseChange);
            else if (command == "passwd")
            {
                // The passwd command asks three questions, and the task must answer them in order
                // with the old password, the new one and the new one again.
                for (const char *prompt :
                     {"Enter old password: ", "Enter new password: ", "Re-enter new password: "})
                    passwdReplies << askPassword(server, ui, prompt);
            }
            else if (command == "login" && askPassword(server, ui) != "n3w-Pa55")
                fail(ui, MsgServer::PasswordInvalid);
        });
    Ending ending;
    counters(ending);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(ending.succeeded) << ending.result.text().toStdString();
    // There is a single login: the new password is known by now, so no empty attempt comes first.
    EXPECT_EQ(server.commands(), (QStringList{"counters", "passwd", "login", "counters"}));
    EXPECT_EQ(passwdReplies, (QList<QByteArray>{"0ld-Pa55", "n3w-Pa55", "n3w-Pa55"}));
    EXPECT_EQ(describe(transitions), "0->2 2->6 6->5 5->0");

    // Declined: authentication fails with the server's demand.
    prompter->script("promptOldAndNewPassword", Op::ErrorPrompter::Cancel);
    server.setHandler([&](const QString &, int, Op::Task *, ClientUser *ui)
                      { fail(ui, MsgServer::PasswordMustSetBeforeAccess); });
    // The first half's history is dropped so that the comparison below covers the declined run
    // only.
    transitions.clear();
    Ending declined;
    counters(declined);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(declined.result.isId(MsgServer::PasswordMustSetBeforeAccess));
    EXPECT_EQ(describe(transitions), "0->2 2->8");
}

// With a prompter that proceeds, the command is simply run again and succeeds. With none, the
// scheduler gives up and stays unavailable, and the task keeps the server's demand as its result.
TEST_F(SchedulerRecoveryTest, MultiFactorAuthenticationIsAskedForOrGivesUp)
{
    struct Case
    {
        const char *name;
        bool withPrompter;
        bool expectedSuccess;
        const char *expectedTransitions;
    };
    const Case cases[] = {
        {"proceed: retried", true, true, "0->10 10->0"},
        {"no prompter: unavailable", false, false, "0->10 10->11"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        restart();
        // The context keeps the prompter; this test checks the transitions and needs no pointer to
        // it.
        if (c.withPrompter) installPrompter()->script("promptMFAuth", Op::ErrorPrompter::Proceed);
        server.setHandler(
            [&](const QString &, int nth, Op::Task *, ClientUser *ui)
            {
                if (nth == 0) fail(ui, MsgServer::MultiFactorAuthenticationRequiredRun);
            });
        Ending ending;
        counters(ending);
        ASSERT_TRUE(idle());
        EXPECT_EQ(ending.succeeded, c.expectedSuccess);
        if (!c.expectedSuccess)
        {
            EXPECT_TRUE(ending.result.isId(MsgServer::MultiFactorAuthenticationRequiredRun));
        }
        EXPECT_EQ(describe(transitions), c.expectedTransitions);
        EXPECT_EQ(scheduler()->isUnavailable(), !c.expectedSuccess);
    }
}

// The server accepts the password and adds a warning to the same login. The warning must reach the
// user without making the login count as failed, so counters still runs again and succeeds.
TEST_F(SchedulerRecoveryTest, AJournalWarningAfterALoginIsShownOnce)
{
    RecordingPrompter *prompter = installPrompter();
    prompter->script("promptPassword", Op::ErrorPrompter::Proceed);
    prompter->setPasswords(secret);
    server.setHandler(
        [&](const QString &command, int nth, Op::Task *, ClientUser *ui)
        {
            if (command == "counters" && nth == 0)
                fail(ui, MsgServer::SessionLoggedOutPleaseLogin);
            else if (command == "login")
            {
                // The empty login takes the refusal branch and only the login with the right
                // password brings the warning, so one showWarning call is expected although login
                // runs twice.
                if (askPassword(server, ui) != secret)
                    fail(ui, MsgServer::PasswordInvalid);
                else
                    fail(ui, MsgServer2::NoJournalRotationPastDays, {"9"});
            }
        });
    Ending ending;
    counters(ending);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(ending.succeeded) << ending.result.text().toStdString();
    ASSERT_EQ(prompter->count("showWarning"), 1);
    for (const RecordingPrompter::Call &call : prompter->calls())
        if (call.name == "showWarning")
        {
            EXPECT_EQ(call.title, "Journal rotate warning");
            EXPECT_EQ(call.text.trimmed(), "No journal rotation in the past 9 days.");
        }
}

TEST_F(SchedulerRecoveryTest, UrlAuthenticationOnACoreApplicationOnlyLogsAndCanBeStopped)
{
    RecordingPrompter *prompter = installPrompter();
    // Not scripted: the interface's default, which stops.
    server.setHandler(
        [&](const QString &command, int, Op::Task *, ClientUser *ui)
        {
            if (command == "counters")
                fail(ui, MsgServer::SessionHasExpiredPleaseLogin);
            else if (command == "login")
            {
                // The login offers an address to open and then ends refused, as if the user had
                // not finished signing in there. The prompter is then asked whether to try again.
                ui->Browse(StrRef("https://sso.example.invalid/login?state=1"));
                fail(ui, MsgServer::PasswordInvalid);
            }
        });
    Ending ending;
    counters(ending);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(ending.succeeded);
    // The task reports why it needed a login, not the refusal of the login made on its behalf.
    EXPECT_TRUE(ending.result.isId(MsgServer::SessionHasExpiredPleaseLogin))
        << ending.result.text().toStdString();
    EXPECT_EQ(server.commands(), (QStringList{"counters", "login"}));
    EXPECT_EQ(prompter->count("promptUrlAuthRetry"), 1);
    EXPECT_EQ(prompter->count("promptPassword"), 0);
    EXPECT_EQ(disconnects, 1);
    EXPECT_TRUE(scheduler()->isUnavailable());
    // The failed login passes through 8 first; the choice to stop then turns it into 11, with the
    // disconnect signal counted above.
    EXPECT_EQ(describe(transitions), "0->3 3->4 4->8 8->11");
}

// Runs a complete password login with detailed logging on and searches the written file and the
// collected messages for the password.
TEST_F(SchedulerRecoveryTest, NoPasswordReachesALogLineOrAMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString logPath = dir.filePath("debug.log");
    ASSERT_TRUE(DebugLog::setOutputFile(logPath));
    DebugLog::setEnabled(true);
    const char *categories[] = {"Op.Scheduler", "Op.Task", "Op.TaskQueue", "Op.Connection"};
    // Raised for the parts a login passes through, so their detailed lines are really written and
    // searched.
    for (const char *name : categories)
        DebugLog::Category::get(name)->level = 5;
    // Puts the password into the environment variable as well, so the line that reports the
    // variable is put to the test: it may say that a value is set but not show it.
    qputenv("ZVLOGINSSO", QByteArray("sso-helper --token ") + secret);

    RecordingPrompter *prompter = installPrompter();
    prompter->script("promptPassword", Op::ErrorPrompter::Proceed);
    prompter->setPasswords(secret);
    QList<Op::Message> messages;
    server.setHandler(
        [&](const QString &command, int nth, Op::Task *, ClientUser *ui)
        {
            if (command == "counters" && nth == 0)
                fail(ui, MsgServer::SessionHasExpiredPleaseLogin);
            else if (command == "login" && askPassword(server, ui) != secret)
                fail(ui, MsgServer::PasswordInvalid);
        });
    // Connected before the command is scheduled, so the messages of each operation the context
    // announces from here on are collected.
    QObject::connect(context.get(), &Op::Context::schedulingOperation,
                     [&messages](Op::Operation *op)
                     {
                         QObject::connect(op, &Op::Operation::message,
                                          [&messages](const Op::Operation &, const Op::Message &m)
                                          { messages.append(m); });
                     });
    Ending ending;
    counters(ending);
    ASSERT_TRUE(idle());
    // The variable, the log levels and the switch belong to the whole process and would carry over
    // into later tests.
    qunsetenv("ZVLOGINSSO");
    for (const char *name : categories)
        DebugLog::Category::get(name)->level = 0;
    DebugLog::setEnabled(false);
    EXPECT_TRUE(ending.succeeded);
    EXPECT_EQ(server.log().back().command, "counters");

    // Lines may still be buffered; without the flush the search could miss them.
    DebugLog::flush();
    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Checked first because an empty log would also contain no password. These two lines prove
    // that the login and the variable were in fact logged.
    EXPECT_TRUE(written.contains("Will run login with new password"))
        << written.left(2000).toStdString();
    EXPECT_TRUE(written.contains("ZVLOGINSSO value: set"));
    EXPECT_FALSE(written.contains(secret));
    for (const Op::Message &m : messages)
        EXPECT_FALSE(m.text().contains(secret));
}

// A task its host lets fail alone (a print whose every link breaks) ends
// with its connection failure once its retries are used up, while the
// server answers other commands; the scheduler stays available. A second
// such task with no answer in between is a dead server after all: the
// work is given up as for any task.
TEST_F(SchedulerRecoveryTest, ATaskAllowedToFailAloneEndsAloneWhileOthersAreAnswered)
{
    RecordingPrompter *prompter = installPrompter();
    // The three breaking tasks use six at most, two retries each, so the limit decides when each
    // one ends.
    for (int i = 0; i < 20; ++i)
        prompter->script("promptConnection", Op::ErrorPrompter::Proceed);
    Op::ConnectionRetry policy = scheduler()->connectionRetry();
    policy.setLimit(2);
    scheduler()->setConnectionRetry(policy);
    // "counters -m 1" always loses its link; every other command is served.
    server.setHandler(
        [](const QString &, int, Op::Task *task, ClientUser *ui)
        {
            if (task->args().contains(QStringLiteral("-m"))) drop(ui);
        });
    // Repeats what run() does because the property has to be on the task before it is scheduled,
    // and run() schedules it itself.
    const auto breaking = [this](Ending &ending)
    {
        Op::Task *task = Op::Task::create(Op::OpTypes_h::OT_Counters, QString());
        task->addArgs({QStringLiteral("-m"), QStringLiteral("1")});
        task->setProperty(Op::Scheduler::failsAloneProperty, true);
        QObject::connect(task, &Op::Operation::done,
                         [&ending](const Op::Operation &op)
                         {
                             ending.succeeded = op.succeeded();
                             ending.result = op.resultMessage();
                         });
        QObject::connect(task, &Op::Operation::finished,
                         [&ending](const Op::Operation &) { ending.finished = true; });
        context->runOperation(task);
    };

    // Each round begins with a command the server answers, and this is what allows the next lonely
    // failure to count as the task's own trouble. Two rounds show that a fresh answer renews the
    // allowance.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        Ending answered;
        counters(answered);
        ASSERT_TRUE(idle());
        EXPECT_TRUE(answered.succeeded);
        Ending alone;
        breaking(alone);
        ASSERT_TRUE(idle());
        EXPECT_TRUE(alone.finished);
        EXPECT_FALSE(alone.succeeded);
        EXPECT_TRUE(alone.result.isId(MsgRpc::PartnerExitedUnexpectedly))
            << alone.result.text().toStdString();
        EXPECT_FALSE(scheduler()->isUnavailable());
        EXPECT_EQ(scheduler()->status(), Op::CS_Normal);
    }
    // The first run and two retries, twice.
    EXPECT_EQ(server.count("counters"), 2 + 2 * 3);

    // Nothing answered since the last one failed alone.
    Ending second;
    breaking(second);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(second.succeeded);
    // The property is set as before; only the missing answer in between makes this failure count
    // against the server.
    EXPECT_TRUE(scheduler()->isUnavailable());
    EXPECT_EQ(scheduler()->status(), Op::CS_Unavailable);
    Ending refused;
    counters(refused);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(refused.succeeded);
    // The eight from before plus the three runs of the last breaking task make 11. The refused
    // command adds none.
    EXPECT_EQ(server.count("counters"), 2 + 3 * 3);
}

} // namespace schedulerrecovery_test
