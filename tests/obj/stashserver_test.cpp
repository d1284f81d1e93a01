// The stash end to end over its own context against the loopback test
// server, as one poll cycle of the daemon runs it: the configuration is
// handed over (which checks the connection), the connection check runs,
// the client form comes from the check's record with its specification,
// the submitted changes are listed for the newest one, and that change is
// described into its files and revisions. Also the check's other verdicts
// and announcements: no usable root, a nested check, a login reported by
// the context, a status change during a check, and the password check of
// a configuration without a client.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <string>

#include "obj/change.h"
#include "obj/changeformlist.h"
#include "obj/client.h"
#include "obj/filerevision.h"
#include "obj/stash.h"
#include "op/context.h"
#include "op/operation.h"
#include "serverstash_fixture.h"
#include "support/error.h"
#include "support/msgcatalog.h"

namespace stashserver_test
{

using namespace ObjTest;
using Obj::Ptr;
using Obj::Stash;
namespace T = Op::OpTypes_h;

namespace
{

bool waitForStash(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition())
    {
        if (clock.elapsed() > timeoutMs) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// The scenario with "@ROOT" standing for an existing directory.
std::string withRoot(std::string text, const QString &root)
{
    const std::string path = root.toStdString();
    for (size_t at = text.find("@ROOT"); at != std::string::npos; at = text.find("@ROOT"))
        text.replace(at, 5, path);
    return text;
}

const char *const pollScenario = R"({
  "protocol": [["server2", "49"]],
  "depot": {"//depot/a.png": {"hex": "89504e47", "type": "binary", "change": 1203},
            "//depot/b%40x.png": {"hex": "89504e47", "type": "binary", "change": 1203},
            "//depot/old.png": {"hex": "89504e47", "type": "binary", "change": 97}},
  "listings": {"changes": [
    {"change": "97", "user": "ann", "client": "ws1", "time": "1700000097", "desc": "older\n"},
    {"change": "1203", "user": "bob", "client": "ws", "time": "1700001203",
     "desc": "newest\nsecond line\n"}
  ]},
  "specs": {"client": {"ws": {"Client": "ws", "Update": "1700000000", "Owner": "bob",
                              "Root": "@ROOT", "Options": "noallwrite",
                              "View0": "//depot/... //ws/..."}}}
})";

class StashServerTest : public ::testing::Test
{
protected:
    bool start(const char *scenario, const QString &root)
    {
        std::string error;
        const bool started = environment.start(withRoot(scenario, root), &error);
        EXPECT_TRUE(started) << error;
        return started;
    }

    // The configuration handed to the stash, with the check it starts.
    void configure(Stash &stash, Op::Configuration config)
    {
        QObject::connect(&stash, &Stash::configurationChangedStat,
                         [this](Op::Configuration, Op::Configuration, Op::CheckConnectionStatus s)
                         { announced.push_back("stat " + std::to_string(int(s))); });
        QObject::connect(&stash, &Stash::configurationChanged,
                         [this](Op::Configuration, Op::Configuration)
                         { announced.push_back("changed"); });
        QObject::connect(&stash, &Stash::connectionStatusChanged,
                         [this](Op::ConnectionStatus status, Op::Message message)
                         {
                             announced.push_back("status " + std::to_string(int(status)) + " " +
                                                 message.text().trimmed().toStdString());
                         });
        stash.setConfiguration(config);
    }

    ServerEnvironment environment;
    QTemporaryDir workspace;
    std::vector<std::string> announced;
};

} // namespace

TEST_F(StashServerTest, OnePollCycle)
{
    ASSERT_TRUE(start(pollScenario, workspace.path()));
    Stash stash;
    stash.setSpecListFetchMode(1);
    configure(stash, environment.configuration());
    // Handing the configuration over checked the connection once.
    EXPECT_EQ(announced, (std::vector<std::string>{"status 0 ", "stat 17", "changed"}))
        << environment.log();
    announced.clear();

    EXPECT_EQ(stash.checkConnection(), T::CCS_Ok) << environment.log();
    EXPECT_TRUE(announced.empty()) << "the status did not change";
    EXPECT_TRUE(stash.hasClientRoot());
    EXPECT_EQ(stash.clientRoot(), workspace.path());
    EXPECT_EQ(stash.clientPathPrefix(), "//ws/");

    // The client form, filled from the check's record by its specification.
    const Ptr<Obj::Client> client = stash.currentClient();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->name(), "ws");
    EXPECT_TRUE(client->isUpToDate());
    EXPECT_EQ(client->field("Root").toString(), workspace.path());
    EXPECT_EQ(client->field("View").toStringList(), QStringList({"//depot/... //ws/..."}));
    EXPECT_EQ(stash.formDesc(Obj::Client::objectType).field("Root").name(), "Root");
    EXPECT_EQ(environment.commandsNamed("spec"), (std::vector<std::string>{"-o client"}));

    // The newest submitted change, from one listing of one row.
    const Ptr<Obj::Object> listObject = stash.formList(1);
    auto *list = qobject_cast<Obj::ChangeFormList *>(listObject.get());
    ASSERT_NE(list, nullptr);
    bool listed = false;
    Obj::Object::callWhenUpdated(list, &stash, true, nullptr,
                                 [&](Obj::Object *) { listed = true; });
    ASSERT_TRUE(waitForStash([&] { return listed; })) << environment.log();
    EXPECT_EQ(list->newestChange(), 1203u);
    EXPECT_EQ(environment.commandsNamed("changes"),
              (std::vector<std::string>{"-s submitted -l -m 1"}));

    // That change described into its files and their revisions.
    const Ptr<Obj::Form> form = list->form("1203");
    auto *change = qobject_cast<Obj::Change *>(form.get());
    ASSERT_NE(change, nullptr);
    EXPECT_TRUE(change->exists());
    change->update(&stash, 0, true);
    ASSERT_TRUE(waitForStash([&] { return !change->isUpdating(); })) << environment.log();
    EXPECT_EQ(change->fileSet(), QSet<QString>({"//depot/a.png#1", "//depot/b@x.png#1"}));
    EXPECT_EQ(change->field("Description").toString(), "newest\nsecond line\n");
    const Ptr<Obj::Object> found = stash.findFileRevision(QStringLiteral("//depot/b@x.png#1"));
    auto *revision = qobject_cast<Obj::FileRevision *>(found.get());
    ASSERT_NE(revision, nullptr);
    EXPECT_EQ(revision->changeNumber(), 1203u);
    EXPECT_EQ(revision->shortDescriptionText(), "newest");
    EXPECT_EQ(revision->size(), 4);
    EXPECT_EQ(environment.commandsNamed("describe"), (std::vector<std::string>{"-s 1203"}));
    EXPECT_TRUE(stash.context()->waitUntilIdle(10000));
}

