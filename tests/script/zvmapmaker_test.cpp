// The script API's "Map": line texts parsed into lines and printed back,
// translations, "-" and "+" lines, reverse and join.  Oracle: the same
// lines put straight into the client library's ViewMap in C++, in the same
// test; a script map's answers must be the view map's.

#include "script/zvmapmaker.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script_fixture.h"
#include "support/strbuf.h"
#include "support/viewmap.h"

namespace zvmapmaker_test
{

using namespace ScriptFixture;

namespace
{

struct Line
{
    const char *left;
    const char *right;
    int type;
};

class MapTest : public ::testing::Test
{
protected:
    // Runs the script after the output prelude; what it printed.
    std::string Run(const std::string &script)
    {
        Error run;
        EXPECT_TRUE(host.runString(OutputPrelude, &run));
        EXPECT_TRUE(host.runString(script.c_str(), &run)) << Text(run) << "\n" << script;
        return Collected(host);
    }

    Error e;
    zvscript host{1, 20191, &e};
};

// A C++ view map of these lines, the oracle's side.
void Fill(ViewMap &map, const std::vector<Line> &lines)
{
    for (const Line &l : lines)
        map.Insert(StrRef(l.left), StrRef(l.right), l.type);
}

// The Lua statements that insert the same lines into the script map m,
// with the two-text form and the type as a prefix of the left text.
std::string Inserts(const char *name, const std::vector<Line> &lines)
{
    const char *prefixes[] = {"", "-", "+", "&"};
    std::string script;
    for (const Line &l : lines)
        script +=
            std::string(name) + ":insert('" + prefixes[l.type] + l.left + "', '" + l.right + "')\n";
    return script;
}

std::string Translated(ViewMap &map, const char *path, int dir)
{
    StrBuf out;
    if (!map.Translate(StrRef(path), out, dir)) return "nil";
    return out.Text();
}

} // namespace

// Line texts as the one-text and two-text forms read them, printed back by
// "lhs", "rhs" and "to_a".
TEST_F(MapTest, LineTextsParseAndPrint)
{
    struct Case
    {
        const char *insert; // the arguments of insert, as Lua source
        const char *lhs;    // how the map prints it
        const char *rhs;
        const char *toA;
    };
    const Case cases[] = {
        {"'//depot/a/... //ws/a/...'", "//depot/a/...", "//ws/a/...", "//depot/a/... //ws/a/..."},
        // A single path maps onto itself; the right side keeps the prefix.
        {"'//depot/a/...'", "//depot/a/...", "//depot/a/...", "//depot/a/... //depot/a/..."},
        {"'-//depot/a/...'", "-//depot/a/...", "-//depot/a/...", "-//depot/a/... -//depot/a/..."},
        {"'+//d/x //w/x'", "+//d/x", "//w/x", "+//d/x //w/x"},
        {"'&//d/x //w/x'", "&//d/x", "//w/x", "&//d/x //w/x"},
        // A leading space: an empty left side, the rest on the right.
        {"' //d/x //w/x'", "", "//d/x//w/x", " //d/x//w/x"},
        // Two spaces act as one; a space inside the right side joins it.
        {"'//d/x  //w/x'", "//d/x", "//w/x", "//d/x //w/x"},
        {"'//d/x //w/a b'", "//d/x", "//w/ab", "//d/x //w/ab"},
        // Tabs are ordinary characters in one text.
        {"'//d/x\\t//w/x'", "//d/x\t//w/x", "//d/x\t//w/x", "//d/x\t//w/x //d/x\t//w/x"},
        // Quotes keep spaces; a "-" inside the opening quote still excludes.
        {"'\"-//d/a b/...\" \"//w/a b/...\"'", "\"-//d/a b/...\"", "\"//w/a b/...\"",
         "\"-//d/a b/...\" \"//w/a b/...\""},
        // One side with a space quotes both in to_a.
        {"'\"//d/a b\" //w/c'", "\"//d/a b\"", "//w/c", "\"//d/a b\" \"//w/c\""},
        // Two texts: leading blanks dropped, later ones kept, a prefix on
        // either text; the right text's prefix decides.
        {"' \\t//d/x', '//w/x '", "//d/x", "\"//w/x \"", "\"//d/x\" \"//w/x \""},
        {"'//d/x', '-//w/x'", "-//d/x", "//w/x", "-//d/x //w/x"},
        {"'+//d/x', '&//w/x'", "&//d/x", "//w/x", "&//d/x //w/x"},
        {"'//d/x-y', '//w/+x'", "//d/x-y", "//w/+x", "//d/x-y //w/+x"},
        // A blank inside quotes is kept, so a "-" after it is no prefix.
        {"'\" -//d/x\"', '//w/x'", "\" -//d/x\"", "//w/x", "\" -//d/x\" \"//w/x\""},
        {"'\"\"-//d/x', '//w/x'", "-//d/x", "//w/x", "-//d/x //w/x"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.insert);
        const std::string lhs = c.lhs;
        if (lhs.rfind("-", 0) != 0 && lhs.rfind("\"-", 0) != 0)
        {
            const std::string out =
                Run(std::string("local m = ZV.Map.new()\nm:insert(") + c.insert +
                    ")\nprint(m:count(), m:lhs()[1], m:rhs()[1], m:to_a()[1])");
            EXPECT_EQ(out, std::string("1\t") + c.lhs + "\t" + c.rhs + "\t" + c.toA + "\n");
            continue;
        }
        // The view map keeps an exclusion only when it excludes something,
        // and then rewrites the lines (the sides are compared with the
        // view map's own in InsertedLinesAreTheViewMapsLines): after a line
        // that maps everything, the exclusion is the last line.
        const std::string out = Run(
            std::string("local m = ZV.Map.new()\nm:insert('//... //...')\nm:insert(") + c.insert +
            ")\nlocal n = m:count()\nprint(m:lhs()[n], m:to_a()[n]:sub(1, #m:lhs()[n]))");
        EXPECT_EQ(out, lhs + "\t" + lhs + "\n");
    }
}

// What the view map received for each text, read through the C++ class.
TEST(MapMakerTest, InsertedLinesAreTheViewMapsLines)
{
    struct Case
    {
        std::vector<std::string> texts; // one or two
        Line line;
    };
    const Case cases[] = {
        {{"-//depot/a/..."}, {"//depot/a/...", "-//depot/a/...", 1}},
        {{"\"+//d/a b\" //w/c"}, {"//d/a b", "//w/c", 2}},
        {{"//d/x", "-//w/x"}, {"//d/x", "//w/x", 1}},
        {{"&//d/x", "//w/x"}, {"//d/x", "//w/x", 3}},
        {{"\"-//d/a b/...\" \"//w/a b/...\""}, {"//d/a b/...", "//w/a b/...", 1}},
        {{"\"\"-//d/x", "//w/x"}, {"//d/x", "//w/x", 1}},
        {{" //d/x  //w/x"}, {"", "//d/x//w/x", 0}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.texts[0]);
        ZVLua::ZVMapMaker maker;
        maker.Insert("//...");
        if (c.texts.size() == 1)
            maker.Insert(c.texts[0]);
        else
            maker.Insert(c.texts[0], c.texts[1]);
        // The oracle: the lines the text stands for, straight into a view map.
        ViewMap oracle;
        oracle.Insert(StrRef("//..."), StrRef("//..."), 0);
        oracle.Insert(StrRef(c.line.left), StrRef(c.line.right), c.line.type);
        ViewMap &map = *maker.Map();
        ASSERT_EQ(map.Count(), oracle.Count());
        for (int i = 0; i < map.Count(); ++i)
        {
            EXPECT_STREQ(map.GetLeft(i)->Text(), oracle.GetLeft(i)->Text()) << i;
            EXPECT_STREQ(map.GetRight(i)->Text(), oracle.GetRight(i)->Text()) << i;
            EXPECT_EQ(map.GetType(i), oracle.GetType(i)) << i;
        }
    }
}

TEST_F(MapTest, AnEmptyMap)
{
    EXPECT_EQ(Run("local m = ZV.Map.new()\n"
                  "print(m:count(), m:isempty(), #m:lhs(), #m:rhs(), #m:to_a(),\n"
                  "      m:translate('//d/x'), m:translate('//d/x', false), m:includes('//d/x'))"),
              "0\ttrue\t0\t0\t0\tnil\tnil\tfalse\n");
}

// Translations in both directions through a map with exclusion, overlay
// and one-to-many lines, against the same lines in a C++ view map; the
// listed lines are the view map's own, in its order.
TEST_F(MapTest, TranslationsAndListedLinesAreTheViewMaps)
{
    const std::vector<Line> lines = {
        {"//depot/main/...", "//ws/main/...", 0},
        {"//depot/main/secret/...", "//ws/main/secret/...", 1},
        {"//depot/lib/...", "//ws/main/lib/...", 2},
        {"//depot/rel/*.txt", "//ws/txt/*.txt", 0},
        {"//depot/extra/...", "//ws/extra/...", 3},
        {"//depot/main/a b/...", "//ws/spaced/...", 0},
    };
    const char *paths[] = {
        "//depot/main/x.c",   "//depot/main/secret/k", "//depot/lib/l.h",    "//depot/rel/n.txt",
        "//depot/rel/n.doc",  "//depot/extra/e",       "//depot/main/a b/f", "//ws/main/x.c",
        "//ws/main/secret/k", "//ws/main/lib/l.h",     "//ws/txt/n.txt",     "//ws/extra/e",
        "//ws/spaced/f",      "//elsewhere/x",
    };
    ViewMap oracle;
    Fill(oracle, lines);

    std::string script = "local m = ZV.Map.new()\n" + Inserts("m", lines);
    std::string expected;
    for (const char *path : paths)
    {
        script += std::string("print(m:translate('") + path + "'), m:translate('" + path +
                  "', true), m:translate('" + path + "', false), m:includes('" + path + "'))\n";
        const std::string forward = Translated(oracle, path, 0);
        const std::string backward = Translated(oracle, path, 1);
        expected += forward + "\t" + forward + "\t" + backward + "\t" +
                    (forward != "nil" || backward != "nil" ? "true" : "false") + "\n";
    }
    script += "print(m:count())\nfor _, l in ipairs(m:to_a()) do print(l) end\n";
    expected += std::to_string(oracle.Count()) + "\n";
    const char *prefixes[] = {"", "-", "+", "&"};
    for (int i = 0; i < oracle.Count(); ++i)
    {
        const std::string left = oracle.GetLeft(i)->Text();
        const std::string right = oracle.GetRight(i)->Text();
        const std::string prefix = prefixes[oracle.GetType(i)];
        if (left.find(' ') != std::string::npos || right.find(' ') != std::string::npos)
            expected += "\"" + prefix + left + "\" \"" + right + "\"\n";
        else
            expected += prefix + left + " " + right + "\n";
    }
    EXPECT_EQ(Run(script), expected);
    // The exclusion and the overlay took effect (not a map that maps all).
    EXPECT_EQ(Translated(oracle, "//depot/main/secret/k", 0), "nil");
    EXPECT_EQ(Translated(oracle, "//depot/lib/l.h", 0), "//ws/main/lib/l.h");
}

// join: both maps left to right, as ViewMap::Join(0, other, 0); the
// arguments stay as they were, and an object called with two maps is
// ignored.
TEST_F(MapTest, JoinIsTheViewMapsJoin)
{
    const std::vector<Line> first = {
        {"//depot/main/...", "//stream/main/...", 0},
        {"//depot/main/old/...", "//stream/main/old/...", 1},
        {"//depot/dev/...", "//stream/dev/...", 0},
    };
    const std::vector<Line> second = {
        {"//stream/main/...", "//ws/m/...", 0},
        {"//stream/dev/src/...", "//ws/d/...", 0},
        {"//stream/main/tmp/...", "//ws/m/tmp/...", 1},
    };
    ViewMap a, b;
    Fill(a, first);
    Fill(b, second);
    ViewMap *joined = a.Join(0, &b, 0);
    std::string expectedLines;
    for (int i = 0; i < joined->Count(); ++i)
        expectedLines += std::string(i ? "," : "") + (joined->GetType(i) == 1 ? "-" : "") +
                         joined->GetLeft(i)->Text() + " " + joined->GetRight(i)->Text();
    const char *paths[] = {"//depot/main/x",      "//depot/main/old/y", "//depot/main/tmp/z",
                           "//depot/dev/src/s.c", "//depot/dev/doc/d",  "//ws/m/x",
                           "//ws/d/s.c"};
    std::string expectedPaths;
    for (const char *path : paths)
        expectedPaths += Translated(*joined, path, 0) + " " + Translated(*joined, path, 1) + "\n";
    delete joined;

    std::string script = "local a, b, other = ZV.Map.new(), ZV.Map.new(), ZV.Map.new()\n" +
                         Inserts("a", first) + Inserts("b", second) +
                         "other:insert('//x/... //y/...')\n"
                         "local before = table.concat(a:to_a(), ',') .. '|' .. "
                         "table.concat(b:to_a(), ',')\n"
                         "local forms = {a:join(b), ZV.Map.join(a, b), other:join(a, b)}\n"
                         "for _, j in ipairs(forms) do print(table.concat(j:to_a(), ',')) end\n"
                         "print(before == table.concat(a:to_a(), ',') .. '|' .. "
                         "table.concat(b:to_a(), ','), other:count())\n"
                         "local j = forms[1]\n";
    for (const char *path : paths)
        script +=
            std::string("print(j:translate('") + path + "'), j:translate('" + path + "', false))\n";
    std::string out = Run(script);
    // to_a prints the lines the same way (no spaces in these paths).
    EXPECT_EQ(
        out, expectedLines + "\n" + expectedLines + "\n" + expectedLines + "\ntrue\t1\n" +
                 [&]
                 {
                     std::string t = expectedPaths;
                     for (char &c : t)
                         if (c == ' ') c = '\t';
                     return t;
                 }());
}

// new(map) and reverse: a copy is independent; reverse twice gives the
// lines back, and a reversed map translates the other way.
TEST_F(MapTest, CopyReverseAndClear)
{
    EXPECT_EQ(Run("local m = ZV.Map.new()\n"
                  "m:insert('//depot/... //ws/...')\n"
                  "m:insert('-//depot/x/... //ws/x/...')\n"
                  "m:insert('+//depot/o/... //ws/o/...')\n"
                  "local start = table.concat(m:to_a(), ',')\n"
                  "local c = ZV.Map.new(m)\n"
                  "c:clear()\n"
                  "print(m:count() > 0, c:count(), c:isempty())\n"
                  "m:reverse()\n"
                  "print(m:translate('//ws/a'), m:translate('//depot/a', false))\n"
                  "m:reverse()\n"
                  "print(start == table.concat(m:to_a(), ','), m:translate('//depot/a'))\n"
                  "print(m:lhs()[#m:lhs()], m:to_a()[#m:to_a()])\n"),
              "true\t0\ttrue\n//depot/a\t//ws/a\ntrue\t//ws/a\n+//depot/o/...\t+//depot/o/... "
              "//ws/o/...\n");
}

// Calls that fit none of a name's forms raise the binding's error and
// leave the map as it was.
TEST_F(MapTest, MismatchedCallsRaise)
{
    const char *calls[] = {
        "m:insert()",          "m:insert(1, 2, 3)", "m:insert({})",      "m:translate()",
        "m:translate(1)",      "m:join()",          "m:join(1)",         "ZV.Map.new(1)",
        "m:translate('a', 1)", "m:includes()",      "ZV.Map.join(m, 2)",
    };
    for (const char *call : calls)
    {
        SCOPED_TRACE(call);
        EXPECT_EQ(Run(std::string("local m = ZV.Map.new()\nm:insert('//d/... //w/...')\n"
                                  "local ok, message = pcall(function() ") +
                      call +
                      " end)\nprint(ok, message:find('sol: no matching function', 1, "
                      "true) ~= nil or message:find('stack index', 1, true) ~= nil, "
                      "m:count())"),
                  "false\ttrue\t1\n");
    }
}

// Results are made on the stack of the calling thread, a coroutine's too.
TEST_F(MapTest, InsideACoroutine)
{
    EXPECT_EQ(Run("local m = ZV.Map.new()\n"
                  "m:insert('//depot/... //ws/...')\n"
                  "local co = coroutine.wrap(function()\n"
                  "  local a = m:to_a()\n"
                  "  coroutine.yield(a[1], m:translate('//depot/x'))\n"
                  "  return #m:lhs(), m:translate('//nowhere/x')\n"
                  "end)\n"
                  "print(co())\nprint(co())\n"),
              "//depot/... //ws/...\t//ws/x\n1\tnil\n");
}

} // namespace zvmapmaker_test
