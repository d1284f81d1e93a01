// Joining and splitting the arguments of external programs (see
// commandargs.h).

#include "support/commandargs.h"

#include "support/strutil.h"

#include <vector>

namespace
{

// The separator depends on what line already holds, so the first argument gets no leading space.
// An empty text becomes a pair of quotes and so keeps its place as an argument.
void AppendQuotedBytes(StrBuf &line, const char *text, int n)
{
    if (line.Length()) line.Append(" ", 1);
    // The length test comes first because text is counted, and with n = 0 there is no first byte
    // to read.
    if (n > 0 && text[0] == '"')
    {
        line.Append(text, n);
        return;
    }
    line.Append("\"", 1);
    line.Append(text, n);
    line.Append("\"", 1);
}

} // namespace

void AppendQuotedArg(StrBuf &line, const char *text)
{
    AppendQuotedBytes(line, text, static_cast<int>(std::strlen(text)));
}

// For /opt/my tool/diff -u -w the space before tool does not split but the one before -u does,
// giving "/opt/my tool/diff" "-u" "-w".
void AppendSplitQuotedArgs(StrBuf &line, const char *text)
{
    SplitToolSetting(text,
                     [&line](const char *piece, int n) { AppendQuotedBytes(line, piece, n); });
}

void CommandArgs::AddArg(const char *text)
{
    args.AppendNew()->Set(text);
}

void CommandArgs::AddArg(const StrPtr &text)
{
    args.AppendNew()->Set(text);
}

void CommandArgs::AddSplitArgs(const char *text)
{
    SplitToolSetting(text, [this](const char *piece, int n)
                     { args.AppendNew()->Set(piece, static_cast<unsigned>(n)); });
}

// A line such as a b c has 5 bytes and gets room for 5 / 2 + 1 = 3 words; an empty line still gets
// one slot.
void CommandArgs::AddCommandLine(const char *line)
{
    // A line of n bytes holds at most n / 2 + 1 words.
    std::vector<char *> words(std::strlen(line) / 2 + 1);
    StrBuf storage;
    int n = StrUtil::SplitQuoted(storage, line, words.data(), static_cast<int>(words.size()), ' ');
    for (int i = 0; i < n; ++i)
        AddArg(words[i]);
}

// The result points into line, so it is good only while line lives and is not changed.
const char *CommandArgs::CommandLine(StrBuf &line) const
{
    line.Clear();
    for (int i = 0; i < args.Count(); ++i)
    {
        const StrBuf *arg = args.Get(i);
        if (i) line.Append(" ", 1);
        if (std::memchr(arg->Text(), ' ', arg->Length()))
        {
            line.Append("\"", 1);
            line.Append(arg);
            line.Append("\"", 1);
        }
        else
        {
            line.Append(arg);
        }
    }
    line.Terminate();
    return line.Text();
}
