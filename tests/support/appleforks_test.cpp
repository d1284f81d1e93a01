// The AppleSingle/AppleDouble splitter and combiner against byte layouts
// built by hand: header checks, limits, entry order, the spill file and a
// round trip.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/appleforksplit.h"
#include "support/error.h"
#include "support/filesys.h"

namespace appleforks_test
{

namespace
{

std::string U32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

struct Entry
{
    uint32_t id;
    std::string data;
};

std::string Header(uint32_t magic, uint32_t version, uint32_t count)
{
    return U32(magic) + U32(version) + std::string(16, '\0') +
           std::string{static_cast<char>(count >> 8), static_cast<char>(count)};
}

// A stream whose descriptors carry the given offsets (or the right ones).
std::string Stream(uint32_t magic, const std::vector<Entry> &entries,
                   const std::vector<uint32_t> &offsets = {})
{
    std::string s = Header(magic, 0x00020000, static_cast<uint32_t>(entries.size()));
    uint32_t at = 26 + 12 * static_cast<uint32_t>(entries.size());
    for (size_t i = 0; i < entries.size(); i++)
    {
        s += U32(entries[i].id) + U32(offsets.empty() ? at : offsets[i]) +
             U32(static_cast<uint32_t>(entries[i].data.size()));
        at += static_cast<uint32_t>(entries[i].data.size());
    }
    for (const Entry &e : entries)
        s += e.data;
    return s;
}

// Records what it is handed, as "open id", data and "close" events.
class Recorder : public AppleFork
{
public:
    explicit Recorder(std::vector<uint32_t> ids = {}) : ids(std::move(ids)) {}
    bool IsAccepted(uint32_t id) override
    {
        if (ids.empty()) return true;
        for (uint32_t i : ids)
            if (i == id) return true;
        return false;
    }
    void WriteOpen(uint32_t id, Error *) override { log += "<" + std::to_string(id) + ">"; }
    void Write(const char *buf, int len, Error *) override { log.append(buf, len); }
    void WriteClose(Error *) override { log += "</>"; }

