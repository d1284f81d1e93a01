// StrPtr and StrBuf: the shared empty buffer and the growth
// sizes, the appenders (also from the buffer's own bytes while it grows),
// in-place edits, decimal conversions, the case-mode comparisons, the
// consuming readers, IndexedVarName and FixedBuffer.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include "support/strbuf.h"

namespace strbuf_test
{

namespace
{

std::string S(const StrPtr &p)
{
    return std::string(p.Text(), p.Length());
}

// Sets StrPtr::caseMode for one test and restores it afterwards.
class CaseMode
{
public:
    explicit CaseMode(int mode) : saved(StrPtr::caseMode) { StrPtr::caseMode = mode; }
    ~CaseMode() { StrPtr::caseMode = saved; }

private:
    int saved;
};

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

// ---------------------------------------------------------------------------
// The shared empty buffer and the growth rule

TEST(StrBuf, FreshIsEmptyTerminatedAndShared)
{
    StrBuf b;
    EXPECT_EQ(b.Length(), 0u);
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Text(), StrPtr::SharedEmpty());
    EXPECT_EQ(b.Text()[0], 0);
    EXPECT_STREQ(b.Text(), "");
    StrPtr view;
    EXPECT_EQ(view.Text(), StrPtr::SharedEmpty());
    EXPECT_EQ(StrRef::Null().Text(), StrPtr::SharedEmpty());
    EXPECT_EQ(StrPtr::caseMode, 1); // the initial value
}

TEST(StrBuf, EmptyAppendsAndCopiesAllocateNothing)
{
    StrBuf b;
    b.Append("");
    b.Append("x", 0);
    b.Append(&StrRef::Null());
    b.Terminate();
    b.TrimBlanks();
    b.TrimLineEnd();
    b.Clear();
    EXPECT_EQ(b.Text(), StrPtr::SharedEmpty());
    StrBuf copy(b);
    EXPECT_EQ(copy.Text(), StrPtr::SharedEmpty());
    StrBuf assigned;
    assigned = b;
    EXPECT_EQ(assigned.Size(), 0u);
    EXPECT_EQ(StrPtr::SharedEmpty()[0], 0);
}

struct GrowthRow
{
    const char *what;
    unsigned first;  // bytes appended to a fresh StrBuf
    unsigned second; // bytes appended after that (0: none)
    unsigned size;   // expected size at the end
};

TEST(StrBuf, GrowthSizes)
{
    const GrowthRow rows[] = {
        {"5 bytes: 6 with the terminator, plus the short-text byte", 5, 0, 7},
        {"5000 bytes: exact", 5000, 0, 5001},
        {"4094 bytes: 4095 is still short", 4094, 0, 4096},
        {"4095 bytes: 4096 is no longer short", 4095, 0, 4096},
        {"100 bytes", 100, 0, 102},
        {"100 then 10: (3 * (111 + 30)) / 2", 100, 10, 211},
        {"100 then 1 fits in 102", 100, 1, 102},
        {"5 then 1 fits in 7", 5, 1, 7},
        {"5 then 2: (3 * (8 + 30)) / 2", 5, 2, 57},
    };
    for (const GrowthRow &row : rows)
    {
        StrBuf b;
        b.Append(std::string(row.first, 'a').c_str());
        if (row.second) b.Append(std::string(row.second, 'b').c_str());
        EXPECT_EQ(b.Size(), row.size) << row.what;
        EXPECT_EQ(b.Length(), row.first + row.second) << row.what;
        EXPECT_LT(b.Length(), b.Size()) << row.what;
        EXPECT_EQ(b.Text()[b.Length()], 0) << row.what;
    }
}

TEST(StrBuf, AllocAndExactGrowth)
{
    StrBuf b;
    char *p = b.Alloc(5);
    std::memcpy(p, "hello", 5);
    EXPECT_EQ(b.Length(), 5u);
    EXPECT_EQ(b.Size(), 6u); // shared buffer: exact plus one for a short text
    b.Terminate();
    EXPECT_STREQ(b.Text(), "hello");

    StrBuf e;
    std::memcpy(e.AllocExact(10), "0123456789", 10);
    EXPECT_EQ(e.Size(), 10u);
    std::memcpy(e.AllocExact(3), "abc", 3);
    EXPECT_EQ(e.Size(), 13u); // exact again, old bytes kept
    EXPECT_EQ(std::string(e.Text(), 13), "0123456789abc");
    // Terminate after an exact fill grows instead of writing past the end.
    e.Terminate();
    EXPECT_STREQ(e.Text(), "0123456789abc");
    EXPECT_GT(e.Size(), 13u);

    StrBuf big;
    big.Alloc(5000); // from the shared buffer: exactly 5000, no spare byte
    EXPECT_EQ(big.Size(), 5000u);
    big.Terminate();
    EXPECT_EQ(big.Text()[5000], 0);
}

TEST(StrBuf, GrowAndGrowExactKeepTheFirstBytes)
{
    StrBuf b("abcdef");
    b.SetLength(50);
    b.Grow(3);
    EXPECT_EQ(b.Size(), (3u * (50 + 30)) / 2);
    EXPECT_EQ(std::string(b.Text(), 3), "abc");
    b.SetLength(200);
    b.GrowExact(3);
    EXPECT_EQ(b.Size(), 200u);
    EXPECT_EQ(std::string(b.Text(), 3), "abc");
    b.SetLength(3);
    b.Terminate();
    EXPECT_STREQ(b.Text(), "abc");
}

TEST(StrBuf, ExtendWritesNoTerminator)
{
    StrBuf b;
    b.Extend("abc", 3);
    b.Extend('d');
    EXPECT_EQ(b.Length(), 4u);
    b.Terminate();
    EXPECT_STREQ(b.Text(), "abcd");
}

// After Alloc or Extend fill the buffer exactly there is no room for the
// terminator: operations that only (re)write it must grow, not write past.
TEST(StrBuf, TerminatingAFullBufferGrows)
{
    struct Case
    {
        const char *name;
        void (*operation)(StrBuf &);
    };
    const Case cases[] = {
        {"append nothing", [](StrBuf &b) { b.Append("", 0); }},
        {"trim blanks", [](StrBuf &b) { b.TrimBlanks(); }},
        {"trim line end", [](StrBuf &b) { b.TrimLineEnd(); }},
        {"terminate", [](StrBuf &b) { b.Terminate(); }},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        StrBuf b;
        b.Extend("x", 1);
        while (b.Length() < b.Size())
            b.Extend('x');
        ASSERT_EQ(b.Length(), b.Size());
        const unsigned filled = b.Length();
        c.operation(b);
        EXPECT_EQ(b.Length(), filled);
        EXPECT_GT(b.Size(), b.Length());
        EXPECT_EQ(b.Text()[b.Length()], '\0');
    }
}

TEST(StrBuf, ClearKeepsTheBufferForReuse)
{
    StrBuf b;
    b.Append(std::string(300, 'x').c_str());
    const char *block = b.Text();
    const unsigned size = b.Size();
    for (int round = 0; round < 100; ++round)
    {
        b.Clear();
        for (int i = 0; i < 30; ++i)
            b.Append("0123456789");
        ASSERT_EQ(b.Text(), block);
        ASSERT_EQ(b.Size(), size);
    }
    EXPECT_EQ(b.Length(), 300u);
}

TEST(StrBuf, ResetReturnsToTheSharedBuffer)
{
    StrBuf b("some text");
    b.Reset();
    EXPECT_EQ(b.Text(), StrPtr::SharedEmpty());
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Length(), 0u);
    b.Append("again");
    EXPECT_STREQ(b.Text(), "again");
}

