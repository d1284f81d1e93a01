// The locale's codeset as a Windows code-page number (see codepage.h).

#include "support/platform/codepage.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Platform
{

namespace
{

struct CodesetCodePage
{
    const char *codeset; // upper case, without "-" and "_"
    int codePage;
};

// Spellings glibc and other C libraries use for the encodings that have a
// Windows code page.  Plain ASCII (the "C" locale) maps to US-ASCII, which
// the charset table does not hold.
const CodesetCodePage codesets[] = {
    {"UTF8", 65001},       {"ANSIX3.41968", 20127}, {"ASCII", 20127},      {"USASCII", 20127},
    {"ISO88591", 28591},   {"ISO885915", 28605},    {"ISO88592", 28592},   {"ISO88595", 28595},
    {"ISO88597", 28597},   {"KOI8R", 20866},        {"CP1250", 1250},      {"CP1251", 1251},
    {"CP1252", 1252},      {"CP1253", 1253},        {"WINDOWS1250", 1250}, {"WINDOWS1251", 1251},
    {"WINDOWS1252", 1252}, {"WINDOWS1253", 1253},   {"CP437", 437},        {"IBM437", 437},
    {"CP850", 850},        {"IBM850", 850},         {"CP852", 852},        {"IBM852", 852},
    {"CP858", 858},        {"IBM858", 858},         {"SHIFTJIS", 932},     {"SJIS", 932},
    {"CP932", 932},        {"WINDOWS31J", 932},     {"EUCJP", 20932},      {"EUCJPMS", 20932},
    {"GBK", 936},          {"CP936", 936},          {"GB2312", 936},       {"BIG5", 950},
    {"CP950", 950},        {"EUCKR", 949},          {"CP949", 949},        {"UHC", 949},
    {"MACINTOSH", 10000},  {"MACROMAN", 10000},
};

// What newlocale reads for LC_CTYPE from the environment.
constexpr const char *localeVariableNames[] = {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"};
constexpr int localeVariableCount = int(sizeof(localeVariableNames) / sizeof(*localeVariableNames));

struct LocaleVariables
{
    std::string values[localeVariableCount];
    bool present[localeVariableCount] = {};

    // Compared in place: every text from the server asks, so the check
    // that the answer still holds allocates nothing.
    bool matchEnvironment() const
    {
        for (int i = 0; i < localeVariableCount; ++i)
        {
            const char *value = std::getenv(localeVariableNames[i]);
            if ((value != nullptr) != present[i]) return false;
            if (value && values[i] != value) return false;
        }
        return true;
    }

    void readEnvironment()
    {
        for (int i = 0; i < localeVariableCount; ++i)
        {
            const char *value = std::getenv(localeVariableNames[i]);
            present[i] = value != nullptr;
            values[i] = value ? value : "";
        }
    }
};

int LocaleCodePage()
{
    // newlocale finds and loads the locale at each call, and every command
    // and message asks: the answer is kept for as long as the variables it
    // depends on stay as they were. One per thread, so no lock.
    struct Known
    {
        LocaleVariables variables;
        int codePage = 0;
        bool valid = false;
    };
    thread_local Known known;
    if (known.valid && known.variables.matchEnvironment()) return known.codePage;
    known.valid = false;
    known.variables.readEnvironment();
    // The environment's locale, read without touching the process's global
    // locale (which the program may never have set).
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0))
    {
        // The global locale's answer: it can change without the variables.
        return CodePageOfCodeset(nl_langinfo(CODESET));
    }
    const int codePage = CodePageOfCodeset(nl_langinfo_l(CODESET, loc));
    freelocale(loc);
    known.codePage = codePage;
    known.valid = true;
    return codePage;
}

} // namespace

int CodePageOfCodeset(const char *codeset)
{
    if (!codeset) return 0;
    char key[32];
    int n = 0;
    for (const char *p = codeset; *p && n < static_cast<int>(sizeof(key)) - 1; ++p)
    {
        if (*p == '-' || *p == '_') continue;
        key[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    key[n] = 0;
    for (const CodesetCodePage &c : codesets)
        if (std::strcmp(c.codeset, key) == 0) return c.codePage;
    return 0;
}

int ConsoleCodePage()
{
    return LocaleCodePage();
}

int AnsiCodePage()
{
    return LocaleCodePage();
}

} // namespace Platform
