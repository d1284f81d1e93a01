// Connection checker tests over a scripted server keyed by command: the
// general classification and the password step's own table into
// CheckConnectionStatus (which messages are passed on), the commands each
// request runs in order (info, users, protects -m with -h, client -o), the
// hosted-service signal, the unusable workspaces the client-root sniffer
// reports, the blocking check's slices and a nested check, and the
// personal server's user database, unreadable to user nobody.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "commandscript_fixture.h"
#include "op/connectionchecker.h"
#include "op/context.h"
#include "op/operation.h"
#include "support/msgcatalog.h"
#include "tests/testenv/unprivileged.h"

namespace connectionchecker_test
{

namespace
{

using Op::OpTypes_h::CheckConnectionRequest;
using Op::OpTypes_h::CheckConnectionStatus;
namespace T = Op::OpTypes_h;

// The identifier with another severity, as servers send some of them.
ErrorId withSeverity(const ErrorId &id, int severity)
{
    // Only the severity differs from the given id: argument count, generic code, subsystem and
    // subcode are taken over, and the format text is shared. The tables use this to show that
    // severity counts as well as the code: UserNameIllegal raised to E_FAILED gives
    // CCS_NoSuchUser, while the unchanged id leaves CCS_Ok.
    return {ErrorId::Make(severity, id.ArgCount(), id.Generic(), id.SubSystem(), id.SubCode()),
            id.fmt};
}

// What one run of the fixture's check() produced. The commands are those of that run alone,
// although the script keeps collecting over a whole test.
struct Verdict
{
    CheckConnectionStatus status = T::CCS_Ok;
    QStringList commands;
    QList<Op::Message> passedOn;
    // Counted and not just flagged, so that a done signal sent twice fails a test as a missing one
    // does.
    int doneCount = 0;
    bool introFlow = false;
};

// A test calls serve() for good replies, replaces the reply of the command it is about, then calls
// check(). The order matters: serve() sets info, protects and client again and would wipe out a
// replacement made before it.
class CheckerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default client form names this directory as its root, so it has to exist before a
        // check runs.
        QDir(scratch.path()).mkpath("ws");
        // There is no context before this call, and context() dereferences the holder without a
        // test.
        setConfiguration("scripted:1666", "bob");
    }

    // A new context for this configuration, so that no state of a recovery
    // flow (a second-factor prompt, an unavailable scheduler) carries over
    // from one case to the next.
    void setConfiguration(const QString &port, const QString &user)
    {
        // The port and user are copied into this local before the old context is destroyed,
        // because restart() passes in values read from that very context. The client name stays
        // "ws" to agree with the default info and client replies.
        Op::Configuration configuration;
        configuration.setPort(port);
        configuration.setUser(user);
        configuration.setClient("ws");
        // Destroying the old context first means that two never exist at once; a plain assignment
        // would build the new one while the old one was still alive.
        contextHolder.reset();
        contextHolder = std::make_unique<Op::Context>();
        contextHolder->setConfiguration(configuration);
    }
    void restart()
    {
        // Keeps the port and user and drops everything else the context gathered. The script is
        // not touched, so replies set earlier stay in force until they are set again.
        setConfiguration(context().configuration().port(), context().configuration().user());
    }
    Op::Context &context() { return *contextHolder; }

    // The server's replies: info with these fields (a known user and client
    // by default), protects and client with their default good replies.
    void serve(QList<QPair<const char *, QString>> info = {})
    {
        // A given field replaces the default of the same name and a new one is added at the end,
        // so no default appears twice. With {"clientName", "*unknown*"} the record still has three
        // fields; with {"ldapAuth", "on"} it has four.
        QList<QPair<const char *, QString>> fields = {
            {"userName", "bob"}, {"clientName", "ws"}, {"clientHost", "buildhost"}};
        for (const auto &field : info)
        {
            bool replaced = false;
            for (auto &existing : fields)
            {
                // The names are plain char pointers, and == on two of them would compare
                // addresses. Wrapping one in a QByteArray compares the characters.
                if (QByteArray(existing.first) == field.first)
                {
                    existing.second = field.second;
                    replaced = true;
                }
            }
            if (!replaced) fields.append(field);
        }
        // No reply for "users" is set here, so a test whose check gets as far as that command has
        // to set one itself.
        script.set("info", {CommandScript::record(fields), CommandScript::finished()});
        script.set("protects", {CommandScript::record({{"permMax", "write"}})});
        script.set("client", {clientForm({})});
    }

