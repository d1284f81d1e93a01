// The charset table, the code-page table behind "auto", and the static
// operations on charset indices (see charsetapi.h).

#include "support/charsetapi.h"

#include <atomic>
#include <cstring>

#include "support/platform/codepage.h"

namespace
{

// A name's position is its charset index and must match the CharSet enum: "utf16le" stands at
// position 13, which is CS_UTF16LE. Reordering would change what stored indices mean.
const char *const charSetNames[] = {
    "none",        "utf8",          "iso8859-1",
    "utf16-nobom", "shiftjis",      "eucjp",
    "winansi",     "winoem",        "macosroman",
    "iso8859-15",  "iso8859-5",     "koi8-r",
    "cp1251",      "utf16le",       "utf16be",
    "utf16le-bom", "utf16be-bom",   "utf16",
    "utf8-bom",    "utf32-nobom",   "utf32le",
    "utf32be",     "utf32le-bom",   "utf32be-bom",
    "utf32",       "utf8unchecked", "utf8unchecked-bom",
    "cp949",       "cp936",         "cp950",
    "cp850",       "cp858",         "cp1253",
    "cp737",       "iso8859-7",     "cp1250",
    "cp852",       "iso8859-2",
};
// Lookup and Name take their bounds from CharSetCount, so the table must hold exactly that many
// names. The order of the names is not checked here.
static_assert(sizeof(charSetNames) / sizeof(charSetNames[0]) == 38);

struct CodePageEntry
{
    int codePage;
    int charset;
};

// Searched by number from the front, so the order of the rows does not matter while each number
// occurs once.
const CodePageEntry codePages[] = {
    {437, CharSetApi::CS_WINOEM},        {850, CharSetApi::CS_CP850},
    {852, CharSetApi::CS_CP852},         {858, CharSetApi::CS_CP858},
    {932, CharSetApi::CS_SHIFTJIS},      {936, CharSetApi::CS_CP936},
    {949, CharSetApi::CS_CP949},         {950, CharSetApi::CS_CP950},
    {1200, CharSetApi::CS_UTF16LE_BOM},  {1201, CharSetApi::CS_UTF16BE_BOM},
    {1250, CharSetApi::CS_CP1250},       {1251, CharSetApi::CS_CP1251},
    {1252, CharSetApi::CS_WINANSI},      {1253, CharSetApi::CS_CP1253},
    {10000, CharSetApi::CS_MACOSROMAN},  {12000, CharSetApi::CS_UTF32LE_BOM},
    {12001, CharSetApi::CS_UTF32BE_BOM}, {20866, CharSetApi::CS_KOI8_R},
    {20932, CharSetApi::CS_EUCJP},       {28591, CharSetApi::CS_ISO8859_1},
    {28592, CharSetApi::CS_ISO8859_2},   {28595, CharSetApi::CS_ISO8859_5},
    {28597, CharSetApi::CS_ISO8859_7},   {28605, CharSetApi::CS_ISO8859_15},
    {65001, CharSetApi::CS_UTF8},
};

// The override of the platform's code pages; atomics so that a reader on
// another thread never sees a torn value.
std::atomic<bool> overridden{false};
std::atomic<int> overrideConsole{0};
std::atomic<int> overrideAnsi{0};

} // namespace

int CharSetApi::Lookup(const char *name, Environment *env)
{
    if (!name) return CS_UNKNOWN;
    // Tested before the table, which has no such name. Names compare byte for byte, so "UTF8"
    // gives CS_UNKNOWN.
    if (std::strcmp(name, "auto") == 0) return Discover(env);
    for (int i = 0; i < CharSetCount(); ++i)
        if (std::strcmp(name, charSetNames[i]) == 0) return i;
    return CS_UNKNOWN;
}

const char *CharSetApi::Name(int charset)
{
    if (charset < 0 || charset >= CharSetCount()) return nullptr;
    return charSetNames[charset];
}

int CharSetApi::CodePageCharSet(int codePage)
{
    for (const CodePageEntry &e : codePages)
        if (e.codePage == codePage) return e.charset;
    return CS_UNKNOWN;
}

int CharSetApi::Discover(Environment *)
{
    int codePage;
    if (overridden.load())
    {
        codePage = overrideConsole.load();
        // Zero stands for no console: after OverrideCodePages(0, 1252) the ANSI number decides and
        // the result is CS_WINANSI.
        if (codePage == 0) codePage = overrideAnsi.load();
    }
    else
    {
        codePage = Platform::ConsoleCodePage();
        if (codePage == 0) codePage = Platform::AnsiCodePage();
    }
    return CodePageCharSet(codePage);
}

int CharSetApi::CodeUnitSize(int charset)
{
    if (charset < 0 || charset >= CharSetCount()) return 0;
    // Relies on the enum order: the 16-bit forms are index 3 and the run 13 to 17, and "utf8-bom"
    // at 18 parts them from the 32-bit run 19 to 24.
    if (charset == CS_UTF16_NOBOM || (charset >= CS_UTF16LE && charset <= CS_UTF16)) return 2;
    if (charset >= CS_UTF32_NOBOM && charset <= CS_UTF32) return 4;
    return 1;
}

bool CharSetApi::IsUnicode(int charset)
{
    // The run 13 to 26 takes in the marked and unchecked UTF-8 forms too; only indices 1 and 3 lie
    // apart from it.
    return charset == CS_UTF8 || charset == CS_UTF16_NOBOM ||
           (charset >= CS_UTF16LE && charset <= CS_UTF8UNCHECKED_BOM);
}

void CharSetApi::OverrideCodePages(int console, int ansi)
{
    // The flag is stored last, so that a thread which sees it set by this call also sees both
    // numbers.
    overrideConsole.store(console);
    overrideAnsi.store(ansi);
    overridden.store(true);
}

void CharSetApi::ClearCodePageOverride()
{
    // The two numbers stay behind unread; the next override stores both anew.
    overridden.store(false);
}