TEST(StrBuf, CopyAndMove)
{
    StrBuf a("hello");
    StrBuf b(a);
    EXPECT_NE(a.Text(), b.Text());
    EXPECT_STREQ(b.Text(), "hello");

    const char *block = a.Text();
    StrBuf moved(std::move(a));
    EXPECT_EQ(moved.Text(), block);
    EXPECT_EQ(a.Text(), StrPtr::SharedEmpty()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.Length(), 0u);
    EXPECT_EQ(a.Size(), 0u);

    StrBuf target("old contents");
    target = std::move(moved);
    EXPECT_EQ(target.Text(), block);
    EXPECT_STREQ(target.Text(), "hello");
    EXPECT_EQ(moved.Text(), StrPtr::SharedEmpty()); // NOLINT(bugprone-use-after-move)

    StrBuf &self = target;
    target = std::move(self);
    EXPECT_STREQ(target.Text(), "hello");
}

// ---------------------------------------------------------------------------
// Set and the appenders

TEST(StrBuf, SetFromOwnBuffer)
{
    StrBuf b("hello world");
    b.Set(b); // its own buffer: nothing happens
    EXPECT_STREQ(b.Text(), "hello world");
    b.Set(StrRef(b.Text(), 5)); // same buffer start: nothing happens either
    EXPECT_EQ(b.Length(), 11u);

    b.Text()[5] = 0;
    b.Set(b.Text()); // the C-string form recomputes the length
    EXPECT_EQ(b.Length(), 5u);
    EXPECT_STREQ(b.Text(), "hello");

    StrBuf c("hello world");
    c.Set(StrRef(c.Text() + 6, 5)); // a later part of its own bytes
    EXPECT_STREQ(c.Text(), "world");
    c.Set(c.Text() + 2);
    EXPECT_STREQ(c.Text(), "rld");

    StrBuf d;
    d.Set("abc");
    d.Set(StrRef("xy"));
    EXPECT_STREQ(d.Text(), "xy");
    d.Set("pqrs", 2);
    EXPECT_STREQ(d.Text(), "pq");
}

