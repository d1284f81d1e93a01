// End to end through the object model, the context, the scheduler and the
// client library against the loopback test server: the daemon's question
// "what is the newest submitted change". Under fetch mode 1 the submitted
// change list sends exactly one "changes -s submitted -l -m 1" per refresh
// (also right after it was cleared, as the daemon clears it after each
// change), and its first name is the newest change. A listing the server
// refuses reaches those who wait as fetchFailed, never as silence; so does
// one that sends more rows than its -m asked for, which is broken off
// past its bound (the rows asked for and a few lines beside them), its link
// closed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

#include "obj/changeformlist.h"
#include "op/context.h"
#include "op/message.h"
#include "serverstash_fixture.h"

namespace formlistserver_test
{

using namespace ObjTest;

namespace
{

const char *const changesScenario = R"({
  "protocol": [["server2", "49"]],
  "depot": {"//depot/a.png": {"hex": "89504e47", "type": "binary"}},
  "listings": {"changes": [
    {"change": "97", "user": "ann", "client": "ws1", "time": "1700000097", "desc": "older\n"},
    {"change": "1203", "user": "bob", "client": "ws", "time": "1700001203", "desc": "newest\n"},
    {"change": "1202", "user": "bob", "client": "ws", "time": "1700001202", "desc": "pend\n",
     "status": "pending"},
    {"change": "150", "user": "cy", "client": "ws3", "time": "1700000150", "desc": "mid\n"}
  ]}
})";

} // namespace

TEST(FormListServerTest, TheSubmittedListYieldsTheNewestChangeWithOneListingPerRefresh)
{
    ServerEnvironment environment;
    std::string error;
    ASSERT_TRUE(environment.start(changesScenario, &error)) << error;
    ServerStash stash(environment.configuration());
    stash.setSpecListFetchMode(1);
    const Obj::Ptr<Obj::Object> held = stash.formList(1);
    auto *list = qobject_cast<Obj::ChangeFormList *>(held.get());
    ASSERT_NE(list, nullptr);

    for (int refresh = 1; refresh <= 2; ++refresh)
    {
        SCOPED_TRACE(refresh);
        QString newest;
        bool called = false;
        Obj::Object::callWhenUpdated(list, &stash, true, nullptr,
                                     [&](Obj::Object *)
                                     {
                                         called = true;
                                         newest = list->names().value(0);
                                     });
        ASSERT_TRUE(waitForEvents([&] { return called; })) << environment.log();
        EXPECT_EQ(newest, "1203");
        EXPECT_EQ(list->newestChange(), 1203u);
        EXPECT_EQ(list->names(), QStringList({"1203"}));
        ASSERT_TRUE(stash.context()->waitUntilIdle(10000));
        const std::vector<std::string> listings = environment.commandsNamed("changes");
        ASSERT_EQ(listings.size(), size_t(refresh)) << environment.log();
        EXPECT_EQ(listings.back(), "-s submitted -l -m 1");
        // The daemon lets the list go after each change.
        list->clear();
    }
}

TEST(FormListServerTest, ARefusedListingIsReportedToTheWaitingCaller)
{
    ServerEnvironment environment;
    std::string error;
    ASSERT_TRUE(environment.start(R"({
      "protocol": [["server2", "49"]],
      "depot": {"//depot/a.png": {"hex": "89504e47", "type": "binary"}},
      "commands": {"changes": [{"message": {"fmt": "You don't have permission for this operation.",
                                            "severity": 3, "generic": 6}}]}
    })",
                                  &error))
        << error;
    ServerStash stash(environment.configuration());
    stash.setSpecListFetchMode(1);
    const Obj::Ptr<Obj::Object> held = stash.formList(1);
    auto *list = qobject_cast<Obj::ChangeFormList *>(held.get());
    ASSERT_NE(list, nullptr);
    QString failure;
    bool failed = false;
    QObject::connect(list, &Obj::FormList::fetchFailed,
                     [&](const Op::Message &message)
                     {
                         failed = true;
                         failure = message.text().trimmed();
                     });
    bool called = false;
    Obj::Object::callWhenUpdated(list, &stash, true, nullptr,
                                 [&](Obj::Object *) { called = true; });
    ASSERT_TRUE(waitForEvents([&] { return failed; })) << environment.log();
    EXPECT_EQ(failure.toStdString(), "You don't have permission for this operation.");
    EXPECT_FALSE(called);
    EXPECT_EQ(list->state(), Obj::Object::Dirty);
    EXPECT_TRUE(list->names().isEmpty());
}

TEST(FormListServerTest, RowsBeyondTheLimitBreakTheListingOff)
{
    ServerEnvironment environment;
    std::string error;
    ASSERT_TRUE(environment.start(R"({
      "protocol": [["server2", "49"]],
      "depot": {"//depot/a.png": {"hex": "89504e47", "type": "binary", "change": 7}},
      "failures": [{"command": "changes", "do": "rows", "rows": 200000, "first": 900000}]
    })",
                                  &error))
        << error;
    ServerStash stash(environment.configuration());
    stash.setSpecListFetchMode(1);
    const Obj::Ptr<Obj::Object> held = stash.formList(1);
    auto *list = qobject_cast<Obj::ChangeFormList *>(held.get());
    ASSERT_NE(list, nullptr);
    bool failed = false;
    QObject::connect(list, &Obj::FormList::fetchFailed,
                     [&](const Op::Message &) { failed = true; });
    bool called = false;
    Obj::Object::callWhenUpdated(list, &stash, true, nullptr,
                                 [&](Obj::Object *) { called = true; });
    ASSERT_TRUE(waitForEvents([&] { return failed; })) << environment.log();
    EXPECT_FALSE(called);
    EXPECT_LE(list->names().size(), 1);
    ASSERT_TRUE(stash.context()->waitUntilIdle(10000));
    // The server did not get to send them all: the link was closed. It
    // notes that when its next send fails, which may come a moment after
    // the client has gone.
    const auto closedSeen = [&environment]
    {
        const std::string log = environment.log();
        return log.find("send failed") != std::string::npos ||
               log.find("client closed") != std::string::npos;
    };
    EXPECT_TRUE(waitForEvents(closedSeen, 10000)) << environment.log();
    EXPECT_NE(environment.log().find("rows 200000 from 900000"), std::string::npos)
        << environment.log();
}

} // namespace formlistserver_test
