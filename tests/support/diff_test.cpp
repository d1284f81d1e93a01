// The diff: option letters, the search (against a dynamic-programming LCS
// on in-memory sequences), every output style on the cases that matter,
// and GNU patch and diff as independent oracles on seeded random and real
// text: our normal, context and unified output applied with patch gives the
// second file, and our edit counts equal diff --minimal's.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "diff_fixture.h"
#include "support/diff.h"
#include "support/filesys.h"

namespace diff_test
{

namespace
{

using namespace DiffTest;

// Tests the diff from its option letters up to finished output. The search is checked first on
// number sequences held in memory, where a plain dynamic-programming length tells whether the
// snake list is minimal. The output tests then write two files into a scratch folder, run the diff
// over them and compare the bytes with a table. The oracle tests build on the same fixture: patch
// has to turn the first text into the second, diff --minimal has to need as many edits, and a
// small interpreter replays the rcs script. The random tests use fixed seeds, so a failing round
// can be run again.
struct FlagsCase
{
    const char *text;
    int style;
    int compareMode;
    int lineEndOption;
    int contextLines;
};

TEST(DiffFlags, InitTable)
{
    // Columns follow the struct: style, compareMode, lineEndOption, contextLines. A text without
    // digits leaves contextLines at -1, which keeps it apart from an explicit 0 as in "u0". The
    // last style letter wins ("cu" gives 2), characters without a meaning are skipped ("?u!"), and
    // g and x together give 4 in either order, though alone they give 1 and 3.
    const FlagsCase cases[] = {
        {"", 0, 0, 0, -1},    {"c5", 1, 0, 0, 5},    {"ub", 2, 3, 0, -1}, {"xg", 0, 0, 4, -1},
        {"gx", 0, 0, 4, -1},  {"g", 0, 0, 1, -1},    {"x", 0, 0, 3, -1},  {"t", 0, 0, 2, -1},
        {"h", 4, 1, 0, -1},   {"v", 4, 5, 0, -1},    {"n", 3, 0, 0, -1},  {"s", 5, 0, 0, -1},
        {"u0", 2, 0, 0, 0},   {"U12w", 2, 4, 0, 12}, {"l", 0, 2, 0, -1},  {"cu", 2, 0, 0, -1},
        {"?u!", 2, 0, 0, -1}, {"Hb", 4, 3, 0, -1},
    };
    for (const FlagsCase &c : cases)
    {
        DiffFlags f(c.text);
        EXPECT_EQ(f.style, c.style) << c.text;
        EXPECT_EQ(f.compareMode, c.compareMode) << c.text;
        EXPECT_EQ(f.lineEndOption, c.lineEndOption) << c.text;
        EXPECT_EQ(f.contextLines, c.contextLines) << c.text;
    }
    DiffFlags none;
    // The cast settles which pointer type is passed, as a bare nullptr has none. A null pointer
    // gives 0 context lines, while the empty text in the table gives -1.
    none.Init(static_cast<const StrPtr *>(nullptr));
    EXPECT_EQ(none.contextLines, 0);
    EXPECT_EQ(none.style, 0);
}

// An in-memory sequence of numbers; the hash is the number itself.
class NumberSequence : public VSequence
{
public:
    explicit NumberSequence(std::vector<int> values) : values(std::move(values)) {}
    int Lines() override { return static_cast<int>(values.size()); }
    // Equal numbers are equal tokens, so there are no hash collisions to settle and both
    // comparisons give the same answer.
    bool Equal(int i, VSequence *other, int j) override { return HashEqual(i, other, j); }
    bool HashEqual(int i, VSequence *other, int j) override
    {
        // The cast relies on both sequences being of this class, and the indexes are not checked:
        // i and j must lie below the Lines() of their own sequence.
        return values[static_cast<size_t>(i)] ==
               static_cast<NumberSequence *>(other)->values[static_cast<size_t>(j)];
    }
    std::vector<int> values;
};

// Length of the longest common subsequence, with one row of the table kept instead of all of them.
// Before the step for i, row[j] holds the best length for the first i - 1 tokens of a and the
// first j of b. Entry 0 stays 0 as the border, so an empty input gives 0. For a = {1, 2} and b =
// {2, 1} the row goes from {0, 0, 0} to {0, 0, 1} and then {0, 1, 1}, and the answer is 1.
int LcsLength(const std::vector<int> &a, const std::vector<int> &b)
{
    std::vector<int> row(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); ++i)
    {
        int diagonal = 0;
        for (size_t j = 1; j <= b.size(); ++j)
        {
            // Saved before it is overwritten, because the next column needs the previous row's
            // value as its diagonal. Reading row[j - 1] there instead would give the current row's
            // value and could count one token of a twice.
            const int up = row[j];
            row[j] = a[i - 1] == b[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The snake list is ordered, inside both sequences, made of equal tokens,
// starts at 0/0 and ends at the ends.  Returns the common length.
int CheckSnakes(DiffAnalysis &d, NumberSequence &a, NumberSequence &b)
{
    // Used without a null check, so even two empty sequences must yield one snake. When the first
    // tokens differ, only an empty snake can start at 0/0, and the same holds for the end.
    const Snake *s = d.FirstSnake();
    EXPECT_EQ(s->startA, 0);
    EXPECT_EQ(s->startB, 0);
    int common = 0;
    int endA = 0;
    int endB = 0;
    for (; s; s = s->next)
    {
        // The ends are exclusive. Tokens between endA and the next startA are deleted, and those
        // between endB and the next startB are inserted; a start below the previous end would use
        // a token twice.
        EXPECT_GE(s->startA, endA);
        EXPECT_GE(s->startB, endB);
        EXPECT_EQ(s->endA - s->startA, s->endB - s->startB);
        for (int k = 0; k < s->endA - s->startA; ++k)
            EXPECT_TRUE(a.HashEqual(s->startA + k, &b, s->startB + k));
        common += s->endA - s->startA;
        endA = s->endA;
        endB = s->endB;
        if (!s->next)
        {
            EXPECT_EQ(s, d.LastSnake());
        }
    }
    // endA and endB now hold the ends of the last snake, so nothing after it is left unaccounted
    // for.
    EXPECT_EQ(endA, a.Lines());
    EXPECT_EQ(endB, b.Lines());
    return common;
}

TEST(DiffAnalysis, RandomSequencesAreMinimal)
{
    std::mt19937 random(20261216);
    for (int round = 0; round < 400; ++round)
    {
        std::uniform_int_distribution<int> size(0, 60);
        // Two to eight symbols over at most 60 tokens make repeats common, so there are many
        // possible alignments and a search that settles too early is likely to show.
        std::uniform_int_distribution<int> alphabet(2, 8);
        const int k = alphabet(random);
        std::uniform_int_distribution<int> symbol(0, k - 1);
        std::vector<int> va(static_cast<size_t>(size(random)));
        std::vector<int> vb(static_cast<size_t>(size(random)));
        for (int &v : va)
            v = symbol(random);
        for (int &v : vb)
            v = symbol(random);
        if (round % 3 == 0)
        {
            // Every third round gives a known answer: b is a with two tokens put into its middle.
            // Symbols stay below 8, so 99 and 98 match nothing and the common length is the whole
            // of a.
            vb = va;
            vb.insert(vb.begin() + static_cast<long>(vb.size() / 2), {99, 98});
        }
        NumberSequence a(va);
        NumberSequence b(vb);
        DiffAnalysis d(&a, &b);
        // A valid list alone is not enough: its common length must equal the optimum, which is the
        // same as asking for the fewest edits.
        ASSERT_EQ(CheckSnakes(d, a, b), LcsLength(va, vb)) << "round " << round;
    }
}

TEST(DiffAnalysis, WorkLimitOnLargeUnrelatedInputs)
{
    // 200000 tokens each, nothing in common: the search gives up at D = 50
    // and splits boxes at their middle; the result is still a valid list.
    std::vector<int> va(200000);
    std::vector<int> vb(200000);
    for (int i = 0; i < 200000; ++i)
    {
        // a runs from 0 to 199999 and b from -1 down to -200000, so no token occurs in both.
        va[static_cast<size_t>(i)] = i;
        vb[static_cast<size_t>(i)] = -1 - i;
    }
    NumberSequence a(va);
    NumberSequence b(vb);
    DiffAnalysis d(&a, &b);
    EXPECT_EQ(d.MaxD(), 50);
    EXPECT_EQ(CheckSnakes(d, a, b), 0);

    // maxD rows: 20000 lines on average give 5000, 100000 give 100.
    struct Case
    {
        int lines;
        int maxD;
    };
    for (const Case c : {Case{20000, 5000}, Case{100000, 100}, Case{10, 42}})
    {
        NumberSequence same(std::vector<int>(static_cast<size_t>(c.lines), 7));
        // The same object serves as both sides, which makes the average line count equal to
        // c.lines.
        DiffAnalysis e(&same, &same);
        EXPECT_EQ(e.MaxD(), c.maxD) << c.lines;
    }
}

TEST(DiffAnalysis, RepeatedLineDeletionIsReportedAtTheLastCopy)
{
    // Deleting any one of the three 5s gives the same length, so minimality does not settle which
    // one is reported; this test does. The first snake covers tokens 0 to 2 on both sides, and the
    // second starts at 4 in A and 3 in B.
    NumberSequence a({1, 5, 5, 5, 2});
    NumberSequence b({1, 5, 5, 2});
    DiffAnalysis d(&a, &b);
    // The gap between the snakes deletes A token 3 (the last 5).
    const Snake *s = d.FirstSnake();
    ASSERT_TRUE(s->next);
    EXPECT_EQ(s->endA, 3);
    EXPECT_EQ(s->next->startA, 4);
    EXPECT_EQ(s->endB, 3);
    EXPECT_EQ(s->next->startB, 3);
}

class DiffOutput : public ::testing::Test
{
protected:
    // Each call overwrites the same two files, so a test can call this in a loop without leftovers
    // from the case before.
    std::string Run(const std::string &a, const std::string &b, const char *flags)
    {
        WriteFile(dir.Path("a"), a);
        WriteFile(dir.Path("b"), b);
        return OurDiff(dir, dir.Path("a"), dir.Path("b"), flags);
    }
    ScratchDir dir;
};

struct StyleCase
{
    const char *name;
    const char *a;
    const char *b;
    const char *flags;
    const char *expected;
};

TEST_F(DiffOutput, StyleTable)
{
    // Each row compares the whole output byte for byte. A position of 0 means before the first
    // line, as in "0a1,3" and "-0,0". Unified headers print the count even when it is 1, and a
    // context hunk without insertions ends after its second header. In the html row a token is a
    // word with the blank after it, so "b " and "x " are the changed pieces. In the last summary
    // row 0 and 7 are added, 2 becomes X and Y, and 4 is deleted: two add chunks, one change of 1
    // / 2 lines and one delete chunk.
    const StyleCase cases[] = {
        {"identical, normal", "a\nb\n", "a\nb\n", "", ""},
        {"identical, context", "a\nb\n", "a\nb\n", "c", ""},
        {"identical, unified", "a\nb\n", "a\nb\n", "u", ""},
        {"identical, rcs", "a\nb\n", "a\nb\n", "n", ""},
        {"identical, html", "a <b>\n", "a <b>\n", "h", "a &lt;b&gt;\n"},
        {"identical, summary", "a\n", "a\n", "s",
         "add 0 chunks 0 lines\ndeleted 0 chunks 0 lines\nchanged 0 chunks 0 / 0 lines\n"},
        {"empty left", "", "a\nb\nc\n", "", "0a1,3\n> a\n> b\n> c\n"},
        {"empty right", "a\nb\nc\n", "", "", "1,3d0\n< a\n< b\n< c\n"},
        {"change", "1\n2\n3\n4\n5\n", "1\n2\nX\nY\nZ\n5\n", "",
         "3,4c3,5\n< 3\n< 4\n---\n> X\n> Y\n> Z\n"},
        {"one-line delete", "1\n2\n3\n", "1\n3\n", "", "2d1\n< 2\n"},
        {"one-line add", "1\n3\n", "1\n2\n3\n", "", "1a2\n> 2\n"},
        {"repeated line deleted at the last copy", "x\na\na\na\ny\n", "x\na\na\ny\n", "",
         "4d3\n< a\n"},
        {"unified zero context", "1\n2\n3\n4\n5\n", "1\n2\nX\n4\n5\n", "u0",
         "@@ -3,1 +3,1 @@\n-3\n+X\n"},
        {"unified zero context insertion", "1\n2\n", "1\nX\n2\n", "u0", "@@ -1,0 +2,1 @@\n+X\n"},
        {"unified into an empty file", "", "a\n", "u", "@@ -0,0 +1,1 @@\n+a\n"},
        {"unified", "1\n2\n3\n", "1\nX\n3\n", "u", "@@ -1,3 +1,3 @@\n 1\n-2\n+X\n 3\n"},
        {"context", "1\n2\n3\n", "1\nX\n3\n", "c",
         "***************\n*** 1,3 ****\n  1\n! 2\n  3\n--- 1,3 ----\n  1\n! X\n  3\n"},
        {"context, deletion only", "1\n2\n3\n", "1\n3\n", "c1",
         "***************\n*** 1,3 ****\n  1\n- 2\n  3\n--- 1,2 ----\n"},
        {"rcs", "1\n2\n3\n4\n", "1\nX\nY\n3\n", "n", "d2 1\na2 2\nX\nY\nd4 1\n"},
        {"html", "a b c", "a x c", "h", "a <font color=red>b </font><font color=blue>x </font>c"},
        {"summary", "1\n2\n3\n4\n5\n6\n", "0\n1\nX\nY\n3\n5\n6\n7\n", "s",
         "add 2 chunks 2 lines\ndeleted 1 chunks 1 lines\nchanged 1 chunks 1 / 2 lines\n"},
        {"missing newline, unified", "a\nb\n", "a\nc", "u",
         "@@ -1,2 +1,2 @@\n a\n-b\n+c\n\\ No newline at end of file\n"},
        {"missing newline, normal", "a\nb", "a\nc\n", "",
         "2c2\n< b\n\\ No newline at end of file\n---\n> c\n"},
        {"ignoring white space change", "a  b\nc\n", "a b \nd\n", "b", "2c2\n< c\n---\n> d\n"},
        {"ignoring all white space", "ab\n", "a b\n", "w", ""},
        {"ignoring line ends", "a\r\nb\n", "a\nb\r\n", "l", ""},
    };
    for (const StyleCase &c : cases)
        EXPECT_EQ(Run(c.a, c.b, c.flags), c.expected) << c.name;
}

TEST_F(DiffOutput, HunksMergeWhenTheCommonRunIsAtMostTwiceTheContext)
{
    struct Case
    {
        int commonRun; // equal lines between the two changes
        int hunks;
    };
    for (const Case c : {Case{6, 1}, Case{7, 2}})
    {
        std::string a;
        std::string b;
        for (int i = 0; i < 20; ++i)
        {
            const std::string line = std::to_string(i) + "\n";
            a += line;
            b += (i == 3 || i == 4 + c.commonRun) ? "changed\n" : line;
        }
        const std::string out = Run(a, b, "u");
        int hunks = 0;
        // The pattern includes the minus sign, so it matches the start of a hunk header and not
        // the "@@" that closes it.
        for (size_t at = out.find("@@ -"); at != std::string::npos; at = out.find("@@ -", at + 1))
            ++hunks;
        EXPECT_EQ(hunks, c.hunks) << c.commonRun << "\n" << out;
    }
}

TEST_F(DiffOutput, StreamOutputTurnsCrLfIntoLf)
{
    WriteFile(dir.Path("a"), "x\r\ny\r\n");
    WriteFile(dir.Path("b"), "x\r\nz\r\n");
    std::unique_ptr<FileSys> left = NamedFile(dir.Path("a"));
    std::unique_ptr<FileSys> right = NamedFile(dir.Path("b"));
    DiffFlags f("u");
    Diff diff;
    Error e;
    diff.SetInput(left.get(), right.get(), f, &e);
    const std::string outPath = dir.Path("stream");
    // Opened in binary mode, so the stream itself changes no line ends and the missing CR bytes
    // are the work of the diff.
    std::FILE *stream = std::fopen(outPath.c_str(), "wb");
    diff.SetOutputStream(stream);
    diff.DiffWithFlags(f);
    diff.CloseOutput(&e); // not owned: stays open
    // Has to come before ReadFile, since bytes may still sit in the stream's buffer until it is
    // closed.
    std::fclose(stream);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(ReadFile(outPath), "@@ -1,2 +1,2 @@\n x\n-y\n+z\n");
}

TEST_F(DiffOutput, OutputAndInputErrors)
{
    WriteFile(dir.Path("a"), "a\n");
    {
        std::unique_ptr<FileSys> left = NamedFile(dir.Path("a"));
        std::unique_ptr<FileSys> right = NamedFile(dir.Path("missing"));
        Diff diff;
        Error e;
        DiffFlags f("u");
        diff.SetInput(left.get(), right.get(), f, &e);
        EXPECT_TRUE(e.Test());
        // An input that cannot be opened leaves no analysis behind, so a caller has to test the
        // error before using it.
        EXPECT_EQ(diff.Analysis(), nullptr);
    }
    {
        Diff diff;
        Error e;
        const std::string path = dir.Path("no/such/dir/out");
        diff.SetOutput(path.c_str(), &e);
        StrBuf text;
        e.Fmt(&text);
        // rfind with position 0 is a test for a prefix. The rest of the message is left open
        // because it gives the reason for the failure.
        EXPECT_EQ(std::string(text.Text()).rfind("write: " + path + ": ", 0), 0u) << text.Text();
    }
    {
        // A full disk shows when the stream is closed.
        WriteFile(dir.Path("b"), std::string(100000, 'b') + "\n");
        std::unique_ptr<FileSys> left = NamedFile(dir.Path("a"));
        std::unique_ptr<FileSys> right = NamedFile(dir.Path("b"));
        Diff diff;
        Error e;
        DiffFlags f;
        diff.SetInput(left.get(), right.get(), f, &e);
        // On Linux this device opens normally but fails writes with "no space left", hence the
        // assertion that no error has been set yet.
        diff.SetOutput("/dev/full", &e);
        ASSERT_FALSE(e.Test());
        diff.DiffWithFlags(f);
        diff.CloseOutput(&e);
        StrBuf text;
        e.Fmt(&text);
        // Here the message carries the word diff in place of a path, unlike the failed open above.
        EXPECT_EQ(std::string(text.Text()).rfind("write: diff: ", 0), 0u) << text.Text();
    }
}

TEST_F(DiffOutput, WriteDeletedFile)
{
    WriteFile(dir.Path("gone"), "a\nb\nc");
    std::unique_ptr<FileSys> f = NamedFile(dir.Path("gone"));
    Error e;
    // WriteDeletedFile reads from a file its caller has opened, and the caller closes it again;
    // the second half of the test shows what an unopened one does.
    f->Open(FOM_READ, &e);
    ASSERT_FALSE(e.Test());
    Diff diff;
    const std::string outPath = dir.Path("deleted");
    diff.SetOutput(outPath.c_str(), &e);
    diff.WriteDeletedFile(f.get(), &e);
    diff.CloseOutput(&e);
    f->Close(&e);
    EXPECT_FALSE(e.Test());
    // All lines appear as one deletion hunk. The last line has no newline in the file, yet it is
    // written with one and without the "No newline" note.
    EXPECT_EQ(ReadFile(outPath), "@@ -1,3 +1,0 @@\n-a\n-b\n-c\n");

    // A file that cannot be read gives nothing and no error.
    std::unique_ptr<FileSys> unopened = NamedFile(dir.Path("never-opened"));
    Diff quiet;
    const std::string quietPath = dir.Path("quiet");
    quiet.SetOutput(quietPath.c_str(), &e);
    quiet.WriteDeletedFile(unopened.get(), &e);
    EXPECT_FALSE(e.Test());
    quiet.CloseOutput(&e);
    EXPECT_EQ(ReadFile(quietPath), "");
}

// Applies our difference with GNU patch and compares with the second file.
class DiffOracles : public DiffOutput
{
protected:
    void ExpectPatchReproduces(const std::string &a, const std::string &b, const std::string &label)
    {
        WriteFile(dir.Path("a"), a);
        WriteFile(dir.Path("b"), b);
        struct Style
        {
            const char *flags;
            const char *header; // file names the format expects first
            const char *patchOption;
        };
        const Style styles[] = {{"", "", "--normal"},
                                {"c", "*** a\n--- b\n", "--context"},
                                {"u", "--- a\n+++ b\n", "--unified"},
                                {"u0", "--- a\n+++ b\n", "--unified"},
                                {"c1", "*** a\n--- b\n", "--context"}};
        for (const Style &s : styles)
        {
            const std::string ours = OurDiff(dir, dir.Path("a"), dir.Path("b"), s.flags);
            // No output is right only for equal texts, and then there is nothing for patch to
            // apply.
            if (ours.empty())
            {
                EXPECT_EQ(a, b) << label;
                continue;
            }
            // OurDiff writes hunks without file names, so the two name lines that the context and
            // unified formats begin with are put in front here.
            WriteFile(dir.Path("p.diff"), s.header + ours);
            // Removes the result of the previous style, which could otherwise pass for the result
            // of a run that wrote nothing.
            std::remove(dir.Path("patched").c_str());
            std::string log;
            // -f keeps patch from asking questions, -s keeps it quiet unless something goes wrong,
            // and -o sends the result to another file so that a stays as it is for the next style.
            const int rc =
                RunProgram({"patch", "-s", "-f", s.patchOption, "-o", dir.Path("patched"), "-i",
                            dir.Path("p.diff"), dir.Path("a")},
                           &log);
            EXPECT_EQ(rc, 0) << label << " style '" << s.flags << "' " << log << "\n" << ours;
            // Compared as a truth value so that a failure prints the difference and not both texts
            // in full.
            EXPECT_TRUE(ReadFile(dir.Path("patched")) == b)
                << label << " style '" << s.flags << "'\n"
                << ours;
        }
    }

    // Our edit count against diff --minimal with the matching option.
    void ExpectMinimalCount(const std::string &a, const std::string &b, const char *flags,
                            const char *gnuOption, const std::string &label)
    {
        WriteFile(dir.Path("a"), a);
        WriteFile(dir.Path("b"), b);
        const std::string ours = OurDiff(dir, dir.Path("a"), dir.Path("b"), flags);
        std::vector<std::string> argv = {"diff", "--minimal"};
        // An empty argument would be taken as a file name, so it is left out.
        if (*gnuOption) argv.push_back(gnuOption);
        argv.push_back(dir.Path("a"));
        argv.push_back(dir.Path("b"));
        std::string theirs;
        const int rc = RunProgram(argv, &theirs);
        // diff exits with 0 for equal files, 1 for different ones and 2 for trouble; RunProgram
        // gives -1 when it could not run.
        ASSERT_GE(rc, 0);
        ASSERT_LE(rc, 1);
        // Only the counts are compared, because two minimal differences may place their edits on
        // different lines.
        EXPECT_EQ(EditCount(ours), EditCount(theirs)) << label << " flags '" << flags << "'";
    }
};

TEST_F(DiffOracles, RandomTextAppliesWithPatchAndIsMinimal)
{
    std::mt19937 random(4242);
    for (int round = 0; round < 30; ++round)
    {
        // Grows from 20 lines in round 0 to 223 in round 29, with one to six edits made below.
        const std::string a = RandomText(random, 20 + round * 7);
        std::string b = Mutate(random, a, 1 + round % 6);
        if (round % 5 == 1) b.pop_back(); // no newline at the end of one side
        const std::string label = "round " + std::to_string(round);
        ExpectPatchReproduces(a, b, label);
        ExpectMinimalCount(a, b, "", "", label);
    }
}

TEST_F(DiffOracles, RealTextAppliesWithPatchAndIsMinimal)
{
    const char *sources[] = {"support/strbuf.cpp", "support/strutil.cpp", "support/sequence.cpp",
                             "support/diff.cpp"};
    std::mt19937 random(7);
    for (const char *name : sources)
    {
        const std::string text = ReadFile(std::string(QUARNEL_SOURCE_DIR) + "/" + name);
        // ReadFile returns an empty text for a file it cannot open, so a wrong source folder stops
        // the test here instead of comparing nothing with nothing.
        ASSERT_FALSE(text.empty()) << name;
        const std::string changed = Mutate(random, text, 12);
        ExpectPatchReproduces(text, changed, name);
        ExpectMinimalCount(text, changed, "", "", name);
    }
    // Two unrelated real files.
    const std::string one = ReadFile(std::string(QUARNEL_SOURCE_DIR) + "/" + sources[0]);
    const std::string two = ReadFile(std::string(QUARNEL_SOURCE_DIR) + "/" + sources[1]);
    ExpectPatchReproduces(one, two, "strbuf against strutil");
    ExpectMinimalCount(one, two, "", "", "strbuf against strutil");
}

TEST_F(DiffOracles, WhiteSpaceAndLineEndModesMatchGnuOptions)
{
    std::mt19937 random(99);
    auto respace = [&random](const std::string &text)
    {
        // Change the amount of white space, add trailing blanks, turn some
        // line ends into CR LF.
        std::string out;
        for (char c : text)
        {
            // Blanks are widened or turned into tabs but not removed, and new ones are added only
            // before a newline. Both -b and -w ignore such changes, so the edits made by Mutate
            // are what should remain.
            if (c == ' ' && random() % 3 == 0)
                out += random() % 2 ? "  " : "\t";
            else if (c == '\n' && random() % 4 == 0)
                out += random() % 2 ? " \n" : "\r\n";
            else
                out += c;
        }
        return out;
    };
    for (int round = 0; round < 12; ++round)
    {
        const std::string a = RandomText(random, 40 + round * 5);
        const std::string changed = Mutate(random, a, 1 + round % 4);
        const std::string b = respace(changed);
        const std::string label = "round " + std::to_string(round);
        ExpectMinimalCount(a, b, "b", "-b", label);
        ExpectMinimalCount(a, b, "w", "-w", label);
        std::string crlf;
        // The generator is asked only at a newline, as && stops earlier for other characters. This
        // starts from changed and not from b, because the "l" mode ignores line ends but not other
        // white space.
        for (char c : changed)
            crlf += c == '\n' && random() % 2 ? std::string("\r\n") : std::string(1, c);
        ExpectMinimalCount(a, crlf, "l", "--strip-trailing-cr", label);
    }
}

TEST_F(DiffOracles, RcsScriptRebuildsTheSecondFile)
{
    // Applied by a small editor of our own: "dN M" deletes M lines from
    // line N of the first file, "aN M" adds the M lines that follow after
    // line N; line numbers refer to the first file throughout.
    std::mt19937 random(31);
    for (int round = 0; round < 10; ++round)
    {
        const std::string a = RandomText(random, 30 + round * 3);
        const std::string b = Mutate(random, a, 2 + round % 3);
        const std::string script = Run(a, b, "n");
        std::vector<std::string> lines;
        std::istringstream in(a);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        std::vector<bool> deleted(lines.size(), false);
        // One slot more than there are lines: slot 0 holds text that goes before the first line
        // and slot N text that follows line N.
        std::vector<std::vector<std::string>> addedAfter(lines.size() + 1);
        std::istringstream cmds(script);
        for (std::string cmd; std::getline(cmds, cmd);)
        {
            int at = 0;
            int count = 0;
            // The first character is the command letter, so the numbers are read from the second
            // on.
            ASSERT_EQ(std::sscanf(cmd.c_str() + 1, "%d %d", &at, &count), 2) << cmd;
            if (cmd[0] == 'd')
                for (int k = 0; k < count; ++k)
                    deleted[static_cast<size_t>(at - 1 + k)] = true;
            else
                for (int k = 0; k < count; ++k)
                {
                    std::string l;
                    // Takes the added text from the same stream, so that the outer loop meets only
                    // command lines.
                    std::getline(cmds, l);
                    addedAfter[static_cast<size_t>(at)].push_back(l);
                }
        }
        std::string rebuilt;
        for (const std::string &l : addedAfter[0])
            rebuilt += l + "\n";
        for (size_t i = 0; i < lines.size(); ++i)
        {
            if (!deleted[i]) rebuilt += lines[i] + "\n";
            for (const std::string &l : addedAfter[i + 1])
                rebuilt += l + "\n";
        }
        EXPECT_EQ(rebuilt, b) << "round " << round;
    }
}

} // namespace

} // namespace diff_test