TEST(StrBuf, AppendersAndTerminator)
{
    StrBuf b;
    b.Append("ab");
    b.Append("cdef", 2);
    StrRef ef("ef");
    b.Append(&ef);
    b.AppendNoOverlap("gh");
    b.AppendNoOverlap("ijkl", 2);
    StrRef kl("kl");
    b.AppendNoOverlap(&kl);
    b << "m" << StrRef("n") << &kl;
    EXPECT_STREQ(b.Text(), "abcdefghijklmnkl");
    EXPECT_EQ(b.Length(), 16u);
    // Bytes with NULs inside the length.
    b.Clear();
    b.Append("a\0b", 3);
    EXPECT_EQ(b.Length(), 3u);
    EXPECT_EQ(S(b), std::string("a\0b", 3));
    b.Append("x", -4); // a negative count appends nothing
    EXPECT_EQ(b.Length(), 3u);
}

TEST(StrBuf, NumbersAppend)
{
    StrBuf b;
    b << 0 << " " << -17 << " " << static_cast<int64_t>(INT64_MAX) << " " << 42u << " "
      << static_cast<int64_t>(INT64_MIN);
    EXPECT_STREQ(b.Text(), "0 -17 9223372036854775807 42 -9223372036854775808");
}

// The mended fault: the growth used to free the old bytes before copying
// them.  Under AddressSanitizer any read of freed bytes fails the test.
TEST(StrBuf, AppendOwnBytesWhileGrowing)
{
    StrBuf b("0123456789");
    ASSERT_LT(b.Size(), 21u);
    b.Append(&b); // grows: source is the whole old buffer
    EXPECT_STREQ(b.Text(), "01234567890123456789");

    for (int i = 0; i < 12; ++i)
        b.Append(b.Text(), static_cast<int>(b.Length())); // doubles, always growing
    EXPECT_EQ(b.Length(), 20u << 12);
    EXPECT_EQ(std::string(b.Text() + b.Length() - 10, 10), "0123456789");

    StrBuf c("abc");
    c.Append(c.Text()); // the C-string form
    EXPECT_STREQ(c.Text(), "abcabc");
    c.AppendNoOverlap(c.Text() + 3); // even the plain-copy form is safe
    EXPECT_STREQ(c.Text(), "abcabcabc");
    c.Extend(c.Text(), static_cast<int>(c.Length()));
    c.Terminate();
    EXPECT_STREQ(c.Text(), "abcabcabcabcabcabc");

    StrBuf d("xyz");
    d.Append(&d);              // 7 bytes needed, size 4: grows
    d.Append(d.Text() + 1, 2); // fits now: plain overlap
    EXPECT_STREQ(d.Text(), "xyzxyzyz");
}

