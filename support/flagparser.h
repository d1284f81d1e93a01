// The command-line option parser of the commands the client library runs
// itself (the trust command).
//
// Parse reads the leading options of an argument vector against a flag
// string and a list of allowed long-option codes (LongOptionTable), stores
// every flag with its value in arrival order, and checks how many plain
// arguments remain.  The flag string is a sequence of letters, each
// optionally followed by a marker: none (a flag, value "true"), ":" (takes a
// value), "#" (a non-negative decimal integer), "$" (a value, and option
// parsing stops), "+" (a sub-flag character and a value, as in -zX 5) or
// "." (a value glued to the letter only).  "--explain" explains the options
// from the table's help lines instead of parsing them.  Values point into
// the argument texts: nothing is copied, so they stay valid while the
// arguments do.

#pragma once

#include "support/strbuf.h"

struct ErrorId;
class Error;

class FlagParser
{
public:
    static const int maxFlags = 256;

    // Rules for the number of plain arguments left after the options.
    enum ArgumentRules
    {
        ARGS_ONE = 0x01,
        ARGS_TWO = 0x02,
        ARGS_THREE = 0x04,
        ARGS_MORE = 0x08,     // more than three
        ARGS_NONE = 0x10,     // none; a wrong count is "Unexpected arguments."
        ARGS_NONE_NULL = 0x20 // none: reported as one argument, the vector null
    };

    FlagParser() = default;
    FlagParser(const FlagParser &) = delete;
    FlagParser &operator=(const FlagParser &) = delete;

    // Advances argc and argv past the options.  longOptions is a
    // zero-terminated list of allowed codes (null or empty allows none).
    // usage is added to e after any error but "Too many options on
    // command!", and opens every explanation.
    void Parse(int &argc, StrPtr *&argv, const char *flags, const int *longOptions, int rules,
               const ErrorId &usage, Error *e);

    // The value of the n-th stored flag with this code and sub-flag, or null.
    StrPtr *GetValue(int code, int subFlag = 0, int n = 0);

    int Count() const { return count; }

private:
    void Store(int code, int subFlag, const StrPtr &value);
    bool CheckNumber(const StrPtr &value, const char *option, Error *e);
    void Explain(const int *longOptions, const ErrorId &usage, Error *e);

    int count = 0;
    int codes[maxFlags] = {};
    char subFlags[maxFlags] = {};
    StrPtr values[maxFlags];
};
