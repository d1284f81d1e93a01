// client-SendFile end to end: the Python test server asks for a file and
// puts together what arrives (blocks, or the client's chunk map and the
// chunks its own map lacks, the rest taken from the file it holds); the
// result is compared with the workspace file by cmp and its digest by the
// server's own MD5.  The server's map is built here over the server's copy.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/chunkmap.h"
#include "client/client.h"
#include "client/clientprogress.h"
#include "client/clientscript.h"
#include "clientserver_fixture.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgcatalog.h"
#include "tests/client/clientfile_fixture.h"

namespace clientsendservice_test
{

using ClientFileTest::CmpEqual;
using ClientFileTest::Md5sum;
using ClientFileTest::WriteBytes;

namespace
{

std::string Hex(const StrPtr &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < bytes.Length(); ++i)
    {
        unsigned char c = static_cast<unsigned char>(bytes.Text()[i]);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Pseudorandom(size_t n, uint32_t seed)
{
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 23);
    }
    return out;
}

// The chunk map of a file, hex, as the server would hold it.
std::string MapOf(const std::string &path)
{
    std::unique_ptr<FileSys> f(FileSys::Create(FTY_BINARY));
    f->Set(StrRef(path.c_str(), static_cast<unsigned>(path.size())));
    Error e;
    f->Open(FOM_READ, &e);
    ChunkMap map;
    map.Generate(f.get(), &e);
    f->Close(&e);
    return Hex(*map.Buffer());
}

// Shows progress when asked to: what it is given lands in progress.
class ProgressUser : public RecordingUser
{
public:
    ClientProgress *CreateProgress(int type) override
    {
        if (!showProgress) return nullptr;
        progress.push_back("create " + std::to_string(type));
        return new LoggedProgress(&progress);
    }
    bool showProgress = false;
    std::vector<std::string> progress;
};

// Extensions as the scripting layer would run them: each transfer hook is
// logged with its extension function and answers the status set for it.
class HookScript : public ClientScript
{
public:
    using ClientScript::ClientScript;
    std::pair<int, int> RunHook(const char *hook, const char *function, ClientUser *, bool,
                                Error *e) override
    {
        std::string name(hook);
        if (name == "preCommand" || name == "postCommand") return {0, HookGoOn};
        calls.push_back(name + "/" + (function ? function : "-"));
        auto it = statuses.find(name);
        int status = it == statuses.end() ? HookPassed : it->second;
        if (status == HookFailed)
            e->Set(MsgScript::ClientExtensionFailed) << "ext"
                                                     << "no luck";
        return {1, status};
    }
    static std::vector<std::string> calls;
    static std::map<std::string, int> statuses;
};
std::vector<std::string> HookScript::calls;
std::map<std::string, int> HookScript::statuses;

class SendServiceTest : public ClientRootTest
{
public:
    void TearDown() override
    {
        ClientScript::SetFactory(nullptr);
        HookScript::calls.clear();
        HookScript::statuses.clear();
        ClientRootTest::TearDown();
    }

    // Runs "submit" with one sendfile step (JSON members); the server's
    // sendfile log line.  The setup runs on the client before Init.
    std::string Send(const std::string &members,
                     const std::function<void(Client &)> &setup = nullptr)
    {
        StartServer(R"({"protocol": [["server2", "45"]], "commands": {"submit": [{"sendfile": {)" +
                    members + R"(, "save": )" + JsonString(saved) + "}}]}}");
        RunCommand("submit", &progressUi, setup);
        if (expectWhole)
        {
            EXPECT_THAT(LogLines("mismatch"), ::testing::IsEmpty());
        }
        std::vector<std::string> lines = LogLines("sendfile");
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->find("mismatch") == std::string::npos) return it->substr(it->find("sendfile"));
        return "";
    }

    std::string saved = scratch / "saved";
    // The older big file with bytes inserted near its start, and the
    // server's map of the older one: one chunk differs.
    void MakeBigFiles()
    {
        std::string older = Pseudorandom(3000000, 11);
        std::string newer = older;
        newer.insert(200, Pseudorandom(777, 5));
        WriteBytes(big, newer);
        WriteBytes(base, older);
    }
    std::string ChunkedMembers(const std::string &more = "")
    {
        return R"("path": )" + JsonString(big) +
               R"(, "vars": [["type", "binary"]], "chunking": true)" + R"(, "base": )" +
               JsonString(base) + R"(, "chunkMap": {"hex": ")" + MapOf(base) + R"("})" + more;
    }

    // What the commands deliver, their progress too.
    ProgressUser progressUi;
    bool expectWhole = true;
    std::string big = root + "/big.bin";
    std::string base = scratch / "base.bin";
};

} // namespace