// ---------------------------------------------------------------------------
// In-place edits

TEST(StrBuf, Fill)
{
    StrBuf b("abcdef");
    b.Fill("xyz", 3);
    EXPECT_STREQ(b.Text(), "xxxdef");
    b.Fill("-", 100); // at most the length
    EXPECT_STREQ(b.Text(), "------");
    EXPECT_EQ(b.Length(), 6u);
    StrBuf empty;
    empty.Fill("x", 5);
    EXPECT_EQ(empty.Text()[0], 0);
}

struct TrimRow
{
    const char *in;
    const char *blanks;   // after TrimBlanks
    const char *trailing; // after TrimTrailingBlanks
    bool trailingCut;     // TrimTrailingBlanks returned non-null
    const char *lineEnd;  // after TrimLineEnd
};

TEST(StrBuf, Trims)
{
    const TrimRow rows[] = {
        {"", "", "", false, ""},
        {"abc", "abc", "abc", false, "abc"},
        {"  abc  ", "abc", "  abc", true, "  abc  "},
        {"   ", "", "", true, "   "},
        {"\tabc\t", "\tabc\t", "\tabc\t", false, "\tabc\t"},
        {" a b ", "a b", " a b", true, " a b "},
        {"line\r\n", "line\r\n", "line\r\n", false, "line"},
        {"line\n", "line\n", "line\n", false, "line"},
        {"line\r", "line\r", "line\r", false, "line"},
        {"line\n\r", "line\n\r", "line\n\r", false, "line\n"},
        {"line\n\n", "line\n\n", "line\n\n", false, "line\n"},
        {"line \n", "line \n", "line \n", false, "line "},
    };
    for (const TrimRow &row : rows)
    {
        StrBuf a(row.in);
        a.TrimBlanks();
        EXPECT_EQ(S(a), row.blanks) << '"' << row.in << '"';
        EXPECT_EQ(a.Text()[a.Length()], 0);

        StrBuf b(row.in);
        char *r = b.TrimTrailingBlanks();
        EXPECT_EQ(r != nullptr, row.trailingCut) << '"' << row.in << '"';
        EXPECT_EQ(S(b), row.trailing) << '"' << row.in << '"';
        EXPECT_EQ(b.Text()[b.Length()], 0);

        StrBuf c(row.in);
        c.TrimLineEnd();
        EXPECT_EQ(S(c), row.lineEnd) << '"' << row.in << '"';
        EXPECT_EQ(c.Text()[c.Length()], 0);
    }
    // No leading blanks: nothing moves.
    StrBuf d("abc   ");
    const char *start = d.Text();
    d.TrimBlanks();
    EXPECT_EQ(d.Text(), start);
    EXPECT_STREQ(d.Text(), "abc");
}

struct IndentRow
{
    const char *in;
    const char *out;
};

TEST(StrBuf, AppendIndented)
{
    const IndentRow rows[] = {
        {"", ""},
        {"a", "\ta\n"},
        {"a\n", "\ta\n"},
        {"a\nb", "\ta\n\tb\n"},
        {"a\n\nb\n", "\ta\n\t\n\tb\n"},
        {"\n", "\t\n"},
    };
    for (const IndentRow &row : rows)
    {
        StrBuf b("x:");
        b.AppendIndented(StrRef(row.in));
        EXPECT_EQ(S(b), std::string("x:") + row.out) << row.in;
    }
    StrBuf self("l1\nl2");
    self.AppendIndented(self); // its own text, while growing
    EXPECT_STREQ(self.Text(), "l1\nl2\tl1\n\tl2\n");
}

// ---------------------------------------------------------------------------
// Decimal conversions

TEST(StrPtr, AtoiAndIsNumericExamples)
{
    EXPECT_EQ(StrPtr::Atoi64("  -42x"), -42);
    EXPECT_FALSE(StrPtr::IsNumeric("  -42x"));
    EXPECT_FALSE(StrPtr::IsNumeric("+"));
    EXPECT_TRUE(StrPtr::IsNumeric("+5"));
    EXPECT_TRUE(StrPtr::IsNumeric("  -42"));
    EXPECT_FALSE(StrPtr::IsNumeric(""));
    EXPECT_EQ(StrPtr::Atoi64(""), 0);
    EXPECT_EQ(StrPtr::Atoi64("abc"), 0);
    StrRef r(" 17 ");
    EXPECT_EQ(r.Atoi64(), 17);
    EXPECT_EQ(r.Atoi(), 17);
    EXPECT_FALSE(r.IsNumeric());
}

