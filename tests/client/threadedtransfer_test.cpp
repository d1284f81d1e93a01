// Parallel transfer against the loopback test server: a batch of files that
// the server hands over with "client-ReceiveFiles" arrives byte for byte over
// the worker connections (TCP and TLS), each running "transmit" with the
// token; the server's request is capped; failures of workers (refused,
// dropped, ended by an exception) reach the server's "confirm" function; a
// transfer the user interface supplies is used instead of the threads.

#include "client/threadedtransfer.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "client/clientapi.h"
#include "client/clientprogress.h"
#include "clientserver_fixture.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/interrupthandler.h"
#include "support/strarray.h"
#include "support/strbufdict.h"
#include "support/strdict.h"
#include "support/tunables.h"

namespace threadedtransfer_test
{

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

namespace
{

std::string Text(const Error &e)
{
    StrBuf text;
    e.Fmt(&text);
    return text.Text();
}

// A byte pattern that differs per file and per position, with a NUL so
// the server treats it as binary.
std::string Content(int file, size_t size)
{
    std::string bytes(size, '\0');
    unsigned state = 2166136261u ^ static_cast<unsigned>(file);
    for (size_t i = 0; i < size; ++i)
    {
        state = state * 16777619u + 7u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    if (size) bytes[0] = '\0';
    return bytes;
}

class ThreadedTransferTest : public ClientServerTest
{
protected:
    // A depot of count files of assorted sizes (an empty one, one below a
    // block, several blocks) and a scenario that syncs them into "ws".
    void StartWithBatch(int count, const std::string &sync, bool tls = false,
                        const std::string &more = "")
    {
        const size_t sizes[] = {0, 1, 1000, 65536, 65537, 200000, 3 * 65536 + 5};
        for (int i = 0; i < count; ++i)
            WriteFile("depot/dir" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin",
                      Content(i, sizes[i % 7]));
        std::string scenario = "{\"sync\": {\"root\": \"" + PathOf("ws") + "\"" +
                               (sync.empty() ? "" : ", " + sync) + "}" + more + "}";
        StartServer(scenario, tls, {"--depot", PathOf("depot")});
    }

    int Sync(Client &client, ClientUser &ui)
    {
        Error e;
        client.Init(&e);
        EXPECT_FALSE(e.Test()) << Text(e) << server->Log();
        char arg[] = "//depot/...";
        char *argv[] = {arg};
        client.SetArgv(1, argv);
        client.Run("sync", &ui);
        return client.Final(&e);
    }

    // Waits for the first connection's close, so the log is complete.
    void SettleAll() { Settle(1); }
};

TEST_F(ThreadedTransferTest, BatchArrivesByteForByteOverTheWorkers)
{
    struct Row
    {
        int peers;
        bool tls;
    } rows[] = {{1, false}, {3, false}, {8, false}, {4, true}};
    for (const Row &row : rows)
    {
        SCOPED_TRACE("peers " + std::to_string(row.peers) + (row.tls ? " TLS" : " TCP"));
        RunLine("rm -rf '" + PathOf("ws") + "' '" + PathOf("depot") + "'");
        StartWithBatch(20, "\"parallel\": " + std::to_string(row.peers), row.tls);
        if (row.tls)
            WriteFile("home/trust", "127.0.0.1:" + std::to_string(server->Port()) +
                                        "=**++**:" + server->Fingerprint() + "\n");
        Client client;
        RecordingUser ui;
        EXPECT_EQ(Sync(client, ui), 0) << server->Log();
        SettleAll();
        EXPECT_EQ(Digests("ws"), Digests("depot"));
        EXPECT_THAT(AnyLog("command transmit"), SizeIs(row.peers)) << server->Log();
        EXPECT_THAT(AnyLog(" done files 20 connections " + std::to_string(row.peers) + " left 0"),
                    SizeIs(1))
            << server->Log();
        EXPECT_THAT(AnyLog(" failed "), IsEmpty());
        EXPECT_THAT(ui.With("error:"), IsEmpty());
        // Every worker says who it is as the parent does, with the API
        // level of parallel transfers and tagged output; its only argument
        // is the token.
        std::vector<std::string> transmits = AnyLog("func=user-transmit");
        ASSERT_THAT(transmits, SizeIs(row.peers));
        for (const std::string &line : transmits)
        {
            EXPECT_THAT(line, HasSubstr(" =-t"));
            EXPECT_EQ(line.find(" =-", line.find(" =-t") + 3), std::string::npos) << line;
            EXPECT_THAT(line, HasSubstr("user=tester"));
            EXPECT_THAT(line, HasSubstr("client=ws1"));
        }
        std::vector<std::string> protocols = AnyLog("func=protocol");
        int workerProtocols = 0;
        for (const std::string &line : protocols)
            if (line.find(" recv ") != std::string::npos &&
                line.find("api=99999") != std::string::npos)
            {
                ++workerProtocols;
                EXPECT_THAT(line, HasSubstr(" tag="));
                EXPECT_THAT(line, HasSubstr(" enableStreams="));
                EXPECT_THAT(line, HasSubstr(" expandAndmaps="));
            }
        EXPECT_EQ(workerProtocols, row.peers);
        server->Stop();
        server.reset();
    }
}

TEST_F(ThreadedTransferTest, TheServersRequestIsCappedAndTheCapIsSaid)
{
    struct Row
    {
        const char *setting; // null: the default cap
        const char *peer;
        int connections;
    } rows[] = {{nullptr, "20", 8}, {"net.parallel.max=2", "5", 2}, {nullptr, "3x", 3}};
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.peer);
        Tunables::Snapshot keep;
        if (row.setting) Debug::SetLevels(row.setting);
        RunLine("rm -rf '" + PathOf("ws") + "' '" + PathOf("depot") + "'");
        StartWithBatch(12, std::string("\"parallel\": \"") + row.peer + "\"");
        Client client;
        RecordingUser ui;
        EXPECT_EQ(Sync(client, ui), 0) << server->Log();
        SettleAll();
        EXPECT_EQ(Digests("ws"), Digests("depot"));
        EXPECT_THAT(AnyLog("command transmit"), SizeIs(row.connections)) << server->Log();
        std::vector<std::string> said = ui.With("message:");
        if (std::string(row.peer) == "3x")
            EXPECT_THAT(said, IsEmpty());
        else
            EXPECT_THAT(said,
                        ElementsAre("message: The server asked for " + std::string(row.peer) +
                                    " parallel connections; " + std::to_string(row.connections) +
                                    " are opened (net.parallel.max)."));
        server->Stop();
        server.reset();
    }
}

TEST_F(ThreadedTransferTest, FailedWorkersReachTheConfirmFunctionOnce)
{
    struct Row
    {
        const char *what;
        std::string sync;
        std::string more;
        bool failed;
        int errorsAtLeast;
        bool tls = false;
    } rows[] = {
        {"no peer starts nothing and is no failure", "\"parallel\": \"0\"", "", false, 0},
        {"one of three refused", "\"parallel\": 3, \"failWorker\": 2", "", true, 1},
        // Connection 1 is the command's own; the third worker's
        // connection is closed by the server as soon as it is accepted.
        {"one of three dropped", "\"parallel\": 3",
         ", \"perConnection\": [null, null, null, {\"onConnect\": \"close\"}]", true, 1},
        // Over TLS the same close fails the worker's handshake: a
        // connection that could not be set up.
        {"one of three not set up", "\"parallel\": 3",
         ", \"perConnection\": [null, null, null, {\"onConnect\": \"close\"}]", true, 1, true},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        RunLine("rm -rf '" + PathOf("ws") + "' '" + PathOf("depot") + "'");
        StartWithBatch(9, row.sync, row.tls, row.more);
        if (row.tls)
            WriteFile("home/trust", "127.0.0.1:" + std::to_string(server->Port()) +
                                        "=**++**:" + server->Fingerprint() + "\n");
        Client client;
        RecordingUser ui;
        Sync(client, ui);
        SettleAll();
        // A worker's failure reaches the parent's user interface, as the
        // server's message or as the error that ended the connection.
        if (row.failed)
        {
            std::vector<std::string> told = ui.With("error:");
            for (const std::string &m : ui.With("message:"))
                told.push_back(m);
            EXPECT_THAT(told, Not(IsEmpty()));
        }
        EXPECT_THAT(AnyLog(" failed dm-TransferFailed"), SizeIs(row.failed ? 1 : 0))
            << server->Log();
        EXPECT_GE(client.GetErrors(), row.errorsAtLeast);
        if (!row.failed)
        {
            EXPECT_EQ(client.GetErrors(), 0);
        }
        else
        {
            // The workers that were served took the whole batch.
            EXPECT_EQ(Digests("ws"), Digests("depot"));
        }
        server->Stop();
        server.reset();
    }
}

// A parent whose message callback throws: the worker that forwards to it
// ends with an exception, which counts as a failed connection.
class ThrowingUser : public RecordingUser
{
public:
    void Message(Error *err) override
    {
        RecordingUser::Message(err);
        throw std::runtime_error("user interface gave up");
    }
};

TEST_F(ThreadedTransferTest, AWorkerEndedByAnExceptionCountsAsFailed)
{
    StartWithBatch(6, "\"parallel\": 2, \"failWorker\": 1");
    Client client;
    ThrowingUser ui;
    Sync(client, ui);
    SettleAll();
    EXPECT_THAT(ui.With("message: Transfer refused."), SizeIs(1));
    EXPECT_THAT(AnyLog(" failed dm-TransferFailed"), SizeIs(1)) << server->Log();
    EXPECT_EQ(Digests("ws"), Digests("depot"));
}

// A transfer the user interface supplies: it is called instead of threads.
class RecordingTransfer : public ClientTransfer
{
public:
    int Transfer(ClientApi *, ClientUser *ui, const char *command, StrArray &args, StrDict &vars,
                 int threads, Error *) override
    {
        ++calls;
        user = ui;
        this->command = command;
        for (int i = 0; i < args.Count(); ++i)
            this->args.push_back(args.Get(i)->Text());
        StrPtr name, value;
        for (int i = 0; vars.VarAt(i, name, value); ++i)
            this->vars.push_back(std::string(name.Text()) + "=" + value.Text());
        this->threads = threads;
        return result;
    }

