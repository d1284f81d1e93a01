// Recovery flows end to end against the loopback test server, through
// context, scheduler, pool thread, connection and the client library: a
// connection dropped in the middle of a command and retried on a new link;
// a dead server, which fails the task with its connection error once the
// retries are used up; an expired ticket on a host without an interactive
// prompter, which fails clearly and sends no login; an unknown server key,
// trusted only when the prompter proceeds (the trust command's own outcome
// decides); and a changed server key, never trusted whatever the prompter
// answers.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "connectionserver_fixture.h"
#include "op/connectionretry.h"
#include "op/context.h"
#include "op/scheduler.h"
#include "op/task.h"
#include "recordingprompter_fixture.h"
#include "support/msgcatalog.h"

namespace schedulerrecovery_server_test
{

namespace
{

struct RecoveryOutcome
{
    bool finished = false;
    bool succeeded = false;
    Op::Message result;
    QList<Op::TagDict> records;
};

class RecoveryServerTest : public ConnectionServerTest
{
protected:
    // A context on the server's configuration with the recording prompter
    // and retries that back off in milliseconds.
    void makeContext(int retryLimit = 3)
    {
        context = std::make_unique<Op::Context>();
        context->setConfiguration(configuration());
        prompter = new RecordingPrompter;
        delete context->setErrorPrompter(prompter);
        Op::ConnectionRetry policy;
        policy.setDelays(1, 8);
        policy.setLimit(retryLimit);
        context->scheduler()->setConnectionRetry(policy);
        QObject::connect(context->scheduler(), &Op::Scheduler::statusChanged,
                         [this](Op::ConnectionStatus, Op::ConnectionStatus to, const Op::Message &)
                         { statuses.append(to); });
    }

    void TearDown() override
    {
        context.reset();
        ConnectionServerTest::TearDown();
    }

    RecoveryOutcome runCounters()
    {
        RecoveryOutcome outcome;
        Op::Task *task = Op::Task::create(Op::OpTypes_h::OT_Counters, QString());
        task->setTagged(true);
        QObject::connect(task, &Op::Operation::taggedData,
                         [&outcome](const Op::Operation &, const Op::TagDict &r)
                         { outcome.records.append(r); });
        QObject::connect(task, &Op::Operation::done,
                         [&outcome](const Op::Operation &op)
                         {
                             outcome.succeeded = op.succeeded();
                             outcome.result = op.resultMessage();
                         });
        QObject::connect(task, &Op::Operation::finished,
                         [&outcome](const Op::Operation &) { outcome.finished = true; });
        context->runOperation(task);
        EXPECT_TRUE(context->waitUntilIdle(30000)) << server->Log();
        return outcome;
    }

    // Commands of that name the server ran, on any connection. The log is
    // read as it stands: the work is idle, so whatever was sent is in it.
    int commandCount(const std::string &command) const
    {
        int n = 0;
        std::istringstream log(server->Log());
        for (std::string line; std::getline(log, line);)
        {
            const size_t blank = line.find(' ');
            n += line.size() > 1 && line[0] == 'c' && blank != std::string::npos &&
                 line.compare(blank, std::string::npos, " command " + command) == 0;
        }
        return n;
    }