// The mended fault: accumulation is unsigned, so overlong numbers wrap
// without signed overflow (UndefinedBehaviorSanitizer would stop here).
TEST(StrPtr, AtoiWraps)
{
    EXPECT_EQ(StrPtr::Atoi64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(StrPtr::Atoi64("9223372036854775808"), INT64_MIN);
    EXPECT_EQ(StrPtr::Atoi64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(StrPtr::Atoi64("18446744073709551615"), -1);
    EXPECT_EQ(StrPtr::Atoi64("18446744073709551616"), 0);
    EXPECT_EQ(StrPtr::Atoi64("-18446744073709551617"), -1);
}

struct ItoaRow
{
    int64_t value;
    const char *text;
};

TEST(StrPtr, Itoa64)
{
    const ItoaRow rows[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {10, "10"},
        {-100, "-100"},
        {INT32_MAX, "2147483647"},
        {INT32_MIN, "-2147483648"},
        {INT64_MAX, "9223372036854775807"},
        {INT64_MIN, "-9223372036854775808"}, // the mended fault
        {INT64_MIN + 1, "-9223372036854775807"},
    };
    for (const ItoaRow &row : rows)
    {
        char buffer[24];
        char *end = buffer + sizeof(buffer);
        char *start = StrPtr::Itoa64(row.value, end);
        EXPECT_STREQ(start, row.text);
        EXPECT_EQ(end[-1], 0);
        EXPECT_EQ(StrPtr::Atoi64(start), row.value);
    }
    char small[24];
    EXPECT_STREQ(StrPtr::Itoa(-5, small + sizeof(small)), "-5");
}

// ---------------------------------------------------------------------------
// Comparisons that ignore the case mode

struct NoCaseRow
{
    const char *a;
    const char *b;
    int n;     // for CompareNoCaseN
    int sign;  // CompareNoCase
    int signN; // CompareNoCaseN
};

TEST(StrPtr, CompareNoCase)
{
    const NoCaseRow rows[] = {
        {"abc", "ABC", 3, 0, 0},   {"abc", "abd", 2, -1, 0},
        {"abc", "ABD", 3, -1, -1}, {"abd", "ABC", 3, 1, 1},
        {"ab", "abc", 2, -1, 0},   {"ab", "abc", 3, -1, -1},
        {"", "", 5, 0, 0},         {"a", "", 0, 1, 0},
        {"[", "a", 1, -1, -1},     // '[' (0x5B) is below 'a' but above 'A'
        {"\xe4", "\xc4", 1, 1, 1}, // no folding beyond ASCII
    };
    for (const NoCaseRow &row : rows)
    {
        for (int mode = 0; mode <= 2; ++mode)
        {
            CaseMode m(mode); // whatever the mode says
            EXPECT_EQ(Sign(StrPtr::CompareNoCase(row.a, row.b)), row.sign) << row.a << " " << row.b;
            EXPECT_EQ(Sign(StrPtr::CompareNoCaseN(row.a, row.b, row.n)), row.signN)
                << row.a << " " << row.b;
        }
    }
    EXPECT_EQ(StrPtr::CompareNoCase("a", "B"), 'a' - 'b');
}

TEST(StrPtr, StartsAndEndsWith)
{
    StrRef t("prefix.suffix");
    EXPECT_TRUE(t.StartsWith("pre", 3));
    EXPECT_TRUE(t.StartsWith("", 0));
    EXPECT_TRUE(t.StartsWith("prefix.suffix", 13));
    EXPECT_FALSE(t.StartsWith("prefix.suffix!", 14));
    EXPECT_FALSE(t.StartsWith("PRE", 3)); // exact
    EXPECT_TRUE(t.EndsWith("fix", 3));
    EXPECT_TRUE(t.EndsWith("", 0));
    EXPECT_FALSE(t.EndsWith("FIX", 3));
    EXPECT_FALSE(t.EndsWith("xprefix.suffix", 14));
    StrRef empty("");
    EXPECT_TRUE(empty.StartsWith("", 0));
    EXPECT_FALSE(empty.StartsWith("a", 1));
    EXPECT_FALSE(empty.EndsWith("a", 1));
}

// ---------------------------------------------------------------------------
// Comparisons that follow the case mode

struct CaseModeRow
{
    const char *a;
    const char *b;
    int sign[3]; // in modes 0, 1, 2
};

TEST(StrPtr, CompareCaseModePerMode)
{
    const CaseModeRow rows[] = {
        {"ABC", "abc", {-1, 0, -1}},  {"abc", "ABC", {1, 0, 1}},
        {"abc", "ABD", {1, -1, -1}},  {"ABD", "abc", {-1, 1, 1}},
        {"abc", "abc", {0, 0, 0}},    {"", "", {0, 0, 0}},
        {"ab", "abc", {-1, -1, -1}},  {"AB", "abc", {-1, -1, -1}},
        {"a_", "AB", {1, -1, -1}}, // '_' (0x5F) sorts between 'B' and 'b'
        {"Abc", "aBd", {-1, -1, -1}}, {"\xc4", "\xe4", {-1, -1, -1}}, // beyond ASCII nothing folds
    };
    for (const CaseModeRow &row : rows)
    {
        for (int mode = 0; mode <= 2; ++mode)
        {
            CaseMode m(mode);
            EXPECT_EQ(Sign(StrPtr::CompareCaseMode(row.a, row.b)), row.sign[mode])
                << row.a << " vs " << row.b << " in mode " << mode;
            EXPECT_EQ(Sign(StrRef(row.a).Compare(StrRef(row.b))), row.sign[mode]);
        }
    }
    CaseMode m(2);
    EXPECT_EQ(StrPtr::CompareCaseMode("ABC", "abc"), 0x41 - 0x61);
}

struct NCaseModeRow
{
    const char *a; // this view, its length is the budget
    const char *b;
    int sign[3];
};

TEST(StrPtr, CompareNCaseMode)
{
    const NCaseModeRow rows[] = {
        {"abc", "abcdef", {0, 0, 0}}, // the budget runs out first
        {"ABC", "abcdef", {-1, 0, -1}}, {"abd", "ABCdef", {1, 1, 1}}, {"abcd", "abc", {1, 1, 1}},
        {"", "xyz", {0, 0, 0}},         {"aBc", "AbD", {1, -1, -1}},
    };
    for (const NCaseModeRow &row : rows)
    {
        for (int mode = 0; mode <= 2; ++mode)
        {
            CaseMode m(mode);
            EXPECT_EQ(Sign(StrRef(row.a).CompareNCaseMode(StrRef(row.b))), row.sign[mode])
                << row.a << " vs " << row.b << " in mode " << mode;
        }
    }
    // The budget is the view's length, not its terminator.
    CaseMode m(0);
    EXPECT_EQ(StrRef("abcX", 3).CompareNCaseMode(StrRef("abcY")), 0);
    // other's bytes past its own length are not read.
    EXPECT_GT(StrRef("abc").CompareNCaseMode(StrRef("abcdef", 2)), 0);
}

TEST(StrPtr, CharCaseMode)
{
    {
        CaseMode m(0);
        EXPECT_EQ(StrPtr::CompareCharCaseMode('a', 'A'), 'a' - 'A');
        EXPECT_FALSE(StrPtr::EqualCharCaseMode('a', 'A'));
        EXPECT_TRUE(StrPtr::EqualCharCaseMode('a', 'a'));
    }
    {
        CaseMode m(1);
        EXPECT_EQ(StrPtr::CompareCharCaseMode('a', 'A'), 0);
        EXPECT_EQ(StrPtr::CompareCharCaseMode('B', 'a'), 1);
        EXPECT_TRUE(StrPtr::EqualCharCaseMode('a', 'A'));
        EXPECT_FALSE(StrPtr::EqualCharCaseMode(0xe4, 0xc4));
    }
    {
        CaseMode m(2);
        EXPECT_EQ(StrPtr::CompareCharCaseMode('a', 'A'), 0);
        EXPECT_EQ(StrPtr::CompareCharCaseMode('[', 'a'), '[' - 'a');
        EXPECT_FALSE(StrPtr::EqualCharCaseMode('a', 'A')); // exact in mode 2
        EXPECT_TRUE(StrPtr::EqualCharCaseMode('A', 'A'));
    }
}

struct XCompareRow
{
    StrPtr a;
    StrPtr b;
    int sign;
};

TEST(StrPtr, XCompareIsByteExactUnsigned)
{
    CaseMode m(1); // ignored
    const XCompareRow rows[] = {
        {StrRef("abc"), StrRef("abc"), 0},
        {StrRef("abc"), StrRef("ABC"), 1},
        {StrRef("ab"), StrRef("abc"), -1},
        {StrRef("\x80"), StrRef("\x7f"), 1}, // unsigned bytes
        {StrRef(""), StrRef(""), 0},
        {StrRef("a\0b", 3), StrRef("a"), 0},     // as NUL-terminated texts
        {StrRef("abcdef", 3), StrRef("abc"), 0}, // never past a view's length
        {StrRef("abcdef", 3), StrRef("abcd", 4), -1},
    };
    for (const XCompareRow &row : rows)
    {
        EXPECT_EQ(Sign(row.a.XCompare(row.b)), row.sign) << S(row.a) << " vs " << S(row.b);
        EXPECT_EQ(row.a == row.b, row.sign == 0);
        EXPECT_EQ(row.a != row.b, row.sign != 0);
    }
    EXPECT_TRUE(StrRef("x") == "x");
    EXPECT_TRUE(StrRef("x") != "X");
}

// ---------------------------------------------------------------------------
// Consuming readers

TEST(StrPtr, ReadCString)
{
    const char data[] = "ab\0cdef";
    StrPtr in(data, 7);
    char dst[16] = {};
    EXPECT_EQ(in.ReadCString(dst, 16), 3); // stops after the NUL, which is copied
    EXPECT_STREQ(dst, "ab");
    EXPECT_EQ(in.Length(), 4u);
    char small[3] = {};
    EXPECT_EQ(in.ReadCString(small, 2), 2); // max bytes
    EXPECT_EQ(std::string(small, 2), "cd");
    EXPECT_EQ(in.ReadCString(dst, 16), 2); // the rest, no NUL in it
    EXPECT_EQ(in.Length(), 0u);
    EXPECT_EQ(in.ReadCString(dst, 16), 0);
    EXPECT_EQ(in.ReadCString(dst, -1), 0);
}

TEST(StrPtr, ReadU32AndSlices)
{
    const char data[] = "\x01\x02\x03\x04"
                        "\x03\x00\x00\x00"
                        "xyz"
                        "\xff\x00\x00\x00"
                        "ab";
    StrPtr in(data, sizeof(data) - 1);
    EXPECT_EQ(in.ReadU32(), 0x04030201u);
    StrPtr slice;
    in.ReadSlice(slice);
    EXPECT_EQ(S(slice), "xyz");
    EXPECT_EQ(slice.Text(), data + 8); // in place
    in.ReadSlice(slice);               // claims 255 bytes, only 2 remain
    EXPECT_EQ(S(slice), "ab");
    EXPECT_EQ(in.Length(), 0u);
    in.ReadSlice(slice); // nothing left: length 0
    EXPECT_EQ(slice.Length(), 0u);

    StrPtr shortIn("\x01\x02\x03", 3);
    EXPECT_EQ(shortIn.ReadU32(), 0u); // fewer than 4 bytes: nothing consumed
    EXPECT_EQ(shortIn.Length(), 3u);
    shortIn.ReadSlice(slice); // length taken as 0, then nothing
    EXPECT_EQ(slice.Length(), 0u);
    EXPECT_EQ(shortIn.Length(), 3u);

    const char huge[] = "\xff\xff\xff\xff"
                        "abc";
    StrPtr h(huge, 7);
    h.ReadSlice(slice); // a length near 4 GiB is cut to what remains
    EXPECT_EQ(S(slice), "abc");
}

TEST(StrPtr, ReadDecimal)
{
    const char data[] = "123\0-45\0"
                        "7";
    StrPtr in(data, sizeof(data) - 1);
    EXPECT_EQ(in.ReadDecimal(), 123);
    EXPECT_EQ(in.ReadDecimal(), -45);
    EXPECT_EQ(in.ReadDecimal(), 7); // to the end, no NUL
    EXPECT_EQ(in.Length(), 0u);
    EXPECT_EQ(in.ReadDecimal(), 0);
    // Garbage digits and overlong numbers wrap without undefined behaviour.
    StrPtr big("99999999999999999999999", 23);
    big.ReadDecimal();
    EXPECT_EQ(big.Length(), 0u);
}

TEST(StrPtr, ReadCountedText)
{
    const char data[] = "5\0hello"
                        "9\0abc";
    StrPtr in(data, sizeof(data) - 1);
    StrBuf out;
    in.ReadCountedText(out);
    EXPECT_STREQ(out.Text(), "hello");
    in.ReadCountedText(out); // claims 9, 3 remain
    EXPECT_STREQ(out.Text(), "abc");
    EXPECT_EQ(in.Length(), 0u);

    StrPtr negative("-3\0abc", 6);
    negative.ReadCountedText(out);
    EXPECT_EQ(out.Length(), 0u);
    EXPECT_EQ(negative.Length(), 3u);

    // A reader at out's own bytes: only out's length is set, nothing is
    // written into the bytes being read.
    StrBuf own("abc");
    StrPtr atOwn(own.Text(), 0);
    atOwn.ReadCountedText(own);
    EXPECT_EQ(own.Length(), 0u);
    EXPECT_EQ(own.Text()[0], 'a');
}

// ---------------------------------------------------------------------------
// IndexedVarName and FixedBuffer

TEST(IndexedVarName, NameAndIndex)
{
    IndexedVarName a(StrRef("code"), 3);
    EXPECT_STREQ(a.Text(), "code3");
    EXPECT_EQ(a.Length(), 5u);
    IndexedVarName b(StrRef("fmt"), 12);
    EXPECT_EQ(S(b), "fmt12");
    IndexedVarName c(StrRef(""), 0);
    EXPECT_EQ(S(c), "0");
    IndexedVarName d(StrRef("x"), -4);
    EXPECT_EQ(S(d), "x-4");
    IndexedVarName e(StrRef("x"), INT_MIN);
    EXPECT_EQ(S(e), "x-2147483648");
}

// The mended fault: a name longer than the array is cut so that name,
// digits and terminator fit in 64 bytes.
TEST(IndexedVarName, LongNameIsCut)
{
    std::string longName(200, 'n');
    IndexedVarName a(StrRef(longName.c_str()), 7);
    EXPECT_EQ(a.Length(), 63u);
    EXPECT_EQ(S(a), std::string(62, 'n') + "7");
    EXPECT_EQ(a.Text()[63], 0);

    IndexedVarName b(StrRef(longName.c_str()), 123456);
    EXPECT_EQ(S(b), std::string(57, 'n') + "123456");

    std::string exact(62, 'e');
    IndexedVarName c(StrRef(exact.c_str()), 5); // exactly 63 bytes: not cut
    EXPECT_EQ(S(c), exact + "5");
}

TEST(FixedBuffer, SetSize)
{
    FixedBuffer f;
    EXPECT_EQ(f.Size(), 0);
    EXPECT_EQ(f.Text(), nullptr);
    f.SetSize(100);
    EXPECT_EQ(f.Size(), 100);
    ASSERT_NE(f.Text(), nullptr);
    std::memset(f.Text(), 'x', 100);
    char *block = f.Text();
    f.SetSize(100); // same size: nothing happens
    EXPECT_EQ(f.Text(), block);
    EXPECT_EQ(f.Text()[99], 'x');
    f.SetSize(10);
    EXPECT_EQ(f.Size(), 10);
    std::memset(f.Text(), 'y', 10);
    f.SetSize(0);
    EXPECT_EQ(f.Size(), 0);
}

} // namespace

} // namespace strbuf_test
