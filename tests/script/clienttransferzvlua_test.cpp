// The script API's transfer bridge against the loopback test server's
// parallel sync: whatever number of connections the server asks for, the
// batch arrives byte for byte (oracle: sha256sum of both trees) over one
// worker connection that runs "transmit" once, on the calling thread, and
// says who it is as its parent does; failures of that worker reach the
// user interface and the server's confirm function.  The bridge is driven
// from C++ here: a ClientUser that carries it runs the sync.

#include "script/clienttransferzvlua.h"

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "client/clientapi.h"
#include "net/keepalive.h"
#include "support/error.h"
#include "tests/client/clientserver_fixture.h"

namespace clienttransferzvlua_test
{

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

namespace
{

// Records callbacks and the threads they came on; carries the bridge, and
// answers the worker's keep-alive questions.
class BridgeUser : public RecordingUser, public KeepAlive
{
public:
    BridgeUser() { SetTransfer(new ZVLua::ClientTransferZVLua); }
    void HandleError(Error *err) override
    {
        Seen();
        RecordingUser::HandleError(err);
    }
    void Message(Error *err) override
    {
        Seen();
        RecordingUser::Message(err);
    }
    void OutputInfo(char level, const char *text) override
    {
        Seen();
        RecordingUser::OutputInfo(level, text);
    }
    void OutputStat(StrDict *record) override
    {
        Seen();
        RecordingUser::OutputStat(record);
    }
    bool IsAlive() override
    {
        ++aliveQuestions;
        return true;
    }

    std::vector<std::thread::id> threads;
    int aliveQuestions = 0;

private:
    void Seen() { threads.push_back(std::this_thread::get_id()); }
};

class TransferBridgeTest : public ClientServerTest
{
protected:
    void StartWithBatch(int count, const std::string &sync, const std::string &more = "")
    {
        for (int i = 0; i < count; ++i)
        {
            // Sizes from empty to several blocks, a NUL first so the
            // server sends them as binary.
            std::string bytes(static_cast<size_t>(i) * 40000 + (i % 3), static_cast<char>('a' + i));
            if (!bytes.empty()) bytes[0] = '\0';
            WriteFile("depot/dir" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".bin",
                      bytes);
        }
        StartServer("{\"sync\": {\"root\": \"" + PathOf("ws") + "\", " + sync + "}" + more + "}",
                    false, {"--depot", PathOf("depot")});
    }

    int Sync(Client &client, ClientUser &ui)
    {
        Error e;
        client.Init(&e);
        EXPECT_FALSE(e.Test()) << server->Log();
        char arg[] = "//depot/...";
        char *argv[] = {arg};
        client.SetArgv(1, argv);
        client.Run("sync", &ui);
        return client.Final(&e);
    }

    void Restart()
    {
        if (server)
        {
            server->Stop();
            server.reset();
        }
        RunLine("rm -rf '" + PathOf("ws") + "' '" + PathOf("depot") + "'");
    }
};

} // namespace

TEST_F(TransferBridgeTest, OneWorkerOnTheCallingThreadWhateverTheServerAsks)
{
    for (int peers : {1, 4})
    {
        SCOPED_TRACE("peers " + std::to_string(peers));
        Restart();
        StartWithBatch(9, "\"parallel\": " + std::to_string(peers));
        Client client;
        ClientApi parent(&client);
        parent.SetProg("bridge-test");
        parent.SetVersion("7.1");
        parent.SetProtocol("api", "70");
        BridgeUser ui;
        EXPECT_EQ(Sync(client, ui), 0) << server->Log();
        Settle(1);
        EXPECT_EQ(Digests("ws"), Digests("depot"));
        EXPECT_THAT(AnyLog("command transmit"), SizeIs(1)) << server->Log();
        EXPECT_THAT(AnyLog(" done files 9 connections 1 left 0"), SizeIs(1)) << server->Log();
        EXPECT_THAT(AnyLog(" failed "), IsEmpty());
        EXPECT_THAT(ui.With("error:"), IsEmpty());
        for (std::thread::id id : ui.threads)
            EXPECT_EQ(id, std::this_thread::get_id());

        // The worker says who it is as the parent does, with the API level
        // of transfers and tagged output; only the token is its argument.
        const std::vector<std::string> transmits = AnyLog("func=user-transmit");
        ASSERT_THAT(transmits, SizeIs(1));
        EXPECT_THAT(transmits[0], HasSubstr(" =-t"));
        EXPECT_THAT(transmits[0], HasSubstr("user=tester"));
        EXPECT_THAT(transmits[0], HasSubstr("client=ws1"));
        EXPECT_THAT(transmits[0], HasSubstr("prog=bridge-test"));
        EXPECT_THAT(transmits[0], HasSubstr("version=7.1"));
        int workerProtocols = 0;
        for (const std::string &line : AnyLog("func=protocol"))
            if (line.find(" recv ") != std::string::npos &&
                line.find("api=99999") != std::string::npos)
            {
                ++workerProtocols;
                EXPECT_THAT(line, HasSubstr(" tag="));
                EXPECT_THAT(line, HasSubstr(" enableStreams="));
                EXPECT_THAT(line, HasSubstr(" enableGraph="));
                EXPECT_THAT(line, HasSubstr(" expandAndmaps="));
            }
        EXPECT_EQ(workerProtocols, 1) << server->Log();
    }
}

// A worker the server refuses, or one whose connection is closed at once:
// the transfer fails (the server's confirm function hears it once), the
// user interface is told, and the main command still ends.
TEST_F(TransferBridgeTest, AFailedWorkerIsReportedAndTheTransferFails)
{
    struct Row
    {
        const char *what;
        std::string sync;
        std::string more;
    } rows[] = {
        {"refused", "\"parallel\": 3, \"failWorker\": 1", ""},
        {"dropped", "\"parallel\": 2", ", \"perConnection\": [null, {\"onConnect\": \"close\"}]"},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        Restart();
        StartWithBatch(4, row.sync, row.more);
        Client client;
        BridgeUser ui;
        Sync(client, ui);
        Settle(1);
        std::vector<std::string> told = ui.With("error:");
        for (const std::string &m : ui.With("message:"))
            told.push_back(m);
        EXPECT_THAT(told, Not(IsEmpty()));
        EXPECT_THAT(AnyLog(" failed dm-TransferFailed"), SizeIs(1)) << server->Log();
        EXPECT_GE(client.GetErrors(), 1);
        EXPECT_THAT(AnyLog("command transmit"), SizeIs(std::string(row.what) == "refused" ? 1 : 0))
            << server->Log();
    }
}

} // namespace clienttransferzvlua_test