    std::vector<uint32_t> ids;
    std::string log;
};

// Feeds the stream in pieces of the given size.
void Feed(AppleForkSplit &s, const std::string &bytes, size_t piece, Error *e)
{
    for (size_t i = 0; i < bytes.size(); i += piece)
        s.Write(bytes.data() + i, static_cast<int>(std::min(piece, bytes.size() - i)), e);
}

std::string ReadAll(AppleForkCombine &c, int block, Error *e)
{
    std::string out;
    std::vector<char> buf(static_cast<size_t>(block));
    int n;
    while ((n = c.Read(buf.data(), block, e)) > 0)
        out.append(buf.data(), static_cast<size_t>(n));
    return out;
}

} // namespace

TEST(AppleForkSplit, DeliversEntriesInAnyPieceSize)
{
    std::string s = Stream(0x00051600, {{1, "data"}, {2, "rsrc!"}, {9, ""}});
    for (size_t piece : {1u, 3u, 26u, 1000u})
    {
        AppleForkSplit split;
        Recorder r;
        split.AddHandler(&r);
        Error e;
        Feed(split, s, piece, &e);
        split.Done(&e);
        EXPECT_FALSE(e.Test()) << piece;
        EXPECT_EQ(r.log, "<1>data</><2>rsrc!</><9></>") << piece;
    }
}

TEST(AppleForkSplit, FirstAcceptingHandlerTakesEachEntry)
{
    AppleForkSplit split;
    Recorder data({1}), rest;
    split.AddHandler(&data);
    split.AddHandler(&rest);
    Error e;
    std::string s = Stream(0x00051600, {{2, "r"}, {1, "d"}, {4, "c"}});
    split.Write(s.data(), static_cast<int>(s.size()), &e);
    split.Done(&e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(data.log, "<1>d</>");
    EXPECT_EQ(rest.log, "<2>r</><4>c</>");
}

TEST(AppleForkSplit, OffsetsAreIgnoredDataFollowsInDescriptorOrder)
{
    AppleForkSplit split;
    Recorder r;
    split.AddHandler(&r);
    Error e;
    std::string s = Stream(0x00051607, {{2, "AA"}, {3, "BBB"}}, {9999, 0});
    split.Write(s.data(), static_cast<int>(s.size()), &e);
    split.Done(&e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(r.log, "<2>AA</><3>BBB</>");
}

TEST(AppleForkSplit, MalformedStreamsGiveTheirErrors)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        const ErrorId *expected;
        int severity;
    } cases[] = {
        {"bad magic", Header(0x00051601, 0x00020000, 0), &MsgApple::BadHeader, E_FAILED},
        {"bad version", Header(0x00051600, 0x00010000, 0), &MsgApple::BadHeader, E_FAILED},
        {"1001 entries", Header(0x00051600, 0x00020000, 1001), &MsgApple::BadHeader, E_FAILED},
        {"65535 entries", Header(0x00051607, 0x00020000, 0xFFFF), &MsgApple::BadHeader, E_FAILED},
        {"byte after last entry", Stream(0x00051600, {}) + "x", &MsgApple::Corrupted, E_FAILED},
        {"byte after entries", Stream(0x00051600, {{2, "ab"}}) + "x", &MsgApple::Corrupted,
         E_FAILED},
        {"cut in entry", Stream(0x00051600, {{2, "abcdef"}}).substr(0, 40), &MsgApple::PrematureEnd,
         E_FAILED},
        {"cut in header", Stream(0x00051600, {}).substr(0, 10), &MsgApple::PrematureEnd, E_FAILED},
        {"cut in descriptors", Stream(0x00051600, {{2, "ab"}}).substr(0, 30),
         &MsgApple::PrematureEnd, E_FAILED},
        {"huge length, no data",
         Header(0x00051600, 0x00020000, 1) + U32(2) + U32(0) + U32(0xFFFFFFFF),
         &MsgApple::PrematureEnd, E_FAILED},
    };
    for (const Case &c : cases)
    {
        AppleForkSplit split;
        Recorder r;
        split.AddHandler(&r);
        Error e;
        split.Write(c.bytes.data(), static_cast<int>(c.bytes.size()), &e);
        split.Done(&e);
        ASSERT_TRUE(e.Test()) << c.name;
        EXPECT_EQ(e.GetSeverity(), c.severity) << c.name;
        StrBuf text;
        e.Fmt(&text);
        EXPECT_NE(std::string(text.Text()).find(c.expected->fmt), std::string::npos)
            << c.name << ": " << text.Text();
    }
}

TEST(AppleForkSplit, EmptyStreamPassesAndCutEntryIsClosed)
{
    {
        AppleForkSplit split;
        Error e;
        std::string s = Stream(0x00051607, {});
        split.Write(s.data(), static_cast<int>(s.size()), &e);
        split.Done(&e);
        EXPECT_FALSE(e.Test());
    }
    AppleForkSplit split;
    Recorder r;
    split.AddHandler(&r);
    Error e;
    std::string s = Stream(0x00051600, {{2, "abcdef"}}).substr(0, 26 + 12 + 3);
    split.Write(s.data(), static_cast<int>(s.size()), &e);
    EXPECT_FALSE(e.Test());
    split.Done(&e);
    EXPECT_EQ(r.log, "<2>abc</>");
    EXPECT_TRUE(e.Test());
}

TEST(AppleForkSplit, NoAcceptingHandlerIsFatal)
{
    for (bool withHandler : {false, true})
    {
        AppleForkSplit split;
        Recorder only({1});
        if (withHandler) split.AddHandler(&only);
        Error e;
        std::string s = Stream(0x00051600, {{2, "r"}});
        split.Write(s.data(), static_cast<int>(s.size()), &e);
        EXPECT_TRUE(e.IsFatal()) << withHandler;
        StrBuf text;
        e.Fmt(&text);
        EXPECT_NE(std::string(text.Text()).find("Missing AppleSingle/Double handler."),
                  std::string::npos);
        split.Done(&e);
    }
}

TEST(AppleForkSplit, AtMostFiveHandlersAndDoneDropsThem)
{
    AppleForkSplit split;
    Recorder r[6];
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(split.AddHandler(&r[i]));
    EXPECT_FALSE(split.AddHandler(&r[5]));
    Error e;
    split.Done(&e);
    EXPECT_FALSE(e.Test());
    // After Done the splitter takes a new stream, with new handlers only.
    std::string s = Stream(0x00051600, {{3, "x"}});
    split.Write(s.data(), static_cast<int>(s.size()), &e);
    EXPECT_TRUE(e.IsFatal());
    split.Done(&e);
    Error e2;
    split.AddHandler(&r[5]);
    split.Write(s.data(), static_cast<int>(s.size()), &e2);
    split.Done(&e2);
    EXPECT_FALSE(e2.Test());
    EXPECT_EQ(r[5].log, "<3>x</>");
    EXPECT_EQ(r[0].log, "");
}

TEST(AppleForkSplit, ThousandEntriesPass)
{
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < 1000; i++)
        entries.push_back({i + 2, std::string(1, static_cast<char>('a' + i % 26))});
    AppleForkSplit split;
    AppleForkCombine combine;
    split.AddHandler(&combine);
    Error e;
    std::string s = Stream(0x00051607, entries);
    Feed(split, s, 77, &e);
    split.Done(&e);
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(ReadAll(combine, 500, &e), s);
}

