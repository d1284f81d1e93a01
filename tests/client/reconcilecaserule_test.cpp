// Two connections with opposite case rules walk for client-ReconcileAdd at
// the same time, each on a thread of its own: each map compares under its
// own connection's rule, and the process's case rule is left alone.  Under
// the thread sanitizer a walk that set a process-wide rule shows as a race.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "client/clientapi.h"
#include "clientserver_fixture.h"
#include "support/error.h"
#include "support/strbuf.h"
#include "tests/client/clientfile_fixture.h"

namespace reconcilecaserule_test
{

using ::testing::ElementsAre;

namespace
{

// Starts two servers whose scenarios differ only in their protocol settings, lets one thread per
// server run the reconcile command over a shared folder, then reads from each server's log which
// files the client reported. Each Walk counts failures in an int of its own, which the main thread
// reads only after the join. The member root must be set before Start is called, because Start
// writes it into the scenario.
const int rounds = 8;

class ReconcileCaseRuleTest : public ClientServerTest
{
protected:
    std::unique_ptr<testserver::TestServer> Start(bool nocase)
    {
        std::string protocol = nocase ? R"([["server2", "6"], ["nocase", ""]])" : "null";
        // The map names only A.txt. With case folded it also covers a.txt, while b.txt matches
        // under neither rule.
        std::string add = R"([["func", "client-ReconcileAdd"], ["dir", ")" + root +
                          R"("], ["confirm", "dm-Add"], ["mapTable0", ")" + root + R"(/A.txt"]])";
        std::string scenario = R"({"protocol": )" + protocol + R"(, "commands": {"reconcile": [)" +
                               add + R"(, {"expect": "dm-Add"}]}})";
        auto started = std::make_unique<testserver::TestServer>();
        std::string error;
        EXPECT_TRUE(started->SetScenario(scenario, &error)) << error;
        EXPECT_TRUE(started->Start(&error)) << error;
        return started;
    }

    std::string root;
};

// The files one connection's walks reported, per command.
void Walk(const std::string &address, int *failures)
{
    Client client;
    ClientApi api(&client);
    api.SetPort(address.c_str());
    Error e;
    client.Init(&e);
    // Failures are counted here and checked by the main thread after the join.
    if (e.Test()) ++*failures;
    for (int i = 0; i < rounds; ++i)
    {
        RecordingUser ui;
        client.Run("reconcile", &ui);
        if (!ui.With("error:").empty()) ++*failures;
    }
    client.Final(&e);
}

std::vector<std::string> Reported(const testserver::TestServer &server)
{
    std::vector<std::string> files;
    for (const LoggedMessage &m : testserver::ReceivedMessages(server.Log(), 1))
        if (ValueOf(m, "func") == "dm-Add")
            for (int i = 0;; ++i)
            {
                // Reads file0, file1 and so on until one is absent, so the number of files in a
                // message need not be known.
                std::string v = ValueOf(m, "file" + std::to_string(i));
                if (v == "<absent>") break;
                files.push_back(v);
            }
    return files;
}

TEST_F(ReconcileCaseRuleTest, EachWalkComparesUnderItsOwnConnectionsRule)
{
    ClientFileTest::Scratch folder;
    root = folder.Path();
    for (const char *name : {"A.txt", "a.txt", "b.txt"})
        ClientFileTest::WriteBytes(root + "/" + name, "x\n");
    std::unique_ptr<testserver::TestServer> folding = Start(true);
    std::unique_ptr<testserver::TestServer> exact = Start(false);
    // Taken before the threads start, so that a walk which changed the process-wide rule and left
    // it changed shows afterwards.
    const int before = StrPtr::caseMode;

    int foldingFailures = 0, exactFailures = 0;
    std::thread one(Walk, folding->Address(), &foldingFailures);
    std::thread other(Walk, exact->Address(), &exactFailures);
    one.join();
    other.join();

    EXPECT_EQ(StrPtr::caseMode, before);
    EXPECT_EQ(foldingFailures, 0) << folding->Log();
    EXPECT_EQ(exactFailures, 0) << exact->Log();
    // The reports are read from the log, so wait until it shows the connection closed.
    folding->WaitForLog("c1 closed", 5000);
    exact->WaitForLog("c1 closed", 5000);
    std::vector<std::string> expectFolded, expectExact;
    for (int i = 0; i < rounds; ++i)
    {
        // The order counts too: 8 rounds give 16 names on the folding side, A.txt before a.txt
        // each time, and 8 on the exact side.
        expectFolded.push_back(root + "/A.txt");
        expectFolded.push_back(root + "/a.txt");
        expectExact.push_back(root + "/A.txt");
    }
    EXPECT_EQ(Reported(*folding), expectFolded) << folding->Log();
    EXPECT_EQ(Reported(*exact), expectExact) << exact->Log();
}

} // namespace

} // namespace reconcilecaserule_test
