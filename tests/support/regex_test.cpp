// Regular expressions: the compile errors, matches and their offsets, the
// flags of Regex, RegexFixed and RegexMatcher, bounded backtracking, and
// the quoted-word splitter.  Oracle: python3's re, for patterns both
// engines read alike (no word operators; a newline alternation becomes
// "|", "$" becomes "\Z", "." also matches a newline, an escaped character
// is re.escape'd), over a fixed list and a seeded random sample.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "charset_fixture.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/regex.h"
#include "support/regexengine.h"
#include "support/strutil.h"

namespace regex_test
{

namespace
{

// Compiles patterns through Regex, RegexMatcher and RegexEngine and checks error texts, results
// and offsets against tables, then against python3. For that comparison PythonPattern translates
// each pattern, pattern and subject go hex-coded on one line to a single python run, and OurSpans
// writes our groups in python's layout, so that answers are compared as strings by line position.
// Error texts are rendered without their trailing newlines, which lets the tables hold bare
// messages.
std::string Text(const Error &e)
{
    StrBuf out;
    e.Fmt(&out);
    std::string s(out.Text(), out.Length());
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// ---- Compiling

TEST(Regex, CompileErrorsNameTheEngineText)
{
    // Several rows stand in pairs at the edge of a rule: nine groups compile and ten do not, [a-a]
    // is a range and [z-a] is not, and (a*)? is accepted where (a*)* is refused, because ? does
    // not repeat its operand.
    const struct
    {
        const char *pattern;
        const char *text; // null: compiles
    } cases[] = {
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)", nullptr},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "too many ()"},
        {"*a", "?+* follows nothing"},
        {"a|+b", "?+* follows nothing"},
        {"a**", "nested *?+"},
        {"a+?", "nested *?+"},
        {"(a*)*", "*+ operand could be empty"},
        {"(a|)+", "*+ operand could be empty"},
        {"^*", "*+ operand could be empty"},
        {"(a*)?", nullptr},
        {"[z-a]", "invalid [] range"},
        {"[a-a]", nullptr},
        {"[abc", "unmatched []"},
        {"ab\\", "trailing \\"},
        {"\\", "trailing \\"},
        {"a)", "unmatched ()"},
        {"(a", "unmatched ()"},
        {"a\\)", nullptr},
        {"x\\<y\\>", nullptr},
    };
    for (const auto &c : cases)
    {
        Regex re;
        Error e;
        re.Compile(c.pattern, &e);
        if (!c.text)
        {
            EXPECT_FALSE(e.Test()) << c.pattern << ": " << Text(e);
            continue;
        }
        ASSERT_TRUE(e.Test()) << c.pattern;
        EXPECT_TRUE(e.CheckId(MsgSupp::RegularExpressionError)) << c.pattern;
        EXPECT_EQ(Text(e), std::string("Regular expression error: ") + c.text) << c.pattern;
    }
}

TEST(Regex, NullPatternAndMatchesAfterAFailedCompile)
{
    RegexEngine engine;
    Error e;
    engine.Compile(nullptr, &e);
    EXPECT_EQ(Text(e), "Regular expression error: NULL argument");
    EXPECT_EQ(engine.MatchStart(), nullptr);

    // Match after a failed compile sets an error and still returns a result: 0, which NEGATE turns
    // into 1. A caller has to look at the error, since the result alone can read as a successful
    // negated match.
    const struct
    {
        int flags;
        int result;
    } cases[] = {{0, 0}, {RegexBase::NEGATE, 1}};
    for (const auto &c : cases)
    {
        Regex re(c.flags);
        Error compile;
        re.Compile("(", &compile);
        ASSERT_TRUE(compile.Test());
        // A separate Error, so that the text checked below comes from Match and not from the
        // failed Compile.
        Error match;
        EXPECT_EQ(re.Match("(", &match), c.result);
        EXPECT_EQ(Text(match), "Regular expression error: Null parameter");
    }
    Regex re;
    Error bad;
    re.Compile("a", &bad);
    // Here the expression is good and the subject is null; the message is the same as for an
    // expression that did not compile.
    EXPECT_EQ(re.Match(nullptr, &bad), 0);
    EXPECT_EQ(Text(bad), "Regular expression error: Null parameter");
}

// ---- Matching

struct MatchCase
{
    const char *pattern;
    const char *subject;
    int flags;
    int result;
    int64_t begin, end; // -1: not checked
};

TEST(Regex, MatchesAndOffsets)
{
    // Offsets count bytes from the start of the subject, with the end one past the match: x+y on
    // "xxxz xxy" fails at the first run of x and is found at 5 to 8. (a|ab)(c|bcd)(d*) covers
    // "abcd" whether it is cut as a, bcd or as ab, c, d, so this table cannot tell which; the
    // comparison with python below checks the groups of the same pair.
    const MatchCase cases[] = {
        {"a\nb", "a", 0, 1, 0, 1},
        {"a\nb", "b", 0, 1, 0, 1},
        {"a\nb", "c", 0, 0, -1, -1},
        {"abc*", "ab", 0, 1, 0, 2},
        {"ab+", "abbb", 0, 1, 0, 4},
        {"\\<ab\\>", "x ab y", 0, 1, 2, 4},
        {"\\<ab\\>", "xab", 0, 0, -1, -1},
        {"\\<ab\\>", "ab", 0, 1, 0, 2},
        {"\\<ab", "x_ab", 0, 0, -1, -1},
        {"[]a]", "]", 0, 1, 0, 1},
        {"[a-]", "-", 0, 1, 0, 1},
        {"[^a-c]+", "abxyc", 0, 1, 2, 4},
        {"ABC", "xabcx", RegexBase::IGNORE_CASE, 1, 1, 4},
        {"abc", "xABCx", RegexBase::IGNORE_CASE, 1, 1, 4},
        {"abc", "xabcx", RegexBase::NEGATE, 0, -1, -1},
        {"abc", "xyz", RegexBase::NEGATE, 1, -1, -1},
        {"q*", "xyz", 0, 1, 0, 0},
        {"x^a", "xa", 0, 0, -1, -1},
        {"^a", "ba", 0, 0, -1, -1},
        {"a$", "aba", 0, 1, 2, 3},
        {"$", "abc", 0, 1, 3, 3},
        {"a.c", "a\nc", 0, 1, 0, 3},
        {"a\\.c", "abc a.c", 0, 1, 4, 7},
        {"(a|ab)(c|bcd)(d*)", "abcd", 0, 1, 0, 4},
        {"a|b|", "c", 0, 1, 0, 0},
        {"x+y", "xxxz xxy", 0, 1, 5, 8},
        {"(ab)+c", "ababc", 0, 1, 0, 5},
        {"(ab)*c", "abab", 0, 0, -1, -1},
    };
    for (const MatchCase &c : cases)
    {
        Regex re(c.flags);
        Error e;
        re.Compile(c.pattern, &e);
        ASSERT_FALSE(e.Test()) << c.pattern << ": " << Text(e);
        EXPECT_EQ(re.Match(c.subject, &e), c.result) << c.pattern << " on " << c.subject;
        EXPECT_FALSE(e.Test()) << c.pattern;
        if (c.begin >= 0)
        {
            EXPECT_EQ(re.MatchBegin(), c.begin) << c.pattern << " on " << c.subject;
            EXPECT_EQ(re.MatchEnd(), c.end) << c.pattern << " on " << c.subject;
        }
    }
    // An expression that has not matched yet reads 0 and 0, just as an empty match at the start
    // does (q* on "xyz"), so only the result of Match tells the two apart.
    Regex fresh;
    Error e;
    fresh.Compile("a", &e);
    EXPECT_EQ(fresh.MatchBegin(), 0);
    EXPECT_EQ(fresh.MatchEnd(), 0);
}

TEST(Regex, MatcherPicksTheExpressionAndHidesOffsetsWhenNegated)
{
    // The fixed empty text is a case of its own: it is found at 0 when case counts and is not
    // found when case is ignored.
    const struct
    {
        const char *name;
        int flags;
        const char *pattern;
        const char *subject;
        int result;
        // Checked in every row, unlike in MatchCase: 0 and 0 stand both for no offsets and for an
        // empty match at the start.
        int64_t begin, end;
    } cases[] = {
        {"pattern", 0, "b+", "abbc", 1, 1, 3},
        {"fixed", RegexBase::FIXED, "b+", "ab+c", 1, 1, 3},
        {"fixed is not a pattern", RegexBase::FIXED, "b+", "abbc", 0, 0, 0},
        {"fixed ignoring case", RegexBase::FIXED | RegexBase::IGNORE_CASE, "B+", "ab+c", 1, 1, 3},
        {"fixed empty", RegexBase::FIXED, "", "xyz", 1, 0, 0},
        {"fixed empty ignoring case", RegexBase::FIXED | RegexBase::IGNORE_CASE, "", "xyz", 0, 0,
         0},
        {"negated pattern", RegexBase::NEGATE, "b", "abc", 0, 0, 0},
        {"negated fixed", RegexBase::FIXED | RegexBase::NEGATE, "q", "abc", 1, 0, 0},
        {"other bits carried", 0x40 | 0x02, "c$", "abc", 1, 2, 3},
    };
    for (const auto &c : cases)
    {
        RegexMatcher m(c.flags);
        Error e;
        // The result is 0 in the NEGATE rows too, unlike that of a Regex whose compile failed,
        // where NEGATE gives 1.
        EXPECT_EQ(m.Match(c.subject, &e), 0) << c.name; // nothing compiled yet
        m.Compile(c.pattern, &e);
        ASSERT_FALSE(e.Test()) << c.name;
        EXPECT_EQ(m.Match(c.subject, &e), c.result) << c.name;
        EXPECT_EQ(m.MatchBegin(), c.begin) << c.name;
        EXPECT_EQ(m.MatchEnd(), c.end) << c.name;
    }
    // Compiling again replaces the expression.
    RegexMatcher m(0);
    Error e;
    m.Compile("x", &e);
    m.Compile("y", &e);
    EXPECT_EQ(m.Match("x", &e), 0);
    EXPECT_EQ(m.Match("y", &e), 1);
}

TEST(Regex, RunawayBacktrackingFailsWithAnError)
{
    // Sixty a's can be cut into pieces of one and two in 2504730781961 ways, a Fibonacci number,
    // and in (a|aa)*b none of them is followed by the b, so trying them all would not end in
    // useful time. For a.*b there are 20000 starts, each backing over the rest of the subject,
    // about 200 million steps in all.
    const struct
    {
        const char *name;
        const char *pattern;
        std::string subject;
        const char *usable; // a subject that matches, tried afterwards
    } cases[] = {
        // The "b" that every match needs is there, so each try runs.
        {"exponential alternation", "(a|aa)*b", std::string(60, 'a') + "cb", "aab"},
        {"nested repetition", "(a+)+b", std::string(60, 'a'), "aab"},
        {"quadratic retries", "a.*b", std::string(20000, 'a'), "axb"},
        {"deep recursion", "(ab)*c",
         []
         {
             // This subject does match, with (ab)*c taking all 200001 bytes, and the limit still
             // ends the attempt. A result of 0 with this error therefore means undecided, not
             // absent.
             std::string s;
             for (int i = 0; i < 100000; ++i)
                 s += "ab";
             return s + "c";
         }(),
         "ababc"},
    };
    for (const auto &c : cases)
    {
        Regex re;
        Error e;
        re.Compile(c.pattern, &e);
        ASSERT_FALSE(e.Test()) << c.name;
        EXPECT_EQ(re.Match(c.subject.c_str(), &e), 0) << c.name;
        EXPECT_EQ(Text(e), "Regular expression error: backtracking limit reached") << c.name;
        // The engine is still usable afterwards.
        Error again;
        EXPECT_EQ(re.Match(c.usable, &again), 1) << c.name;
        EXPECT_FALSE(again.Test()) << c.name;
    }

    // The budget grows with the subject: a plain search through a long one
    // is no runaway.
    Regex re;
    Error e;
    re.Compile("(a|b)c", &e);
    // None of the first 1048576 bytes can begin a match, so the search has to get past all of them
    // before it reaches "bc".
    const std::string longSubject = std::string(1 << 20, 'x') + "bc";
    EXPECT_EQ(re.Match(longSubject.c_str(), &e), 1);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(re.MatchBegin(), 1 << 20);
}

// ---- Against python3's re

// Our pattern in python's syntax, or "" when the two read it differently.
std::string PythonPattern(const std::string &p)
{
    std::string out;
    // True from a [ to the ] that closes it. Within a set, anchors and newlines are copied as
    // plain characters and not translated.
    bool inSet = false;
    for (size_t i = 0; i < p.size(); ++i)
    {
        const char c = p[i];
        if (inSet)
        {
            // Python takes a backslash within a set as an escape. Sets that hold one, or a further
            // [, are left out of the comparison.
            if (c == '\\' || c == '[') return "";
            out += c;
            // A ] directly after [ or [^ is a member and does not close the set. For []a] the
            // output is "[]" at the first ], with [ before it, so the set stays open; at the
            // second the character before is a, and it closes.
            if (c == ']' && !(out.size() >= 2 && (out[out.size() - 2] == '[' ||
                                                  (out[out.size() - 2] == '^' && out.size() >= 3 &&
                                                   out[out.size() - 3] == '['))))
                inSet = false;
            continue;
        }
        if (c == '\\')
        {
            // To python \< is a plain <, while here it marks a word edge, so such patterns cannot
            // be compared.
            if (i + 1 >= p.size() || p[i + 1] == '<' || p[i + 1] == '>') return "";
            const char e = p[++i];
            // Python gives \d or \b a meaning of its own, so an escaped letter, digit or
            // underscore goes over bare: \d becomes d. Other characters keep the backslash, so \.
            // stays as it is.
            if (std::isalnum(static_cast<unsigned char>(e)) || e == '_')
                out += e;
            else
            {
                out += '\\';
                out += e;
            }
        }
        else if (c == '\n')
            out += '|';
        else if ((c == '$' || c == '^') && i + 1 < p.size() &&
                 (p[i + 1] == '*' || p[i + 1] == '+' || p[i + 1] == '?'))
            out += c == '$' ? "(?:\\Z)" : "(?:^)"; // python repeats no bare anchor
        else if (c == '$')
            out += "\\Z";
        else if (c == '{' || c == '}')
            return "";
        else
        {
            if (c == '[') inSet = true;
            out += c;
        }
    }
    return out;
}

// Hex lets patterns and subjects hold the comma and the newline that separate the fields and lines
// of python's input: an a and a newline become 610a. An empty string gives an empty field, which
// fromhex accepts.
std::string Hex(const std::string &s)
{
    std::string h;
    char b[3];
    // Unsigned, because a negative char would be widened with its sign and no longer print as two
    // digits.
    for (unsigned char c : s)
    {
        std::snprintf(b, sizeof b, "%02x", c);
        h += b;
    }
    return h;
}

// Spans of the match and its nine groups as python reports them, or "-"
// when python finds none, "!" when it refuses the pattern.
const char *pythonSearch = R"PY(
import re, sys
for line in sys.stdin:
    p, s = (bytes.fromhex(x).decode('latin-1') for x in line.strip().split(','))
    try:
        m = re.search(p, s, re.DOTALL)
    except re.error:
        print('!'); continue
    if not m:
        print('-'); continue
    spans = [m.span(0)] + [m.span(i) if i <= m.re.groups else (-1, -1) for i in range(1, 10)]
    print(' '.join('%d %d' % sp for sp in spans))
)PY";

// Call it only after a successful match. It writes ten pairs, the whole match and then groups 1 to
// 9, in the order pythonSearch prints them.
std::string OurSpans(Regex &re, const std::string &subject)
{
    std::ostringstream out;
    out << re.MatchBegin() << " " << re.MatchEnd();
    for (int n = 1; n <= 9; ++n)
    {
        // Set anew for each group, so that one for which Group stores nothing reads -1 -1, which
        // is python's span for a group that took no part.
        int64_t b = -1, e = -1;
        re.Group(n, &b, &e);
        out << " " << b << " " << e;
    }
    (void)subject;
    return out.str();
}

std::string RandomPattern(std::mt19937 &rng)
{
    // Keep new atoms within what PythonPattern translates: it returns an empty string for braces,
    // word operators and sets with a backslash, and those patterns are then skipped.
    static const char *const atoms[] = {"a",    "b",      "c",     "ab",    ".",
                                        "[ab]", "[^a]",   "[a-c]", "(a|b)", "(ab|a)",
                                        "(b*)", "(a+|c)", "\\.",   "^",     "$"};
    // Three of the six entries are empty, so about half of the atoms stay unrepeated.
    static const char *const ops[] = {"", "", "", "*", "+", "?"};
    std::string p;
    const int pieces = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < pieces; ++i)
    {
        p += atoms[rng() % (sizeof atoms / sizeof atoms[0])];
        p += ops[rng() % (sizeof ops / sizeof ops[0])];
        // About one piece in seven is followed by an alternation, in either spelling. After the
        // last piece this leaves an empty alternative, as in "a|".
        if (rng() % 7 == 0) p += rng() % 2 ? "|" : "\n";
    }
    return p;
}

