// The double-byte code-page converters (see charsetcvtcp.h).

#include "support/charsetcvtcp.h"

#include "support/charsettables.h"
#include "support/charstep.h"

// ---- The shared decoder and encoder

int CharSetCvtCptoUTF8::Convert(const char **source, const char *sourceEnd, char **target,
                                char *targetEnd)
{
    // DecodeWith copies bytes below 0x80 except 0x7F itself, so the lambda sees 0x7F and bytes
    // from 0x80 up. The virtual IsLeadByte decides whether one or two bytes form the code.
    return DecodeWith(
        source, sourceEnd, target, targetEnd,
        [this](const unsigned char *s, const unsigned char *end, uint32_t *value, int *length)
        {
            unsigned code = *s;
            *length = 1;
            if (IsLeadByte(code))
            {
                // A lead byte at the end of a block stays unread, so that the caller can present
                // it again together with its trail byte.
                if (end - s < 2) return PARTIAL;
                // High byte first, as in the table keys: C4 E3 gives 0xC4E3. The trail byte's
                // range is not tested here; a pair the table lacks ends as NOMAPPING below.
                code = code * 256 + s[1];
                *length = 2;
            }
            *value = code > 0x7F ? decoding->Find(static_cast<uint16_t>(code)) : code;
            // DecodeWith advances only after NONE, so on NOMAPPING *source stays on the first byte
            // of the code, whatever length was set.
            return *value == CharSetTables::NO_MAPPING ? NOMAPPING : NONE;
        });
}

void CharSetCvtCptoUTF8::DumpPair(uint16_t from, uint16_t to) const
{
    DumpCodeToUnicode(from, to);
}

void CharSetCvtCptoUTF8::DumpRoundTrip(uint16_t from, uint16_t to, uint16_t back) const
{
    DumpCodeToUnicodeRoundTrip(from, to, back);
}

int CharSetCvtUTF8toCp::Convert(const char **source, const char *sourceEnd, char **target,
                                char *targetEnd)
{
    const CharSetPairTable &map = *encoding;
    return EncodeWith(source, sourceEnd, target, targetEnd, 0x80,
                      [&map](uint32_t value, unsigned char *code)
                      {
                          // The table takes 16-bit values; without this test the cast would cut a
                          // larger value down to some other character.
                          if (value > 0xFFFF) return 0;
                          const uint16_t found = map.Find(static_cast<uint16_t>(value));
                          // Zero makes EncodeWith stop with NOMAPPING, except for a pending
                          // U+FEFF, which it drops.
                          if (found == CharSetTables::NO_MAPPING) return 0;
                          // 0xC4E3 is written as C4 E3. EncodeWith checks the room for the
                          // returned number before copying, so a pair is not split at the end of
                          // the target.
                          if (found <= 0xFF)
                          {
                              code[0] = static_cast<unsigned char>(found);
                              return 1;
                          }
                          code[0] = static_cast<unsigned char>(found >> 8);
                          code[1] = static_cast<unsigned char>(found);
                          return 2;
                      });
}

void CharSetCvtUTF8toCp::DumpPair(uint16_t from, uint16_t to) const
{
    DumpUnicodeToCode(from, to);
}

void CharSetCvtUTF8toCp::DumpRoundTrip(uint16_t from, uint16_t to, uint16_t back) const
{
    DumpUnicodeToCodeRoundTrip(from, to, back);
}

// ---- Code page 936

CharSetCvtCp936toUTF8::CharSetCvtCp936toUTF8() : CharSetCvtCptoUTF8(&CharSetTables::cp936Decoding)
{
}

CharSetCvt *CharSetCvtCp936toUTF8::Clone() const
{
    return new CharSetCvtCp936toUTF8;
}

CharSetCvt *CharSetCvtCp936toUTF8::Reversed() const
{
    // The new encoder starts with no mark pending; BeginText must be called before it will drop a
    // leading U+FEFF that has no mapping.
    return new CharSetCvtUTF8toCp936;
}

CharStep *CharSetCvtCp936toUTF8::NewCharStep(const char *p) const
{
    return new CharStepCN(p);
}

bool CharSetCvtCp936toUTF8::IsLeadByte(unsigned byte) const
{
    // 0x80 and 0xFF are outside the range and are looked up as one-byte codes.
    return byte >= 0x81 && byte <= 0xFE;
}

CharSetCvtUTF8toCp936::CharSetCvtUTF8toCp936() : CharSetCvtUTF8toCp(&CharSetTables::cp936Encoding)
{
}

CharSetCvt *CharSetCvtUTF8toCp936::Clone() const
{
    return new CharSetCvtUTF8toCp936;
}

CharSetCvt *CharSetCvtUTF8toCp936::Reversed() const
{
    return new CharSetCvtCp936toUTF8;
}

// ---- Code page 949

CharSetCvtCp949toUTF8::CharSetCvtCp949toUTF8() : CharSetCvtCptoUTF8(&CharSetTables::cp949Decoding)
{
}

CharSetCvt *CharSetCvtCp949toUTF8::Clone() const
{
    return new CharSetCvtCp949toUTF8;
}

CharSetCvt *CharSetCvtCp949toUTF8::Reversed() const
{
    return new CharSetCvtUTF8toCp949;
}

CharStep *CharSetCvtCp949toUTF8::NewCharStep(const char *p) const
{
    return new CharStepCP949(p);
}

bool CharSetCvtCp949toUTF8::IsLeadByte(unsigned byte) const
{
    // 0xC9 is left out of the middle of the range: it is looked up alone, and the byte after it
    // starts the next character.
    return byte >= 0x81 && byte <= 0xFD && byte != 0xC9;
}

CharSetCvtUTF8toCp949::CharSetCvtUTF8toCp949() : CharSetCvtUTF8toCp(&CharSetTables::cp949Encoding)
{
}

CharSetCvt *CharSetCvtUTF8toCp949::Clone() const
{
    return new CharSetCvtUTF8toCp949;
}

CharSetCvt *CharSetCvtUTF8toCp949::Reversed() const
{
    return new CharSetCvtCp949toUTF8;
}

// ---- Code page 950

CharSetCvtCp950toUTF8::CharSetCvtCp950toUTF8() : CharSetCvtCptoUTF8(&CharSetTables::cp950Decoding)
{
}

CharSetCvt *CharSetCvtCp950toUTF8::Clone() const
{
    return new CharSetCvtCp950toUTF8;
}

CharSetCvt *CharSetCvtCp950toUTF8::Reversed() const
{
    return new CharSetCvtUTF8toCp950;
}

CharStep *CharSetCvtCp950toUTF8::NewCharStep(const char *p) const
{
    return new CharStepCN(p);
}

bool CharSetCvtCp950toUTF8::IsLeadByte(unsigned byte) const
{
    // Two ranges with a gap: 0xC7 and 0xC8, like 0x80 to 0xA0 and 0xFA up, are looked up as single
    // bytes.
    return (byte >= 0xA1 && byte <= 0xC6) || (byte >= 0xC9 && byte <= 0xF9);
}

CharSetCvtUTF8toCp950::CharSetCvtUTF8toCp950() : CharSetCvtUTF8toCp(&CharSetTables::cp950Encoding)
{
}

CharSetCvt *CharSetCvtUTF8toCp950::Clone() const
{
    return new CharSetCvtUTF8toCp950;
}

CharSetCvt *CharSetCvtUTF8toCp950::Reversed() const
{
    return new CharSetCvtCp950toUTF8;
}
