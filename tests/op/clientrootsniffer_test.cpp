// Client-root sniffer tests over a scripted server: which "client"
// operations it follows, the current and previous records across forms and
// configuration changes, the change events, the three unusable-workspace
// messages it adds to the fetching operation (the host-bound one included,
// which must reach the operation before its done), and the fetch after a
// save of the configured client.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "commandscript_fixture.h"
#include "op/clientrootsniffer.h"
#include "op/context.h"
#include "op/infosniffer.h"
#include "op/task.h"
#include "support/msgcatalog.h"
#include "taskharness_fixture.h"

namespace clientrootsniffer_test
{

namespace
{

// Scripts the server's replies to "client", runs the command through a real context, and checks
// the sniffer's two records, the change events and the outcome of the fetch. The fixture
// configures client ws and feeds the info record first; a test then calls fetch or run, which
// returns after the operation has finished and the context is idle, so the assertions see a
// settled state. Context and event list live for a whole test, so each form is compared with what
// the earlier ones left behind and the order of the fetches matters.
struct Outcome
{
    QList<Op::Message> messages;
    bool succeeded = false;
    bool finished = false;
};

class SnifferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The forms name these folders as roots. The third has the two characters that reach the
        // sniffer escaped, as %40 and %23.
        QDir(scratch.path()).mkpath("ws");
        QDir(scratch.path()).mkpath("other");
        QDir(scratch.path()).mkpath("a@b#c");
        Op::Configuration configuration;
        configuration.setPort("scripted:1666");
        configuration.setUser("bob");
        configuration.setClient("ws");
        context.setConfiguration(configuration);
        // The host name that a form's Host field is compared with, and that the message about a
        // missing root quotes. It has capitals so that a test can vary the case.
        feedInfo({{"clientHost", "BuildHost"}});
        // Connected after the configuration and the info record are in place, so the list starts
        // empty and holds what the test itself causes.
        QObject::connect(&context,
                         qOverload<const Op::ClientChangeEvent &>(&Op::Context::clientChanged),
                         [this](const Op::ClientChangeEvent &e) { events.append(e); });
    }

    // Hands the record straight to the info sniffer. The task serves as the argument of the call
    // and is not run, so no "info" command reaches the script and the task is deleted here.
    void feedInfo(const Op::TagDict &record)
    {
        Op::Task *task = Op::Task::create(Op::OpTypes_h::OT_Info, QString());
        context.infoSniffer()->infoTaggedData(*task, record);
        delete task;
    }

    QString path(const char *relative) const { return scratch.path() + "/" + relative; }

    // A "client" form with the fields given (Client ws unless overridden).
    ScriptedConnection::Step form(QList<QPair<const char *, QString>> fields) const
    {
        fields.prepend({"Client", "ws"});
        return CommandScript::record(fields);
    }

    // Runs "client" with the arguments through the context.
    Outcome run(const QStringList &args)
    {
        // The signal handlers write into this local by reference, which is why the method waits
        // for finished before it returns a copy.
        Outcome outcome;
        Op::Task *task = Op::Task::create(Op::OpTypes_h::OT_Client, QString());
        task->setTagged(true);
        task->addArgs(args);
        QObject::connect(task, &Op::Operation::message,
                         [&outcome](const Op::Operation &, const Op::Message &m)
                         { outcome.messages.append(m); });
        // Success is read at done, so a message that is to fail the fetch has to be part of the
        // operation by then.
        QObject::connect(task, &Op::Operation::done,
                         [&outcome](const Op::Operation &op)
                         { outcome.succeeded = op.succeeded(); });
        QObject::connect(task, &Op::Operation::finished,
                         [&outcome](const Op::Operation &) { outcome.finished = true; });
        context.runOperation(task);
        EXPECT_TRUE(TaskHarness::waitForCondition([&] { return outcome.finished; }));
        // The finished signal covers this one operation. A command that the context starts in
        // response, such as the fetch after a save, is covered by waiting for idle.
        EXPECT_TRUE(context.waitUntilIdle(10000));
        return outcome;
    }

    // Replaces the steps for "client" and leaves them in place, so a later "client" command in the
    // same test plays this reply too until the next call.
    Outcome fetch(const ScriptedConnection::Step &reply, const QStringList &args = {"-o"})
    {
        script.set("client", {reply});
        return run(args);
    }

    Op::ClientRoot current() const { return context.clientRootSniffer()->clientRoot(); }
    Op::ClientRoot previous() const { return context.clientRootSniffer()->previousClientRoot(); }