// Blocks: sizes around the block size and the chunking minimum (which
// without a server map, or below the minimum, still go as blocks).
TEST_F(SendServiceTest, SendsBlocksByteForByte)
{
    struct Case
    {
        const char *name;
        size_t size;
        bool offerChunking;
        const char *blocks;
    };
    const Case cases[] = {
        {"empty", 0, false, "blocks=0"},
        {"small", 1000, false, "blocks=1"},
        {"three blocks", 65536 * 2 + 1, false, "blocks=3"},
        {"below the chunking minimum", 131071, true, "blocks=2"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = root + "/f.bin";
        std::string bytes = Pseudorandom(c.size, 7);
        WriteBytes(path, bytes);
        std::string members =
            R"("path": )" + JsonString(path) + R"(, "vars": [["type", "binary"]])";
        if (c.offerChunking)
            members += R"(, "chunking": true, "chunkMap": {"hex": ")" + MapOf(path) + R"("})";
        std::string line = Send(members);
        EXPECT_THAT(line, ::testing::HasSubstr(
                              "sendfile confirmed status=- fileSize=" + std::to_string(c.size) +
                              " " + c.blocks + " chunks=0 chunking=0"));
        EXPECT_TRUE(CmpEqual(path, saved));
    }
}

TEST_F(SendServiceTest, UnchangedFileSendsNoData)
{
    std::string path = root + "/f.txt";
    WriteBytes(path, "same text\n");
    std::string line = Send(R"("path": )" + JsonString(path) + R"(, "vars": [["pendingDigest", ")" +
                            Md5sum("same text\n") + R"("]])");
    EXPECT_THAT(line, ::testing::HasSubstr("sendfile confirmed status=same"));
    EXPECT_THAT(line, ::testing::HasSubstr("blocks=0 chunks=0"));
}

// A large file the server holds an older copy of, with bytes inserted near
// its start: only the first chunk travels.
TEST_F(SendServiceTest, SendsOnlyTheChunksTheServerLacks)
{
    std::string path = root + "/big.bin";
    std::string base = scratch / "base.bin";
    std::string older = Pseudorandom(3000000, 11);
    std::string newer = older;
    newer.insert(200, Pseudorandom(777, 5));
    WriteBytes(path, newer);
    WriteBytes(base, older);
    std::string line = Send(
        R"("path": )" + JsonString(path) + R"(, "vars": [["type", "binary"]], "chunking": true)" +
        R"(, "base": )" + JsonString(base) + R"(, "chunkMap": {"hex": ")" + MapOf(base) + R"("})");
    EXPECT_THAT(line, ::testing::HasSubstr("sendfile confirmed status=- fileSize=3000777 "
                                           "blocks=0 chunks=1 chunking=1"));
    EXPECT_TRUE(CmpEqual(path, saved));

    // Against a server that holds nothing alike, every chunk travels.
    std::string other = scratch / "other.bin";
    WriteBytes(other, Pseudorandom(300000, 99));
    line = Send(R"("path": )" + JsonString(path) +
                R"(, "vars": [["type", "binary"]], "chunking": true)" +
                R"(, "chunkMap": {"hex": ")" + MapOf(other) + R"("})");
    EXPECT_THAT(line, ::testing::HasSubstr("chunking=1"));
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("chunks=1 ")));
    EXPECT_TRUE(CmpEqual(path, saved));
}

// A path outside the client root is never read: the server hears the open
// and the decline.
TEST_F(SendServiceTest, RefusesPathsOutsideTheRoot)
{
    std::string outside = scratch / "secret.txt";
    WriteBytes(outside, "secret\n");
    for (const std::string &path : {outside, root + "/../secret.txt"})
    {
        SCOPED_TRACE(path);
        std::string line = Send(R"("path": )" + JsonString(path));
        EXPECT_THAT(line, ::testing::HasSubstr("sendfile declined"));
        EXPECT_THAT(line, ::testing::HasSubstr("blocks=0"));
    }
}

// The server's map may come ahead of the request in client-WriteVarPartial
// pieces (here out of order), named by "chunkMapHandle".
TEST_F(SendServiceTest, ServerMapFromAVariableHandle)
{
    MakeBigFiles();
    std::string line = Send(ChunkedMembers(R"(, "chunkMapPieces": 3)"));
    EXPECT_THAT(line, ::testing::HasSubstr("sendfile confirmed status=- fileSize=3000777 "
                                           "blocks=0 chunks=1 chunking=1"));
    EXPECT_TRUE(CmpEqual(big, saved));
}

