// Character classes, hex digits and case folding of the client library.
//
// Every class is the "C" locale's, written out, so that no locale setting of
// the process changes how a name, number or path is read; bytes from 0x80 up
// belong to no class and fold to themselves.  Code that needs a class of its
// own (the line white space of the diff readers, say) keeps it beside its
// rule; everything else takes its classes from here.

#pragma once

namespace Ascii
{

constexpr bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool IsUpper(unsigned char c)
{
    return c >= 'A' && c <= 'Z';
}

constexpr bool IsLower(unsigned char c)
{
    return c >= 'a' && c <= 'z';
}

constexpr bool IsAlnum(unsigned char c)
{
    return IsDigit(c) || IsUpper(c) || IsLower(c);
}

// isspace: space, tab, newline, vertical tab, form feed, carriage return.
constexpr bool IsSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// isblank: space or tab.
constexpr bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t';
}

// isprint: space to "~".
constexpr bool IsPrint(unsigned char c)
{
    return c >= 0x20 && c < 0x7f;
}

constexpr bool IsHexDigit(unsigned char c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A hex digit's value, either case; not validated (a byte that is no digit
// gives 0), so callers that must refuse such bytes test IsHexDigit first.
constexpr int HexValue(unsigned char c)
{
    if (IsDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// The hex digits by value, and the digit of the low four bits of v.
inline constexpr char upperHexDigits[] = "0123456789ABCDEF";
inline constexpr char lowerHexDigits[] = "0123456789abcdef";

constexpr char UpperHexDigit(unsigned v)
{
    return upperHexDigits[v & 15];
}

constexpr char LowerHexDigit(unsigned v)
{
    return lowerHexDigits[v & 15];
}

// "A"-"Z" to "a"-"z"; every other byte as it is.  Unsigned, so that the
// difference of two folded bytes orders bytes from 0x80 up after ASCII.
constexpr unsigned char Fold(unsigned char c)
{
    return IsUpper(c) ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

} // namespace Ascii