    // Declared before the context, because members are built in order and destroyed in reverse:
    // the factory hook is in place before the context exists and goes after it.
    CommandScript script;
    QTemporaryDir scratch;
    Op::Context context;
    QList<Op::ClientChangeEvent> events;
};

} // namespace

// The reply names client ws in each of the four runs, so the arguments decide: another name, the
// same name in other case and a switch other than -o are passed over, and "-o ws" is taken.
TEST_F(SnifferTest, OnlyTheConfiguredClientsFormIsFollowed)
{
    const auto reply = form({{"Root", path("ws")}});
    fetch(reply, {"-o", "other"});
    fetch(reply, {"-o", "WS"});
    fetch(reply, {"-t", "ws"});
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(current().isNullRoot());
    fetch(reply, {"-o", "ws"});
    EXPECT_EQ(current().root(), path("ws"));
}

// With no earlier record the old side of the event is empty. The root "ws/" loses its trailing
// slash, and View0 and View1 become one list in the order of their numbers.
TEST_F(SnifferTest, AFirstFormThenTheSameFormAgain)
{
    const auto reply = form({{"Root", path("ws/")},
                             {"View0", "//depot/... //ws/..."},
                             {"View1", "-//depot/x/... //ws/x/..."},
                             {"ChangeView0", "//depot/...@9"}});
    Outcome first = fetch(reply);
    EXPECT_TRUE(first.succeeded);
    // An assertion that ends the test, since the lines below index the first event.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].oldClientName(), "");
    EXPECT_EQ(events[0].oldRoot(), "");
    EXPECT_TRUE(events[0].oldView().isEmpty());
    EXPECT_EQ(events[0].newClientName(), "ws");
    EXPECT_EQ(events[0].newRoot(), path("ws"));
    EXPECT_EQ(events[0].newView(),
              (QStringList{"//depot/... //ws/...", "-//depot/x/... //ws/x/..."}));
    EXPECT_EQ(events[0].newChangeView(), QStringList{"//depot/...@9"});
    EXPECT_EQ(context.clientInfo().root(), path("ws"));
    EXPECT_TRUE(context.hasValidClientRoot());

    // An equal form raises no event, yet the record still moves on: the previous root is now ws as
    // well.
    fetch(reply);
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(previous().root(), path("ws"));
}

TEST_F(SnifferTest, TheEscapedRootIsMadePlain)
{
    fetch(form({{"Root", path("a%40b%23c")}}));
    EXPECT_EQ(current().root(), path("a@b#c"));
}

// The bound form names root "other", so the unchanged current root shows that the record was
// rejected whole. The last form differs in its Host, "buildhost" against "BuildHost", and its root
// is accepted with a second event.
TEST_F(SnifferTest, AClientBoundToAnotherHostFailsTheFetchAndChangesNothing)
{
    fetch(form({{"Root", path("ws")}}));
    ASSERT_EQ(events.size(), 1);

    // The form record is the last thing the command sends, so a message
    // posted behind it would arrive after done and be dropped.
    const Outcome bound = fetch(form({{"Root", path("other")}, {"Host", "elsewhere"}}));
    EXPECT_FALSE(bound.succeeded);
    ASSERT_EQ(bound.messages.size(), 1);
    EXPECT_TRUE(bound.messages[0].isId(MsgDm::ClientClientCanOnlyUsed));
    EXPECT_TRUE(bound.messages[0].isFailure());
    EXPECT_EQ(bound.messages[0].arguments().value("client"), "ws");
    EXPECT_EQ(bound.messages[0].arguments().value("host"), "elsewhere");
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(current().root(), path("ws"));

    // The host compares without regard to letter case.
    const Outcome sameHost = fetch(form({{"Root", path("other")}, {"Host", "buildhost"}}));
    EXPECT_TRUE(sameHost.succeeded);
    EXPECT_TRUE(sameHost.messages.isEmpty());
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[1].rootChanged());
}

TEST_F(SnifferTest, NoUsableRootThenBackToTheLastGoodRecord)
{
    const auto good = form({{"Root", path("ws")}, {"View0", "//depot/... //ws/..."}});
    fetch(good);
    ASSERT_EQ(events.size(), 1);

    // Neither the root nor the alternative is an absolute path, so no candidate is left. The
    // current record becomes null without an event, while the previous one keeps the last good
    // root for the next comparison.
    const Outcome noRoot = fetch(form({{"Root", "relative/root"}, {"AltRoots0", "also/relative"}}));
    EXPECT_FALSE(noRoot.succeeded);
    ASSERT_EQ(noRoot.messages.size(), 1);
    EXPECT_TRUE(noRoot.messages[0].isId(MsgFramework::ClientClientHasNoRoot));
    EXPECT_EQ(noRoot.messages[0].arguments().value("client"), "ws");
    EXPECT_EQ(noRoot.messages[0].arguments().value("host"), "BuildHost");
    EXPECT_TRUE(current().isNullRoot());
    EXPECT_FALSE(context.hasValidClientRoot());
    EXPECT_EQ(previous().root(), path("ws"));
    EXPECT_EQ(events.size(), 1);

    // Compared with the last good record, not the failed one: nothing new.
    fetch(good);
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(current().root(), path("ws"));
}

