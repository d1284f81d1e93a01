// Character-set names of the client library.
//
// A charset is an index into one fixed table of 38 names; settings, the
// server's "charset" variable, file types and path handling all pass these
// indices around, and the converter factory (charsetcvt.h) takes them.  The
// order of the table is part of the interface: indices are stored elsewhere.
// CharSetApi holds no data; it is the empty base of every converter so that
// converter code and its callers reach the same operations.

#pragma once

class Environment;

class CharSetApi
{
public:
    // The table indices, named after the table's own names.
    enum CharSet
    {
        CS_NONE = 0, // no translation
        CS_UTF8 = 1,
        CS_ISO8859_1 = 2,
        CS_UTF16_NOBOM = 3,
        CS_SHIFTJIS = 4,
        CS_EUCJP = 5,
        CS_WINANSI = 6,
        CS_WINOEM = 7,
        CS_MACOSROMAN = 8,
        CS_ISO8859_15 = 9,
        CS_ISO8859_5 = 10,
        CS_KOI8_R = 11,
        CS_CP1251 = 12,
        CS_UTF16LE = 13,
        CS_UTF16BE = 14,
        CS_UTF16LE_BOM = 15,
        CS_UTF16BE_BOM = 16,
        CS_UTF16 = 17,
        CS_UTF8_BOM = 18,
        CS_UTF32_NOBOM = 19,
        CS_UTF32LE = 20,
        CS_UTF32BE = 21,
        CS_UTF32LE_BOM = 22,
        CS_UTF32BE_BOM = 23,
        CS_UTF32 = 24,
        CS_UTF8UNCHECKED = 25,
        CS_UTF8UNCHECKED_BOM = 26,
        CS_CP949 = 27,
        CS_CP936 = 28,
        CS_CP950 = 29,
        CS_CP850 = 30,
        CS_CP858 = 31,
        CS_CP1253 = 32,
        CS_CP737 = 33,
        CS_ISO8859_7 = 34,
        CS_CP1250 = 35,
        CS_CP852 = 36,
        CS_ISO8859_2 = 37,
        CS_UNKNOWN = -1
    };

    // The index whose table name equals name exactly, or -1; "auto" gives
    // Discover's choice.
    static int Lookup(const char *name, Environment *env = nullptr);

    // The table name of an index, or null outside 0 to 37.
    static const char *Name(int charset);

    static int CharSetCount() { return 38; }

    // The index for the console's code page (else the ANSI code page when
    // there is no console), or -1 when the code page has no table entry.
    // The environment is accepted for symmetry with the other platforms.
    static int Discover(Environment *env = nullptr);

    // The index a Windows code page number selects, or -1.
    static int CodePageCharSet(int codePage);

    // Bytes per code unit: 2 for UTF-16 forms, 4 for UTF-32 forms, 1 for
    // the rest of the table, 0 outside it.
    static int CodeUnitSize(int charset);

    // True for the UTF-8, UTF-16 and UTF-32 forms.
    static bool IsUnicode(int charset);

    // The setting behind Discover: fixes the code-page numbers it reads in
    // place of the platform's (console 0 means "no console").  Tests and
    // programs that must act as on a given code page (CP1252, say) use it;
    // it is set before work starts, like the other process-wide settings.
    static void OverrideCodePages(int console, int ansi);
    static void ClearCodePageOverride();
};