TEST_F(StashServerTest, AClientWithoutAUsableRoot)
{
    // A relative root can be no root on this machine.
    ASSERT_TRUE(start(pollScenario, QStringLiteral("relative/ws")));
    Stash stash;
    configure(stash, environment.configuration());
    EXPECT_EQ(stash.checkConnection(), T::CCS_ClientNoValidRoot) << environment.log();
    EXPECT_FALSE(stash.currentClient());
    EXPECT_TRUE(stash.context()->waitUntilIdle(10000));
}

TEST_F(StashServerTest, ANestedCheckIsRefusedAndAStatusChangeDuringACheckIsNotAnnounced)
{
    ASSERT_TRUE(start(pollScenario, workspace.path()));
    Stash stash;
    configure(stash, environment.configuration());
    announced.clear();
    const size_t infosBefore = environment.commandsNamed("info").size();
    std::vector<int> nested;
    const QMetaObject::Connection watch = QObject::connect(
        stash.context(), &Op::Context::schedulingOperation,
        [&](Op::Operation *op)
        {
            if (op->type() != T::OT_Info) return;
            nested.push_back(int(stash.checkConnection()));
            // The context reports a login while the check runs.
            emit stash.context()->statusChanged(Op::CS_LoggingIn, Op::CS_Normal, Op::Message());
        });
    EXPECT_EQ(stash.checkConnection(), T::CCS_Ok) << environment.log();
    QObject::disconnect(watch);
    EXPECT_EQ(nested, std::vector<int>({int(T::CCS_GeneralError)}));
    EXPECT_EQ(environment.commandsNamed("info").size(), infosBefore + 1) << "one check ran";
    EXPECT_TRUE(announced.empty());
    EXPECT_FALSE(stash.isCheckRunning());
    EXPECT_TRUE(stash.context()->waitUntilIdle(10000));
}

TEST_F(StashServerTest, ALoginReportedByTheContextChecksAndAnnouncesWithItsMessage)
{
    ASSERT_TRUE(start(pollScenario, workspace.path()));
    Stash stash;
    configure(stash, environment.configuration());
    announced.clear();
    const size_t infosBefore = environment.commandsNamed("info").size();
    Error e;
    e.Set(MsgFramework::Msg1) << "logged in";
    emit stash.context()->statusChanged(Op::CS_LoggingIn, Op::CS_Normal, Op::Message(e, true));
    EXPECT_EQ(environment.commandsNamed("info").size(), infosBefore + 1) << environment.log();
    // The check found the status unchanged; the context's own report follows.
    EXPECT_EQ(announced, (std::vector<std::string>{"status 0 logged in"}));
    EXPECT_TRUE(stash.context()->waitUntilIdle(10000));
}

TEST_F(StashServerTest, WithoutAClientThePasswordIsChecked)
{
    ASSERT_TRUE(start(pollScenario, workspace.path()));
    Stash stash;
    Op::Configuration config = environment.configuration();
    config.setClient(QString());
    configure(stash, config);
    EXPECT_EQ(stash.checkConnection(), T::CCS_Ok) << environment.log();
    EXPECT_TRUE(environment.commandsNamed("client").empty()) << environment.log();
    EXPECT_FALSE(environment.commandsNamed("protects").empty());
    EXPECT_FALSE(stash.currentClient());
    EXPECT_EQ(stash.clientPathPrefix(), "");
    EXPECT_TRUE(stash.context()->waitUntilIdle(10000));
}

TEST_F(StashServerTest, ANewPortChecksTheNewServerAndAnnouncesTheResult)
{
    ASSERT_TRUE(start(pollScenario, workspace.path()));
    ServerEnvironment other;
    std::string error;
    ASSERT_TRUE(other.start(withRoot(pollScenario, workspace.path()), &error)) << error;
    Stash stash;
    configure(stash, environment.configuration());
    announced.clear();
    stash.setConfiguration(other.configuration());
    EXPECT_EQ(stash.configuration().port(), other.configuration().port());
    // The check's verdict travels first, then the change itself.
    EXPECT_EQ(announced, (std::vector<std::string>{"stat 17", "changed"}));
    EXPECT_EQ(other.commandsNamed("info").size(), 1u) << other.log();
    EXPECT_TRUE(stash.currentClient());
    EXPECT_TRUE(stash.context()->waitUntilIdle(10000));
}

} // namespace stashserver_test
