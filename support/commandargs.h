// Argument lists of external programs and the two joining rules of a
// command line.
//
// On this platform a program is always started from an argument vector, so
// these rules only make the text that is shown to the user or handed to a
// Windows-style command line: AppendQuotedArg puts one argument between
// double quotes, AppendSplitQuotedArgs splits a tool setting ("program path
// with spaces" followed by options) into pieces, and CommandArgs keeps the
// arguments one by one and joins them for display.

#pragma once

#include "support/strarray.h"
#include "support/strbuf.h"

// Appends text as one argument: a space first unless the line is empty; the
// text as it is when it starts with a double quote, else between quotes.
void AppendQuotedArg(StrBuf &line, const char *text);

// Appends a tool setting: split at the first space followed by "-", "+" or
// "/", and from there at every space; each piece with AppendQuotedArg.
void AppendSplitQuotedArgs(StrBuf &line, const char *text);

class CommandArgs
{
public:
    CommandArgs() = default;
    CommandArgs(const CommandArgs &) = delete;
    CommandArgs &operator=(const CommandArgs &) = delete;

    void AddArg(const char *text);
    void AddArg(const StrPtr &text);
    // The pieces of a tool setting, split as AppendSplitQuotedArgs does,
    // each added as it is (no quotes).
    void AddSplitArgs(const char *text);
    // The words of a command line made by the joining rules: split at
    // spaces, double quotes group, "" gives a literal quote.  This is how a
    // command line text becomes the argument vector it is run from.
    void AddCommandLine(const char *line);

    int Count() const { return args.Count(); }
    const StrBuf *Arg(int i) const { return args.Get(i); }

    // The arguments joined by single spaces, an argument holding a space
    // between double quotes; returns line's text.
    const char *CommandLine(StrBuf &line) const;

private:
    StrArray args;
};

// Splits a tool setting into its pieces (see AppendSplitQuotedArgs) and
// calls add for each one, in order.
template <typename Add> void SplitToolSetting(const char *text, Add add)
{
    const char *p = text;
    // The first piece runs up to the first space that introduces an option
    // or a path; a space at the very end never does.
    const char *split = nullptr;
    for (const char *s = p; *s; ++s)
    {
        if (*s == ' ' && (s[1] == '-' || s[1] == '+' || s[1] == '/'))
        {
            split = s;
            break;
        }
    }
    if (!split)
    {
        if (*p) add(p, static_cast<int>(std::strlen(p)));
        return;
    }
    if (split > p) add(p, static_cast<int>(split - p));
    p = split;
    while (*p)
    {
        while (*p == ' ')
            ++p;
        const char *start = p;
        while (*p && *p != ' ')
            ++p;
        if (p > start) add(start, static_cast<int>(p - start));
    }
}