    std::string readFile(const std::string &relative) const
    {
        std::ifstream in(pathOf(relative), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::unique_ptr<Op::Context> context;
    RecordingPrompter *prompter = nullptr;
    QList<Op::ConnectionStatus> statuses;
};

const char countersRecord[] =
    R"([["counter", "change"], ["value", "41"], ["func", "client-FstatInfo"]])";

} // namespace

TEST_F(RecoveryServerTest, AConnectionDroppedMidCommandIsRetriedOnANewLink)
{
    startServer(std::string(R"({
      "protocol": [["server2", "49"]],
      "perConnection": [{"commands": {"counters": [)") +
                countersRecord + R"(, {"fault": "close"}]}}, null],
      "commands": {"counters": [)" +
                countersRecord + "]}}");
    makeContext();
    prompter->script("promptConnection", Op::ErrorPrompter::Proceed);
    const RecoveryOutcome outcome = runCounters();
    EXPECT_TRUE(outcome.succeeded) << outcome.result.text().toStdString() << server->Log();
    EXPECT_EQ(connectionCount(), 2) << server->Log();
    EXPECT_EQ(prompter->count("promptConnection"), 1);
    ASSERT_FALSE(prompter->calls().isEmpty());
    EXPECT_EQ(prompter->calls()[0].message.generic(), 38);
    // The record before the drop and the one of the retry.
    EXPECT_EQ(outcome.records.size(), 2);
    EXPECT_EQ(statuses, (QList<Op::ConnectionStatus>{Op::CS_Unavailable, Op::CS_Normal}));
    EXPECT_FALSE(context->scheduler()->isUnavailable());
}

TEST_F(RecoveryServerTest, ADeadServerFailsWithItsConnectionErrorAfterTheRetries)
{
    startServer("");
    const Op::Configuration alive = configuration();
    server->Stop();
    makeContext(2);
    context->setConfiguration(alive);
    for (int i = 0; i < 5; ++i)
        prompter->script("promptConnection", Op::ErrorPrompter::Proceed);
    const RecoveryOutcome outcome = runCounters();
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.result.generic(), 38) << outcome.result.text().toStdString();
    EXPECT_EQ(prompter->count("promptConnection"), 2);
    EXPECT_EQ(prompter->count("promptUnhandledError"), 0);
    EXPECT_EQ(context->scheduler()->status(), Op::CS_Unavailable);
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.last(), Op::CS_Unavailable);
    EXPECT_TRUE(context->scheduler()->statusReason().generic() == 38);
}

TEST_F(RecoveryServerTest, AnExpiredTicketFailsClearlyWithoutALogin)
{
    startServer(R"({
      "protocol": [["server2", "49"]],
      "commands": {"counters": [{"message": {"fmt": "Your session has expired, please %'login'% again.",
                                             "severity": 3, "subsystem": 7, "subcode": 312, "generic": 4}}],
                   "login": [{"message": {"fmt": "Password invalid.", "severity": 3, "subsystem": 7,
                                          "subcode": 38, "generic": 4}}]}
    })");
    makeContext();
    // The daemon's kind of host: nobody to ask, and the prompter declines.
    context->scheduler()->setInteractivePrompter(false);
    prompter->script("promptPassword", Op::ErrorPrompter::Cancel);
    const RecoveryOutcome outcome = runCounters();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.result.isId(MsgServer::SessionHasExpiredPleaseLogin))
        << outcome.result.text().toStdString();
    EXPECT_EQ(commandCount("login"), 0) << server->Log();
    EXPECT_EQ(commandCount("counters"), 1);
    EXPECT_EQ(prompter->count("promptPassword"), 1);
    EXPECT_EQ(context->scheduler()->status(), Op::CS_AuthenticationFailed);
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.last(), Op::CS_AuthenticationFailed);

    // Later work is refused with the same reason until the host resets.
    const RecoveryOutcome refused = runCounters();
    EXPECT_TRUE(refused.result.isId(MsgServer::SessionHasExpiredPleaseLogin));
    EXPECT_EQ(commandCount("counters"), 1);
    EXPECT_TRUE(context->scheduler()->resetStatus());
    EXPECT_EQ(context->scheduler()->status(), Op::CS_Normal);
}

TEST_F(RecoveryServerTest, AServerKeyIsNeverTrustedWhenChangedAndOnlyOnProceedWhenNew)
{
    struct Case
    {
        const char *name;
        bool changed; // else unknown
        Op::ErrorPrompter::Result answer;
        int expectedConnections; // the trust command opens one of its own
        bool trusted;            // the key is installed and the command runs
    };
    const Case cases[] = {
        {"unknown key, declined", false, Op::ErrorPrompter::Cancel, 1, false},
        {"unknown key, proceed: the trust command runs", false, Op::ErrorPrompter::Proceed, 2,
         true},
        {"changed key, proceed: never trusted", true, Op::ErrorPrompter::Proceed, 1, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        statuses.clear();
        startServer(std::string(R"({"protocol": [["server2", "49"]], "commands": {"counters": [)") +
                        countersRecord + "]}}",
                    true);
        const std::string entry = "127.0.0.1:" + std::to_string(server->Port()) + "=**++**:";
        const std::string before =
            c.changed ? entry + "00:11:22:33:44:55:66:77:88:99:00:11:22:33:44:55:66:77:88:99\n"
                      : std::string();
        writeFile("home/trust", before);
        makeContext();
        prompter->script("promptFingerprint", c.answer);
        const RecoveryOutcome outcome = runCounters();
        ASSERT_EQ(prompter->count("promptFingerprint"), 1)
            << prompter->callNames().join(' ').toStdString() << " | "
            << outcome.result.text().toStdString() << server->Log();
        EXPECT_EQ(prompter->calls()[0].message.arguments().value("key").toStdString(),
                  server->Fingerprint());
        EXPECT_EQ(connectionCount(), c.expectedConnections) << server->Log();
        if (c.trusted)
        {
            // Installed under the address connected to, then the command ran
            // on a new link.
            EXPECT_TRUE(outcome.succeeded) << outcome.result.text().toStdString();
            EXPECT_EQ(commandCount("counters"), 1) << server->Log();
            EXPECT_EQ(readFile("home/trust"), entry + server->Fingerprint() + "\n");
            EXPECT_FALSE(context->scheduler()->isUnavailable());
            EXPECT_EQ(statuses,
                      (QList<Op::ConnectionStatus>{Op::CS_ConfirmingFingerprint, Op::CS_Normal}));
        }
        else
        {
            const ErrorId &expected = c.changed ? MsgRpc::WARNINGZVPORTIDENTIFICATIONHASCHANGED
                                                : MsgRpc::AuthenticityHostCantEstablishedMay;
            EXPECT_FALSE(outcome.succeeded);
            EXPECT_TRUE(outcome.result.containsId(expected)) << outcome.result.text().toStdString();
            // Nothing reached the server as a command, and no trust was
            // tried for a changed key.
            EXPECT_EQ(commandCount("counters"), 0) << server->Log();
            // The trust file still holds what it held: no key was accepted.
            EXPECT_EQ(readFile("home/trust"), before);
            EXPECT_TRUE(context->scheduler()->isUnavailable());
            EXPECT_EQ(statuses, (QList<Op::ConnectionStatus>{Op::CS_ConfirmingFingerprint,
                                                             Op::CS_Unavailable}));
        }
        context.reset();
        server.reset();
    }
}

} // namespace schedulerrecovery_server_test
