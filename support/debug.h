// The text interface of the tunables: setting texts that assign
// debug levels and tunables by name, and trace output.
//
// Traces go to standard output through Debug::Printf, guarded by the level of
// their category:
//     if (Tunables::Get(DT_NET) >= 2)
//         Debug::Printf("... %d\n", n);
// Printf leaves errno as it found it, so tracing never disturbs the error
// reporting around it.

#pragma once

#include <cstdarg>

class Debug
{
public:
    // Applies a setting text.
    //  - Without "=": a decimal number (as atoi reads it) becomes the
    //    process-wide level of every debug category; no bounds, no set flags.
    //  - Otherwise a comma-separated list of name=value (a name alone counts
    //    as name= and assigns 0).  Numeric values take an optional "-", digits,
    //    then K (times the row's unit) and/or M (times the unit squared); any
    //    other trailing text is ignored; the result is clamped to the row's
    //    bounds and rounded up to its modulus, and the row's set flag is set.
    //    A string row takes the rest of the segment.  Unknown names (compared
    //    exactly, case-sensitively) are ignored without a message.
    //  Numbers beyond 32 bits saturate.  Any assignment makes standard output
    //  unbuffered.
    // fromFile: the text comes from a configuration or environment file.
    // Such texts cannot set ssl.keylog.file, which is honoured only from
    // the process environment, so a file cannot make us write keys; the
    // segment is skipped and the rest of the text still applies.
    static void SetLevels(const char *text, bool fromFile = false);

    // printf to standard output; errno is saved and restored.
    static void Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
    static void VPrintf(const char *format, va_list args);

    // Writes "<local time> pid <thread id>: " through Printf, the time as
    // PreciseDateTime::Format gives it ("2024/01/31 13:05:59 123000000").
    static void PrintPrefix();
};