    // A good form for "ws", rooted in the scratch directory. Extra fields are simply appended,
    // without the replacement by name that serve() does.
    ScriptedConnection::Step clientForm(QList<QPair<const char *, QString>> extra) const
    {
        QList<QPair<const char *, QString>> fields = {
            {"Client", "ws"}, {"Root", scratch.path() + "/ws"}, {"View0", "//depot/... //ws/..."}};
        fields.append(extra);
        return CommandScript::record(fields);
    }

    // Runs one blocking check on a checker of its own and gathers what it signalled. It also fills
    // lastClientData and lastSlices, which therefore describe the latest check only.
    Verdict check(CheckConnectionRequest request)
    {
        Verdict verdict;
        Op::ConnectionChecker *checker = new Op::ConnectionChecker(&context());
        // The signals are connected before the check starts, since check() returns only when the
        // run is over and anything emitted meanwhile would be missed. The lambdas hold a reference
        // to the local verdict, so the checker must be gone before this function returns.
        QObject::connect(checker, &Op::ConnectionChecker::message,
                         [&verdict](const Op::Operation &, const Op::Message &m)
                         { verdict.passedOn.append(m); });
        QObject::connect(checker, &Op::ConnectionChecker::done,
                         [&verdict](Op::CheckConnectionStatus) { ++verdict.doneCount; });
        QObject::connect(checker, &Op::ConnectionChecker::needsCloudIntroFlow,
                         [&verdict] { verdict.introFlow = true; });
        // The script's list grows with each case of a test, so its length now marks where this
        // run's commands begin.
        const qsizetype before = script.commands().size();
        verdict.status = checker->check(request);
        EXPECT_FALSE(checker->isRunning());
        // The commands are read only once the context is idle, so that one still under way when
        // check() returned is counted too.
        EXPECT_TRUE(context().waitUntilIdle(10000));
        verdict.commands = script.commands().mid(before);
        // Taken over now because the checker is deleted below.
        lastClientData = checker->clientTaggedData();
        lastSlices = checker->slicesForTesting();
        delete checker;
        return verdict;
    }

    // For failure output: the trimmed texts joined in order, or an empty string when nothing was
    // passed on.
    static QString texts(const QList<Op::Message> &messages)
    {
        QStringList list;
        for (const Op::Message &m : messages)
            list << m.text().trimmed();
        return list.join(" | ");
    }

    // Members are destroyed in reverse order, so the context goes first, then the scratch
    // directory, and the script that answers the context's commands goes last.
    CommandScript script;
    QTemporaryDir scratch;
    std::unique_ptr<Op::Context> contextHolder;
    Op::TagDict lastClientData;
    int lastSlices = 0;
};

} // namespace

