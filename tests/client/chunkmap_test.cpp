// ChunkMap: the map buffer byte for byte, the chunker's bounds and its
// stability under insertions, validation and the difference of two maps.
// Oracles: b3sum (BLAKE3 of every chunk and of the map) and md5sum.

#include "client/chunkmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/filesys.h"
#include "support/md5.h"
#include "tests/client/clientfile_fixture.h"

namespace chunkmap_test
{

using ClientFileTest::Scratch;
using ClientFileTest::WriteBytes;

namespace
{

std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(random() >> 56);
    return out;
}

std::string Capture(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, p)) > 0)
        out.append(block, n);
    pclose(p);
    return out;
}

// Lower-case BLAKE3 hex of each file, in order, by one b3sum run.
std::vector<std::string> B3sum(const std::vector<std::string> &files)
{
    std::string command = "b3sum --no-names";
    for (const auto &f : files)
        command += " '" + f + "'";
    std::string out = Capture(command);
    std::vector<std::string> digests;
    for (size_t at = 0; at + 64 <= out.size(); at = out.find('\n', at) + 1)
        digests.push_back(out.substr(at, 64));
    return digests;
}

std::string Upper(std::string s)
{
    for (auto &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct Generated
{
    std::string map;
    std::string md5;
    bool failed = false;
};

Generated GenerateFor(const Scratch &s, const std::string &name, const std::string &bytes)
{
    Generated g;
    std::string path = s / name;
    WriteBytes(path, bytes);
    std::unique_ptr<FileSys> f(FileSys::Create(FTY_BINARY));
    f->Set(StrRef(path.c_str(), static_cast<unsigned>(path.size())));
    Error e;
    f->Open(FOM_READ, &e);
    ChunkMap map;
    MD5 md5;
    map.Generate(f.get(), &e, &md5);
    StrBuf hex;
    md5.Final(hex, &e);
    f->Close(&e);
    g.failed = e.Test();
    g.map.assign(map.Buffer()->Text(), map.Buffer()->Length());
    g.md5.assign(hex.Text(), hex.Length());
    return g;
}

std::vector<ChunkRecord> Records(ChunkMap &map)
{
    std::vector<ChunkRecord> out;
    ChunkRecord r;
    while (map.Next(&r))
        out.push_back(r);
    return out;
}

std::string ErrorText(const Error &e)
{
    StrBuf text;
    e.Fmt(&text);
    return std::string(text.Text(), text.Length());
}

} // namespace

TEST(ChunkMap, EmptyFileIsVersionByteAndItsDigest)
{
    Scratch s;
    Generated g = GenerateFor(s, "empty", "");
    ASSERT_FALSE(g.failed);
    // printf '\x00' | b3sum
    EXPECT_EQ(Hex(g.map), "00"
                          "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213");
    StrBuf buffer;
    buffer.Set(g.map.data(), g.map.size());
    Error e;
    ChunkMap received(&buffer, &e);
    EXPECT_FALSE(e.Test()) << ErrorText(e);
    EXPECT_EQ(received.RecordCount(), 0u);
    ChunkRecord r;
    EXPECT_FALSE(received.Next(&r));
}

// Every record against b3sum over the chunk's bytes, the map digest against
// b3sum over the map's head, the lengths within the chunker's bounds and the
// whole file's MD5 against md5sum: for a small file (one record), a file
// of several chunks and one of zeros, whose chunks are all alike.
TEST(ChunkMap, RecordsAndDigestsMatchB3sum)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        size_t records; // 0: at least 2
    };
    const Case cases[] = {
        {"thousand", RandomBytes(1000, 1), 1},
        {"random", RandomBytes(3000000, 2), 0},
        {"zeros", std::string(3 * 1024000 + 5, '\0'), 4},
        {"exactminimum", RandomBytes(128000, 3), 1},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        Scratch s;
        Generated g = GenerateFor(s, "input", c.bytes);
        ASSERT_FALSE(g.failed);
        EXPECT_EQ(g.md5, ClientFileTest::Md5sum(c.bytes));
        ASSERT_EQ((g.map.size() - 33) % 36, 0u);

        StrBuf buffer;
        buffer.Set(g.map.data(), g.map.size());
        Error e;
        ChunkMap map(&buffer, &e);
        ASSERT_FALSE(e.Test()) << ErrorText(e);
        std::vector<ChunkRecord> records = Records(map);
        EXPECT_TRUE(c.records ? records.size() == c.records : records.size() >= 2)
            << records.size();
        ASSERT_EQ(records.size(), map.RecordCount());

        std::vector<std::string> files;
        uint64_t offset = 0;
        for (size_t i = 0; i < records.size(); ++i)
        {
            EXPECT_EQ(records[i].offset, offset);
            EXPECT_LE(records[i].length, ChunkMap::MaximumChunk);
            EXPECT_TRUE(i + 1 == records.size() || records[i].length >= ChunkMap::MinimumChunk);
            std::string chunk = s / ("chunk" + std::to_string(i));
            WriteBytes(chunk, c.bytes.substr(offset, records[i].length));
            files.push_back(chunk);
            offset += records[i].length;
        }
        EXPECT_EQ(offset, c.bytes.size());
        std::vector<std::string> digests = B3sum(files);
        ASSERT_EQ(digests.size(), records.size());
        for (size_t i = 0; i < records.size(); ++i)
        {
            EXPECT_EQ(std::string(records[i].digest.Text()), Upper(digests[i])) << i;
            EXPECT_EQ(Hex(g.map.substr(5 + 36 * i, 32)), digests[i]) << i;
        }

        std::string head = s / "head";
        WriteBytes(head, g.map.substr(0, g.map.size() - 32));
        EXPECT_EQ(B3sum({head}).at(0), Hex(g.map.substr(g.map.size() - 32)));
    }
}

