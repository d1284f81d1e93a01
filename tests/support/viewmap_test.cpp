// Tests of view maps: pattern matching and covering, translation through
// the per-side index, the canonical form, joins of maps and the wildcard
// limits that keep server-sent patterns from overrunning the span slots.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/debug.h"
#include "support/mapjoin.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"
#include "support/viewmap.h"

namespace viewmap_test
{

namespace
{

// A null pointer becomes a visible "<null>", so a missing side shows up as a plain mismatch in the
// comparison instead of a crash.
std::string Str(const StrPtr *s)
{
    return s ? std::string(s->Text(), s->Length()) : std::string("<null>");
}

// A line written as "<type letter><left> <right>": " " include, "-"
// exclusion, "+" overlay, "&" one-to-many (public types 0 to 3).
void InsertLine(ViewMap &map, const std::string &line)
{
    // The first character is taken as the type letter whatever it is, so an include line needs its
    // leading space: "//a/... //b/..." without it would lose a slash and insert "/a/...".
    const char letter = line[0];
    const std::string rest = line.substr(1);
    // The split is at the first space, so the left side cannot contain one. With no space at all,
    // find gives npos, npos + 1 wraps to 0, and the whole text becomes both the left and the right
    // side.
    const size_t space = rest.find(' ');
    const std::string left = rest.substr(0, space), right = rest.substr(space + 1);
    const int type = letter == '-' ? 1 : letter == '+' ? 2 : letter == '&' ? 3 : 0;
    map.Insert(StrRef(left.c_str()), StrRef(right.c_str()), type);
}

// Order matters: a later line is newer and takes precedence over the earlier ones where they
// overlap.
void Fill(ViewMap &map, const std::vector<std::string> &lines)
{
    for (const std::string &l : lines)
        InsertLine(map, l);
}

// Reads a map back in the notation InsertLine takes, so expected and actual lines compare as text.
// What comes back is the canonical form, not the lines as inserted: an include that overlaps an
// older one can add exclusions, and a map of exclusions alone reads back empty.
std::vector<std::string> Lines(ViewMap &map)
{
    // Indexed by the public type number, so the order must stay the inverse of the letter test in
    // InsertLine.
    static const char letters[] = {' ', '-', '+', '&'};
    std::vector<std::string> out;
    for (int i = 0; i < map.Count(); ++i)
        out.push_back(letters[map.GetType(i)] + Str(map.GetLeft(i)) + " " + Str(map.GetRight(i)));
    return out;
}

// Gives the translated path, or "<unmapped>" when the map has no answer. The preset text also
// checks that a failed translation leaves the output alone: if it was altered the result is
// "<changed>", which matches no expected value in the tables.
std::string Translate(ViewMap &map, const char *from, int dir)
{
    StrBuf to;
    to.Set("untouched");
    if (!map.Translate(StrRef(from), to, dir))
        return to == "untouched" ? "<unmapped>" : "<changed>";
    return to.Text();
}

// Sets the process-wide case mode for one scope. The destructor puts the old mode back even when a
// fatal assertion leaves the test early, so later tests do not inherit it.
class CaseModeGuard
{
public:
    // The initializer saves the old mode before the body overwrites it.
    explicit CaseModeGuard(int mode) : saved(StrPtr::caseMode) { StrPtr::caseMode = mode; }
    ~CaseModeGuard() { StrPtr::caseMode = saved; }

private:
    int saved;
};

TEST(ViewMapTranslate, Table)
{
    const char *unmapped = "<unmapped>";
    // Two rows worth tracing: in "ellipsis longest first" the first ellipsis takes "a/x/b" rather
    // than "a", which leaves "c" for the second and gives //w/a/x/b|c. In "absent wildcard expands
    // empty" the left side has no %%2, so that component comes out empty and the path has a double
    // slash.
    struct Case
    {
        const char *name;
        std::vector<std::string> lines;
        const char *from;
        // 0 reads the lines from left to right, 1 from right to left.
        int dir;
        const char *expected;
    } cases[] = {
        {"forward", {" //depot/... //ws/..."}, "//depot/a/b.c", 0, "//ws/a/b.c"},
        {"backward", {" //depot/... //ws/..."}, "//ws/x", 1, "//depot/x"},
        {"outside", {" //depot/... //ws/..."}, "//other/x", 0, unmapped},
        {"exclusion hides",
         {" //depot/... //ws/...", "-//depot/x/... //ws/x/..."},
         "//depot/x/f",
         0,
         unmapped},
        {"exclusion spares",
         {" //depot/... //ws/...", "-//depot/x/... //ws/x/..."},
         "//depot/y/f",
         0,
         "//ws/y/f"},
        {"exclusion hides backward",
         {" //depot/... //ws/...", "-//depot/x/... //ws/x/..."},
         "//ws/x/f",
         1,
         unmapped},
        {"star in component", {" //depot/*.c //ws/*.c"}, "//depot/a.c", 0, "//ws/a.c"},
        {"star stops at slash", {" //depot/*.c //ws/*.c"}, "//depot/d/a.c", 0, unmapped},
        {"positional reorder", {" //depot/%%1/%%2 //ws/%%2/%%1"}, "//depot/a/b", 0, "//ws/b/a"},
        {"positional back", {" //depot/%%1/%%2 //ws/%%2/%%1"}, "//ws/b/a", 1, "//depot/a/b"},
        {"literal percent and dots", {" //depot/%%x/.. //ws/y"}, "//depot/%%x/..", 0, "//ws/y"},
        {"literal dots are not a wildcard",
         {" //depot/%%x/.. //ws/y"},
         "//depot/%%x/ab",
         0,
         unmapped},
        {"stars by order", {" //d/*/x/* //w/*-*"}, "//d/a/x/b", 0, "//w/a-b"},
        {"ellipsis longest first",
         {" //d/.../x/... //w/...|..."},
         "//d/a/x/b/x/c",
         0,
         "//w/a/x/b|c"},
        {"same right, newer wins back",
         {" //a/... //ws/...", " //b/... //ws/..."},
         "//ws/x",
         1,
         "//b/x"},
        {"same right, older lost",
         {" //a/... //ws/...", " //b/... //ws/..."},
         "//a/x",
         0,
         unmapped},
        {"one-to-many keeps older",
         {" //depot/a/... //ws/a/...", "&//depot/a/... //ws/b/..."},
         "//depot/a/f",
         0,
         "//ws/a/f"},
        {"one-to-many maps back",
         {" //depot/a/... //ws/a/...", "&//depot/a/... //ws/b/..."},
         "//ws/b/f",
         1,
         "//depot/a/f"},
        {"one-to-many alone", {"&//depot/a/... //ws/b/..."}, "//depot/a/f", 0, "//ws/b/f"},
        {"one-to-many over exclusion",
         {" //depot/... //ws/...", "-//depot/a/... //ws/a/...", "&//depot/a/... //ws/b/..."},
         "//depot/a/f",
         0,
         "//ws/b/f"},
        {"overlay maps back",
         {" //depot/... //ws/...", "+//depot2/... //ws/..."},
         "//ws/x",
         1,
         "//depot2/x"},
        {"overlay leaves older",
         {" //depot/... //ws/...", "+//depot2/... //ws/..."},
         "//depot/x",
         0,
         "//ws/x"},
        {"empty map", {}, "//depot/x", 0, unmapped},
        {"absent wildcard expands empty", {" //d/* //w/%%2/*"}, "//d/a", 0, "//w//a"},
    };
    for (const Case &c : cases)
    {
        ViewMap map;
        Fill(map, c.lines);
        EXPECT_EQ(Translate(map, c.from, c.dir), c.expected) << c.name;
    }
}

TEST(ViewMapCanonical, Table)
{
    // In the first row the newer line claims //depot/a/... on the left and //ws/b/... on the
    // right. The older line reached the first through //ws/a/... and the second from
    // //depot/b/..., so two exclusions go between them to cut off both. One-to-many lines claim
    // just their right side, and overlays claim neither.
    struct Case
    {
        const char *name;
        std::vector<std::string> lines;
        std::vector<std::string> canonical;
    } cases[] = {
        {"newer line restricts older",
         {" //depot/... //ws/...", " //depot/a/... //ws/b/..."},
         {" //depot/... //ws/...", "-//depot/b/... //ws/b/...", "-//depot/a/... //ws/a/...",
          " //depot/a/... //ws/b/..."}},
        {"exclusion first has no effect",
         {"-//depot/x/... //ws/x/...", " //depot/... //ws/..."},
         {" //depot/... //ws/..."}},
        {"only exclusions", {"-//a/... //b/...", "-//c/... //d/..."}, {}},
        {"overlay restricts nothing",
         {" //depot/... //ws/...", "+//depot/... //ws2/..."},
         {" //depot/... //ws/...", "+//depot/... //ws2/..."}},
        {"same right side",
         {" //a/... //ws/...", " //b/... //ws/..."},
         {" //a/... //ws/...", "-//a/... //ws/...", " //b/... //ws/..."}},
        {"one-to-many takes no left side",
         {" //depot/a/... //ws/a/...", "&//depot/a/... //ws/b/..."},
         {" //depot/a/... //ws/a/...", "&//depot/a/... //ws/b/..."}},
        {"exclusion carried to older line",
         {" //depot/... //ws/...", "-//depot/x/... //ws/x/..."},
         {" //depot/... //ws/...", "-//depot/x/... //ws/x/..."}},
        {"empty", {}, {}},
    };
    for (const Case &c : cases)
    {
        ViewMap map;
        Fill(map, c.lines);
        EXPECT_EQ(Lines(map), c.canonical) << c.name;
    }
}

TEST(ViewMapCanonical, TranslatesAfterRewrite)
{
    ViewMap map;
    Fill(map, {" //depot/... //ws/...", " //depot/a/... //ws/b/..."});
    // The four answers follow from the inserted exclusions: //depot/a now leads to //ws/b, so
    // nothing maps back from //ws/a, and //depot/b has lost its target to the newer line.
    // //depot/c lies outside both claims and keeps the older mapping.
    EXPECT_EQ(Translate(map, "//depot/a/x", 0), "//ws/b/x");
    EXPECT_EQ(Translate(map, "//ws/a/x", 1), "<unmapped>");
    EXPECT_EQ(Translate(map, "//depot/b/x", 0), "<unmapped>");
    EXPECT_EQ(Translate(map, "//depot/c/x", 0), "//ws/c/x");
    // A second question runs no second rewrite.
    EXPECT_EQ(map.Count(), 4);
    // Translations have already run on this map, so whatever was prepared for them must go along
    // with the lines.
    map.Clear();
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(Translate(map, "//depot/c/x", 0), "<unmapped>");
}

TEST(ViewMapJoin, Table)
{
    // A join pairs the output side of the first map with the input side of the second and keeps
    // the two outer sides. In the last row both first lines reach //x, so //b/... ends up owning
    // //y/q/..., and the canonical form then excludes //a/q/... from the older line.
    struct Case
    {
        const char *name;
        std::vector<std::string> first;
        // With 0 the right side of the first map meets the second map; with 1 its left side does,
        // and its right side becomes the left of the result.
        int dir;
        std::vector<std::string> second;
        // With 0 the left side of the second map is matched; with 1 its right side is, and its
        // left side becomes the right of the result.
        int otherDir;
        std::vector<std::string> joined;
    } cases[] = {
        {"composition",
         {" //depot/... //ws/..."},
         0,
         {" //ws/a/... //other/a/..."},
         0,
         {" //depot/a/... //other/a/..."}},
        {"stars meet as %%1", {" //a/* //x/*"}, 0, {" //x/* //y/*"}, 0, {" //a/%%1 //y/%%1"}},
        {"ellipses stay", {" //a/... //x/..."}, 0, {" //x/... //y/..."}, 0, {" //a/... //y/..."}},
        {"no overlap", {" //a/... //x/..."}, 0, {" //z/... //y/..."}, 0, {}},
        {"first read backwards",
         {" //x/... //a/..."},
         1,
         {" //x/b/... //y/..."},
         0,
         {" //a/b/... //y/..."}},
        {"second read backwards",
         {" //a/... //x/..."},
         0,
         {" //y/... //x/c/..."},
         1,
         {" //a/c/... //y/..."}},
        {"exclusion typed",
         {" //a/... //x/..."},
         0,
         {" //x/... //y/...", "-//x/p/... //y/p/..."},
         0,
         {" //a/... //y/...", "-//a/p/... //y/p/..."}},
        {"exclusions only join to nothing",
         {" //a/... //x/..."},
         0,
         {"-//x/p/... //y/p/..."},
         0,
         {}},
        {"lines keep precedence",
         {" //a/... //x/...", " //b/... //x/q/..."},
         0,
         {" //x/... //y/..."},
         0,
         {" //a/... //y/...", "-//a/q/... //y/q/...", " //b/... //y/q/..."}},
    };
    for (const Case &c : cases)
    {
        ViewMap first, second;
        Fill(first, c.first);
        Fill(second, c.second);
        // The result is a new map that the caller must delete; the checks below are non-fatal, so
        // the delete is reached even when they fail.
        ViewMap *joined = first.Join(c.dir, &second, c.otherDir);
        EXPECT_EQ(Lines(*joined), c.joined) << c.name;
        // This holds for the rows with an empty result too: finding no overlap is a valid answer,
        // not a join error.
        EXPECT_EQ(joined->Table()->joinError, 0) << c.name;
        delete joined;
    }
}

TEST(ViewMapJoin, ComposedMapTranslates)
{
    ViewMap first, second;
    Fill(first, {" //depot/%%1/%%2 //ws/%%2/%%1"});
    Fill(second, {" //ws/*/x //out/*.x"});
    ViewMap *joined = first.Join(0, &second, 0);
    EXPECT_EQ(Translate(*joined, "//depot/x/b", 0), "//out/b.x");
    EXPECT_EQ(Translate(*joined, "//depot/y/b", 0), "<unmapped>");
    delete joined;
}

// Patterns of n components, each "%%d" for d in order (then stars when the
// digits run out), to make joins that generate n wildcards.
std::string Positional(const char *root, int n, bool starsFirst)
{
    std::string p = root;
    for (int i = 0; i < n; ++i)
    {
        // The two modes mirror each other, so in a join a star faces a digit in each component.
        // With n = 11 one pattern has ten digits and a star, the other ten stars and %%0: both
        // stay within ten of a kind, yet the join needs eleven wildcards of its own.
        const bool star = starsFirst ? i < 10 : i >= 10;
        p += star ? std::string("/*") : "/%%" + std::to_string(i % 10);
    }
    return p;
}

TEST(ViewMapJoin, GeneratedWildcardLimit)
{
    struct Case
    {
        int wildcards;
        int maxWild;
        bool joins;
    } cases[] = {
        {10, 10, true},
        {11, 10, false},
        {3, 3, true},
        {4, 3, false},
    };
    for (const Case &c : cases)
    {
        Tunables::Snapshot saved;
        // The limit is lowered as well as exceeded: three wildcards fit a limit of 3 and four do
        // not, which shows that the tunable is obeyed and not just a fixed ten.
        Debug::SetLevels(("map.maxwild=" + std::to_string(c.maxWild)).c_str());
        ViewMap first, second;
        first.Insert(StrRef(Positional("//a", c.wildcards, false).c_str()),
                     StrRef(Positional("//x", c.wildcards, false).c_str()), 0);
        second.Insert(StrRef(Positional("//x", c.wildcards, true).c_str()),
                      StrRef(Positional("//y", c.wildcards, true).c_str()), 0);
        ViewMap *joined = first.Join(0, &second, 0);
        const MapLineTable *t = joined->Table();
        if (c.joins)
        {
            ASSERT_EQ(joined->Count(), 1) << c.wildcards;
            EXPECT_EQ(t->joinError, 0);
            // Generated numbers stay single digits: the tenth is %%0.
            std::string path = "//a";
            // The components are the distinct values 0, 1, 2 and so on, so two generated wildcards
            // that swapped places would change the result.
            for (int i = 0; i < c.wildcards; ++i)
                path += "/" + std::to_string(i);
            // Dropping the three characters of "//a" leaves the components, which must come
            // through in the same order under //y.
            std::string expected = "//y" + path.substr(3);
            EXPECT_EQ(Translate(*joined, path.c_str(), 0), expected) << c.wildcards;
        }
        else
        {
            EXPECT_EQ(joined->Count(), 0) << c.wildcards;
            // Going over the wildcard limit is reported in two ways, the error flag and the
            // reason, and leaves no partial lines behind.
            EXPECT_EQ(t->joinError, 1);
            ASSERT_NE(t->emptyReason, nullptr);
            EXPECT_TRUE(t->emptyReason->Matches(MsgDb::ExcessiveCombinationsWildcardPathMaps));
        }
        delete joined;
    }
}

// Adjacent ellipses overlap in combinatorially many ways: the join gives up
// with the wildcard message instead of stalling, and so does a match.
TEST(ViewMapJoin, WorkLimit)
{
    // Five pieces of two ellipses make exactly ten, the most a usable pattern may hold, so the
    // failure below comes from the amount of work and not from the wildcard count.
    std::string p = "//";
    for (int i = 0; i < 5; ++i)
        p += "......x"; // ten ellipses: usable
    ViewMap first, second;
    // The same pattern is the right side here and the left side of the second map, so the join has
    // to overlap it with itself.
    first.Insert(StrRef("//in/..."), StrRef(p.c_str()), 0);
    second.Insert(StrRef(p.c_str()), StrRef("//out/..."), 0);
    ViewMap *joined = first.Join(0, &second, 0);
    EXPECT_EQ(joined->Count(), 0);
    EXPECT_EQ(joined->Table()->joinError, 1);
    ASSERT_NE(joined->Table()->emptyReason, nullptr);
    EXPECT_TRUE(
        joined->Table()->emptyReason->Matches(MsgDb::ExcessiveCombinationsWildcardPathMaps));
    delete joined;

    // Nine ellipses before the "q" and one after it make ten, so this pattern is usable too and
    // Match really has to search.
    MapPattern many;
    // Every split of the path among the first nine ellipses fails at "q":
    // without a bound this search would not end in any useful time.
    many.Set(StrRef("//.../.../.../.../.../.../.../.../.../q/.../x"));
    WildcardSpans spans;
    // Together with the first "/a" this single slash forms the leading "//". No component is "q",
    // so false is the true answer here and not merely a sign of giving up.
    std::string path = "/";
    for (int i = 0; i < 60; ++i)
        path += "/a";
    path += "/x";
    EXPECT_FALSE(many.Match(StrRef(path.c_str()), spans));
}

TEST(ViewMapJoin, LineLimitClearsResult)
{
    Tunables::Snapshot saved;
    Debug::SetLevels("map.joinmax1=1,map.joinmax2=3");
    ViewMap first, second;
    // Each of the four right sides lies within //x/..., so each line meets the single line of the
    // second map and the join would yield at least four lines.
    Fill(first,
         {" //a/... //x/...", " //b/... //x/b/...", " //c/... //x/c/...", " //d/... //x/d/..."});
    Fill(second, {" //x/... //y/..."});
    ViewMap *joined = first.Join(0, &second, 0);
    // The result is emptied rather than cut to the lines that fit, since a partial map would
    // translate some paths and silently drop others. Unlike the wildcard limit this leaves
    // joinError at 0, so emptyReason is what tells it from a join without overlap.
    EXPECT_EQ(joined->Count(), 0);
    EXPECT_EQ(joined->Table()->joinError, 0);
    ASSERT_NE(joined->Table()->emptyReason, nullptr);
    EXPECT_TRUE(
        joined->Table()->emptyReason->Matches(MsgDb::ExcessiveCombinationsWildcardPathMaps));
    delete joined;
}

TEST(MapLineTableOverlaps, Table)
{
    struct Case
    {
        const char *pattern;
        bool overlaps;
    } cases[] = {
        {"//ws/src/...", true}, {"//ws/*.c", false}, {"//ws/other/x", false}, {"//ws/*/x.c", true},
        {"//ws/src/x.o", true}, {"//ws/src", false}, {"...", true},
    };
    MapLineTable t;
    t.Insert(StrRef("//ws/src/..."), StrRef(""), MT_INCLUDE);
    for (const Case &c : cases)
        EXPECT_EQ(t.Overlaps(0, StrRef(c.pattern)), c.overlaps) << c.pattern;
}

TEST(MapPattern, MatchHeadAndCovers)
{
    struct Head
    {
        const char *path;
        int sign;
        int pos;
    } heads[] = {
        {"//ab/x", 0, 5}, {"//aa/x", -1, 3}, {"//ac", 1, 3}, {"//a", -1, 3}, {"//ab/", 0, 5},
    };
    MapPattern p;
    p.Set(StrRef("//ab/*"));
    for (const Head &h : heads)
    {
        int pos = 0;
        const int r = p.MatchHead(StrRef(h.path), pos);
        // The result is reduced to its sign, so the size of a nonzero value is left open.
        EXPECT_EQ((r > 0) - (r < 0), h.sign) << h.path;
        EXPECT_EQ(pos, h.pos) << h.path;
    }

    // One pattern covers another when it matches whatever the other can match. A star does not
    // cover an ellipsis, which may cross slashes, and //a/... does not cover //a because the slash
    // before the ellipsis is literal.
    struct Cover
    {
        const char *a, *b;
        bool covers;
    } covers[] = {
        {"//a/...", "//a/b/...", true}, {"//a/*", "//a/%%1", true}, {"//a/*", "//a/...", false},
        {"//a/...", "//a/*/x", true},   {"//a/b", "//a/c", false},  {"//a/%%1", "//a/b/c", false},
        {"//a/*x", "//a/yx", true},     {"//a/b", "//A/b", false},  {"//a/...", "//a", false},
    };
    for (const Cover &c : covers)
    {
        MapPattern a, b;
        a.Set(StrRef(c.a));
        b.Set(StrRef(c.b));
        EXPECT_EQ(a.Covers(b), c.covers) << c.a << " covers " << c.b;
    }
}

TEST(MapPattern, CaseModes)
{
    struct Case
    {
        // The process-wide mode. The path differs from the pattern in the case of "D" and "C", so
        // it matches just where case is folded: mode 1 does that, modes 0 and 2 do not.
        int clientMode;
        // A value of -1 leaves the pattern without a mode of its own, so it follows the
        // process-wide one; 0 or 1 overrides that, as the last two rows show in both directions.
        int patternMode;
        bool matches;
    } cases[] = {
        {1, -1, true}, {0, -1, false}, {2, -1, false}, {0, 1, true}, {1, 0, false},
    };
    for (const Case &c : cases)
    {
        CaseModeGuard guard(c.clientMode);
        MapPattern p;
        p.Set(StrRef("//Depot/*.C"));
        if (c.patternMode >= 0) p.SetCaseMode(c.patternMode);
        WildcardSpans spans;
        EXPECT_EQ(p.Match(StrRef("//depot/x.c"), spans), c.matches)
            << c.clientMode << " " << c.patternMode;
    }
}

// Span slots hold ten wildcards of each kind and one match stacks twenty:
// a pattern beyond that never matches, and nothing indexes past the slots.
TEST(MapPattern, WildcardLimits)
{
    auto repeat = [](const char *piece, int n)
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += piece;
        return s;
    };
    // Paths give the wildcards no slack where a failed match would make
    // the backtracking try every split.
    struct Case
    {
        std::string pattern;
        std::string path;
        bool usable;
        // The two usable rows with ten ellipses leave this off: such a pattern can exhaust the
        // join's work limit although it is usable, while the check at the end ties the join's
        // success to usability.
        bool join; // also join the pattern with itself
    } cases[] = {
        {"//d/" + repeat("*/", 10) + "f", "//d/" + repeat("a/", 10) + "f", true, true},
        {"//d/" + repeat("*/", 11) + "f", "//d/" + repeat("a/", 11) + "f", false, true},
        {"//d/" + repeat("...-", 10), "//d/" + repeat("-", 10), true, false},
        {"//d/" + repeat("...-", 11), "//d/" + repeat("-", 11), false, false},
        {"//d/" + repeat("*/", 10) + repeat("...-", 10),
         "//d/" + repeat("a/", 10) + repeat("-", 10), true, false},
        {"//d/" + repeat("*/", 10) + repeat("...-", 10) + "%%1",
         "//d/" + repeat("a/", 10) + repeat("-", 10) + "b", false, true},
        {"//d/" + repeat("%%1/", 21) + "f", "//d/" + repeat("a/", 21) + "f", false, true},
    };
    for (const Case &c : cases)
    {
        MapPattern p;
        p.Set(StrRef(c.pattern.c_str()));
        EXPECT_EQ(p.Usable(), c.usable) << c.pattern;
        WildcardSpans spans;
        // The path fits the pattern in each row, so a failed match can come only from the wildcard
        // limits.
        EXPECT_EQ(p.Match(StrRef(c.path.c_str()), spans), c.usable) << c.pattern;

        // As the output side of a line the long pattern expands without
        // reaching past the slots; as the input it maps nothing.
        ViewMap map;
        map.Insert(StrRef("//in/..."), StrRef(c.pattern.c_str()), 0);
        StrBuf out;
        EXPECT_TRUE(map.Translate(StrRef("//in/q"), out, 0)) << c.pattern;
        // On unusable rows this also fails if the output was altered, since the helper then
        // returns "<changed>" instead of "<unmapped>".
        EXPECT_EQ(Translate(map, c.path.c_str(), 1) != "<unmapped>", c.usable) << c.pattern;

        if (!c.join) continue;
        ViewMap other;
        other.Insert(StrRef(c.pattern.c_str()), StrRef("//z/..."), 0);
        // The right side of the map and the left side of the other are the same pattern, so a
        // usable one must give at least one line.
        ViewMap *joined = map.Join(0, &other, 0);
        EXPECT_EQ(joined->Count() > 0, c.usable) << c.pattern;
        delete joined;
    }
}

// Random one-to-one maps: components are literals, whole-component
// positional wildcards (reordered on the right) or stars, with an optional
// trailing ellipsis, under a distinct first component per line.  Any path a
// line's left side makes translates right and back to itself.
TEST(ViewMapProperty, OneToOneRoundTrip)
{
    // The fixed seed makes a failure repeatable. How std::shuffle draws from the generator is up
    // to the library, so another standard library may build other maps.
    std::mt19937 rng(20261216);
    // Gives a number from 0 to n - 1; n must be positive, because the modulo would otherwise
    // divide by zero or use a wrapped value.
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char *names[] = {"a", "b", "ab", "x", "lit", "q.c"};
    for (int round = 0; round < 40; ++round)
    {
        struct Shape
        {
            std::vector<std::string> left, right;
            bool ellipsis;
        };
        std::vector<Shape> shapes;
        ViewMap map;
        const int lines = 1 + pick(30);
        for (int l = 0; l < lines; ++l)
        {
            Shape s;
            std::vector<int> digits;
            std::vector<std::string> rightParts;
            int stars = 0;
            const int n = pick(6);
            for (int i = 0; i < n; ++i)
            {
                const int kind = pick(3);
                if (kind == 0)
                {
                    // The two literals are drawn separately, so translation has to replace the
                    // text and cannot pass by copying the component.
                    s.left.push_back(names[pick(6)]);
                    rightParts.push_back(names[pick(6)]);
                }
                else if (kind == 1 && digits.size() < 10)
                {
                    const int d = static_cast<int>(digits.size());
                    digits.push_back(d);
                    s.left.push_back("%%" + std::to_string(d));
                    // "#" is not among the names, so the later pass cannot mistake a literal for a
                    // slot.
                    rightParts.push_back("#"); // a positional slot, filled below
                }
                else
                {
                    ++stars;
                    s.left.push_back("*");
                    // Stars pair up by order, so they need no number and keep their sequence on
                    // both sides.
                    rightParts.push_back("*");
                }
            }
            // Shuffling permutes the digits, so each one appears once per side and nothing is lost
            // on the way back. For example, left %%0/%%1 may get the right side %%1/%%0.
            std::shuffle(digits.begin(), digits.end(), rng);
            size_t next = 0;
            for (std::string &p : rightParts)
                if (p == "#") p = "%%" + std::to_string(digits[next++]);
            s.right = rightParts;
            s.ellipsis = pick(2) == 1;
            // The line number in the first component keeps the lines apart on both sides, so their
            // order does not matter and none restricts another.
            std::string left = "//d" + std::to_string(l), right = "//w" + std::to_string(l);
            for (const std::string &p : s.left)
                left += "/" + p;
            for (const std::string &p : s.right)
                right += "/" + p;
            if (s.ellipsis)
            {
                left += "/...";
                right += "/...";
            }
            map.Insert(StrRef(left.c_str()), StrRef(right.c_str()), 0);
            shapes.push_back(s);
        }
        // Reading the count gives the canonical form, so an exclusion added between lines that do
        // not overlap would show here.
        ASSERT_EQ(map.Count(), lines);
        for (int k = 0; k < 50; ++k)
        {
            const int l = pick(lines);
            std::string path = "//d" + std::to_string(l);
            for (const std::string &p : shapes[l].left)
            {
                if (p[0] == '%' || p == "*")
                {
                    // One to three characters and no slash: the name fills exactly one component,
                    // as a star or a positional wildcard requires.
                    std::string name;
                    for (int c = 1 + pick(3); c > 0; --c)
                        name += "abc."[pick(4)];
                    path += "/" + name;
                }
                else
                {
                    path += "/" + p;
                }
            }
            if (shapes[l].ellipsis)
            {
                // The ellipsis stands for up to two directories and a final "f", so it is tried
                // both with and without slashes inside.
                path += "/";
                for (int c = pick(3); c > 0; --c)
                    path += std::string(names[pick(6)]) + "/";
                path += "f";
            }
            StrBuf there, back;
            // Fatal, because a failed first step would leave nothing meaningful to translate back.
            ASSERT_TRUE(map.Translate(StrRef(path.c_str()), there, 0)) << path;
            ASSERT_TRUE(map.Translate(there, back, 1)) << path << " -> " << there.Text();
            EXPECT_EQ(std::string(back.Text()), path) << " via " << there.Text();
        }
    }
}

// The per-side index against a plain scan of every line with the candidate
// rule, over random tables with nested prefixes, exclusions and
// one-to-many lines.
TEST(ViewMapProperty, IndexAgreesWithScan)
{
    std::mt19937 rng(7);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char *pieces[] = {"/a", "/b", "/ab", "/*", "/...", "/a*", "x", "/%%1"};
    // Includes are listed twice to make them more frequent. One-to-many must stay last, since even
    // rounds draw from the first four entries to leave it out.
    const int types[] = {MT_INCLUDE, MT_INCLUDE, MT_EXCLUSION, MT_OVERLAY, MT_ONETOMANY};
    auto randomPattern = [&]()
    {
        std::string p = "/";
        for (int n = 1 + pick(4); n > 0; --n)
            p += pieces[pick(8)];
        return p;
    };
    for (int round = 0; round < 60; ++round)
    {
        MapLineTable t;
        const bool ands = round % 2 == 1;
        for (int n = 1 + pick(40); n > 0; --n)
        {
            const std::string left = randomPattern();
            int type = types[pick(ands ? 5 : 4)];
            // The right side repeats the left behind "//w", so both sides hold the same wildcards
            // whatever was drawn.
            t.Insert(StrRef(left.c_str()), StrRef(("//w" + left).c_str()), type);
        }
        for (int k = 0; k < 100; ++k)
        {
            std::string path = "/";
            // Components are "a", "b", "ab" or "bb", close enough to the pattern pieces that paths
            // often hit several lines.
            for (int n = 1 + pick(5); n > 0; --n)
                path += std::string("/") + "ab"[pick(2)] + (pick(2) ? "b" : "");
            const StrRef from(path.c_str());

            // The scan: every matching line, newest first.
            std::vector<MapLine *> matches;
            WildcardSpans spans;
            // The table's list runs from the newest line to the oldest, so the first match is the
            // one with the highest precedence.
            for (MapLine *l = t.Head(); l; l = l->next)
                if (l->left.Match(from, spans)) matches.push_back(l);
            MapLine *expected = matches.empty() ? nullptr : matches[0];
            // A one-to-many line gives way to the next older match of another type, unless that is
            // an exclusion. Newest first, "&", "&", include picks the include; "&", exclusion,
            // include keeps the first "&", because the search stops at the exclusion and does not
            // look behind it.
            if (expected && expected->type == MT_ONETOMANY)
            {
                size_t i = 1;
                while (i < matches.size() && matches[i]->type == MT_ONETOMANY)
                    ++i;
                if (i < matches.size() && matches[i]->type != MT_EXCLUSION) expected = matches[i];
            }
            // This applies when the newest match is itself an exclusion; the step above does not
            // select one.
            if (expected && expected->type == MT_EXCLUSION) expected = nullptr;

            StrBuf to;
            // Compares the line itself and not the translated text, so a wrong line is caught even
            // if it would produce the same path.
            EXPECT_EQ(t.Translate(0, from, to), expected) << path;
        }
    }
}

} // namespace

} // namespace viewmap_test