// Here info and protects succeed and the message arrives with the client form, so the status can
// come from that message alone. The password step treats some of the same messages differently;
// its table is in the next test.
TEST_F(CheckerTest, TheGeneralClassificationOfTheClientStep)
{
    struct Case
    {
        const char *name;
        ErrorId id;
        QList<QByteArray> args;
        CheckConnectionStatus expected;
        // Whether the message also reaches the message signal. In this table only the unicode
        // server's is held back.
        bool passedOn;
    };
    // The last rows mark the lower limit: a warning or an information message is passed on, yet
    // the check still ends with CCS_Ok.
    const Case cases[] = {
        {"unicode server",
         MsgServer::UnicodeServerPermitsOnlyUnicode,
         {},
         T::CCS_UnicodeServerNeedsCharset,
         false},
        {"server too old",
         MsgFramework::OnlyLaterServersSupported,
         {"2012.1", "app"},
         T::CCS_ServerTooOld,
         true},
        {"client too old",
         MsgServer::ClientTooOldUseServer,
         {"upgrade"},
         T::CCS_ClientTooOld,
         true},
        {"illegal user",
         withSeverity(MsgServer::UserNameIllegal, E_FAILED),
         {"b b"},
         T::CCS_NoSuchUser,
         true},
        {"illegal client",
         withSeverity(MsgServer::ClientNameIllegal, E_FAILED),
         {"w w"},
         T::CCS_NoSuchClient,
         true},
        {"host-bound", MsgDm::ClientClientCanOnlyUsed, {"ws", "h"}, T::CCS_ClientLockedHost, true},
        {"no usable root",
         MsgFramework::ClientClientHasNoRoot,
         {"ws", "h"},
         T::CCS_ClientNoValidRoot,
         true},
        {"unloaded",
         MsgDm::HasBeenUnloadedMustReloaded,
         {"Client", "ws"},
         T::CCS_ClientIsUnloaded,
         true},
        {"unloaded stream",
         MsgDm::ClientCannotUsedUnloadedStream,
         {"ws", "//s/main"},
         T::CCS_ClientStreamIsUnloaded,
         true},
        {"second factor",
         MsgServer::MultiFactorAuthenticationRequiredRun,
         {},
         T::CCS_MFALogin,
         true},
        {"a fatal error",
         withSeverity(MsgDm::ProtectionsTableEmpty, E_FATAL),
         {},
         T::CCS_GeneralError,
         true},
        {"any other failure", MsgDm::DontHavePermissionOperation, {}, T::CCS_GeneralError, true},
        {"a warning is only passed on", MsgDm::NoNoSuchUser, {"x"}, T::CCS_Ok, true},
        {"an illegal name as information", MsgServer::UserNameIllegal, {"b b"}, T::CCS_Ok, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        restart();
        serve();
        // The good form comes first and the message second, so the form itself gives no reason for
        // another status.
        script.set("client", {clientForm({}), ScriptedConnection::message(c.id, c.args)});
        const Verdict verdict = check(T::CCR_CheckClient);
        EXPECT_EQ(verdict.status, c.expected) << texts(verdict.passedOn).toStdString();
        // Comparing the count also catches a message that was passed on twice.
        EXPECT_EQ(verdict.passedOn.size(), c.passedOn ? 1 : 0)
            << texts(verdict.passedOn).toStdString();
        EXPECT_EQ(verdict.doneCount, 1);
        // With no commands the index is -1, for which value() returns an empty string; the
        // expectation then fails normally, where last() would be invalid on an empty list.
        EXPECT_EQ(verdict.commands.value(verdict.commands.size() - 1), "client -o");
    }
}

// The same id can mean something else here than in the client step. A required second factor gives
// CCS_MFALogin in both, but is passed on only there; a missing permission is a general error
// there, while here the check simply goes on.
TEST_F(CheckerTest, ThePasswordStepsOwnRules)
{
    struct Case
    {
        const char *name;
        ErrorId id;
        QList<QByteArray> args;
        // Decides the meaning of UserDoesntExist: CCS_LdapLogin, held back, with directory login,
        // and otherwise CCS_GeneralError, passed on.
        bool ldap;
        CheckConnectionStatus expected;
        bool passedOn;
        // True only for the two protects failures that say nothing about the password: an empty
        // protections table and a lack of permission. The other rows end the check at this step.
        bool reachesClientStep;
    };
    // The last row shows the fallback: a message without a rule of its own here gets the status
    // the general classification gives it, and is passed on.
    const Case cases[] = {
        {"password unset",
         MsgServer::QuarnelPasswordZVPASSWDInvalidUnset,
         {},
         false,
         T::CCS_InvalidPassword,
         false,
         false},
        {"password invalid",
         MsgServer::PasswordInvalid,
         {},
         false,
         T::CCS_InvalidPassword,
         false,
         false},
        {"password not allowed",
         MsgServer::PasswordNotAllowedServerSecurity,
         {},
         false,
         T::CCS_InvalidPassword,
         false,
         false},
        {"session expired",
         MsgServer::SessionHasExpiredPleaseLogin,
         {},
         false,
         T::CCS_InvalidPassword,
         false,
         false},
        {"second factor",
         MsgServer::MultiFactorAuthenticationRequiredRun,
         {},
         false,
         T::CCS_MFALogin,
         false,
         false},
        {"weak password",
         MsgServer::SecurityLevelServerRequiresPassword,
         {},
         false,
         T::CCS_WeakPassword,
         false,
         false},
        {"no password yet",
         MsgServer::PasswordMustSetBeforeAccess,
         {},
         false,
         T::CCS_NeedPassword,
         false,
         false},
        {"no such user, directory login",
         MsgDm::UserDoesntExist,
         {"bob"},
         true,
         T::CCS_LdapLogin,
         false,
         false},
        {"no such user otherwise",
         MsgDm::UserDoesntExist,
         {"bob"},
         false,
         T::CCS_GeneralError,
         true,
         false},
        {"empty protections table",
         MsgDm::ProtectionsTableEmpty,
         {},
         false,
         T::CCS_Ok,
         false,
         true},
        {"no permission for protects",
         MsgDm::DontHavePermissionOperation,
         {},
         false,
         T::CCS_Ok,
         false,
         true},
        {"unicode server",
         MsgServer::UnicodeServerPermitsOnlyUnicode,
         {},
         false,
         T::CCS_UnicodeServerNeedsCharset,
         false,
         false},
        {"any other failure",
         MsgDm::HasBeenUnloadedMustReloaded,
         {"Depot", "d"},
         false,
         T::CCS_ClientIsUnloaded,
         true,
         false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        restart();
        // The value is "enabled" here and "on" in the table of commands; both have to count as
        // directory login.
        if (c.ldap)
            serve({{"ldapAuth", "enabled"}});
        else
            serve();
        script.set("protects", {ScriptedConnection::message(c.id, c.args)});
        // The full check is requested so that going past the password step shows up as a "client
        // -o".
        const Verdict verdict = check(T::CCR_CheckClient);
        EXPECT_EQ(verdict.status, c.expected) << texts(verdict.passedOn).toStdString();
        EXPECT_EQ(verdict.passedOn.size(), c.passedOn ? 1 : 0)
            << texts(verdict.passedOn).toStdString();
        EXPECT_EQ(verdict.commands.contains("client -o"), c.reachesClientStep)
            << verdict.commands.join(", ").toStdString();
    }
}

// The table fixes how far each request goes and what the info fields change: an unknown user ends
// the check unless an authentication server or directory login is present, and a client address
// adds -h to protects.
TEST_F(CheckerTest, TheCommandsOfEachRequestInOrder)
{
    struct Case
    {
        const char *name;
        CheckConnectionRequest request;
        QList<QPair<const char *, QString>> info;
        // Matters only in rows that run "users"; it chooses between a no-such-user warning and a
        // record for bob.
        bool usersSaysNoSuchUser;
        QStringList expectedCommands;
        CheckConnectionStatus expected;
    };
    const QString full = "client -o";
    const Case cases[] = {
        {"port only", T::CCR_CheckPort, {{"userName", "*unknown*"}}, false, {"info"}, T::CCS_Ok},
        {"user known", T::CCR_CheckUser, {}, false, {"info"}, T::CCS_Ok},
        {"user unknown, no authentication server",
         T::CCR_CheckClient,
         {{"userName", "*unknown*"}},
         false,
         {"info"},
         T::CCS_NoSuchUser},
        {"user unknown, authentication server: users decides",
         T::CCR_CheckUser,
         {{"userName", "*unknown*"}, {"authServer", "auth:1667"}},
         false,
         {"info", "users bob"},
         T::CCS_Ok},
        {"users says no such user",
         T::CCR_CheckClient,
         {{"userName", "*unknown*"}, {"authServer", "auth:1667"}},
         true,
         {"info", "users bob"},
         T::CCS_NoSuchUser},
        {"users finds the user, the check goes on",
         T::CCR_CheckClient,
         {{"userName", "*unknown*"}, {"authServer", "auth:1667"}},
         false,
         {"info", "users bob", "protects -m", full},
         T::CCS_Ok},
        {"directory login skips users",
         T::CCR_CheckClient,
         {{"userName", "*unknown*"}, {"ldapAuth", "on"}},
         false,
         {"info", "protects -m", full},
         T::CCS_Ok},
        {"directory login, user check only, unknown user",
         T::CCR_CheckUser,
         {{"userName", "*unknown*"}, {"ldapAuth", "on"}},
         false,
         {"info"},
         T::CCS_NoSuchUser},
        {"password only", T::CCR_CheckPassword, {}, false, {"info", "protects -m"}, T::CCS_Ok},
        {"the address the server sees",
         T::CCR_CheckClient,
         {{"clientAddress", "10.0.0.5"}},
         false,
         {"info", "protects -m -h 10.0.0.5", full},
         T::CCS_Ok},
        {"behind a proxy",
         T::CCR_CheckClient,
         {{"clientAddress", "10.0.0.5"}, {"proxyVersion", "P/1"}},
         false,
         {"info", "protects -m -h proxy-10.0.0.5", full},
         T::CCS_Ok},
        {"no such client",
         T::CCR_CheckClient,
         {{"clientName", "*unknown*"}},
         false,
         {"info", "protects -m"},
         T::CCS_NoSuchClient},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        restart();
        serve(c.info);
        // Set anew for each case, because the script outlives restart() and would keep the
        // previous answer. The warning used here leaves CCS_Ok when it comes in the client step;
        // from "users" it decides the status.
        script.set("users", c.usersSaysNoSuchUser
                                ? CommandScript::Steps{ScriptedConnection::message(
                                      MsgDm::NoNoSuchUser, {"bob"})}
                                : CommandScript::Steps{CommandScript::record({{"User", "bob"}})});
        const Verdict verdict = check(c.request);
        // The whole list is compared, so an extra, missing or reordered command fails the case.
        EXPECT_EQ(verdict.commands, c.expectedCommands)
            << verdict.commands.join(", ").toStdString();
        EXPECT_EQ(verdict.status, c.expected) << texts(verdict.passedOn).toStdString();
        // Holds for the failing rows too: their status comes from info fields or the "users"
        // answer, and no message is passed on for it.
        EXPECT_TRUE(verdict.passedOn.isEmpty()) << texts(verdict.passedOn).toStdString();
    }
}

// Each step is broken in turn while the others answer well. The expected lists show that the check
// stops at the step that failed and sends nothing after it.
TEST_F(CheckerTest, AFailedStepWithoutARecognisedMessageIsAGeneralError)
{
    struct Case
    {
        const char *command;
        QStringList expectedCommands;
    };
    const Case cases[] = {
        {"info", {"info"}},
        {"protects", {"info", "protects -m"}},
        {"client", {"info", "protects -m", "client -o"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.command);
        restart();
        serve();
        // A link that drops fails the command with a network error.
        script.set(c.command, {ScriptedConnection::drop()});
        const Verdict verdict = check(T::CCR_CheckClient);
        EXPECT_EQ(verdict.status, T::CCS_GeneralError);
        EXPECT_EQ(verdict.commands, c.expectedCommands)
            << verdict.commands.join(", ").toStdString();
    }
}

// Even a request without steps ends properly: CCS_Ok, one done signal and no command sent.
TEST_F(CheckerTest, NothingToCheck)
{
    serve();
    const Verdict verdict = check(T::CCR_None);
    EXPECT_EQ(verdict.status, T::CCS_Ok);
    EXPECT_EQ(verdict.doneCount, 1);
    EXPECT_TRUE(verdict.commands.isEmpty());
}

// The signal needs a listed host, a privileged user (admin or root) and a check that ends at the
// password step, either because that step failed or because no more was asked for. A full check
// that gets past the step sends no signal.
TEST_F(CheckerTest, TheHostedServiceAsAPrivilegedUser)
{
    struct Case
    {
        const char *name;
        const char *port;
        const char *user;
        CheckConnectionRequest request;
        bool passwordFails;
        bool expected;
    };
    const Case cases[] = {
        {"password check passes", "ssl:hosted.quarnel.net:1666", "admin", T::CCR_CheckPassword,
         false, true},
        {"password check fails", "ssl:hosted.quarnel.net:1666", "admin", T::CCR_CheckPassword, true,
         true},
        {"full check, password fails", "cloud.quarnel.net:1666", "root", T::CCR_CheckClient, true,
         true},
        {"full check passes the password step", "ssl:hosted.quarnel.net:1666", "admin",
         T::CCR_CheckClient, false, false},
        {"an ordinary user", "ssl:hosted.quarnel.net:1666", "bob", T::CCR_CheckPassword, false,
         false},
        {"another server", "ssl:example:1666", "admin", T::CCR_CheckPassword, false, false},
        {"host names are case-sensitive", "ssl:HOSTED.quarnel.net:1666", "admin",
         T::CCR_CheckPassword, false, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The port and user differ from row to row, so restart(), which keeps both, would not do.
        setConfiguration(c.port, c.user);
        // The info reply has to name this row's user; the default would be bob.
        serve({{"userName", c.user}});
        if (c.passwordFails)
            script.set("protects", {ScriptedConnection::message(MsgServer::PasswordInvalid)});
        const Verdict verdict = check(c.request);
        EXPECT_EQ(verdict.introFlow, c.expected);
    }
}

// No message is scripted here. The status and the one message passed on both come from the fields
// of the client form.
TEST_F(CheckerTest, UnusableWorkspacesReportedByTheClientRootSniffer)
{
    struct Case
    {
        const char *name;
        QList<QPair<const char *, QString>> form;
        CheckConnectionStatus expected;
        const ErrorId &id;
    };
    const Case cases[] = {
        {"bound to another host",
         {{"Host", "elsewhere"}},
         T::CCS_ClientLockedHost,
         MsgDm::ClientClientCanOnlyUsed},
        {"no usable root",
         {{"Root", "relative"}},
         T::CCS_ClientNoValidRoot,
         MsgFramework::ClientClientHasNoRoot},
        {"unloaded",
         {{"IsUnloaded", "1"}},
         T::CCS_ClientIsUnloaded,
         MsgDm::HasBeenUnloadedMustReloaded},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        restart();
        serve();
        // Info reports the host as "buildhost" and the form says "BUILDHOST". The root and
        // unloaded rows expect their own status, so this difference in case must not count as
        // another host.
        QList<QPair<const char *, QString>> fields = {
            {"Client", "ws"}, {"Root", scratch.path() + "/ws"}, {"Host", "BUILDHOST"}};
        for (const auto &field : c.form)
            fields.append(field);
        script.set("client", {CommandScript::record(fields)});
        const Verdict verdict = check(T::CCR_CheckClient);
        EXPECT_EQ(verdict.status, c.expected);
        // An assertion, since the next line indexes the list and must not run when it is empty.
        ASSERT_EQ(verdict.passedOn.size(), 1);
        EXPECT_TRUE(verdict.passedOn[0].isId(c.id));
        // The form's data is kept even when the workspace turns out to be unusable.
        EXPECT_EQ(lastClientData.value("Client"), "ws");
    }
    // The same form with this host and a root is good, and kept.
    serve();
    EXPECT_EQ(check(T::CCR_CheckClient).status, T::CCS_Ok);
    EXPECT_EQ(lastClientData.value("Root"), scratch.path() + "/ws");
}

TEST_F(CheckerTest, TheBlockingCheckWaitsInSlicesAndDeliversOtherEvents)
{
    serve();
    // The server takes a second over "info": a wait that spins would go
    // round the loop many thousands of times meanwhile.
    script.set("info",
               {CommandScript::record(
                    {{"userName", "bob"}, {"clientName", "ws"}, {"clientHost", "buildhost"}})
                    .after(1000),
                CommandScript::finished()});
    bool timerFired = false;
    // A zero timer fires only when an event loop runs, and this test runs none itself, so the flag
    // shows that other events were delivered during the wait.
    QTimer::singleShot(0, [&timerFired] { timerFired = true; });
    const Verdict verdict = check(T::CCR_CheckClient);
    EXPECT_EQ(verdict.status, T::CCS_Ok);
    EXPECT_TRUE(timerFired);
    EXPECT_GE(lastSlices, 1);
    // Fewer than 200 slices over a delay of 1000 ms means that a slice lasts more than 5 ms on
    // average, which a spinning wait would miss by far.
    EXPECT_LT(lastSlices, 200);
}

TEST_F(CheckerTest, ASecondCheckWhileOneRunsReturnsTheFirstChecksStatus)
{
    // An unknown client makes the outer check end with CCS_NoSuchClient. That differs from the
    // CCS_Ok a separate CCR_None check gives and from the initial value of nested, so the result
    // shows whose status was returned.
    serve({{"clientName", "*unknown*"}});
    // Used directly, without the fixture's check(), because both calls have to reach the same
    // checker.
    Op::ConnectionChecker checker(&context());
    CheckConnectionStatus nested = T::CCS_GeneralError;
    bool nestedRan = false;
    // Fires inside the event loop of the blocking check below. The captured locals outlive it, as
    // that call has not returned yet.
    QTimer::singleShot(0,
                       [&]
                       {
                           nestedRan = checker.isRunning();
                           nested = checker.check(T::CCR_None);
                       });
    // The nested call sits above this one on the stack and so returns first, yet it has to deliver
    // the status of this check.
    EXPECT_EQ(checker.check(T::CCR_CheckClient), T::CCS_NoSuchClient);
    EXPECT_TRUE(nestedRan);
    EXPECT_EQ(nested, T::CCS_NoSuchClient);
    // A new check starts afresh.
    serve();
    // The same object is used again, so the earlier CCS_NoSuchClient must not stick.
    EXPECT_EQ(checker.check(T::CCR_CheckClient), T::CCS_Ok);
}

TEST(ConnectionCheckerDatabase, APersonalServerNeedsAReadableUserDatabase)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/.zvroot";
    // Nothing has been created under the temporary directory yet: a missing root is answered with
    // false.
    EXPECT_FALSE(Op::ConnectionChecker::hasUserDatabase(root));
    QDir(dir.path()).mkpath(".zvroot/db.user");
    EXPECT_FALSE(Op::ConnectionChecker::hasUserDatabase(root)) << "a directory is no database";
    // The directory has to go before a file can take its name; rmdir() succeeds because it is
    // empty.
    QDir(root).rmdir("db.user");
    QFile file(root + "/db.user");
    // Opening for writing creates the file. It stays empty, so being there and readable is enough
    // and the content is not looked at.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(Op::ConnectionChecker::hasUserDatabase(root));
}

TEST(ConnectionCheckerDatabase, AnUnreadableUserDatabaseIsNone)
{
    // The superuser can read a file whatever its permission bits say, so the last expectation
    // needs an ordinary user to mean anything.
    RUN_UNPRIVILEGED();
    QTemporaryDir dir;
    const QString root = dir.path() + "/.zvroot";
    QDir(dir.path()).mkpath(".zvroot");
    QFile file(root + "/db.user");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Shows that the file counts while it is readable, so the change of permissions alone explains
    // the later false.
    ASSERT_TRUE(Op::ConnectionChecker::hasUserDatabase(root));
    // Leaves the owner write permission only: the file still exists but can no longer be read.
    ASSERT_TRUE(file.setPermissions(QFile::WriteOwner));
    EXPECT_FALSE(Op::ConnectionChecker::hasUserDatabase(root));
}

} // namespace connectionchecker_test
