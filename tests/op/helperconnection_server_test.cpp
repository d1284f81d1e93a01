// End to end: a clone sequence on one personal-server connection.  The
// remote is the loopback test server; the personal server's program is a
// shell script that accepts the init command line and, started by the
// client over its standard input and output, serves as a second test
// server (--stdio) with its own scenario and log.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connectionserver_fixture.h"
#include "op/commandgroupref.h"
#include "op/connectionsettings.h"
#include "op/helperconnection.h"
#include "support/error.h"
#include "support/strdict.h"
#include "tests/testserver/testserver.h"

namespace helperconnection_server_test
{

namespace
{

// Keeps the fields of each tagged record in the order they came, so the test can check names by
// position and look at the last record the sequence sent.
class CloneRecorder : public MessageRecorder
{
public:
    void OutputStat(StrDict *record) override
    {
        MessageRecorder::OutputStat(record);
        // The names and values are copied into strings, because the record belongs to the caller
        // and the checks run after the call has ended.
        std::vector<std::pair<std::string, std::string>> fields;
        StrRef name, value;
        // VarAt() returns false past the last field, which ends the loop; an empty record is still
        // stored, with no fields.
        for (int i = 0; record->VarAt(i, name, value); ++i)
            fields.emplace_back(name.Text(), value.Text());
        records.push_back(fields);
    }
    std::vector<std::vector<std::pair<std::string, std::string>>> records;
};

// A file that can't be opened reads as an empty string, so a missing log or config shows up as a
// failed content check below.
std::string readAll(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Answers of the shared server. It reports sensitive case handling, and the init command line
// expected below carries -C0.
const char *const remoteScenario = R"({"commands": {
    "info": [[["serverName", "shared"], ["caseHandling", "sensitive"], ["allowFetch", "2"],
              ["func", "client-FstatInfo"]]],
    "login": []}})";

// Answers of the personal server, chosen so they can be found again in the checks: 3 changes and 7
// files return in the fetch message, and DepotMap0 ties //stream/main/... to the cloned path
// //depot/main/..., from which the fetch gets its stream //stream/main.
const char *const personalScenario = R"({"commands": {
    "fetch": [[["changeCount", "3"], ["totalFileCount", "7"], ["func", "client-FstatInfo"]]],
    "counter": [[["counter", "maxCommitChange"], ["value", "3"], ["func", "client-FstatInfo"]]],
    "remote": [[["RemoteID", "origin"], ["Address", "remote"], ["Options", "unlocked"],
                ["DepotMap0", "//stream/main/... //depot/main/..."], ["LastPush", "0"],
                ["func", "client-FstatInfo"]]]}})";

class HelperConnectionServerTest : public ConnectionServerTest
{
protected:
    // The stand-in server program: exits 0 for init, serves otherwise.
    std::string writeServerProgram()
    {
        const std::string scenario = pathOf("personal.json");
        writeFile("personal.json", personalScenario);
        const std::string program = pathOf("bin/zvd");
        std::ostringstream script;
        // Every start appends its arguments to zvd.calls. The argument list is padded with blanks
        // so that -i matches only as a whole word, even at either end. With -i, exec replaces the
        // shell by the test server, which takes over its standard input and output. Those carry
        // the protocol, so the log goes to standard error and from there into personal.log. Other
        // starts, such as init, exit with 0.
        script << "#!/bin/sh\n"
               << "echo \"$*\" >> " << pathOf("zvd.calls") << "\n"
               << "case \" $* \" in *\" -i \"*) exec '" << testserver::Python() << "' -B "
               << testserver::ServerDirectory() << "/testserver.py --stdio --script " << scenario
               << " --log /dev/stderr 2>>" << pathOf("personal.log") << ";; esac\n"
               << "exit 0\n";
        writeFile("bin/zvd", script.str());
        // The file is started as a program, so it needs its execute permission before the clone
        // begins.
        chmod(program.c_str(), 0755);
        return program;
    }

    // The command is "clone" for each step; the -x argument picks the step. The caller's ui and
    // error are passed through, so messages and records of all steps gather in one recorder.
    bool runStep(Op::HelperConnection &connection, const QStringList &arguments, ClientUser *ui,
                 Error *e)
    {
        return connection.run(QStringLiteral("clone"), arguments, Op::CommandGroupRef(), true, 0, 0,
                              0, ui, QStringLiteral("test"), false, e);
    }
};

