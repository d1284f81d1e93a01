// client-SendFile end to end: the Python test server asks for a file and
// puts together what arrives (blocks, or the client's chunk map and the
// chunks its own map lacks, the rest taken from the file it holds); the
// result is compared with the workspace file by cmp and its digest by the
// server's own MD5.  The server's map is built here over the server's copy.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/chunkmap.h"
#include "client/client.h"
#include "clientserver_fixture.h"
#include "support/error.h"
#include "support/filesys.h"
#include "tests/client/clientfile_fixture.h"

using ClientFileTest::CmpEqual;
using ClientFileTest::MakeDir;
using ClientFileTest::Md5sum;
using ClientFileTest::Scratch;
using ClientFileTest::WriteBytes;

namespace
{

std::string Json(const std::string &s)
{
    std::string out = "\"";
    for (char c : s)
    {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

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

class SendServiceTest : public ClientServerTest
{
public:
    void SetUp() override
    {
        ClientServerTest::SetUp();
        MakeDir(root);
        MakeDir(scratch / "tmp");
        SetVariable("ZVCLIENTPATH", root.c_str());
        SetVariable("TEMP", (scratch / "tmp").c_str());
        SetVariable("TMPDIR", (scratch / "tmp").c_str());
    }

    // Runs "submit" with one sendfile step (JSON members); the server's
    // sendfile log line.
    std::string Send(const std::string &members)
    {
        StartServer(R"({"protocol": [["server2", "45"]], "commands": {"submit": [{"sendfile": {)" +
                    members + R"(, "save": )" + Json(saved) + "}}]}}");
        Client client;
        Error e;
        client.Init(&e);
        EXPECT_FALSE(e.Test());
        ui.events.clear();
        client.Run("submit", &ui);
        client.Final(&e);
        EXPECT_THAT(LogLines("mismatch"), ::testing::IsEmpty());
        std::vector<std::string> lines = LogLines("sendfile");
        if (lines.empty()) return "";
        return lines.back().substr(lines.back().find("sendfile"));
    }

    Scratch scratch;
    std::string root = scratch / "root";
    std::string saved = scratch / "saved";
    RecordingUser ui;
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
        std::string members = R"("path": )" + Json(path) + R"(, "vars": [["type", "binary"]])";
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
    std::string line = Send(R"("path": )" + Json(path) + R"(, "vars": [["pendingDigest", ")" +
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
    std::string line =
        Send(R"("path": )" + Json(path) + R"(, "vars": [["type", "binary"]], "chunking": true)" +
             R"(, "base": )" + Json(base) + R"(, "chunkMap": {"hex": ")" + MapOf(base) + R"("})");
    EXPECT_THAT(line, ::testing::HasSubstr("sendfile confirmed status=- fileSize=3000777 "
                                           "blocks=0 chunks=1 chunking=1"));
    EXPECT_TRUE(CmpEqual(path, saved));

    // Against a server that holds nothing alike, every chunk travels.
    std::string other = scratch / "other.bin";
    WriteBytes(other, Pseudorandom(300000, 99));
    line = Send(R"("path": )" + Json(path) + R"(, "vars": [["type", "binary"]], "chunking": true)" +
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
        std::string line = Send(R"("path": )" + Json(path));
        EXPECT_THAT(line, ::testing::HasSubstr("sendfile declined"));
        EXPECT_THAT(line, ::testing::HasSubstr("blocks=0"));
    }
}