// The cut rule: a chunk never passes the maximum, and with too few bytes
// it is all of them.
TEST(ChunkMap, CutLengthBounds)
{
    std::string random = RandomBytes(ChunkMap::MaximumChunk + 5000, 7);
    const auto *data = reinterpret_cast<const unsigned char *>(random.data());
    EXPECT_EQ(ChunkMap::CutLength(data, 1000), 1000u);
    EXPECT_EQ(ChunkMap::CutLength(data, ChunkMap::MinimumChunk), ChunkMap::MinimumChunk);
    size_t cut = ChunkMap::CutLength(data, random.size());
    EXPECT_GE(cut, ChunkMap::MinimumChunk);
    EXPECT_LE(cut, ChunkMap::MaximumChunk);
    // Bytes after the cut do not move it.
    EXPECT_EQ(ChunkMap::CutLength(data, ChunkMap::MaximumChunk), cut);
    // A run of zeros never has a hash at most T, and its hash has the top
    // bit set, so no position beats another: the cut falls at the maximum.
    std::string zeros(ChunkMap::MaximumChunk, '\0');
    EXPECT_EQ(
        ChunkMap::CutLength(reinterpret_cast<const unsigned char *>(zeros.data()), zeros.size()),
        ChunkMap::MaximumChunk);
}

// Bytes inserted near the start change only the first chunk: the edited
// file's map lacks exactly one of the original's chunks and the rest are
// shared, digests and lengths alike.
TEST(ChunkMap, InsertionNearStartKeepsLaterChunks)
{
    Scratch s;
    std::string original = RandomBytes(6000000, 11);
    std::string edited = original;
    edited.insert(100, RandomBytes(1000, 12));
    Generated a = GenerateFor(s, "original", original);
    Generated b = GenerateFor(s, "edited", edited);
    StrBuf bufferA, bufferB;
    bufferA.Set(a.map.data(), a.map.size());
    bufferB.Set(b.map.data(), b.map.size());
    Error e;
    ChunkMap mapA(&bufferA, &e);
    ChunkMap mapB(&bufferB, &e);
    ASSERT_FALSE(e.Test());
    ASSERT_GE(mapA.RecordCount(), 10u);

    std::unique_ptr<ChunkMap::ChunkVTree> missing(mapB.Missing(&mapA, &e));
    ASSERT_EQ(missing->Count(), 1);
    auto *first = static_cast<ChunkRecord *>(missing->FirstNode()->Item());
    EXPECT_EQ(first->offset, 0u);
    std::unique_ptr<ChunkMap::ChunkVTree> gone(mapA.Missing(&mapB, &e));
    EXPECT_EQ(gone->Count(), 1);
    EXPECT_EQ(mapA.RecordCount(), mapB.RecordCount());
}