// A null root is a flag here and not an empty path: the record still gives ws as its root while
// isNullRoot is true. The loaded form that follows raises the first event although its root is the
// same text.
TEST_F(SnifferTest, AnUnloadedClientKeepsItsRecordWithTheNullRootFlag)
{
    const Outcome unloaded = fetch(form({{"Root", path("ws")}, {"IsUnloaded", "1"}}));
    EXPECT_FALSE(unloaded.succeeded);
    ASSERT_EQ(unloaded.messages.size(), 1);
    EXPECT_TRUE(unloaded.messages[0].isId(MsgDm::HasBeenUnloadedMustReloaded));
    EXPECT_EQ(unloaded.messages[0].arguments().value("domainType"), "Client");
    EXPECT_EQ(unloaded.messages[0].arguments().value("domain"), "ws");
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(current().isNullRoot());
    EXPECT_EQ(current().root(), path("ws"));
    EXPECT_TRUE(context.clientInfo().isNullRoot());

    // "0" is loaded.
    EXPECT_TRUE(fetch(form({{"Root", path("ws")}, {"IsUnloaded", "0"}})).succeeded);
    EXPECT_EQ(events.size(), 1);
}

TEST_F(SnifferTest, ConfigurationChangesThatCountAndThoseThatDoNot)
{
    fetch(form({{"Root", path("ws")}}));
    ASSERT_FALSE(current().isNullRoot());

    // A change of charset alone leaves the current record where it is, and the previous one stays
    // null because nothing moved.
    Op::Configuration charsetOnly = context.configuration();
    charsetOnly.setCharset("utf8");
    context.setConfiguration(charsetOnly);
    EXPECT_EQ(current().root(), path("ws"));
    EXPECT_TRUE(previous().isNullRoot());

    // Another client name empties the current record and keeps the old one as previous. The change
    // itself raises no event, so the count stays at one.
    Op::Configuration otherClient = context.configuration();
    otherClient.setClient("ws2");
    context.setConfiguration(otherClient);
    EXPECT_TRUE(current().isNullRoot());
    EXPECT_EQ(previous().root(), path("ws"));
    EXPECT_TRUE(events.size() == 1);

    // Back to the first client with the same form: compared with the
    // record kept at the change, nothing differs.
    Op::Configuration back = context.configuration();
    back.setClient("ws");
    context.setConfiguration(back);
    fetch(form({{"Root", path("ws")}}));
    EXPECT_EQ(events.size(), 1);
}

TEST_F(SnifferTest, SavingTheConfiguredClientFetchesItsFormAgain)
{
    struct Case
    {
        const char *name;
        const char *domainType;
        const char *domainName;
        bool fetches;
    };
    const Case cases[] = {
        {"the configured client", "Client", "ws", true},
        {"another client", "Client", "ws2", false},
        {"a stream of that name", "Stream", "ws", false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // These steps are played for each "client" command, so the save and the fetch that may
        // follow both get the message and the form. Type and name in the message must both match
        // the configured client to start the fetch.
        script.set("client",
                   {ScriptedConnection::message(MsgDm::Saved, {c.domainType, c.domainName}),
                    form({{"Root", path("ws")}})});
        const int before = events.size();
        // The log runs on across the cases, so each case looks at the commands behind this
        // position.
        const qsizetype ran = script.commands().size();
        run({"-i"});
        // A fetching case waits until two more commands are logged. For the others the condition
        // holds at once, and the wait for idle gives an unwanted fetch time to show up.
        ASSERT_TRUE(TaskHarness::waitForCondition(
            [&] { return !c.fetches || script.commands().size() == ran + 2; }));
        EXPECT_TRUE(context.waitUntilIdle(10000));
        const QStringList expected =
            c.fetches ? QStringList{"client -i", "client -o"} : QStringList{"client -i"};
        EXPECT_EQ(script.commands().mid(ran), expected);
        if (c.fetches && before == 0)
        {
            EXPECT_EQ(events.size(), 1);
        }
    }
}

} // namespace clientrootsniffer_test