    int calls = 0;
    int result = 0;
    ClientUser *user = nullptr;
    std::string command;
    std::vector<std::string> args, vars;
    int threads = -1;
};

TEST_F(ThreadedTransferTest, ASuppliedTransferIsCalledWithTheArgumentsInOrder)
{
    for (int result : {0, 2})
    {
        SCOPED_TRACE(result);
        RunLine("rm -rf '" + PathOf("ws") + "' '" + PathOf("depot") + "'");
        StartWithBatch(4, "\"parallel\": 5, \"extra\": {\"blockCount\": \"8\", \"scanSize\": "
                          "\"100\", \"clientSend\": \"\", \"doPublish\": \"\", \"proxyload\": "
                          "\"x\", \"app\": \"tool\", \"proxyverbose\": \"y\"}");
        Client client;
        RecordingUser ui;
        RecordingTransfer *transfer = new RecordingTransfer;
        transfer->result = result;
        ui.SetTransfer(transfer);
        Sync(client, ui);
        SettleAll();
        EXPECT_EQ(transfer->calls, 1);
        EXPECT_EQ(transfer->user, &ui);
        EXPECT_EQ(transfer->command, "transmit");
        ASSERT_THAT(transfer->args, SizeIs(5));
        EXPECT_EQ(transfer->args[0].rfind("-t", 0), 0u);
        EXPECT_THAT(AnyLog("parallel " + transfer->args[0].substr(2) + " asked 5"), SizeIs(1));
        EXPECT_THAT(std::vector<std::string>(transfer->args.begin() + 1, transfer->args.end()),
                    ElementsAre("-b8", "-s100", "-r", "-p"));
        EXPECT_THAT(transfer->vars, ElementsAre("proxyload=", "proxyverbose=", "app=tool"));
        EXPECT_EQ(transfer->threads, 5);
        EXPECT_THAT(AnyLog("command transmit"), IsEmpty());
        EXPECT_THAT(AnyLog(" failed dm-TransferFailed"), SizeIs(result ? 1 : 0));
        EXPECT_EQ(client.GetErrors(), result ? 1 : 0);
        server->Stop();
        server.reset();
    }
}

TEST_F(ThreadedTransferTest, MissingTokenOrPeerStartsNothing)
{
    for (const char *missing : {"token", "peer"})
    {
        SCOPED_TRACE(missing);
        std::string call = std::string("[") +
                           (std::string(missing) == "token" ? "" : "[\"token\", \"abc\"], ") +
                           (std::string(missing) == "peer" ? "" : "[\"peer\", \"2\"], ") +
                           "[\"confirm\", \"dm-TransferFailed\"], [\"func\", "
                           "\"client-ReceiveFiles\"]]";
        StartServer("{\"commands\": {\"sync\": [" + call + "]}}");
        Client client;
        RecordingUser ui;
        Sync(client, ui);
        SettleAll();
        EXPECT_THAT(ui.With("error:"), ElementsAre("error: Required parameter '" +
                                                   std::string(missing) + "' not set!"));
        EXPECT_THAT(AnyLog("command transmit"), IsEmpty());
        EXPECT_THAT(AnyLog("unsolicited: dm-TransferFailed"), IsEmpty());
        server->Stop();
        server.reset();
    }
}

// A parent that counts what reaches it and answers progress only for the
// kinds it declares usable from parallel threads.
class ProgressParent : public ClientUser
{
public:
    class Progress : public ClientProgress
    {
    public:
        void Description(const StrPtr &, int) override {}
        void Total(int) override {}
        int Update(int) override { return 0; }
        void Done(int) override {}
    };
    ClientProgress *CreateProgress(int) override { return new Progress; }
    ClientProgress *CreateProgress(int, int64_t) override { return new Progress; }
    int CanParallelProgress(int type) override { return type == ClientProgress::TypeReceiveFile; }
    int OutputStatPartial(StrDict *) override { return ++partials; }
    int partials = 0;
};

TEST(ThreadedTransferUnitTest, NoWorkersSucceedsAndPutsTheParentsStateBack)
{
    for (bool extensions : {false, true})
        for (bool interruptsDisabled : {false, true})
        {
            SCOPED_TRACE(std::to_string(extensions) + std::to_string(interruptsDisabled));
            const bool wasDisabled = InterruptHandler::IsDisabled();
            if (interruptsDisabled)
                InterruptHandler::Disable();
            else
                InterruptHandler::Enable();
            Client parent;
            ClientApi api(&parent);
            if (extensions)
                api.EnableExtensions(nullptr);
            else
                api.DisableExtensions();
            ProgressParent ui;
            ThreadedTransfer transfer;
            StrArray args;
            StrBufDict vars;
            Error e;
            EXPECT_EQ(transfer.Transfer(&api, &ui, "transmit", args, vars, 0, &e), 0);
            EXPECT_FALSE(e.Test());
            EXPECT_EQ(api.ExtensionsEnabled() != 0, extensions);
            EXPECT_EQ(InterruptHandler::IsDisabled(), interruptsDisabled);
            if (wasDisabled)
                InterruptHandler::Disable();
            else
                InterruptHandler::Enable();

            // Progress objects only of the kinds the parent may share
            // between threads; tagged partials answer what the parent says.
            std::unique_ptr<ClientProgress> receive(
                transfer.CreateProgress(ClientProgress::TypeReceiveFile));
            std::unique_ptr<ClientProgress> sized(
                transfer.CreateProgress(ClientProgress::TypeReceiveFile, 4096));
            std::unique_ptr<ClientProgress> send(
                transfer.CreateProgress(ClientProgress::TypeSendFile));
            EXPECT_NE(receive, nullptr);
            EXPECT_NE(sized, nullptr);
            EXPECT_EQ(send, nullptr);
            StrBufDict record;
            EXPECT_EQ(transfer.OutputStatPartial(&record), 1);
            EXPECT_EQ(transfer.OutputStatPartial(&record), 2);
        }
}

} // namespace

} // namespace threadedtransfer_test
