// The agents' registry: the four warnings, one row per misuse; the sweep
// that deletes a terminated single-shot agent after its done and keeps it
// readable inside every handler; agents without an agency; an agent its
// owner deletes while marked; the command group current while done is
// handled; an agency destroyed while agents run; the stash as the agency
// of the agents made on it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "agentharness_fixture.h"
#include "coreutil/debuglog.h"
#include "coreutil/debuglog_p.h"
#include "obj/agency.h"
#include "obj/agentsingleshot.h"
#include "obj/filemanager.h"
#include "op/commandgroup.h"
#include "op/commandgroupscope.h"
#include "teststash_fixture.h"

namespace agency_test
{

namespace
{

// Exercises the registry of Obj::Agency with a small single-shot agent that opens finish() and
// terminate() to the tests. The fixture swaps in a Qt message handler that gathers warnings in one
// shared list, so a test can demand an exact text or complete silence. Agents join the registry in
// their constructor and leave it when deleted. A finished agent is only marked at first; its
// deletion needs events to be processed, which the tests do through ObjTest::waitFor or by sending
// the deferred deletions themselves.
class OneShot : public Obj::AgentSingleShot
{
public:
    using AgentSingleShot::AgentSingleShot;
    void end(bool ok) { finish(ok); }
    void askTermination() { terminate(); }
    // Handlers read this through the Agent reference that done passes, so seeing 42 shows the
    // derived object was still whole at that moment.
    int value = 42;
};

// Global because a Qt message handler is a plain function with no user data. SetUp clears it, and
// the misuse table clears it again for each row.
QStringList warnings;

// Keeps warnings and drops other message types. Nothing is passed on to the previous handler, so
// Qt's messages are not printed while a test runs.
void recordWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg) warnings.append(text);
}

class AgencyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        warnings.clear();
        // The handler replaced here goes back in TearDown; otherwise recordWarning would keep
        // swallowing the messages of other suites in the same program.
        previous = qInstallMessageHandler(recordWarning);
    }
    void TearDown() override { qInstallMessageHandler(previous); }

    // A member, so that it outlives the agencies made in the test bodies, which hold only a raw
    // pointer to it.
    ObjTest::RecordingContext context;
    QtMessageHandler previous = nullptr;
};

// The misuse test compares the whole warning, address included, so the pointer must be printed in
// the same "%p" form.
QString addressOf(const void *p)
{
    return QString::asprintf("%p", p);
}

} // namespace

