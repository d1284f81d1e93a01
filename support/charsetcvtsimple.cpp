// The single-byte converters (see charsetcvtsimple.h).

#include "support/charsetcvtsimple.h"

#include "support/charsettables.h"

// ---- ISO 8859-1

CharSetCvt *CharSetCvt8859_1toUTF8::Clone() const
{
    return new CharSetCvt8859_1toUTF8;
}

CharSetCvt *CharSetCvt8859_1toUTF8::Reversed() const
{
    return new CharSetCvtUTF8to8859_1;
}

int CharSetCvt8859_1toUTF8::Convert(const char **source, const char *sourceEnd, char **target,
                                    char *targetEnd)
{
    // The callback cannot fail: each byte value is its own code point, so 0xE9 gives U+00E9 and
    // one byte is used up.
    return DecodeWith(
        source, sourceEnd, target, targetEnd,
        [](const unsigned char *s, const unsigned char *, uint32_t *value, int *length)
        {
            *value = *s;
            *length = 1;
            return NONE;
        });
}

CharSetCvt *CharSetCvtUTF8to8859_1::Clone() const
{
    return new CharSetCvtUTF8to8859_1;
}

CharSetCvt *CharSetCvtUTF8to8859_1::Reversed() const
{
    return new CharSetCvt8859_1toUTF8;
}

int CharSetCvtUTF8to8859_1::Convert(const char **source, const char *sourceEnd, char **target,
                                    char *targetEnd)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(*source);
    const unsigned char *end = reinterpret_cast<const unsigned char *>(sourceEnd);
    unsigned char *t = reinterpret_cast<unsigned char *>(*target);
    unsigned char *tEnd = reinterpret_cast<unsigned char *>(targetEnd);
    while (s < end && t < tEnd)
    {
        if (*s < 0x80)
        {
            CountChar(*s);
            *t++ = *s++;
            markPending = 0;
            continue;
        }
        uint32_t value;
        int length;
        // Decoded only to notice a character cut off by the end of the source; value and length go
        // unused. Stopping here leaves s on the lead byte, so the cut character is not consumed.
        if (DecodeUTF8(s, end, &value, &length) == UTF8_PARTIAL)
        {
            lastError = PARTIAL;
            break;
        }
        // Only the lead decides; the following byte is taken as it is.
        if (*s == 0xC2 || *s == 0xC3)
        {
            // C2 A9 gives A9 unchanged; C3 A9 gives A9 + 40 = E9, because the lead C3 stands for
            // code points 0x40 higher than C2 does.
            const unsigned char byte = static_cast<unsigned char>(s[1] + (*s == 0xC3 ? 0x40 : 0));
            CountChar(byte);
            *t++ = byte;
            s += 2;
            markPending = 0;
            continue;
        }
        // U+FEFF has no ISO 8859-1 form, so a mark at the start of the text is dropped here. Once
        // markPending is clear the same three bytes end in NOMAPPING.
        if (markPending && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        {
            s += 3;
            markPending = 0;
            continue;
        }
        lastError = NOMAPPING;
        break;
    }
    *source = reinterpret_cast<const char *>(s);
    *target = reinterpret_cast<char *>(t);
    // Zero is returned after an error too; the cause is in lastError, and *source shows how far
    // the conversion got.
    return 0;
}

// ---- Table code pages

CharSetCvt *CharSetCvtSimpletoUTF8::Clone() const
{
    // The copy shares the constant table but is built anew, so no conversion state carries over.
    return new CharSetCvtSimpletoUTF8(table);
}

CharSetCvt *CharSetCvtSimpletoUTF8::Reversed() const
{
    return new CharSetCvtUTF8toSimple(table);
}

int CharSetCvtSimpletoUTF8::Convert(const char **source, const char *sourceEnd, char **target,
                                    char *targetEnd)
{
    const CharSetSimpleTable &map = *table;
    return DecodeWith(
        source, sourceEnd, target, targetEnd,
        [&map](const unsigned char *s, const unsigned char *, uint32_t *value, int *length)
        {
            *length = 1;
            if (*s < 0x80)
            {
                *value = *s;
                return NONE;
            }
            // Pages with firstByte 160 have no rows for 0x80 to 0x9F; testing first keeps the
            // index from going negative. Byte 0xA4 then reads row 4.
            if (*s < map.firstByte) return NOMAPPING;
            *value = map.decoding[*s - map.firstByte];
            // A byte the page leaves undefined still has its row, filled with NO_MAPPING.
            return *value == CharSetTables::NO_MAPPING ? NOMAPPING : NONE;
        });
}

CharSetCvt *CharSetCvtUTF8toSimple::Clone() const
{
    return new CharSetCvtUTF8toSimple(table);
}

CharSetCvt *CharSetCvtUTF8toSimple::Reversed() const
{
    return new CharSetCvtSimpletoUTF8(table);
}

int CharSetCvtUTF8toSimple::Convert(const char **source, const char *sourceEnd, char **target,
                                    char *targetEnd)
{
    const CharSetPairTable &encoding = table->encoding;
    return EncodeWith(source, sourceEnd, target, targetEnd, 0x80,
                      [&encoding](uint32_t value, unsigned char *code)
                      {
                          // An overlong form of an ASCII character is that byte.
                          const uint32_t byte =
                              value < 0x80 ? value : encoding.Find(static_cast<uint16_t>(value));
                          // The range test matters although Find has already run: the cast drops
                          // the high bits, so U+100A4 was looked up as U+00A4 and could have found
                          // a byte.
                          if (value > 0xFFFF || byte == CharSetTables::NO_MAPPING) return 0;
                          code[0] = static_cast<unsigned char>(byte);
                          return 1;
                      });
}
