// Tests of the personal-server connection: how a clone step is named and
// its options read, the depth rule, the steps that fail before anything
// reaches a server, and the helpers' life with the signals the pool counts.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "client/serverhelper.h"
#include "client/serverhelperapi.h"
#include "environment_fixture.h"
#include "op/commandgroupref.h"
#include "op/configuration.h"
#include "op/connectionsettings.h"
#include "op/helperconnection.h"
#include "support/error.h"

namespace helperconnection_test
{

namespace
{

// Counts one signal of a connection.
struct SignalCount
{
    // The lambda takes no arguments, so a signal of any signature can be counted. The connection
    // is also the context object, which ends the link when it is destroyed.
    template <typename Signal> SignalCount(Op::HelperConnection *connection, Signal signal)
    {
        QObject::connect(connection, signal, connection, [this] { ++n; });
    }
    int count() const { return n; }
    int n = 0;
};

std::string textOfError(const Error &e)
{
    StrBuf text;
    e.Fmt(text);
    return text.Text();
}

class HelperConnectionTest : public OpEnvironmentTest
{
protected:
    // Runs one clone step with no ui, since the tests read only the result, the error and the
    // helpers.
    bool runStep(Op::HelperConnection &connection, const QStringList &arguments, Error *e)
    {
        return connection.run(QStringLiteral("clone"), arguments, Op::CommandGroupRef(), true, 0, 0,
                              0, nullptr, QStringLiteral("test"), false, e);
    }
};

TEST(HelperConnectionSteps, StepNameAndOptions)
{
    // The step name is the text after -x, wherever that argument stands, with the blanks around it
    // cut but those inside kept.
    EXPECT_EQ(Op::HelperConnection::cloneStepName({"-f//a/...", "-x  Clone Remote  "}),
              QStringLiteral("Clone Remote"));
    // A bare -x names no step, just as if the argument were missing.
    EXPECT_EQ(Op::HelperConnection::cloneStepName({"-x", "-f//a"}), QString());

    Op::HelperConnection connection;
    // Values may follow their letter directly or after a blank, which is cut. When an option comes
    // twice the later one wins, so "-r origin" gives way to "-rshared". The unknown -q has no
    // effect on the others.
    connection.parseCloneOptions({"-f //depot/main/...", "-r origin", "-g remote:1666", "-d /tmp/p",
                                  "-z /opt/zvd", "-m", "-rshared", "-q"});
    EXPECT_EQ(connection.filePath(), QStringLiteral("//depot/main/..."));
    EXPECT_EQ(connection.remoteName(), QStringLiteral("shared"));
    EXPECT_EQ(connection.remotePort(), QStringLiteral("remote:1666"));
    EXPECT_EQ(connection.directory(), QStringLiteral("/tmp/p"));
    EXPECT_EQ(connection.serverProgram(), QStringLiteral("/opt/zvd"));
    EXPECT_FALSE(connection.isDepthGiven()); // a bare "-m" is ignored
    // Options no argument gives keep what an earlier step read.
    connection.parseCloneOptions({"-xClone Remote"});
    EXPECT_EQ(connection.remotePort(), QStringLiteral("remote:1666"));
}

TEST(HelperConnectionSteps, DepthRule)
{
    // Depths from 1 to 20 are taken as they are. Everything else in the table means 0: 21 is not
    // lowered to 20, and -3 and "abc" are not errors.
    struct Case
    {
        const char *argument; // null: no depth option
        int depth;
    } cases[] = {{nullptr, 0}, {"-m0", 0},  {"-m21", 0}, {"-mabc", 0},
                 {"-m20", 20}, {"-m 5", 5}, {"-m1", 1},  {"-m-3", 0}};
    for (const Case &c : cases)
    {
        // Options stay with a connection between calls, so each row needs a new one; otherwise the
        // row's depth could come from the row before.
        Op::HelperConnection connection;
        QStringList arguments{"-xClone Remote"};
        if (c.argument) arguments << QString::fromLatin1(c.argument);
        connection.parseCloneOptions(arguments);
        EXPECT_EQ(connection.fetchDepth(), c.depth) << (c.argument ? c.argument : "none");
    }
}

TEST_F(HelperConnectionTest, NoStepMakesNoHelpers)
{
    Op::HelperConnection connection;
    SignalCount made(&connection, &Op::HelperConnection::helperConnected);
    Error e;
    // Without an -x argument the run fails before helpers are created, hence no signal and a null
    // local helper.
    EXPECT_FALSE(runStep(connection, {"-f//depot/main/..."}, &e));
    EXPECT_EQ(textOfError(e), "No clone sequence entry.");
    EXPECT_EQ(connection.localServerHelper(), nullptr);
    EXPECT_EQ(made.count(), 0);
}

TEST_F(HelperConnectionTest, UnknownStepRunsNothingAndKeepsHelpers)
{
    Op::HelperConnection connection;
    SignalCount made(&connection, &Op::HelperConnection::helperConnected);
    SignalCount gone(&connection, &Op::HelperConnection::helperDisconnected);
    Error e;
    // A name that matches no step is no error: the run returns true, having created both helpers
    // and left them in place for a following step.
    EXPECT_TRUE(runStep(connection, {"-xSomething Else"}, &e));
    EXPECT_FALSE(e.Test());
    EXPECT_NE(connection.localServerHelper(), nullptr);
    EXPECT_NE(connection.remoteServerHelper(), nullptr);
    EXPECT_EQ(made.count(), 1);
    EXPECT_EQ(gone.count(), 0);
    // The next step goes on with the same helpers.
    ServerHelperApi *local = connection.localServerHelper();
    EXPECT_TRUE(runStep(connection, {"-xAnother"}, &e));
    // The same pointer and an unchanged count show that the helpers were reused and not made
    // again.
    EXPECT_EQ(connection.localServerHelper(), local);
    EXPECT_EQ(made.count(), 1);
}

TEST_F(HelperConnectionTest, ConfiguredUserReachesTheLocalHelper)
{
    Op::Configuration configuration;
    configuration.setUser(QStringLiteral("ann"));
    Op::ConnectionSettings settings;
    settings.setConfiguration(configuration);
    Op::HelperConnection connection;
    connection.setSettings(settings);
    Error e;
    // An unknown step is enough here: it creates the helpers from the settings and keeps them, so
    // the user can be read afterwards.
    EXPECT_TRUE(runStep(connection, {"-xNothing"}, &e));
    ASSERT_NE(connection.localServerHelper(), nullptr);
    EXPECT_STREQ(connection.localServerHelper()->GetUser().Text(), "ann");
}

TEST_F(HelperConnectionTest, ExistingPersonalServerEndsTheSequence)
{
    // The .zvroot directory alone marks a personal server as existing; it holds no files here.
    std::filesystem::create_directories(pathOf("work/p/.zvroot"));
    Op::HelperConnection connection;
    SignalCount gone(&connection, &Op::HelperConnection::helperDisconnected);
    Error e;
    const QString dir = QString::fromStdString(pathOf("work/p"));
    EXPECT_FALSE(runStep(connection, {"-xClone Remote", "-rorigin", "-d" + dir}, &e));
    EXPECT_EQ(textOfError(e), "Personal server already exists.");
    // A failing step gives up the helpers at once, unlike the unknown step above, and reports this
    // with one signal.
    EXPECT_EQ(connection.localServerHelper(), nullptr);
    EXPECT_EQ(gone.count(), 1);
}

TEST_F(HelperConnectionTest, InitWithoutPreparedCloneFails)
{
    Op::HelperConnection connection;
    SignalCount gone(&connection, &Op::HelperConnection::helperDisconnected);
    Error e;
    // No earlier step has read a remote's case handling, so there is no case flag and init is
    // refused.
    EXPECT_FALSE(runStep(connection, {"-xInit Local Server"}, &e));
    EXPECT_NE(textOfError(e).find("CaseFlag must be set to -C0 or -C1"), std::string::npos);
    EXPECT_EQ(connection.localServerHelper(), nullptr);
    EXPECT_EQ(gone.count(), 1);

    // A fetch without a prepared remote cannot run either.
    Error fetch;
    EXPECT_FALSE(runStep(connection, {"-xClone From Remote"}, &fetch));
    EXPECT_EQ(textOfError(fetch), "Could not fetch from remote.");
    // The failed init gave up its helpers, so this run made its own and gave them up too, which
    // brings the total to two.
    EXPECT_EQ(gone.count(), 2);
}

} // namespace

} // namespace helperconnection_test