TEST_F(AgencyTest, MisusesAreWarnedAndLeaveTheRegistryAsItWas)
{
    struct Case
    {
        const char *name;
        void (*misuse)(Obj::Agency &, OneShot *);
        const char *warning;
        // State after the misuse, not before it. It also decides whether the row must delete the
        // agent itself.
        bool stillRegistered;
    };
    const Case cases[] = {
        {"added twice", [](Obj::Agency &a, OneShot *s) { a.addAgent(s); },
         "Attempt to add agent twice Obj::AgentSingleShot", true},
        {"removed twice",
         [](Obj::Agency &a, OneShot *s)
         {
             // The first removal is legitimate and must stay silent; only the second one may warn.
             a.removeAgent(s);
             a.removeAgent(s);
         },
         "Attempt to remove unknown agent Obj::AgentSingleShot", false},
        {"terminated twice",
         [](Obj::Agency &a, OneShot *s)
         {
             // The first call only marks the agent. No events run in between, so it is still
             // registered when the second call comes and also when the row checks the count.
             a.terminateAgent(s);
             a.terminateAgent(s);
         },
         "Attempt to mark agent for termination twice Obj::AgentSingleShot", true},
        {"terminated unknown",
         [](Obj::Agency &a, OneShot *s)
         {
             a.removeAgent(s);
             a.terminateAgent(s);
         },
         "Attempt to terminate unknown agent Obj::AgentSingleShot", false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        warnings.clear();
        ObjTest::AgentAgency agency(&context);
        // The constructor already registers the agent, which is why a single addAgent() in the
        // first row counts as adding it twice.
        auto *agent = new OneShot(&agency);
        c.misuse(agency, agent);
        // Exactly one warning also proves that the legitimate first call of a row was silent. The
        // assertion must come before first(), which needs a non-empty list.
        ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
        EXPECT_EQ(warnings.first(), QString::fromLatin1(c.warning) + " (" + addressOf(agent) + ")");
        EXPECT_EQ(agency.isRegistered(agent), c.stillRegistered);
        EXPECT_EQ(agency.agentCount(), c.stillRegistered ? 1 : 0);
        if (!c.stillRegistered) delete agent; // never registered again: its owner deletes it
    }
}

TEST_F(AgencyTest, ASingleShotAgentLivesThroughItsDoneAndGoesInTheNextSweep)
{
    ObjTest::AgentAgency agency(&context);
    // The QPointer turns null when the agent is deleted, so the test can watch the sweep without
    // touching freed memory.
    QPointer<OneShot> agent = new OneShot(&agency);
    QList<int> seen;
    // Two handlers, because the agent must stay readable for the second one after the first has
    // returned.
    for (int handler = 0; handler < 2; ++handler)
        QObject::connect(agent, &Obj::AgentSingleShot::done,
                         [&seen](bool ok, const Obj::Agent &a)
                         { seen.append(ok ? static_cast<const OneShot &>(a).value : -1); });
    agent->end(true);
    EXPECT_EQ(seen, QList<int>({42, 42}));
    // Finishing marks the agent but does not delete it. It goes only once waitFor() below
    // processes events.
    EXPECT_TRUE(agency.isMarkedForTermination(agent));
    ASSERT_FALSE(agent.isNull());
    EXPECT_TRUE(ObjTest::waitFor([&] { return agent.isNull(); }, 5000));
    EXPECT_EQ(agency.agentCount(), 0);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(AgencyTest, WithoutAnAgencyNothingRegistersAndTerminateDoesNothing)
{
    // Lives on the stack, which works because no agency exists that could mark it and delete it
    // later.
    OneShot agent(nullptr);
    bool done = false;
    QObject::connect(&agent, &Obj::AgentSingleShot::done,
                     [&done](bool, const Obj::Agent &) { done = true; });
    agent.end(false);
    EXPECT_TRUE(done);
    EXPECT_EQ(agent.context(), nullptr);
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(AgencyTest, AnAgentItsOwnerDeletesWhileMarkedIsNeverSwept)
{
    ObjTest::AgentAgency agency(&context);
    auto *agent = new OneShot(&agency);
    auto *other = new OneShot(&agency);
    agency.terminateAgent(agent);
    delete agent;
    // The count falls from 2 to 1 on the delete itself, with no event processed in between:
    // destruction takes an agent out of the registry even when it is marked.
    EXPECT_EQ(agency.agentCount(), 1);
    EXPECT_TRUE(agency.isRegistered(other));
    delete other;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(AgencyTest, TheAgentsCommandGroupIsCurrentWhileDoneIsHandled)
{
    ObjTest::AgentAgency agency(&context);
    auto group =
        std::make_shared<Op::CommandGroup>(Op::CommandGroupID::Submit, QUuid::createUuid());
    QPointer<OneShot> agent;
    {
        // The group is current only inside this block. The agent made here picks it up and must
        // still hold it after the block has ended.
        Op::CommandGroupScope scope{Op::CommandGroupRef(group)};
        agent = new OneShot(&agency);
    }
    EXPECT_EQ(agent->commandGroup().data(), group.get());
    Op::CommandGroupRef during;
    QObject::connect(agent, &Obj::AgentSingleShot::done,
                     [&during](bool, const Obj::Agent &) {
                         // The scope is gone by now and the argument is an empty reference, so a
                         // group found here comes from the agent delivering its done.
                         during = Op::CommandGroupAware::currentCommandGroup(Op::CommandGroupRef());
                     });
    agent->end(true);
    EXPECT_EQ(during.data(), group.get());
    // The group must not stay current once the handlers have returned.
    EXPECT_TRUE(Op::CommandGroupAware::currentCommandGroup(Op::CommandGroupRef()).isNull());
}

TEST_F(AgencyTest, DestroyingTheAgencyDetachesEveryAgentWithoutADone)
{
    auto agency = std::make_unique<ObjTest::AgentAgency>(&context);
    QPointer<OneShot> running = new OneShot(agency.get());
    QPointer<OneShot> finished = new OneShot(agency.get());
    // Marked but not yet swept, since no events run before the reset. The agency thus dies holding
    // one running agent and one marked agent.
    finished->end(true);
    bool doneAfter = false;
    QObject::connect(running, &Obj::AgentSingleShot::done,
                     [&doneAfter](bool, const Obj::Agent &) { doneAfter = true; });
    agency.reset();
    // The agency does not delete its agents on the spot: the running one survives with a null
    // agency, and both go when waitFor() delivers events.
    ASSERT_FALSE(running.isNull());
    EXPECT_EQ(running->agency(), nullptr);
    EXPECT_TRUE(ObjTest::waitFor([&] { return running.isNull() && finished.isNull(); }, 5000));
    EXPECT_FALSE(doneAfter);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// An agency destroyed with agents still registered (neither terminated nor
// deleted) logs them, a tab and the class name on a line each, under the
// heading; agents terminated on time are not named, and with none left
// there is no heading.
TEST_F(AgencyTest, DestroyingTheAgencyLogsTheAgentsStillRegistered)
{
    struct Case
    {
        const char *name;
        int running;  // never finished nor deleted
        int finished; // terminated on time
        int deleted;  // deleted by their owner, which takes them out
    };
    const Case cases[] = {
        {"two running, one finished", 2, 1, 0},
        {"one running", 1, 0, 0},
        {"all finished or deleted", 0, 2, 1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("agency.log");
        ASSERT_TRUE(DebugLog::setOutputFile(path));
        DebugLog::setEnabled(true);
        auto agency = std::make_unique<ObjTest::AgentAgency>(&context);
        for (int i = 0; i < c.running; ++i)
            new OneShot(agency.get());
        for (int i = 0; i < c.finished; ++i)
            (new OneShot(agency.get()))->end(true);
        // Registers and unregisters within one statement, so the agency's destructor must not name
        // this agent.
        for (int i = 0; i < c.deleted; ++i)
            delete new OneShot(agency.get());
        // The agency has to go while the debug log still writes to this row's file; the file is
        // read only after the log was reset.
        agency.reset();
        DebugLog::resetForTesting();

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Log lines end in CR LF. Skipping empty parts drops the piece after the last line end.
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        const QStringList heading = lines.filter(QStringLiteral("Renegade agents detected:"));
        // Anchored at the line's end only, so whatever the log writes before the tab does not
        // matter. With two agents running and one finished, two lines must match.
        const QStringList named = lines.filter(QRegularExpression("\tObj::AgentSingleShot$"));
        EXPECT_EQ(heading.size(), c.running ? 1 : 0) << lines.join('\n').toStdString();
        EXPECT_EQ(named.size(), c.running) << lines.join('\n').toStdString();
        if (c.running)
        {
            // The names follow the heading at once.
            const qsizetype at = lines.indexOf(heading.first());
            // value() yields an empty string past the end of the list, so a log that is too short
            // fails the check instead of reading out of range.
            for (int i = 1; i <= c.running; ++i)
                EXPECT_TRUE(lines.value(at + i).endsWith(QStringLiteral("\tObj::AgentSingleShot")));
        }
        // The detached agents still go, by deferred deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(AgencyTest, AStashIsTheAgencyOfItsAgentsAndLendsThemItsFileManager)
{
    ObjTest::TestStash stash(QStringLiteral("bob"), QStringLiteral("agents:1666"));
    QPointer<OneShot> agent = new OneShot(&stash);
    // Unlike AgentAgency, whose stash() is null, a stash serves as both the agency and the stash
    // of its agents.
    EXPECT_EQ(agent->agency(), &stash);
    EXPECT_EQ(agent->stash(), &stash);
    EXPECT_EQ(agent->fileManager(), static_cast<QObject *>(stash.fileManager()));
    EXPECT_TRUE(stash.isRegistered(agent));
    agent->end(true);
    EXPECT_TRUE(ObjTest::waitFor([&] { return agent.isNull(); }, 5000));
    EXPECT_EQ(stash.agentCount(), 0);
}

} // namespace agency_test
