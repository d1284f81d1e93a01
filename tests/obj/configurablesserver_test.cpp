// The configurable readers end to end: a real context runs the definitions
// listing and the three "configure show" forms against the loopback test
// server, one after another, and the server object's table ends up with
// the definitions and the values next to them; a form the server refuses
// ends the agents with false after the rows read so far.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "obj/listconfigurablesagent.h"
#include "obj/objectcache.h"
#include "obj/server.h"
#include "serverstash_fixture.h"

namespace configurablesserver_test
{

using ObjTest::ServerEnvironment;
using ObjTest::ServerStash;

namespace
{

// A server at a protocol level the client accepts: below level 32 every
// command ends in "Only 2012.1 or later servers supported".
const char *const scenario = R"({
  "protocol": [["server2", "49"]],
  "depot": {},
  "configurables": {
    "definitions": [
      {"Configurable": "net.a", "ValueType": "INT", "DefaultValue": "5", "Category": "net"},
      {"Configurable": "net.x.N", "ValueType": "INT", "Category": "net"},
      {"Configurable": "b", "ValueType": "STRING", "DefaultValue": "d"}
    ],
    "show": [{"Configurable": "net.a", "Name": "net.a", "Type": "default", "-": "srv1",
              "Value": "7"}],
    "any": [{"Name": "b", "ServerName": "any", "Value": "8"},
            {"Name": "net.x.4", "ServerName": "any", "Value": "40"}]
  }%1
})";

bool runAgent(ServerStash &stash, bool *success)
{
    bool ended = false;
    auto *agent = new Obj::ListConfigurablesAgent(&stash);
    QObject::connect(agent, &Obj::AgentSingleShot::done,
                     [&](bool ok, const Obj::Agent &)
                     {
                         ended = true;
                         *success = ok;
                     });
    agent->run();
    QElapsedTimer clock;
    clock.start();
    while (!ended && clock.elapsed() < 30000)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return ended;
}

} // namespace

TEST(ConfigurablesServerTest, DefinitionsAndValuesFromTheServer)
{
    struct Case
    {
        const char *name;
        const char *failures; // appended to the scenario
        bool success;
        int commands;
        QStringList rows; // "kind server name instance value"
    };
    const Case cases[] = {
        {"all four commands",
         "",
         true,
         4,
         {"3 srv1 net.a  7", "4 any net.x.N  ", "2 any b  8", "2 any net.x.N net.x.4 40"}},
        {"show any refused",
         R"(, "failures": [{"command": "configure", "match": "show any", "do": "error",
                            "text": "No."}])",
         false,
         3,
         {"3 srv1 net.a  7", "4 any net.x.N  ", "4 any b  d"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ServerEnvironment environment;
        std::string error;
        ASSERT_TRUE(
            environment.start(QString::fromLatin1(scenario).arg(c.failures).toStdString(), &error))
            << error;
        ServerStash stash(environment.configuration());
        bool success = !c.success;
        ASSERT_TRUE(runAgent(stash, &success)) << environment.log();
        EXPECT_EQ(success, c.success);
        const std::vector<std::string> commands = environment.commandsNamed("configure");
        ASSERT_EQ(int(commands.size()), c.commands) << environment.log();
        EXPECT_EQ(commands[0], "help");
        EXPECT_EQ(commands[1], "show");
        EXPECT_EQ(commands[2], "show any");
        const Obj::Ptr<Obj::Object> owner = Obj::ObjectCache::instance()->server(&stash);
        auto *server = qobject_cast<Obj::Server *>(owner.get());
        ASSERT_NE(server, nullptr);
        QStringList rows;
        for (const Obj::Server::Configurable &row : server->configurables())
            rows << QStringLiteral("%1 %2 %3 %4 %5")
                        .arg(row.kind)
                        .arg(row.serverName, row.name, row.instanceName, row.value);
        EXPECT_EQ(rows, c.rows) << rows.join("|").toStdString();
        if (c.success)
        {
            EXPECT_EQ(server->highestInstances().value("net.x.N"), 4);
        }
    }
}

} // namespace configurablesserver_test
