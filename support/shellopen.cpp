// The address check in front of xdg-open (see shellopen.h).

#include "support/shellopen.h"

#include "support/ascii.h"
#include "support/platform/shellopen.h"

namespace
{

// ASCII case-insensitive: does text start with the lower-case prefix?
bool StartsWithNoCase(const char *text, const char *prefix)
{
    for (; *prefix; ++text, ++prefix)
    {
        const char c = static_cast<char>(Ascii::Fold(static_cast<unsigned char>(*text)));
        if (c != *prefix) return false;
    }
    return true;
}

} // namespace

bool IsShellOpenAddress(const char *text)
{
    if (!text || !(StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://")))
        return false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
    {
        if (*p < 0x20 || *p == 0x7f) return false;
    }
    return true;
}

bool ShellOpen(const char *text)
{
    if (!IsShellOpenAddress(text)) return false;
    return Platform::RunXdgOpen(text);
}
