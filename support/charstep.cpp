// The character steppers (see charstep.h).

#include "support/charstep.h"

#include "support/charsetapi.h"

// Passes the lead byte untested, then up to n - 1 more bytes while none is zero. For E3 81 00 and
// n = 3, ptr ends on the zero at offset 2. A caller must check for the end of the text before
// stepping, since a zero at ptr itself is passed like a lead.
char *CharStep::Step(int n)
{
    ++ptr;
    while (--n > 0 && *ptr)
        ++ptr;
    return ptr;
}

char *CharStepUTF8::Next()
{
    // Plain char may be signed, and E3 would then be negative and miss every range below.
    const unsigned char b = static_cast<unsigned char>(*ptr);
    if (b >= 0xC0 && b <= 0xDF) return Step(2);
    if (b >= 0xE0 && b <= 0xEF) return Step(3);
    if (b >= 0xF0 && b <= 0xF7) return Step(4);
    if (b >= 0xF8 && b <= 0xFB) return Step(5);
    if (b >= 0xFC && b <= 0xFD) return Step(6);
    // ASCII, stray trail bytes 80-BF and FE-FF move one byte, so malformed text still advances.
    return Step(1);
}

char *CharStepCN::Next()
{
    const unsigned char b = static_cast<unsigned char>(*ptr);
    return Step(b >= 0x81 && b <= 0xFE ? 2 : 1);
}

char *CharStepCP949::Next()
{
    const unsigned char b = static_cast<unsigned char>(*ptr);
    return Step(b >= 0x81 && b <= 0xFD && b != 0xC9 ? 2 : 1);
}

char *CharStepEUCJP::Next()
{
    const unsigned char b = static_cast<unsigned char>(*ptr);
    if (b == 0x8F) return Step(3);
    return Step(b == 0x8E || (b >= 0xA1 && b <= 0xFE) ? 2 : 1);
}

char *CharStepShiftJis::Next()
{
    const unsigned char b = static_cast<unsigned char>(*ptr);
    // A1-DF fall between the two lead ranges: they are the single-byte half-width katakana.
    return Step((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF) ? 2 : 1);
}

CharStep *CharStep::Create(const char *p, int charset)
{
    switch (charset)
    {
    case CharSetApi::CS_UTF8:
        return new CharStepUTF8(p);
    case CharSetApi::CS_SHIFTJIS:
        return new CharStepShiftJis(p);
    case CharSetApi::CS_EUCJP:
        return new CharStepEUCJP(p);
    case CharSetApi::CS_CP949:
        return new CharStepCP949(p);
    // Trail bytes of these two include 0x5C: a byte stepper would let path
    // code split a character at a false backslash.
    case CharSetApi::CS_CP936:
    case CharSetApi::CS_CP950:
        return new CharStepCN(p);
    default:
        return new CharStep(p);
    }
}