TEST_F(HelperConnectionServerTest, InitCloneAndFetch)
{
    // The server has to run first, since its address goes into the -g option of the preparing
    // step.
    startServer(remoteScenario);
    const std::string program = writeServerProgram();
    const std::string dir = pathOf("work/personal");
    // Taken before the first step, to show that working inside the new directory leaves the
    // process where it was.
    const std::string cwdBefore = std::filesystem::current_path().string();

    Op::ConnectionSettings settings;
    settings.setConfiguration(configuration());
    Op::HelperConnection connection;
    connection.setSettings(settings);
    int connected = 0, disconnected = 0;
    QObject::connect(&connection, &Op::HelperConnection::helperConnected, [&] { ++connected; });
    QObject::connect(&connection, &Op::HelperConnection::helperDisconnected,
                     [&] { ++disconnected; });

    CloneRecorder ui;
    Error e;
    // The three steps share one connection and must run in this order. This one reads the options
    // and the remote's facts, the second creates the personal server, the third fetches. The later
    // calls give only their step name and live on what was kept, so a failure stops the test here.
    ASSERT_TRUE(runStep(connection,
                        {"-xClone Filepath", "-f//depot/main/...",
                         "-d" + QString::fromStdString(dir), "-z" + QString::fromStdString(program),
                         "-g" + QString::fromStdString(server->Address()), "-m5"},
                        &ui, &e))
        << textOf(e);
    ASSERT_TRUE(runStep(connection, {"-xInit Local Server"}, &ui, &e)) << textOf(e);
    ASSERT_TRUE(runStep(connection, {"-xClone From Remote"}, &ui, &e)) << textOf(e);
    // One pair of helpers serves all three steps: they are announced once and given up once, after
    // the fetch.
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(std::filesystem::current_path().string(), cwdBefore);

    // The remote was asked for its facts and the login checked.
    // (one connection reads the facts, the next checks the login).
    std::vector<std::string> remoteCommands;
    for (int n = 1; n <= connectionCount(); ++n)
        for (const LoggedMessage &m : commands(n))
            remoteCommands.push_back(valueOf(m, "func"));
    for (const char *command : {"user-info", "user-login"})
        EXPECT_NE(std::find(remoteCommands.begin(), remoteCommands.end(), command),
                  remoteCommands.end())
            << command;

    // Init: the server program ran once for init, then served the commands.
    const std::string calls = readAll(pathOf("zvd.calls"));
    EXPECT_NE(calls.find("-r " + dir + "/.zvroot -xnn -u bob -C0 -q -Joff"), std::string::npos)
        << calls;
    const std::string personalLog = readAll(pathOf("personal.log"));
    for (const char *command :
         {"command server", "command switch", "command remote", "command fetch", "command counter"})
        EXPECT_NE(personalLog.find(command), std::string::npos) << command << "\n" << personalLog;
    // The depth read by the preparing step goes with the fetch; the
    // stream comes from the cloned path.
    EXPECT_NE(personalLog.find("recv =-m =5 "), std::string::npos) << personalLog;
    // //stream/main is the left side of DepotMap0 without its trailing "/...".
    EXPECT_NE(personalLog.find("recv =-i =-s =... =//stream/main "), std::string::npos);

    const std::string config = readAll(dir + "/zvconfig.txt");
    // The text searched for includes the line end, so anything added after the root path would
    // fail the check.
    EXPECT_NE(config.find("ZVPORT=rsh:" + program + " -i -J off -r \"$configdir/.zvroot\"\n"),
              std::string::npos)
        << config;
    EXPECT_NE(config.find("ZVUSER=bob\n"), std::string::npos);
    EXPECT_EQ(readAll(dir + "/zvignore.txt"),
              "zvconfig.txt\nzvignore.txt\n.svn\n.git\n.DS_Store\n.zvroot\n*.swp\n");
    EXPECT_FALSE(readAll(dir + "/.zvroot/server.id").empty());

    // Fetch: its counts reach the caller, then the new server's values.
    bool cloning = false, fetched = false;
    for (const std::string &m : ui.messages)
    {
        if (m == "Cloning from '" + server->Address() + "'...") cloning = true;
        // The numbers are changeCount and totalFileCount from the personal server's fetch answer.
        if (m == "3 change(s) containing a total of 7 file revision(s) were successfully fetched.")
            fetched = true;
    }
    EXPECT_TRUE(cloning);
    EXPECT_TRUE(fetched);
    // The record with the new server's values comes last, after any the fetch passed on. Its
    // existence and size are asserted because the lines below index into it.
    ASSERT_FALSE(ui.records.empty());
    const auto &record = ui.records.back();
    ASSERT_EQ(record.size(), 5u);
    const char *names[] = {"client", "port", "cwd", "charset", "user"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(record[i].first, names[i]);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix; the
    // options that follow the program are left open.
    EXPECT_EQ(record[1].second.rfind("rsh:" + program, 0), 0u) << record[1].second;
    EXPECT_EQ(record[2].second, dir);
    EXPECT_EQ(record[4].second, "bob");
    EXPECT_EQ(connection.localServerHelper(), nullptr);
}

} // namespace

} // namespace helperconnection_server_test
