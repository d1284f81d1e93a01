// Tests of the option parser: the argument vectors of the trust command's
// flag string "hyndflri:" and of the other markers, each with the flags it
// stores or the messages it gives (in order, usage message included), the
// explain mode over the trust command's long options, the base of "#"
// values, the argument-count rules and the 256-flag limit; and the rows of
// the long-option table the trust command allows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error.h"
#include "support/flagparser.h"
#include "support/longoptiontable.h"
#include "support/msgcatalog.h"
#include "support/strdict.h"

namespace flagparser_test
{

namespace
{

// Checks the option parser by running argument vectors through it and comparing the messages, the
// stored flags and the arguments left over. ParseArgs does this for most tests: it calls Parse,
// splits the formatted error into messages and collects the flags through GetValue into an
// Outcome. The error-code test calls Parse directly because it needs the Error object itself. The
// last test leaves the parser out and checks the rows of the long-option table. The lists of
// allowed long options hold row codes and end with 0.
const int trustOptions[] = {1173, 100, 1121, 1171, 102, 1172, 1174, 0};
// With only the terminator in the list no long option is allowed, so --value=5 is refused here
// even though the table has a row for it.
const int noOptions[] = {0};
// The trust command's usage message with a one-line text, so that the
// formatted error has one line per message.
const ErrorId trustUsage = {MsgTrust::ZvPPortTrustY.code, "usage: trust"};

// Used both for expected flags, where value is a literal, and for parsed ones, where it is a
// borrowed pointer that this struct does not keep alive.
struct Stored
{
    int code;
    int subFlag;
    const char *value;
};

struct Outcome
{
    std::vector<std::string> messages; // formatted, in order
    std::vector<Stored> flags;
    int argcLeft = 0;
    // Set when Parse has replaced the caller's vector pointer with null, as the 0x20 rule makes it
    // do when no arguments are left.
    bool argvNull = false;
};

// Runs one parse over copies of args and gathers what it left.
Outcome ParseArgs(std::vector<std::string> args, const char *flags, const int *longs, int rules,
                  FlagParser *parser = nullptr)
{
    // Being static, the strings outlive the call, so values read from the Outcome or from a
    // caller's parser stay usable. The next ParseArgs call replaces them, so earlier results must
    // be checked before it.
    static std::vector<std::string> keep; // values point into the arguments
    keep = std::move(args);
    std::vector<StrRef> vector;
    // The references are taken only after keep has its final contents, since they point into its
    // strings.
    for (const std::string &a : keep)
        vector.emplace_back(a.c_str(), static_cast<unsigned>(a.size()));
    FlagParser local;
    // A caller that passes its own parser can go on querying it after the return; otherwise the
    // parser ends with this call.
    FlagParser &fp = parser ? *parser : local;
    int argc = static_cast<int>(vector.size());
    StrPtr *argv = vector.data();
    Error e;
    // Parse changes argc and argv themselves, moving past the options it consumed, which is why
    // both are locals that are read again afterwards.
    fp.Parse(argc, argv, flags, longs, rules, trustUsage, &e);

    Outcome out;
    out.argcLeft = argc;
    out.argvNull = argv == nullptr;
    // Each message on a line of its own, newest first.
    StrBuf text;
    e.Fmt(&text);
    std::string all(text.Text(), text.Length());
    size_t at = 0;
    // Cuts the text at each newline: "B\nA" becomes B, then A. A final newline leaves at equal to
    // the size, which ends the loop without adding an empty message.
    while (at < all.size())
    {
        size_t nl = all.find('\n', at);
        out.messages.push_back(
            all.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    // The formatted text has the newest message first, so reversing it gives the order in which
    // messages were raised: an option error and then the usage.
    out.messages = std::vector<std::string>(out.messages.rbegin(), out.messages.rend());
    // Probes every code below 2200, which covers the table's highest range, ending at 2105. The
    // sub-flag takes 0 and then jumps to 'A' and runs on to 127. For each pair, n counts up until
    // GetValue returns null. The flags therefore come out by code, then sub-flag, then arrival, so
    // -yi 5 lists 'i' (105) before 'y' (121).
    for (int code = 0; code < 2200; ++code)
        for (int sub = 0; sub < 128; sub += (sub ? 1 : 'A'))
            for (int n = 0; StrPtr *v = fp.GetValue(code, sub, n); ++n)
                out.flags.push_back({code, sub, v->Text()});
    return out;
}

const std::string usage = "usage: trust";

TEST(FlagParser, ArgumentVectors)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> args;
        // A letter alone is a switch and stores "true". As the cases show, ':' takes a value glued
        // on or from the next argument, '#' does the same but wants a non-negative decimal
        // integer, '+' wants a sub-flag letter before the value, '.' takes only a glued value, and
        // '$' takes a value and then ends option parsing.
        const char *flags;
        const int *longs;
        // Bits for the accepted number of remaining arguments: 0x01 for one, 0x02 for two, 0x04
        // for three, 0x08 for more and 0x10 for none. They combine, so 0x05 accepts one or three
        // and refuses two.
        int rules;
        std::vector<std::string> messages; // prefixes, in order; the usage as "U"
        std::vector<Stored> stored;        // ordered by code, then sub-flag
        // Arguments that were not consumed as options. It is checked after failures too: a refused
        // count of four still leaves 4.
        int argcLeft;
    };
    // Flags stored before an error remain: -yq reports q but keeps y. Numbers are checked but
    // stored as typed, so 08 stays "08"; the largest accepted is 9223372036854775807, the signed
    // 64-bit maximum, and one more is refused. In the explain cases nothing is stored, and the
    // usage comes before the explanation, whereas an unknown letter is reported before the usage,
    // as in an ordinary parse.
    const Case cases[] = {
        {"grouped flag and value",
         {"-yi", "5"},
         "hyndflri:",
         trustOptions,
         0x10,
         {},
         {{'i', 0, "5"}, {'y', 0, "true"}},
         0},
        {"glued value", {"-i5"}, "hyndflri:", trustOptions, 0x10, {}, {{'i', 0, "5"}}, 0},
        {"value missing",
         {"-i"},
         "hyndflri:",
         trustOptions,
         0x10,
         {"Option: -i needs argument.", "U"},
         {},
         0},
        {"unknown letter",
         {"-q"},
         "hyndflri:",
         trustOptions,
         0x10,
         {"Invalid option: -q.", "U"},
         {},
         0},
        {"unknown letter in a group",
         {"-yq"},
         "hyndflri:",
         trustOptions,
         0x10,
         {"Invalid option: -q.", "U"},
         {{'y', 0, "true"}},
         0},
        {"unknown letter names the rest",
         {"-yqz"},
         "hyndflri:",
         trustOptions,
         0x10,
         {"Invalid option: -qz.", "U"},
         {{'y', 0, "true"}},
         0},
        {"long value", {"--value=5"}, "hyndflri:", trustOptions, 0x10, {}, {{'i', 0, "5"}}, 0},
        {"long value as next argument",
         {"--value", "ab"},
         "hyndflri:",
         trustOptions,
         0x10,
         {},
         {{'i', 0, "ab"}},
         0},
        {"long value missing",
         {"--value"},
         "hyndflri:",
         trustOptions,
         0x10,
         {"Option: --value needs argument.", "U"},
         {},
         0},
        {"long option not allowed",
         {"--value=5"},
         "hyndflri:",
         noOptions,
         0x10,
         {"Invalid option: --value.", "U"},
         {},
         0},
        {"long flag",
         {"--yes", "--status"},
         "hyndflri:",
         trustOptions,
         0x10,
         {},
         {{'l', 0, "true"}, {'y', 0, "true"}},
         0},
        {"long flag with a value",
         {"--yes=1"},
         "hyndflri:",
         trustOptions,
         0x10,
         {"Unexpected arguments.", "U"},
         {},
         0},
        {"lone double dash",
         {"--"},
         "hyndflri:",
         trustOptions,
         0x10,
         {"Invalid option: --.", "U"},
         {},
         0},
        {"lone dash is an argument", {"-"}, "hyndflri:", trustOptions, 0x01, {}, {}, 1},
        {"plain argument ends the options",
         {"-y", "host", "-n"},
         "hyndflri:",
         trustOptions,
         0x02,
         {},
         {{'y', 0, "true"}},
         2},
        {"number", {"-m", "99"}, "m#", noOptions, 0x10, {}, {{'m', 0, "99"}}, 0},
        {"number zero", {"-m0"}, "m#", noOptions, 0x10, {}, {{'m', 0, "0"}}, 0},
        {"number negative",
         {"-m", "-1"},
         "m#",
         noOptions,
         0x10,
         {"Option: -m needs a non-negative integer argument.", "U"},
         {},
         0},
        {"number with text",
         {"-m", "12x"},
         "m#",
         noOptions,
         0x10,
         {"Option: -m needs a non-negative integer argument.", "U"},
         {},
         0},
        {"number in hexadecimal",
         {"-m", "0x10"},
         "m#",
         noOptions,
         0x10,
         {"Option: -m needs a non-negative integer argument.", "U"},
         {},
         0},
        {"number overflowing",
         {"-m", "9223372036854775808"},
         "m#",
         noOptions,
         0x10,
         {"Option: -m needs a non-negative integer argument.", "U"},
         {},
         0},
        {"number at the limit",
         {"-m", "9223372036854775807"},
         "m#",
         noOptions,
         0x10,
         {},
         {{'m', 0, "9223372036854775807"}},
         0},
        {"number with a leading zero",
         {"-m", "08"},
         "m#",
         noOptions,
         0x10,
         {},
         {{'m', 0, "08"}},
         0},
        {"sub-flag and value", {"-zX", "5"}, "z+", noOptions, 0x10, {}, {{'z', 'X', "5"}}, 0},
        {"sub-flag glued value", {"-zX5"}, "z+", noOptions, 0x10, {}, {{'z', 'X', "5"}}, 0},
        {"sub-flag missing",
         {"-z"},
         "z+",
         noOptions,
         0x10,
         {"Option: -z needs a flag and an argument.", "U"},
         {},
         0},
        {"sub-flag value missing",
         {"-zX"},
         "z+",
         noOptions,
         0x10,
         {"Option: -z needs argument.", "U"},
         {},
         0},
        {"glued-only value", {"-x", "5"}, "x.", noOptions, 0x01, {}, {{'x', 0, ""}}, 1},
        {"glued-only value given", {"-xab"}, "x.", noOptions, 0x10, {}, {{'x', 0, "ab"}}, 0},
        {"stop after the value", {"-s", "v", "-y"}, "s$y", noOptions, 0x01, {}, {{'s', 0, "v"}}, 1},
        {"one argument wanted, none left",
         {"-y"},
         "y",
         noOptions,
         0x01,
         {"Missing/wrong number of arguments.", "U"},
         {{'y', 0, "true"}},
         0},
        {"none wanted, one left",
         {"a"},
         "y",
         noOptions,
         0x10,
         {"Unexpected arguments.", "U"},
         {},
         1},
        {"three allowed", {"a", "b", "c"}, "y", noOptions, 0x04, {}, {}, 3},
        {"four need more",
         {"a", "b", "c", "d"},
         "y",
         noOptions,
         0x07,
         {"Missing/wrong number of arguments.", "U"},
         {},
         4},
        {"more allowed", {"a", "b", "c", "d"}, "y", noOptions, 0x08, {}, {}, 4},
        {"two not allowed",
         {"a", "b"},
         "y",
         noOptions,
         0x05,
         {"Missing/wrong number of arguments.", "U"},
         {},
         2},
        {"explain one option",
         {"--explain", "-y"},
         "hyndflri:",
         trustOptions,
         0x10,
         {"U", "--yes (-y): accepts prompts automatically."},
         {},
         0},
        {"explain a long option",
         {"--explain", "--status"},
         "hyndflri:",
         trustOptions,
         0x10,
         {"U", "--status (-l): lists the known fingerprints."},
         {},
         0},
        {"explain a letter without a row",
         {"--explain", "-h"},
         "hyndflri:",
         trustOptions,
         0x10,
         {"U", "Invalid option: -h."},
         {},
         0},
        {"explain a letter, no long options",
         {"--explain", "-h"},
         "hyndflri:",
         noOptions,
         0x10,
         {"U"},
         {},
         0},
        {"explain an unknown letter",
         {"--explain", "-q"},
         "hyndflri:",
         trustOptions,
         0x10,
         {"Invalid option: -q.", "U"},
         {},
         0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Outcome out = ParseArgs(c.args, c.flags, c.longs, c.rules);
        // The sizes must match before the loop indexes both lists. A failed ASSERT leaves the
        // whole test, so later cases do not run.
        ASSERT_EQ(out.messages.size(), c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i)
        {
            const std::string want = c.messages[i] == "U" ? usage : c.messages[i];
            // Only the start of each message is compared, so an expected text may stop before the
            // message does.
            EXPECT_EQ(out.messages[i].substr(0, want.size()), want) << "message " << i;
        }
        ASSERT_EQ(out.flags.size(), c.stored.size());
        for (size_t i = 0; i < c.stored.size(); ++i)
        {
            EXPECT_EQ(out.flags[i].code, c.stored[i].code) << i;
            EXPECT_EQ(out.flags[i].subFlag, c.stored[i].subFlag) << i;
            // Compares characters and not pointers. A '.' flag without a glued value must give an
            // empty string here, not null.
            EXPECT_STREQ(out.flags[i].value, c.stored[i].value) << i;
        }
        EXPECT_EQ(out.argcLeft, c.argcLeft);
    }
}

TEST(FlagParser, ExplainAloneListsEveryAllowedHelp)
{
    Outcome out = ParseArgs({"--explain"}, "hyndflri:", trustOptions, 0x10);
    // The explanations follow the order of the codes in trustOptions, not that of the flag string,
    // so reordering that list changes this one. The letter h has no long option in the list and
    // does not appear.
    const std::vector<std::string> want = {
        usage,
        "--value (-i): installs the given fingerprint.",
        "--delete (-d): removes an existing trusted fingerprint.",
        "--status (-l): lists the known fingerprints.",
        "--yes (-y): accepts prompts automatically.",
        "--force (-f): forces the replacement of a mismatched fingerprint.",
        "--no (-n): refuses prompts automatically.",
        "--replacement (-r): applies the command to the replacement fingerprint.",
    };
    // Further messages are allowed after these eight; the lower bound only keeps the indexing
    // below in range.
    ASSERT_GE(out.messages.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(out.messages[i].substr(0, want[i].size()), want[i]) << i;
}

TEST(FlagParser, ErrorCodesAndArguments)
{
    // Programs recognise the messages by subsystem and subcode.
    std::vector<std::string> keep = {"-i"};
    StrRef arg(keep[0].c_str());
    // One StrRef serves as a vector of length one, matching argc.
    StrPtr *argv = &arg;
    int argc = 1;
    FlagParser fp;
    Error e;
    fp.Parse(argc, argv, "hyndflri:", trustOptions, 0x10, MsgTrust::ZvPPortTrustY, &e);
    ASSERT_EQ(e.GetErrorCount(), 2);
    // GetId counts from the oldest message, so the option error is 0 and the usage is 1, the
    // reverse of the order in the formatted text.
    EXPECT_TRUE(e.GetId(0)->Matches(MsgSupp::OptionNeedsArgument));
    EXPECT_TRUE(e.GetId(1)->Matches(MsgTrust::ZvPPortTrustY));
    EXPECT_EQ(e.GetSeverity(), E_FAILED);
    // The message's parameter is held in the error's dictionary as the bare letter; the dash seen
    // in the formatted text is not part of it.
    StrPtr *option = e.GetDict()->GetVar("option");
    ASSERT_TRUE(option);
    EXPECT_STREQ(option->Text(), "i");
}

TEST(FlagParser, NoArgumentsReportedAsOneWithNullVector)
{
    // The only argument is consumed as an option, leaving none. Under 0x20 the count then reads 1
    // with a null vector, so a caller has to test the pointer before using that argument.
    Outcome out = ParseArgs({"-y"}, "y", noOptions, 0x20);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(out.argcLeft, 1);
    EXPECT_TRUE(out.argvNull);
    // With 0x10 too, no arguments are simply accepted.
    out = ParseArgs({"-y"}, "y", noOptions, 0x30);
    EXPECT_EQ(out.argcLeft, 0);
    EXPECT_FALSE(out.argvNull);
}

TEST(FlagParser, OccurrencesInArrivalOrder)
{
    FlagParser fp;
    // The three spellings, separate, long and glued, all land under 'i', because a long option
    // whose row has a letter is stored under that letter and not under its row code 1173.
    Outcome out = ParseArgs({"-i", "a", "--value=b", "-ic"}, "hyndflri:", trustOptions, 0x10, &fp);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_STREQ(fp.GetValue('i', 0, 0)->Text(), "a");
    EXPECT_STREQ(fp.GetValue('i', 0, 1)->Text(), "b");
    EXPECT_STREQ(fp.GetValue('i', 0, 2)->Text(), "c");
    // Null after the last occurrence is what ends the collecting loop in ParseArgs.
    EXPECT_EQ(fp.GetValue('i', 0, 3), nullptr);
    EXPECT_EQ(fp.GetValue('y'), nullptr);
}

TEST(FlagParser, TooManyFlagsWithoutUsage)
{
    std::vector<std::string> args(257, "-y");
    Outcome out = ParseArgs(args, "y", noOptions, 0x10);
    // The limit gives a single message, unlike the other parse errors, which add the usage.
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0], "Too many options on command!");
    // The first 256 flags stay stored although the parse failed.
    EXPECT_EQ(out.flags.size(), 256u);
    EXPECT_EQ(out.argcLeft, 0); // the 257th argument was consumed as options

    // Exactly 256 must still pass, which fixes the limit between 256 and 257.
    std::vector<std::string> exact(256, "-y");
    out = ParseArgs(exact, "y", noOptions, 0x10);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(out.flags.size(), 256u);
}

TEST(LongOptionTable, Rows)
{
    // Pins the table's size, so adding or removing a row means changing this number too.
    EXPECT_EQ(LongOptionTable::Count(), 375);
    struct Case
    {
        int code;
        const char *name;
        // The letter is 0 for a row with no short form, such as pid-file.
        int letter;
        // Uses the flag string's marker characters, with 0 for an option that takes no value.
        int kind;
        bool help;
    } cases[] = {
        {1173, "value", 'i', ':', true},
        {100, "delete", 'd', 0, true},
        {1121, "status", 'l', 0, true},
        {1171, "yes", 'y', 0, true},
        {102, "force", 'f', 0, true},
        {1172, "no", 'n', 0, true},
        {1174, "replacement", 'r', 0, true},
        {99, "change", 'c', ':', true},
        {109, "max", 'm', '#', true},
        {1002, "client", 'c', ':', false},
        {1006, "client", 'C', 0, false},
        {1051, "client", 'C', 0, false},
        {1018, "progress", 'I', '?', false},
        {1199, "tab", 'T', '?', true},
        {2007, "pid-file", 0, '?', false},
        {2051, "oneline", 0, '?', false},
        {2059, "script", 0, '$', false},
        {2070, "run", 0, '$', false},
        {2094, "use-stream-change", 0, '?', true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Lookup goes by code because names repeat: client appears as 1002 with -c and a value,
        // and as 1006 and 1051 with -C and none.
        const LongOptionTable::Row *row = LongOptionTable::Find(c.code);
        ASSERT_TRUE(row);
        EXPECT_STREQ(row->name, c.name);
        EXPECT_EQ(row->letter, c.letter);
        EXPECT_EQ(row->kind, c.kind);
        EXPECT_EQ(row->help != nullptr, c.help);
        if (row->help)
        {
            EXPECT_EQ(row->help->Severity(), E_INFO);
        }
    }
    // Codes are unique and lie in the table's ranges; a code below 256 is
    // its row's letter.
    std::vector<bool> seen(2200);
    int letterCoded = 0;
    // The table ends with a row whose name is null.
    for (const LongOptionTable::Row *row = LongOptionTable::rows; row->name; ++row)
    {
        SCOPED_TRACE(row->name);
        // This has to be an ASSERT ahead of the lookup in seen, since a code outside the ranges
        // could index past its end.
        ASSERT_TRUE((row->code > 0 && row->code < 256) ||
                    (row->code >= 1001 && row->code <= 1243) ||
                    (row->code >= 2001 && row->code <= 2105));
        EXPECT_FALSE(seen[row->code]);
        seen[row->code] = true;
        if (row->code < 256)
        {
            // For example, delete has code 100, which is 'd', and force has 102, which is 'f'.
            EXPECT_EQ(row->code, row->letter);
            ++letterCoded;
        }
    }
    // Changes whenever a row with a code below 256 is added or removed.
    EXPECT_EQ(letterCoded, 28);
    // The rows without help the table names.
    for (const char *name : {"script", "script-MaxMem", "script-MaxTime", "script-enable-debug",
                             "control-tweaks", "cache-purge"})
        for (const LongOptionTable::Row *row = LongOptionTable::rows; row->name; ++row)
            if (!std::strcmp(row->name, name))
            {
                // The scan goes on after a match, so every row sharing the name is checked.
                EXPECT_EQ(row->help, nullptr) << name;
            }
}

} // namespace

} // namespace flagparser_test