// Blocks report kilobytes, chunks count chunks; both end as finished
// (Done 0) with the last position, and a file below 1 KiB shows none.
TEST_F(SendServiceTest, ProgressOfBlocksAndChunks)
{
    progressUi.showProgress = true;
    std::string path = root + "/f.bin";
    WriteBytes(path, Pseudorandom(65536 * 2 + 1000, 3));
    Send(R"("path": )" + JsonString(path) + R"(, "vars": [["type", "binary"]])");
    ASSERT_GE(progressUi.progress.size(), 5u);
    EXPECT_EQ(progressUi.progress.front(), "create 1");
    EXPECT_THAT(progressUi.progress, ::testing::Contains("desc " + path + " 3"));
    EXPECT_THAT(progressUi.progress, ::testing::Contains("total 128"));
    EXPECT_THAT(std::vector<std::string>(progressUi.progress.end() - 2, progressUi.progress.end()),
                ::testing::ElementsAre("update 128", "done 0"));

    progressUi.progress.clear();
    WriteBytes(path, Pseudorandom(1000, 3));
    Send(R"("path": )" + JsonString(path) + R"(, "vars": [["type", "binary"]])");
    EXPECT_THAT(progressUi.progress, ::testing::IsEmpty());

    MakeBigFiles();
    Send(ChunkedMembers());
    EXPECT_THAT(progressUi.progress, ::testing::ElementsAre("create 1", "desc " + big + " 5",
                                                            "total 1", "update 1", "done 0"));
}

// The extension hooks around a chunked send run only with extensions and
// the second switch on; status 6 leaves a step out, a failing hook is shown
// to the user and the send goes on.
TEST_F(SendServiceTest, TransferHooks)
{
    MakeBigFiles();
    ClientScript::SetFactory([](Client *client, Environment *enviro) -> ClientScript *
                             { return new HookScript(client, enviro); });
    auto enable = [](bool second)
    {
        return [second](Client &client)
        {
            Error e;
            client.EnableExtensions(&e);
            client.SetSecondExtensionFlag(second);
        };
    };
    const std::vector<std::string> allHooks = {"ClientSendFileChunkMapBegin/clientSendFileChunkMap",
                                               "ClientSendFileChunkedBegin/clientSendFileChunked",
                                               "ClientSendFileChunkedLoop/-"};

    std::string line = Send(ChunkedMembers());
    EXPECT_THAT(HookScript::calls, ::testing::IsEmpty());
    line = Send(ChunkedMembers(), enable(false));
    EXPECT_THAT(HookScript::calls, ::testing::IsEmpty());
    EXPECT_THAT(line, ::testing::HasSubstr("chunks=1 chunking=1"));

    line = Send(ChunkedMembers(), enable(true));
    EXPECT_EQ(HookScript::calls, allHooks);
    EXPECT_THAT(line, ::testing::HasSubstr("sendfile confirmed status=- fileSize=3000777 "
                                           "blocks=0 chunks=1 chunking=1"));
    EXPECT_TRUE(CmpEqual(big, saved));

    // A failing hook: reported, counted, and the file still goes.
    HookScript::calls.clear();
    HookScript::statuses = {{"ClientSendFileChunkedBegin", ClientScript::HookFailed}};
    line = Send(ChunkedMembers(), enable(true));
    EXPECT_EQ(HookScript::calls, allHooks);
    EXPECT_THAT(progressUi.With("error: "),
                ::testing::ElementsAre(::testing::HasSubstr("Client Extension (ext) failed")));
    EXPECT_THAT(line, ::testing::HasSubstr("sendfile confirmed status=- fileSize=3000777 "
                                           "blocks=0 chunks=1 chunking=1"));
    EXPECT_TRUE(CmpEqual(big, saved));

    // The loop hook stops the chunks: the server gets none of them.
    expectWhole = false;
    HookScript::calls.clear();
    HookScript::statuses = {{"ClientSendFileChunkedLoop", ClientScript::HookSkip}};
    line = Send(ChunkedMembers(), enable(true));
    EXPECT_EQ(HookScript::calls, allHooks);
    EXPECT_THAT(line, ::testing::HasSubstr("sendfile confirmed status=- fileSize=3000777 "
                                           "blocks=0 chunks=0 chunking=1"));

    // The map hook leaves the client's map out.
    HookScript::calls.clear();
    HookScript::statuses = {{"ClientSendFileChunkMapBegin", ClientScript::HookSkip}};
    line = Send(ChunkedMembers(), enable(true));
    EXPECT_THAT(HookScript::calls, ::testing::Contains(allHooks[0]));
    EXPECT_THAT(LogLines("func=dm-WriteChunkMap"), ::testing::IsEmpty());
    EXPECT_THAT(line, ::testing::HasSubstr("chunking=1"));
}

} // namespace clientsendservice_test
