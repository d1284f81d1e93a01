// StrUtil: byte-wise encodings against Python's tables for all
// 256 byte values, integer parsing against Python's int on a table, and
// tables of cases for the message language, variable expansion, quoted
// splitting and the other text utilities.

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/strbuf.h"
#include "support/strbufdict.h"
#include "support/strutil.h"

namespace strutil_test
{

namespace
{

// Checks StrUtil, and the number parsing of StrPtr, from tables: a row holds an input and its
// expected result, and a loop makes the call and prints the input on a mismatch. The included
// strutil_oracle.inc supplies byteRows, parseRows and atoiRows, so it must come after the row
// structs; the tables for longer texts sit inside their tests. Several output buffers start with
// text such as "stale" or "> ", which tells functions that replace their output from those that
// append. This macro takes the length from the array size, so a NUL inside a literal stays in the
// view.
#define B(s) std::string_view(s, sizeof(s) - 1)

// Expected results for one byte value. The views carry their length, so an expected text may
// itself contain a NUL and still be compared whole.
struct ByteRow
{
    // An int, so that a failure prints the byte as a number and not as a raw character.
    int byte;
    std::string_view hexUpper;
    std::string_view hexLower;
    std::string_view percent;            // escapePercent 0, alnumOnly 0
    std::string_view percentAlnum;       // 0, 1
    std::string_view percentEscape;      // 1, 0
    std::string_view percentEscapeAlnum; // 1, 1
    std::string_view wildcardEncoded;    // EncodeWildcards
    std::string_view decodedUpperEscape; // DecodeWildcards of "%XX"
    std::string_view decodedLowerEscape; // DecodeWildcards of "%xx"
};

// The value is compared only when ok is true. The parser gets text.data() without a length, so the
// text has to be NUL-terminated.
struct ParseRow
{
    std::string_view text;
    bool ok;
    int64_t value;
};

// Here the value is compared in each row, also where numeric is false, so the table fixes what
// Atoi64 returns for texts that are not numbers.
struct AtoiRow
{
    std::string_view text;
    int64_t value;
    bool numeric;
};

#include "strutil_oracle.inc"

std::string S(const StrPtr &p)
{
    return std::string(p.Text(), p.Length());
}

// ---------------------------------------------------------------------------
// Byte-wise encodings against the Python tables

TEST(StrUtilOracle, EveryByte)
{
    // A short table would let the loop pass without testing every byte, so the size is checked
    // first.
    ASSERT_EQ(sizeof(byteRows) / sizeof(byteRows[0]), 256u);
    for (const ByteRow &row : byteRows)
    {
        // Where char is signed, 128 to 255 become negative; an encoder that used such a value
        // directly as a table index would read out of range.
        const char c = static_cast<char>(row.byte);
        // A one-byte view with no terminator after it, so the functions must go by its length.
        const StrPtr in(&c, 1);
        StrBuf out;

        StrUtil::HexEncode(&c, 1, out);
        EXPECT_EQ(S(out), row.hexUpper) << row.byte;
        // HexEncode appends, so the buffer has to be cleared between calls.
        out.Clear();
        StrUtil::HexEncode(in, out);
        EXPECT_EQ(S(out), row.hexUpper) << row.byte;
        out.Clear();
        StrUtil::HexEncodeLower(&c, 1, out);
        EXPECT_EQ(S(out), row.hexLower) << row.byte;

        char decoded = 0;
        // The last argument counts decoded bytes, not digits: 1 reads two digits.
        StrUtil::HexDecode(row.hexUpper.data(), &decoded, 1);
        EXPECT_EQ(decoded, c) << row.byte;
        StrUtil::HexDecode(row.hexLower.data(), &decoded, 1);
        EXPECT_EQ(decoded, c) << row.byte;

        // No Clear is needed from here on: PercentEncode and the wildcard functions replace the
        // output, and the hex digits left in it must disappear.
        StrUtil::PercentEncode(in, out, 0, 0);
        EXPECT_EQ(S(out), row.percent) << row.byte;
        StrUtil::PercentEncode(in, out, 0, 1);
        EXPECT_EQ(S(out), row.percentAlnum) << row.byte;
        StrUtil::PercentEncode(in, out, 1, 0);
        EXPECT_EQ(S(out), row.percentEscape) << row.byte;
        StrUtil::PercentEncode(in, out, 1, 1);
        EXPECT_EQ(S(out), row.percentEscapeAlnum) << row.byte;

        StrUtil::EncodeWildcards(in, out);
        EXPECT_EQ(S(out), row.wildcardEncoded) << row.byte;

        std::string escape = "%" + std::string(row.hexUpper);
        // Only wildcard escapes are decoded: "%40" becomes "@", while "%41" stays as three
        // characters.
        StrUtil::DecodeWildcards(StrRef(escape.c_str()), out);
        EXPECT_EQ(S(out), row.decodedUpperEscape) << row.byte;
        escape = "%" + std::string(row.hexLower);
        StrUtil::DecodeWildcards(StrRef(escape.c_str()), out);
        EXPECT_EQ(S(out), row.decodedLowerEscape) << row.byte;

        // Encoding the wildcards and decoding them again gives the byte.
        StrBuf back;
        StrUtil::EncodeWildcards(in, out);
        StrUtil::DecodeWildcards(out, back);
        EXPECT_EQ(S(back), std::string(1, c)) << row.byte;
    }
}

TEST(StrUtilOracle, AllBytesAtOnce)
{
    std::string all, upper, lower, percent, wildcards;
    for (const ByteRow &row : byteRows)
    {
        all.push_back(static_cast<char>(row.byte));
        upper += row.hexUpper;
        lower += row.hexLower;
        percent += row.percent;
        wildcards += row.wildcardEncoded;
    }
    // The bytes include NUL, so the length has to be passed on; a C string would end early.
    const StrPtr in(all.data(), static_cast<unsigned>(all.size()));
    StrBuf out;
    // The returned pointer is the buffer's text. It holds 512 hex digits and no NUL, so building a
    // std::string from it takes the whole result.
    EXPECT_EQ(std::string(StrUtil::HexEncode(in, out)), upper);
    out.Clear();
    StrUtil::HexEncodeLower(all.data(), 256, out);
    EXPECT_EQ(S(out), lower);
    StrBuf decoded;
    // HexDecode into a StrBuf appends, which is right here only because the buffer is still empty;
    // DecodeWildcards below replaces what this leaves in it.
    StrUtil::HexDecode(out, decoded);
    EXPECT_EQ(S(decoded), all);
    StrUtil::PercentEncode(in, out, 0, 0);
    EXPECT_EQ(S(out), percent);
    StrUtil::EncodeWildcards(in, out);
    EXPECT_EQ(S(out), wildcards);
    StrUtil::DecodeWildcards(out, decoded);
    EXPECT_EQ(S(decoded), all);
}

TEST(StrUtilOracle, ParseInt64)
{
    for (const ParseRow &row : parseRows)
    {
        // Set beforehand, so that a call which reports success without storing a result is
        // noticed.
        int64_t value = 12345;
        // An arbitrary marker. Library parsers such as strtoll report overflow through errno, and
        // the caller's errno must survive that.
        errno = 4242;
        bool ok = StrUtil::ParseInt64(row.text.data(), &value);
        EXPECT_EQ(errno, 4242) << '"' << row.text << '"'; // left as it was
        EXPECT_EQ(ok, row.ok) << '"' << row.text << '"';
        if (row.ok)
        {
            EXPECT_EQ(value, row.value) << '"' << row.text << '"';
        }
    }
}

TEST(StrUtilOracle, Atoi64AndIsNumeric)
{
    for (const AtoiRow &row : atoiRows)
    {
        EXPECT_EQ(StrPtr::Atoi64(row.text.data()), row.value) << '"' << row.text << '"';
        EXPECT_EQ(StrPtr::IsNumeric(row.text.data()), row.numeric) << '"' << row.text << '"';
    }
}

// ---------------------------------------------------------------------------
// Encodings on longer texts

struct PercentRow
{
    const char *in;
    int escapePercent;
    int alnumOnly;
    const char *out;
};

TEST(StrUtil, PercentEncode)
{
    // With escapePercent 0 a "%" stays as it is, so "50% off\n" becomes "50% off%0A"; with 1 it
    // becomes "50%25 off%0A". Spaces and bytes above 0x7f are encoded only with alnumOnly, each
    // byte by itself: the two bytes of the accented letter give "%C3%A9".
    const PercentRow rows[] = {
        {"", 0, 0, ""},
        {"plain text", 0, 0, "plain text"},
        {"50% off\n", 0, 0, "50% off%0A"},
        {"50% off\n", 1, 0, "50%25 off%0A"},
        {"user name@host", 0, 1, "user%20name%40host"},
        {"user name@host", 1, 1, "user%20name%40host"},
        {"caf\xc3\xa9", 0, 0, "caf\xc3\xa9"},
        {"caf\xc3\xa9", 0, 1, "caf%C3%A9"},
        {"tab\there", 0, 0, "tab%09here"},
    };
    for (const PercentRow &row : rows)
    {
        StrBuf out("stale");
        StrUtil::PercentEncode(StrRef(row.in), out, row.escapePercent, row.alnumOnly);
        EXPECT_STREQ(out.Text(), row.out) << row.in;
    }
}

TEST(StrUtil, EncodeChars)
{
    StrBuf out("stale");
    // Only bytes in the given set are encoded, as "%" and two upper-case digits: "," is 0x2C and
    // ";" is 0x3B. An empty set gives a plain copy.
    StrUtil::EncodeChars(StrRef("a,b;c"), out, ",;");
    EXPECT_STREQ(out.Text(), "a%2Cb%3Bc");
    StrUtil::EncodeChars(StrRef("abc"), out, "");
    EXPECT_STREQ(out.Text(), "abc");
    const char withNul[] = "a\0b";
    StrUtil::EncodeChars(StrPtr(withNul, 3), out, "x"); // the set's terminator is not in the set
    EXPECT_EQ(S(out), std::string(withNul, 3));
    // The wildcards are "@", "#", "%" and "*". Encoding "%" as well is what lets DecodeWildcards
    // restore the original text.
    StrUtil::EncodeWildcards(StrRef("//depot/a@b#c%d*e"), out);
    EXPECT_STREQ(out.Text(), "//depot/a%40b%23c%25d%2Ae");
}

// A plain pair of input and expected output, shared by the wildcard, depot name and literal mark
// tests.
struct DecodeRow
{
    const char *in;
    const char *out;
};

TEST(StrUtil, DecodeWildcards)
{
    // Decoding makes one pass and goes on after the escape it has consumed. In "%2540" the "%25"
    // gives "%", and the "40" that follows is ordinary text, so the result is "%40" and not "@".
    const DecodeRow rows[] = {
        {"a%40b%41", "a@b%41"}, // 0x41 is no wildcard
        {"%2a%2A%23%25%40", "**#%@"},
        {"%%40", "%%40"}, // "%%" is copied as it is
        {"%%", "%%"},
        {"%", "%"}, // fewer than two bytes after it
        {"%4", "%4"},
        {"x%2", "x%2"},
        {"%zz", "%zz"},
        {"%4%40", "%4%40"}, // an escape that is no wildcard stays as three characters
        {"%2540", "%40"},   // decoded once, not again
        {"", ""},
        {"no escapes", "no escapes"},
    };
    for (const DecodeRow &row : rows)
    {
        StrBuf out("stale");
        StrUtil::DecodeWildcards(StrRef(row.in), out);
        EXPECT_STREQ(out.Text(), row.out) << row.in;
    }
    // Within the length only: the bytes after a view's end do not count.
    StrBuf out;
    // The view ends after "a%4". The "0" lies in memory right behind it, and reading it would
    // wrongly complete the escape to "@".
    StrUtil::DecodeWildcards(StrRef("a%40", 3), out);
    EXPECT_STREQ(out.Text(), "a%4");
}

TEST(StrUtil, HexEncodeAppendsAndHexDecode)
{
    StrBuf out("x=");
    // The return value is the whole buffer, including the "x=" that was there before, and not only
    // the digits added by this call.
    EXPECT_STREQ(StrUtil::HexEncode("\x01\xab", 2, out), "x=01AB");
    StrUtil::HexEncode("", 0, out);
    EXPECT_STREQ(out.Text(), "x=01AB");
    StrUtil::HexEncodeLower("\xff", 1, out);
    EXPECT_STREQ(out.Text(), "x=01ABff");
    // Growing the buffer may move the text that is being read, so the input has to be kept through
    // the append. The eight characters "x=01ABff" add 16 digits, starting with 78 for "x" and 3D
    // for "=".
    StrUtil::HexEncode(out, out); // its own text as input
    EXPECT_STREQ(out.Text(), "x=01ABff783D303141426666");

    StrBuf bytes("<");
    // Digits of either case are taken in pairs: "41" gives "A", "aB" gives 0xab, and the single
    // "7" has no partner.
    StrUtil::HexDecode(StrRef("41aB7"), bytes); // the odd digit is ignored
    EXPECT_EQ(S(bytes), "<A\xab");
    StrUtil::HexDecode(StrRef(""), bytes);
    EXPECT_EQ(S(bytes), "<A\xab");
    char two[2];
    // This overload writes to raw memory, and the array has room for exactly two bytes, so no
    // terminator may follow them.
    StrUtil::HexDecode("00fF", two, 2);
    EXPECT_EQ(two[0], 0);
    EXPECT_EQ(static_cast<unsigned char>(two[1]), 0xff);
}

// Holds a StrPtr and not a C string, so that a row can state a length that spans a NUL.
struct DigestRow
{
    StrPtr text;
    bool digest;
};

TEST(StrUtil, IsHexDigest)
{
    // The literal is split because "\0" followed directly by "12" would be read as the single
    // octal escape \012. The bytes are 16 digits, the NUL and 15 digits, 32 in all, so the length
    // is right and only the content fails.
    static const char withNul[] = "0123456789abcdef\0"
                                  "123456789ABCDEF";
    const DigestRow rows[] = {
        {StrRef("0123456789abcdef0123456789ABCDEF"), true},
        {StrRef("d41d8cd98f00b204e9800998ecf8427e"), true},
        {StrRef("0123456789abcdef0123456789ABCDE"), false},   // 31 digits
        {StrRef("0123456789abcdef0123456789ABCDEF0"), false}, // 33
        {StrPtr(withNul, 32), false},                         // a NUL among 32 bytes
        {StrRef("0123456789abcdef0123456789ABCDEg"), false},
        {StrRef(""), false},
    };
    for (const DigestRow &row : rows)
        EXPECT_EQ(StrUtil::IsHexDigest(row.text), row.digest) << S(row.text);
}

// ---------------------------------------------------------------------------
// In-place edits and replacements

TEST(StrUtil, LowerAndReplaceChar)
{
    // Only ASCII letters change; the byte 0xc4 must come through as it is, whatever the locale
    // would make of it.
    StrBuf b("MiXeD 123 \xc4Z");
    StrUtil::Lower(b);
    EXPECT_STREQ(b.Text(), "mixed 123 \xc4z");

    StrBuf path("a\\b\\c");
    StrUtil::ReplaceChar(path, '\\', '/');
    EXPECT_STREQ(path.Text(), "a/b/c");

    // An array and not a literal, because ReplaceChar writes through the view. The "." after the
    // NUL stays although the view's length of 7 covers it.
    char withNul[] = "a.b\0c.d";
    StrPtr view(withNul, 7);
    StrUtil::ReplaceChar(view, '.', '_'); // up to the first NUL
    EXPECT_EQ(std::string(withNul, 7), std::string("a_b\0c.d", 7));

    char longer[] = "a.b.c";
    // The view covers "a.", so the "." at index 1 changes and the one at index 3, outside the
    // view, does not.
    StrPtr prefix(longer, 2);
    StrUtil::ReplaceChar(prefix, '.', '_'); // and never past the view
    EXPECT_STREQ(longer, "a_b.c");
}

struct ReplaceRow
{
    const char *text;
    const char *find;
    const char *replace;
    const char *out;
};

TEST(StrUtil, ReplaceAll)
{
    // The search resumes after each match and never looks at inserted text. In "aaa" the match at
    // 0 gives "b", the search goes on at 2, and the last "a" is copied: "ba". Replacing "abc" by
    // "abcabc" ends for the same reason.
    const ReplaceRow rows[] = {
        {"a-b-c", "-", "+", "a+b+c"},
        {"aaa", "aa", "b", "ba"}, // left to right, not overlapping
        {"aaaa", "aa", "a", "aa"},
        {"hello", "l", "", "heo"},
        {"hello", "xyz", "Q", "hello"},
        {"hi", "hello", "Q", "hi"}, // find longer than the text
        {"abcabc", "abc", "abcabc", "abcabcabcabc"},
        {"", "a", "b", ""},
        {"text", "", "X", "text"}, // the mended fault: an empty find copies
        {"", "", "X", ""},
        {"%x% and %x%", "%x%", "value", "value and value"},
        {"ends with ab", "ab", "AB", "ends with AB"},
    };
    for (const ReplaceRow &row : rows)
    {
        StrBuf out("stale");
        StrUtil::ReplaceAll(out, StrRef(row.text), StrRef(row.find), StrRef(row.replace));
        EXPECT_STREQ(out.Text(), row.out) << row.text << " / " << row.find;
    }
    StrBuf same("one two one");
    // The replacement is longer than the text it replaces, 11 characters growing to 15, so writing
    // straight into the buffer would overwrite text not yet read.
    StrUtil::ReplaceAll(same, same, StrRef("one"), StrRef("three")); // out is also the text
    EXPECT_STREQ(same.Text(), "three two three");
}

TEST(StrUtil, DepotName)
{
    // A name is found only between a leading "//" and a further "/". "//name" lacks the closing
    // slash and "///x" has an empty name, so both add nothing.
    const DecodeRow rows[] = {
        {"//name/x", "name"},
        {"//depot/a/b/c", "depot"},
        {"//name", ""},
        {"/name/x", ""},
        {"name/x", ""},
        {"///x", ""},
        {"", ""},
    };
    for (const DecodeRow &row : rows)
    {
        StrBuf out;
        StrUtil::DepotName(row.in, out);
        EXPECT_STREQ(out.Text(), row.out) << row.in;
    }
    StrBuf appended("depot: ");
    StrUtil::DepotName("//spec/x", appended);
    EXPECT_STREQ(appended.Text(), "depot: spec");
}

// ---------------------------------------------------------------------------
// The message language

TEST(StrUtil, RemoveLiteralMarks)
{
    // Only the marks %' and '% are removed, while "%%" and placeholders stay for a later
    // expansion. In the row "%a%%'b'%" the placeholder "%a%" has to be passed over as a unit:
    // pairing its closing "%" with the next one would hide the literal's opening mark.
    const DecodeRow rows[] = {
        {"Use %'zv login'% first.", "Use zv login first."},
        {"%'50%'%", "50%"},
        {"Required parameter '%arg%' not set!", "Required parameter '%arg%' not set!"},
        {"by '%'zv protect'%'.", "by 'zv protect'."},
        {"100%% and %'it'%", "100%% and it"},
        {"[%argc% - no|No] such changelist.", "[%argc% - no|No] such changelist."},
        {"%'unclosed", "%'unclosed"},
        {"trailing %", "trailing %"},
        {"%a%%'b'%", "%a%b"},
        {"", ""},
    };
    for (const DecodeRow &row : rows)
    {
        StrBuf out("> ");
        StrUtil::RemoveLiteralMarks(StrRef(row.in), out);
        EXPECT_EQ(S(out), std::string("> ") + row.out) << row.in;
    }
}

struct MessageRow
{
    const char *fmt;
    const char *out;
};

TEST(StrUtil, ExpandMessage)
{
    StrBufDict vars;
    vars.SetVar("argc", "3");
    vars.SetVar("file", "//depot/a.png");
    vars.SetVar("empty", "");
    vars.SetVar("cmd", "zv trust");
    // Exactly 63 characters, the longest name that the look-up uses; the over-long placeholder at
    // the end of this test relies on it.
    vars.SetVar(std::string(63, 'n').c_str(), "long");

    // A bracket whose placeholders have values gives its first part, otherwise the part after "|",
    // or nothing when there is none. With argc "3" the first row gives "3 - no"; with an unset or
    // empty value it gives "No". "pre [before %unset% after] post" keeps the spaces on both sides,
    // hence two in a row. Brackets without a placeholder, as in "[x]", are ordinary text.
    const MessageRow rows[] = {
        {"[%argc% - no|No] such changelist.", "3 - no such changelist."},
        {"[%unset% - no|No] such changelist.", "No such changelist."},
        {"[%empty% - no|No] such changelist.", "No such changelist."},
        {"%file% - no such file(s).", "//depot/a.png - no such file(s)."},
        {"%'50%'% done", "50% done"}, // the "%" inside a literal is no placeholder
        {"100%% sure", "100% sure"},
        {"%unset%|%empty%|%argc%", "||3"}, // a missing or empty value gives nothing
        {"Use %'zv login'%.", "Use zv login."},
        {"by '%'zv protect'%'.", "by 'zv protect'."},
        {"a %'literal [%argc%|x]'% b", "a literal [%argc%|x] b"},
        {"x %'unclosed %argc%", "x %'unclosed %argc%"}, // the rest as it is
        {"x %argc% then %unclosed", "x 3 then %unclosed"},
        {"[%argc% without close", "[%argc% without close"},
        {"pre [before %file% after] post", "pre before //depot/a.png after post"},
        {"pre [before %unset% after] post", "pre  post"},
        {"[x] [%unset%|none]", "[x] none"}, // the nearest "[" opens the alternative
        {"%key%[\nTo allow connection use the '%cmd%' command.]",
         "\nTo allow connection use the 'zv trust' command."},
        {"Required parameter '%arg%' not set!", "Required parameter '' not set!"},
        {"no forms at all", "no forms at all"},
        {"", ""},
        {"%", "%"},
        {"%%", "%"},
    };
    for (const MessageRow &row : rows)
    {
        StrBuf out;
        StrUtil::ExpandMessage(out, StrRef(row.fmt), &vars);
        EXPECT_EQ(S(out), row.out) << row.fmt;
    }

    // The name is cut to 63 bytes before the look-up.
    StrBuf out;
    // The 70 characters are cut to 63, which is the name stored above, so its value is found.
    std::string longer = "%" + std::string(70, 'n') + "%";
    StrUtil::ExpandMessage(out, StrRef(longer.c_str()), &vars);
    EXPECT_STREQ(out.Text(), "long");

    // Appends; no dictionary gives no values.
    StrBuf appended("msg: ");
    // Without a dictionary argc counts as unset, so the alternative after "|" is taken.
    StrUtil::ExpandMessage(appended, StrRef("[%argc% - no|No] such changelist."), nullptr);
    EXPECT_STREQ(appended.Text(), "msg: No such changelist.");
}

struct VarsRow
{
    const char *text;
    const char *out;
    const char *missing; // names recorded, comma-joined
};

TEST(StrUtil, ExpandVars)
{
    StrBufDict vars;
    vars.SetVar("in", "/tmp/a.psd");
    vars.SetVar("out", "/tmp/a.png");
    vars.SetVar("empty", "");

    // Unlike ExpandMessage, an unknown name stays in the text with its percent signs and is
    // recorded once, however often it occurs. An empty value counts as found: it gives nothing and
    // is not recorded. A "%" without a partner is dropped, so "dangling % rest" keeps two spaces.
    const VarsRow rows[] = {
        {"convert %in% %out%", "convert /tmp/a.psd /tmp/a.png", ""},
        {"100%% of %in%", "100% of /tmp/a.psd", ""},
        {"%nope% and %nope% and %other%", "%nope% and %nope% and %other%", "nope,other"},
        {"[%empty%]", "[]", ""},
        {"dangling % rest", "dangling  rest", ""},
        {"%in%%out%", "/tmp/a.psd/tmp/a.png", ""},
        {"end %", "end ", ""},
        {"", "", ""},
    };
    for (const VarsRow &row : rows)
    {
        StrBuf out("> ");
        // New for each row, because the recorded names would otherwise add up from row to row.
        StrBufDict missing;
        StrUtil::ExpandVars(StrRef(row.text), &vars, out, &missing);
        EXPECT_EQ(S(out), std::string("> ") + row.out) << row.text;
        std::string names;
        StrPtr name, value;
        // Index order is the order of recording, so the expected list also fixes that names are
        // noted as they first appear. Each is stored with an empty value.
        for (int i = 0; missing.VarAt(i, name, value); ++i)
        {
            names += (i ? "," : "") + S(name);
            EXPECT_EQ(value.Length(), 0u);
        }
        EXPECT_EQ(names, row.missing) << row.text;
    }
    StrBuf out;
    // Both dictionaries may be null: without variables each name is unknown and stays as it is,
    // and without a list nothing is recorded.
    StrUtil::ExpandVars(StrRef("%in%"), nullptr, out, nullptr);
    EXPECT_STREQ(out.Text(), "%in%");
}

// ---------------------------------------------------------------------------
// Quoted splitting

struct SplitRow
{
    const char *text;
    char sep;
    // The largest number of words to store. It must not exceed the 16 pointers that the test
    // provides.
    int max;
    std::vector<std::string> words;
};

TEST(StrUtil, SplitQuoted)
{
    // Quotes protect separators, and empty words between separators are skipped, so the first row
    // gives three words and not four. A doubled quote is one literal quote both inside and outside
    // quoted text; a lone "\"\"" is therefore the word consisting of one quote, not an empty word.
    // With max 2 the third word is left out, and with max 0 there are none.
    const SplitRow rows[] = {
        {"a,\"b,c\",,d", ',', 10, {"a", "b,c", "d"}},
        {"a,\"b,c\",,d", ',', 2, {"a", "b,c"}},
        {"one two  three", ' ', 10, {"one", "two", "three"}},
        {"  lead and trail  ", ' ', 10, {"lead", "and", "trail"}},
        {"say \"\"hi\"\"", ' ', 10, {"say", "\"hi\""}}, // "" gives one quote
        {"\"a \"\"q\"\" b\" c", ' ', 10, {"a \"q\" b", "c"}},
        {"x\"y z\"w", ' ', 10, {"xy zw"}}, // a quote toggles mid-word
        {"\"unclosed word", ' ', 10, {"unclosed word"}},
        {"\"\"", ' ', 10, {"\""}},
        {"\"\" \"\"", ' ', 10, {"\"", "\""}},
        {",,,", ',', 10, {}},
        {"", ',', 10, {}},
        {"a,b", ',', 0, {}},
        {"single", ',', 10, {"single"}},
    };
    for (const SplitRow &row : rows)
    {
        StrBuf out("stale");
        char *words[16] = {};
        int n = StrUtil::SplitQuoted(out, row.text, words, row.max, row.sep);
        // Must stop the test on a mismatch, because the loop below indexes the expected words by
        // n.
        ASSERT_EQ(n, static_cast<int>(row.words.size())) << row.text;
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ(std::string(words[i]), row.words[i]) << row.text << " word " << i;
            // The words are pointers into the output buffer and not separate copies, so they are
            // valid only while that buffer lives unchanged.
            EXPECT_GE(words[i], out.Text());
            EXPECT_LT(words[i], out.Text() + out.Size());
        }
        // Removing quotes only shortens the text, and a word's terminator can take the place of
        // the separator after it. Only the last word may need one extra byte: "single" has 6
        // characters and may use 7.
        EXPECT_LE(out.Length(), std::strlen(row.text) + 1);
    }
}

// ---------------------------------------------------------------------------
// Trace output

TEST(StrUtil, DumpBytes)
{
    const char data[] = "ok\x01\n\xff ~";
    // Capturing has to start before the first call; GetCapturedStdout ends it and returns the
    // output of both calls together.
    testing::internal::CaptureStdout();
    StrUtil::DumpBytes(StrPtr(data, sizeof(data) - 1));
    // A view of one NUL byte: it must be printed as "<00>" and not be taken for an empty text.
    StrUtil::DumpBytes(StrPtr("\0", 1));
    std::string printed = testing::internal::GetCapturedStdout();
    // Looks for the expected line within the output, so other text around it is allowed. Control
    // bytes and 0xff appear as two hex digits in angle brackets, while the space and "~" are
    // printed as they are.
    EXPECT_NE(printed.find("ok<01><0a><ff> ~\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("<00>\n"), std::string::npos) << printed;
}

} // namespace

} // namespace strutil_test

#undef B