TEST(AppleForkCombine, LayoutOffsetFiftyAndMagicSwitch)
{
    AppleForkCombine c;
    Error e;
    c.WriteOpen(2, &e);
    c.Write("RSRC", 4, &e);
    c.WriteClose(&e);
    c.WriteOpen(9, &e);
    c.Write("fi", 2, &e);
    c.WriteClose(&e);
    std::string expected = Header(0x00051607, 0x00020000, 2) + U32(2) + U32(50) + U32(4) + U32(9) +
                           U32(54) + U32(2) + "RSRCfi";
    EXPECT_EQ(ReadAll(c, 7, &e), expected);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(c.Read(nullptr, 0, &e), 0);

    AppleForkCombine single;
    single.WriteOpen(2, &e);
    single.Write("R", 1, &e);
    single.WriteClose(&e);
    single.WriteOpen(1, &e);
    single.Write("data", 4, &e);
    single.WriteClose(&e);
    EXPECT_TRUE(single.HasDataFork());
    std::string out = ReadAll(single, 4096, &e);
    EXPECT_EQ(out, Header(0x00051600, 0x00020000, 2) + U32(2) + U32(50) + U32(1) + U32(1) +
                       U32(51) + U32(4) + "Rdata");
}

TEST(AppleForkCombine, LargeEntrySpillsAndReadsBackUnchanged)
{
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = static_cast<char>((i * 131) ^ (i >> 8));
    std::string path;
    {
        AppleForkCombine c;
        Error e;
        c.WriteOpen(2, &e);
        for (size_t i = 0; i < big.size(); i += 1000)
        {
            c.Write(big.data() + i, 1000, &e);
            // The buffer holds up to the threshold, then the file takes over.
            EXPECT_EQ(c.SpillFile() != nullptr, i + 1000 > 103000) << i;
        }
        c.WriteClose(&e);
        ASSERT_FALSE(e.Test());
        ASSERT_NE(c.SpillFile(), nullptr);
        path = const_cast<FileSys *>(c.SpillFile())->Path()->Text();
        EXPECT_TRUE(FileSys::FileExists(path.c_str()));
        std::string out = ReadAll(c, 3000, &e);
        ASSERT_FALSE(e.Test());
        EXPECT_EQ(out, Stream(0x00051607, {{2, big}}));
    }
    EXPECT_FALSE(FileSys::FileExists(path.c_str()));
}

TEST(AppleForkCombine, RoundTripThroughSplitter)
{
    std::string s = Stream(0x00051600, {{1, std::string(150000, 'd')}, {2, "resource"}, {9, "f"}});
    AppleForkSplit split;
    AppleForkCombine c;
    split.AddHandler(&c);
    Error e;
    Feed(split, s, 4093, &e);
    split.Done(&e);
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(ReadAll(c, 1 << 16, &e), s);
    EXPECT_FALSE(e.Test());
}

} // namespace appleforks_test