std::string RandomSubject(std::mt19937 &rng)
{
    // a and b stand twice to come up more often, as they do in the atoms. The draw below leaves
    // out the terminating nul, which sizeof counts.
    static const char letters[] = "aabbc.x\n";
    std::string s;
    const int length = static_cast<int>(rng() % 9);
    for (int i = 0; i < length; ++i)
        s += letters[rng() % (sizeof letters - 1)];
    return s;
}

TEST(Regex, MatchesAndGroupsAgreeWithPython)
{
    // isalnum in PythonPattern depends on LC_CTYPE; under "C" it accepts ASCII letters and digits
    // only, whatever locale was set before.
    std::setlocale(LC_CTYPE, "C");
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"\"([^\"]*)\"|'([^']*)'|([^\"' \t]+)", "say \"hello world\" 'x' y"},
        {"\"([^\"]*)\"|'([^']*)'|([^\"' \t]+)", "'it''s'"},
        {"(a|ab)(c|bcd)(d*)", "abcd"},
        {"(a*)b", "aaab"},
        {"((a)|b)+", "ab"},
        {"(a+)+b", "aaab"},
        {"x(a|b)*y", "xababy"},
        {"[0-9]+\\.[0-9]*", "v1.25b"},
        {"(foo|foobar)baz", "foobarbaz"},
        {"^(ab|a)(bc|c)$", "abc"},
    };
    // The fixed seed produces the same sample in every run, so a failure can be repeated.
    std::mt19937 rng(20240611);
    for (int i = 0; i < 1500; ++i)
    {
        const std::string p = RandomPattern(rng);
        for (int j = 0; j < 3; ++j)
            pairs.emplace_back(p, RandomSubject(rng));
    }
    std::vector<std::pair<std::string, std::string>> checked;
    std::string input;
    for (const auto &[p, s] : pairs)
    {
        const std::string py = PythonPattern(p);
        if (py.empty()) continue;
        // checked and input grow together: answer line i belongs to checked[i], so a pair must
        // enter both or neither.
        checked.emplace_back(p, s);
        input += Hex(py) + "," + Hex(s) + "\n";
    }
    CharsetTest::TempDir dir;
    ASSERT_TRUE(CharsetTest::WriteFile(dir, "in", input));
    ASSERT_TRUE(CharsetTest::WriteFile(dir, "out", ""));
    ASSERT_TRUE(CharsetTest::Run({"python3", "-c", pythonSearch}, dir.Path("in"), dir.Path("out")));
    std::istringstream out(CharsetTest::ReadFile(dir.Path("out")));
    std::vector<std::string> answers;
    for (std::string line; std::getline(out, line);)
        answers.push_back(line);
    // Python prints one line per input line, even for a pattern it refuses. Unequal counts mean
    // that it stopped early, and answers[i] below could then run past the end.
    ASSERT_EQ(answers.size(), checked.size());
    // Both kinds of failure share the reported count, which only limits the output: the first one
    // found is always printed and fails the test.
    int compared = 0, reported = 0;
    for (size_t i = 0; i < checked.size(); ++i)
    {
        const auto &[p, s] = checked[i];
        Regex re;
        Error e;
        re.Compile(p.c_str(), &e);
        if (e.Test() || answers[i] == "!")
        {
            // Where python refuses, so must we; only we refuse a "*" or
            // "+" over what may match empty, as in (a*)*.
            if (!e.Test() && reported++ < 5)
                ADD_FAILURE() << "python refuses [" << p << "], we do not";
            continue;
        }
        const int found = re.Match(s.c_str(), &e);
        ASSERT_FALSE(e.Test()) << p;
        const std::string ours = found ? OurSpans(re, s) : "-";
        // Python numbers only the groups there are; ours reads -1 beyond.
        if (ours != answers[i] && reported++ < 10)
            ADD_FAILURE() << "[" << p << "] on [" << s << "]: ours " << ours << ", python "
                          << answers[i];
        ++compared;
    }
    // There are 4510 pairs, 10 listed and 3 subjects for each of 1500 patterns, and refused
    // patterns drop out. The bound notices when so many drop out that agreement would prove
    // little.
    EXPECT_GT(compared, 3000);
}

