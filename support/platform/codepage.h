// The platform's code page, for the automatic charset choice.
//
// Linux has no console code page; the locale's codeset (LC_CTYPE from the
// environment) stands in for both the console and the ANSI code page.  The
// codeset name is mapped onto the Windows code-page number that names the
// same encoding, so that the charset code above this layer sees the numbers
// it would see on Windows.

#pragma once

namespace Platform
{

// The console's code page; 0 when it cannot be told (as "no console").
int ConsoleCodePage();

// The ANSI code page; 0 when it cannot be told.
int AnsiCodePage();

// The Windows code-page number for a codeset name as nl_langinfo gives it
// ("UTF-8", "ISO-8859-15", "EUC-JP", ...); case, "-" and "_" are ignored.
// 0 for a codeset that has none.
int CodePageOfCodeset(const char *codeset);

} // namespace Platform