TEST(ChunkMap, ValidationFailures)
{
    Scratch s;
    std::string good = GenerateFor(s, "f", RandomBytes(400000, 5)).map;
    std::string versionOne = good;
    versionOne[0] = 1;
    std::string lastEight = good;
    lastEight[lastEight.size() - 1] ^= 0x55;
    lastEight[lastEight.size() - 8] ^= 0x01;
    std::string ninthFromEnd = good;
    ninthFromEnd[ninthFromEnd.size() - 9] ^= 0x01;
    std::string record = good;
    record[1] ^= 0x01;
    struct Case
    {
        const char *name;
        std::string bytes;
        const char *error; // null: accepted
    };
    const Case cases[] = {
        {"empty", "", "minimum size"},
        {"32 bytes", std::string(32, '\0'), "minimum size"},
        {"34 bytes", std::string(34, '\0'), "bad chunk space"},
        {"version 1", versionOne, "unsupported version!"},
        {"record changed", record, "digest mismatch!"},
        {"digest byte 24 changed", ninthFromEnd, "digest mismatch!"},
        {"last 8 digest bytes changed", lastEight, nullptr},
        {"good", good, nullptr},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        StrBuf buffer;
        buffer.Set(c.bytes.data(), c.bytes.size());
        Error e;
        ChunkMap map(&buffer, &e);
        if (!c.error)
        {
            EXPECT_FALSE(e.Test()) << ErrorText(e);
            continue;
        }
        EXPECT_TRUE(e.IsFatal());
        EXPECT_EQ(ErrorText(e),
                  std::string("Chunk map format error: 'SetBuf', '', '") + c.error + "'");
    }
}

TEST(ChunkMap, MissingAndTrees)
{
    Scratch s;
    std::string bytes = GenerateFor(s, "f", RandomBytes(2500000, 9)).map;
    std::string empty = GenerateFor(s, "e", "").map;
    StrBuf b1, b2;
    b1.Set(bytes.data(), bytes.size());
    b2.Set(empty.data(), empty.size());
    Error e;
    ChunkMap map(&b1, &e);
    ChunkMap none(&b2, &e);
    ASSERT_FALSE(e.Test());

    std::unique_ptr<ChunkMap::ChunkVTree> self(map.Missing(&map, &e));
    EXPECT_EQ(self->Count(), 0);

    std::unique_ptr<ChunkMap::ChunkVTree> all(map.Missing(&none, &e));
    std::vector<ChunkRecord> records = Records(map);
    ASSERT_EQ(static_cast<size_t>(all->Count()), records.size());
    for (const auto &r : records)
    {
        auto *found = static_cast<ChunkRecord *>(all->Get(&r));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->offset, r.offset);
    }
    // Tree rewinds, so the map can be walked again.
    std::unique_ptr<ChunkMap::ChunkVTree> again(map.Tree(&e));
    EXPECT_EQ(static_cast<size_t>(again->Count()), records.size());
    EXPECT_EQ(Records(map).size(), records.size());

    // Alike chunks (all zeros): three records, one tree entry with the
    // last offset.
    std::string zeros = GenerateFor(s, "z", std::string(3 * 1024000, '\0')).map;
    StrBuf b3;
    b3.Set(zeros.data(), zeros.size());
    ChunkMap alike(&b3, &e);
    std::unique_ptr<ChunkMap::ChunkVTree> tree(alike.Tree(&e));
    ASSERT_EQ(tree->Count(), 1);
    EXPECT_EQ(alike.RecordCount(), 3u);
    EXPECT_EQ(static_cast<ChunkRecord *>(tree->FirstNode()->Item())->offset, 2u * 1024000u);
}

} // namespace chunkmap_test