// ---- Words

TEST(Regex, SplitWordsTakesQuotedAndBareWords)
{
    const struct
    {
        const char *text;
        int max;
        std::vector<std::string> words;
    } cases[] = {
        {"one two\tthree", 10, {"one", "two", "three"}},
        {"  say \"hello world\" 'it is' x", 10, {"say", "hello world", "it is", "x"}},
        {"\"\" ''", 10, {"", ""}},
        {"a b c d", 2, {"a", "b"}},
        {"", 5, {}},
        {"   ", 5, {}},
        {"ab\"cd\"", 5, {"ab", "cd"}},    // the quote after a bare word starts the next
        {"x \"open", 5, {"x", "\"open"}}, // no closing quote: from the position on
        {"don't", 5, {"don", "t"}},
    };
    for (const auto &c : cases)
    {
        StrBuf out;
        // One slot more than max, since SplitWords stores a pointer to the end of the output text
        // after the last word, even when max words were found, as for "a b c d" with 2.
        std::vector<char *> words(static_cast<size_t>(c.max) + 1, nullptr);
        Error e;
        const int n = StrUtil::SplitWords(out, StrRef(c.text), words.data(), c.max, &e);
        EXPECT_FALSE(e.Test()) << c.text;
        ASSERT_EQ(n, static_cast<int>(c.words.size())) << c.text;
        for (int i = 0; i < n; ++i)
            EXPECT_STREQ(words[static_cast<size_t>(i)], c.words[static_cast<size_t>(i)].c_str())
                << c.text;
        EXPECT_EQ(words[static_cast<size_t>(n)], out.Text() + out.Length()) << c.text;
    }
    // A view ends at its length, terminated or not.
    {
        StrBuf out;
        char *words[4];
        Error e;
        // The first 3 bytes are "a b", so the second word is "b" although the literal goes on.
        ASSERT_EQ(StrUtil::SplitWords(out, StrRef("a bc \"d e\"", 3), words, 3, &e), 2);
        EXPECT_STREQ(words[0], "a");
        EXPECT_STREQ(words[1], "b");
    }
    // The text may lie in the output buffer itself.
    StrBuf both("a 'b c'");
    char *words[3];
    Error e;
    ASSERT_EQ(StrUtil::SplitWords(both, StrRef(both.Text(), both.Length()), words, 2, &e), 2);
    EXPECT_STREQ(words[0], "a");
    EXPECT_STREQ(words[1], "b c");
}

} // namespace

} // namespace regex_test
