// Joining rules of command lines and the splitting of tool settings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/commandargs.h"

namespace commandargs_test
{

namespace
{

// One row: the line starts out as before, and the whole line afterwards, not just the added part,
// must equal expected.
struct SplitQuotedCase
{
    const char *name;
    const char *before; // the command line so far
    const char *setting;
    const char *expected;
};

// A space ends the path only when '-', '+' or '/' follows it; after that, plain words split too.
// In the first row "My Tools" stays together, " -a" ends the path, and x becomes a piece of its
// own.
const SplitQuotedCase splitQuotedCases[] = {
    {"path with spaces, options, word", "", "/opt/My Tools/bin/tool -a -b x",
     "\"/opt/My Tools/bin/tool\" \"-a\" \"-b\" \"x\""},
    {"quoted path stays as it is", "", "\"C:\\My Tools\\tool.exe\" -a",
     "\"C:\\My Tools\\tool.exe\" \"-a\""},
    {"no option space: one piece", "", "my editor program", "\"my editor program\""},
    {"trailing space does not split", "", "my tool ", "\"my tool \""},
    {"plus and slash start pieces", "", "tool +10 /x", "\"tool\" \"+10\" \"/x\""},
    {"appended after existing text", "prog", "vi -R", "prog \"vi\" \"-R\""},
    {"empty setting adds nothing", "prog", "", "prog"},
};

TEST(CommandArgsQuoting, AppendSplitQuotedArgsTable)
{
    for (const SplitQuotedCase &c : splitQuotedCases)
    {
        StrBuf line(c.before);
        AppendSplitQuotedArgs(line, c.setting);
        EXPECT_STREQ(line.Text(), c.expected) << c.name;
    }
}

TEST(CommandArgsQuoting, AppendQuotedArg)
{
    StrBuf line;
    AppendQuotedArg(line, "a b");
    EXPECT_STREQ(line.Text(), "\"a b\""); // no leading space on an empty line
    AppendQuotedArg(line, "\"already\"");
    // An empty argument still leaves a pair of quotes, whereas an empty setting in the table above
    // adds nothing.
    AppendQuotedArg(line, "");
    EXPECT_STREQ(line.Text(), "\"a b\" \"already\" \"\"");
}

// Copies each argument by its length into a string of its own, so that whole lists can be compared
// at once.
std::vector<std::string> ArgsOf(const CommandArgs &args)
{
    std::vector<std::string> out;
    for (int i = 0; i < args.Count(); ++i)
        out.emplace_back(args.Arg(i)->Text(), args.Arg(i)->Length());
    return out;
}

TEST(CommandArgsQuoting, CommandLineQuotesOnlyArgumentsWithSpaces)
{
    CommandArgs args;
    args.AddArg("a");
    args.AddArg(StrRef("b c"));
    args.AddArg("d");
    StrBuf line;
    EXPECT_STREQ(args.CommandLine(line), "a \"b c\" d");
}

TEST(CommandArgsQuoting, AddSplitArgsKeepsPiecesUnquoted)
{
    CommandArgs args;
    // Splits where the first table row does, but the pieces are stored without quotes.
    args.AddSplitArgs("/opt/My Tools/bin/tool -a -b x");
    EXPECT_EQ(ArgsOf(args), (std::vector<std::string>{"/opt/My Tools/bin/tool", "-a", "-b", "x"}));
}

TEST(CommandArgsQuoting, CommandLineSplitsBackIntoTheSameWords)
{
    // The words a command line text is run from are the ones it was joined
    // from; shell characters are plain bytes.
    const std::vector<std::string> words = {"prog", "a b", "$(id);`x`", "|", ">out", "*"};
    CommandArgs args;
    for (const std::string &w : words)
        args.AddArg(w.c_str());
    StrBuf line;
    // "a b" must gain quotes here; bare, it would come back as two words, making seven instead of
    // six.
    args.CommandLine(line);
    CommandArgs back;
    back.AddCommandLine(line.Text());
    EXPECT_EQ(ArgsOf(back), words);

    CommandArgs quoted;
    // Leading and repeated spaces make no empty arguments. Inside quotes a doubled quote stands
    // for one, so of the final three, two give a literal quote and the last closes the argument.
    quoted.AddCommandLine("  \"my tool\"  -x \"say \"\"hi\"\"\"");
    EXPECT_EQ(ArgsOf(quoted), (std::vector<std::string>{"my tool", "-x", "say \"hi\""}));
}

} // namespace

} // namespace commandargs_test
