// Token sequences: how each reader splits a file, when two tokens are
// equal under its rule, and the copying of token text with line-end
// conversion.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "diff_fixture.h"
#include "support/diffflags.h"
#include "support/filesys.h"
#include "support/sequence.h"

namespace sequence_test
{

namespace
{

using DiffTest::NamedFile;
using DiffTest::ReadFile;
using DiffTest::ScratchDir;
using DiffTest::WriteFile;

// A loaded sequence over a file of the given bytes.
struct Loaded
{
    // Declared before sequence, so that it is destroyed after it: the sequence was built on this
    // file.
    std::unique_ptr<FileSys> file;
    std::unique_ptr<Sequence> sequence;
    // The bytes written to the file, from which Tokens cuts its pieces.
    std::string text;
};

// The name matters when two sequences live at once: a second Load under the same name would write
// over the file behind the first.
Loaded Load(const ScratchDir &dir, const std::string &name, const std::string &text, int mode)
{
    Loaded l;
    l.text = text;
    const std::string path = dir.Path(name);
    WriteFile(path, text);
    l.file = NamedFile(path);
    DiffFlags flags;
    // The mode selects the reader, and with it both how the file is split and what Equal accepts.
    flags.compareMode = mode;
    Error e;
    l.sequence = std::make_unique<Sequence>(l.file.get(), flags, &e);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns one.
    EXPECT_FALSE(e.Test()) << name;
    return l;
}

// Cuts the original text by the offsets and lengths of the sequence, so a wrong offset shows up
// just as a wrong split does.
std::vector<std::string> Tokens(const Loaded &l)
{
    std::vector<std::string> out;
    for (int i = 0; i < l.sequence->Lines(); ++i)
        out.push_back(l.text.substr(static_cast<size_t>(l.sequence->Offset(i)),
                                    static_cast<size_t>(l.sequence->TokenLength(i))));
    return out;
}

struct SplitCase
{
    const char *name;
    int mode;
    const char *text;
    std::vector<std::string> tokens;
};

TEST(SequenceReaders, SplitTable)
{
    // In every row the tokens joined together give the text back, so separators stay in the tokens
    // even in the modes that ignore them. COMPARE_WORDS ends a token after each white-space byte:
    // "a  b\n" gives "a ", then " " for the second space, then "b\n".
    const SplitCase cases[] = {
        {"lines, last without end", DiffFlags::COMPARE_LINES, "abc\ndef", {"abc\n", "def"}},
        {"lines keep CR inside", DiffFlags::COMPARE_LINES, "a\r\nb\rc\n", {"a\r\n", "b\rc\n"}},
        {"words", DiffFlags::COMPARE_WORDS, "a  b\n", {"a ", " ", "b\n"}},
        {"character classes",
         DiffFlags::COMPARE_CHARACTER_CLASSES,
         "foo, bar\r\n",
         {"foo", ",", " ", "bar", "\r\n"}},
        {"classes: LF alone, CR run joined",
         DiffFlags::COMPARE_CHARACTER_CLASSES,
         "x\n\n\r\r\ny",
         {"x", "\n", "\n", "\r\r\n", "y"}},
        {"classes: high bytes are word bytes",
         DiffFlags::COMPARE_CHARACTER_CLASSES,
         "\xc3\xa9t\xc3\xa9-9",
         {"\xc3\xa9t\xc3\xa9", "-", "9"}},
        {"any line end",
         DiffFlags::COMPARE_IGNORE_LINE_ENDS,
         "a\r\nb\rc\nd",
         {"a\r\n", "b\r", "c\n", "d"}},
        {"white space change",
         DiffFlags::COMPARE_IGNORE_SPACE_CHANGE,
         "a b \r\n\n",
         {"a b \r\n", "\n"}},
        {"all white space", DiffFlags::COMPARE_IGNORE_ALL_SPACE, " \t\n", {" \t\n"}},
        {"empty file", DiffFlags::COMPARE_LINES, "", {}},
        {"empty file, words", DiffFlags::COMPARE_WORDS, "", {}},
    };
    ScratchDir dir;
    for (const SplitCase &c : cases)
    {
        Loaded l = Load(dir, "split", c.text, c.mode);
        EXPECT_EQ(Tokens(l), c.tokens) << c.name;
    }
}

struct EqualCase
{
    const char *name;
    int mode;
    const char *a; // each a single token
    const char *b;
    bool equal;
};

TEST(SequenceReaders, EqualTable)
{
    // With COMPARE_IGNORE_SPACE_CHANGE any run of white space equals any other, and a run at the
    // end of the line equals none, so "a b \t\r\n" equals "a b". A run against nothing still
    // differs at the front or in the middle. COMPARE_IGNORE_ALL_SPACE drops that last distinction.
    const EqualCase cases[] = {
        {"lines: exact", DiffFlags::COMPARE_LINES, "abc\n", "abc\n", true},
        {"lines: missing end differs", DiffFlags::COMPARE_LINES, "abc\n", "abc", false},
        {"lines: CR LF differs", DiffFlags::COMPARE_LINES, "abc\r\n", "abc\n", false},
        {"l: last line without end", DiffFlags::COMPARE_IGNORE_LINE_ENDS, "abc", "abc\n", true},
        {"l: CR LF and LF", DiffFlags::COMPARE_IGNORE_LINE_ENDS, "abc\r\n", "abc\n", true},
        {"l: CR and LF", DiffFlags::COMPARE_IGNORE_LINE_ENDS, "abc\r", "abc\n", true},
        {"l: CR LF against no end", DiffFlags::COMPARE_IGNORE_LINE_ENDS, "abc\r\n", "abc", false},
        {"l: content differs", DiffFlags::COMPARE_IGNORE_LINE_ENDS, "abd\n", "abc\n", false},
        {"b: run of spaces", DiffFlags::COMPARE_IGNORE_SPACE_CHANGE, "a  b\n", "a b\n", true},
        {"b: tab for space", DiffFlags::COMPARE_IGNORE_SPACE_CHANGE, "a\tb\n", "a b\n", true},
        {"b: trailing space", DiffFlags::COMPARE_IGNORE_SPACE_CHANGE, "a b \n", "a b\n", true},
        {"b: trailing space, CR LF", DiffFlags::COMPARE_IGNORE_SPACE_CHANGE, "a b \t\r\n", "a b",
         true},
        {"b: space against none", DiffFlags::COMPARE_IGNORE_SPACE_CHANGE, "a b\n", "ab\n", false},
        {"b: leading spaces count", DiffFlags::COMPARE_IGNORE_SPACE_CHANGE, "  a\n", "a\n", false},
        {"w: space removed", DiffFlags::COMPARE_IGNORE_ALL_SPACE, "a b\n", "ab\n", true},
        {"w: tabs and CR LF", DiffFlags::COMPARE_IGNORE_ALL_SPACE, "\ta\tb\r\n", "a b\n", true},
        {"w: content differs", DiffFlags::COMPARE_IGNORE_ALL_SPACE, "a c\n", "ab\n", false},
        {"words: exact", DiffFlags::COMPARE_WORDS, "word ", "word ", true},
        {"words: separator differs", DiffFlags::COMPARE_WORDS, "word ", "word\n", false},
    };
    ScratchDir dir;
    for (const EqualCase &c : cases)
    {
        Loaded a = Load(dir, "a", c.a, c.mode);
        Loaded b = Load(dir, "b", c.b, c.mode);
        // Only token 0 is compared below, so a text that split in two would go partly unchecked.
        ASSERT_EQ(a.sequence->Lines(), 1) << c.name;
        ASSERT_EQ(b.sequence->Lines(), 1) << c.name;
        EXPECT_EQ(a.sequence->Equal(0, b.sequence.get(), 0), c.equal) << c.name;
        // Asked the other way round as well, since the answer must not depend on which side is
        // longer or lacks its line end.
        EXPECT_EQ(b.sequence->Equal(0, a.sequence.get(), 0), c.equal) << c.name;
    }
}

struct CopyCase
{
    int lineEndMode;
    const char *expected;
};

TEST(SequenceReaders, CopyLinesConvertsLineEnds)
{
    const char *text = "a\r\nb\rc\n\r";
    // Mode 0 copies the bytes as they are. Mode 1 turns each CR into LF by itself, so CR LF
    // becomes two LFs. Modes 2 and 3 turn CR LF into one LF and leave the lone CRs, the one after
    // b and the one at the end.
    const CopyCase cases[] = {
        {0, "a\r\nb\rc\n\r"}, {1, "a\n\nb\nc\n\n"}, {2, "a\nb\rc\n\r"}, {3, "a\nb\rc\n\r"}};
    ScratchDir dir;
    for (const CopyCase &c : cases)
    {
        Loaded l = Load(dir, "copy", text, DiffFlags::COMPARE_LINES);
        const std::string outPath = dir.Path("out");
        std::FILE *out = std::fopen(outPath.c_str(), "wb");
        l.sequence->SeekLine(0);
        // The text has three lines, so the end of 99 lies past the last one and the copy stops
        // there.
        const bool newlineAtEnd = l.sequence->CopyLines(out, 0, 99, c.lineEndMode);
        // Closing flushes the stream; before that ReadFile could miss buffered bytes.
        std::fclose(out);
        EXPECT_EQ(ReadFile(outPath), c.expected) << c.lineEndMode;
        // The text ends in a lone CR, which only mode 1 writes as a newline, so the result goes by
        // the converted output and not by the source.
        EXPECT_EQ(newlineAtEnd, c.lineEndMode == 1) << c.lineEndMode;
    }
}

TEST(SequenceReaders, CopyLinesKeepsCrLfTogetherAcrossChunks)
{
    // Lines whose CR LF falls on every position around the 1024-byte
    // chunk boundary.
    ScratchDir dir;
    // With 1023 letters the CR is byte 1024 and the LF byte 1025, so the boundary falls between
    // them. A copy that looked at each chunk alone would keep that CR.
    for (int length = 1018; length <= 1030; ++length)
    {
        std::string text = std::string(static_cast<size_t>(length), 'x') + "\r\n" + "y\r\n";
        Loaded l = Load(dir, "long", text, DiffFlags::COMPARE_LINES);
        const std::string outPath = dir.Path("out");
        std::FILE *out = std::fopen(outPath.c_str(), "wb");
        l.sequence->SeekLine(0);
        l.sequence->CopyLines(out, 0, 2, 2);
        std::fclose(out);
        EXPECT_EQ(ReadFile(outPath), std::string(static_cast<size_t>(length), 'x') + "\ny\n")
            << length;
    }
}

TEST(SequenceReaders, LargeFileLoadsEveryLine)
{
    // Growth of the token array past its first and second sizes.
    std::string text;
    // Every seventh line has 300 letters and the others 3, which makes 2785884 bytes with the
    // newlines.
    for (int i = 0; i < 60000; ++i)
        text += std::string(static_cast<size_t>(i % 7 == 0 ? 300 : 3), 'a' + i % 26) + "\n";
    ScratchDir dir;
    Loaded l = Load(dir, "big", text, DiffFlags::COMPARE_LINES);
    ASSERT_EQ(l.sequence->Lines(), 60000);
    // The last token must end exactly at the end of the file, which it would not if offsets had
    // gone wrong on the way.
    EXPECT_EQ(l.sequence->Offset(59999) + l.sequence->TokenLength(59999),
              static_cast<int64_t>(text.size()));
}

TEST(SequenceReaders, MissingFileLeavesAnErrorAndNoTokens)
{
    ScratchDir dir;
    std::unique_ptr<FileSys> f = NamedFile(dir.Path("absent"));
    Error e;
    // The constructor reports the failure through e and leaves an object that can still be asked
    // for its lines. An empty file has 0 lines too, so only e tells the two apart.
    Sequence s(f.get(), DiffFlags(), &e);
    EXPECT_TRUE(e.Test());
    EXPECT_EQ(s.Lines(), 0);
}

} // namespace

} // namespace sequence_test
