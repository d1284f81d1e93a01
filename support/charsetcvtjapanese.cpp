// The Shift-JIS and EUC-JP converters (see charsetcvtjapanese.h).

#include "support/charsetcvtjapanese.h"

#include <cstdio>

#include "support/charsettables.h"
#include "support/charstep.h"
#include "support/debug.h"

namespace
{

using CharSetTables::NO_MAPPING;

// The user-defined areas: 1880 characters from U+E000 in both charsets.
const uint32_t userFirst = 0xE000;
// U+E000 + 1879. The 1880 characters fill ten lead bytes of 188 trail bytes in Shift-JIS, and
// twenty rows of 94 in EUC-JP, ten of them two-byte and ten three-byte.
const uint32_t userLast = 0xE757;

// An EUC-JP key as the debugging dumps show it; one shared buffer.
const char *EucJpKeyText(uint16_t key)
{
    // The text lasts only until the next call, so one Printf can take just one result of this
    // function.
    static char text[16];
    // Each form comes out six characters wide: key 0xB1 as "  8eb1", key 0x3021 as "8fb0a1", key
    // 0xA4A2 as "  a4a2". The XOR puts back the two high bits that the decoder subtracted from a
    // three-byte code.
    if (key >= 0x80 && key <= 0xFF)
        std::snprintf(text, sizeof text, "  8e%2x", key);
    else if (key >= 0x100 && key <= 0x7FFF)
        std::snprintf(text, sizeof text, "8f%4x", key ^ 0x8080);
    else
        std::snprintf(text, sizeof text, "%6x", key);
    return text;
}

} // namespace

// ---- Shift-JIS

CharSetCvt *CharSetCvtShiftJistoUTF8::Clone() const
{
    return new CharSetCvtShiftJistoUTF8;
}

CharSetCvt *CharSetCvtShiftJistoUTF8::Reversed() const
{
    return new CharSetCvtUTF8toShiftJis;
}

CharStep *CharSetCvtShiftJistoUTF8::NewCharStep(const char *p) const
{
    return new CharStepShiftJis(p);
}

int CharSetCvtShiftJistoUTF8::Convert(const char **source, const char *sourceEnd, char **target,
                                      char *targetEnd)
{
    return DecodeWith(
        source, sourceEnd, target, targetEnd,
        [](const unsigned char *s, const unsigned char *end, uint32_t *value, int *length)
        {
            const unsigned lead = *s;
            unsigned code = lead;
            *length = 1;
            // Bytes 0xA1 to 0xDF are the one-byte half-width katakana; every other byte from 0x80
            // up takes a trail byte, so 83 41 becomes key 0x8341. 0x7F stays a one-byte key and
            // goes to the table.
            if (lead >= 0x80 && !(lead >= 0xA1 && lead <= 0xDF))
            {
                if (end - s < 2) return PARTIAL;
                code = lead * 256 + s[1];
                *length = 2;
            }
            *value = code <= 0x20
                         ? code
                         : CharSetTables::shiftJisDecoding.Find(static_cast<uint16_t>(code));
            // The table comes first; the user-defined formula below serves only codes that the
            // table does not map.
            if (*value != NO_MAPPING) return NONE;
            const unsigned trail = code & 0xFF;
            // Trail bytes run from 0x40 to 0xFC without 0x7F, which makes 188 per lead; those
            // above the gap are moved down by one. F1 80 gives 0xE000 + 188 + 64 - 1 = U+E0FB, and
            // the last code, F9 FC, gives U+E757.
            if (*length == 2 && lead >= 0xF0 && lead <= 0xF9 && trail >= 0x40 && trail <= 0xFC &&
                trail != 0x7F)
            {
                *value = userFirst + (lead - 0xF0) * 188 + (trail - 0x40) - (trail > 0x7F ? 1 : 0);
                return NONE;
            }
            return NOMAPPING;
        });
}

void CharSetCvtShiftJistoUTF8::DumpPair(uint16_t from, uint16_t to) const
{
    DumpCodeToUnicode(from, to);
}

void CharSetCvtShiftJistoUTF8::DumpRoundTrip(uint16_t from, uint16_t to, uint16_t back) const
{
    DumpCodeToUnicodeRoundTrip(from, to, back);
}

CharSetCvt *CharSetCvtUTF8toShiftJis::Clone() const
{
    return new CharSetCvtUTF8toShiftJis;
}

CharSetCvt *CharSetCvtUTF8toShiftJis::Reversed() const
{
    return new CharSetCvtShiftJistoUTF8;
}

int CharSetCvtUTF8toShiftJis::Convert(const char **source, const char *sourceEnd, char **target,
                                      char *targetEnd)
{
    return EncodeWith(source, sourceEnd, target, targetEnd, 0x80,
                      [](uint32_t value, unsigned char *code)
                      {
                          if (value > 0xFFFF) return 0;
                          uint32_t found =
                              CharSetTables::shiftJisEncoding.Find(static_cast<uint16_t>(value));
                          // Same order as in the decoder, table before formula, so that both
                          // directions treat the user-defined area alike.
                          if (found == NO_MAPPING)
                          {
                              if (value < userFirst || value > userLast) return 0;
                              const uint32_t d = value - userFirst;
                              // Inverse of the decoder's formula. Cells 0 to 62 become trail bytes
                              // 0x40 to 0x7E, and later cells move up by one to skip 0x7F: U+E0FB
                              // has d = 251, lead 0xF1 and cell 63, which gives 0xF180.
                              const uint32_t cell = d % 188;
                              found = (0xF0 + d / 188) * 256 + 0x40 + cell + (cell > 62 ? 1 : 0);
                          }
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

void CharSetCvtUTF8toShiftJis::DumpPair(uint16_t from, uint16_t to) const
{
    DumpUnicodeToCode(from, to);
}

void CharSetCvtUTF8toShiftJis::DumpRoundTrip(uint16_t from, uint16_t to, uint16_t back) const
{
    DumpUnicodeToCodeRoundTrip(from, to, back);
}

// ---- EUC-JP

CharSetCvt *CharSetCvtEUCJPtoUTF8::Clone() const
{
    return new CharSetCvtEUCJPtoUTF8;
}

CharSetCvt *CharSetCvtEUCJPtoUTF8::Reversed() const
{
    return new CharSetCvtUTF8toEUCJP;
}

CharStep *CharSetCvtEUCJPtoUTF8::NewCharStep(const char *p) const
{
    return new CharStepEUCJP(p);
}

int CharSetCvtEUCJPtoUTF8::Convert(const char **source, const char *sourceEnd, char **target,
                                   char *targetEnd)
{
    return DecodeWith(
        source, sourceEnd, target, targetEnd,
        [](const unsigned char *s, const unsigned char *end, uint32_t *value, int *length)
        {
            const unsigned lead = *s;
            unsigned key = lead;
            *length = 1;
            // Each form gets its own range of keys: 8E B1 becomes 0xB1, A4 A2 stays 0xA4A2, and 8F
            // B0 A1 becomes 0xB0A1 - 0x8080 = 0x3021. Without the subtraction, the last would
            // share its key with the two-byte code B0 A1. 0x7F also takes a second byte here,
            // which is why DecodeWith does not copy it as ASCII.
            if (lead >= 0x7F)
            {
                *length = lead == 0x8F ? 3 : 2;
                if (end - s < *length) return PARTIAL;
                if (lead == 0x8E)
                    key = s[1];
                else if (lead == 0x8F)
                    key = ((s[1] << 8) | s[2]) - 0x8080;
                else
                    key = (lead << 8) | s[1];
            }
            // 0x8F followed by bytes below 0x80 gives no key of the tables.
            if (key > 0xFFFF) return NOMAPPING;
            *value =
                key < 0x21 ? key : CharSetTables::eucJpDecoding.Find(static_cast<uint16_t>(key));
            if (*value != NO_MAPPING) return NONE;
            // DecodeWith copies bytes below 0x7F itself, so the length is 2 or 3 here and the
            // bytes read were covered by the check against end.
            const unsigned pairLead = *length == 3 ? s[1] : lead;
            const unsigned trail = *length == 3 ? s[2] : s[1];
            // Ten rows of 94 cells in each form, the three-byte rows following the two-byte ones:
            // F6 A2 gives 0xE000 + 94 + 1 = U+E05F, and 8F F5 A1 gives 0xE000 + 940 = U+E3AC.
            if (*length >= 2 && lead != 0x8E && pairLead >= 0xF5 && pairLead <= 0xFE &&
                trail >= 0xA1 && trail <= 0xFE)
            {
                *value =
                    userFirst + (pairLead - 0xF5) * 94 + (trail - 0xA1) + (*length == 3 ? 940 : 0);
                return NONE;
            }
            return NOMAPPING;
        });
}

void CharSetCvtEUCJPtoUTF8::DumpPair(uint16_t from, uint16_t to) const
{
    Debug::Printf("%s -> U+%04x\n", EucJpKeyText(from), to);
}

void CharSetCvtEUCJPtoUTF8::DumpRoundTrip(uint16_t from, uint16_t to, uint16_t back) const
{
    if (back == 0xFFFE)
    {
        Debug::Printf("%s -> U+%04x -> unknown\n", EucJpKeyText(from), to);
        return;
    }
    // Two calls are needed because both keys are formatted into the same buffer; in one call both
    // would print the same text.
    Debug::Printf("%s", EucJpKeyText(from));
    Debug::Printf(" -> U+%04x -> %s\n", to, EucJpKeyText(back));
}

CharSetCvt *CharSetCvtUTF8toEUCJP::Clone() const
{
    return new CharSetCvtUTF8toEUCJP;
}

CharSetCvt *CharSetCvtUTF8toEUCJP::Reversed() const
{
    return new CharSetCvtEUCJPtoUTF8;
}

int CharSetCvtUTF8toEUCJP::Convert(const char **source, const char *sourceEnd, char **target,
                                   char *targetEnd)
{
    // Only control characters and the space are copied directly. Bytes from 0x21 go through the
    // table, unlike in the Shift-JIS encoder, which copies all of ASCII.
    return EncodeWith(source, sourceEnd, target, targetEnd, 0x21,
                      [](uint32_t value, unsigned char *code)
                      {
                          if (value > 0xFFFF) return 0;
                          uint32_t key =
                              CharSetTables::eucJpEncoding.Find(static_cast<uint16_t>(value));
                          if (key == NO_MAPPING)
                          {
                              if (value < userFirst || value > userLast) return 0;
                              const uint32_t d = value - userFirst;
                              const uint32_t row = d / 94;
                              const uint32_t cell = d % 94;
                              // Rows 0 to 9 are the two-byte codes and rows 10 to 19 the
                              // three-byte ones. U+E05F is row 1, cell 1, so 0xF6A2; U+E3AC is row
                              // 10, cell 0, so 0xF5A1 - 0x8080 = 0x7521.
                              if (row < 10)
                                  key = (0xF5 + row) * 256 + 0xA1 + cell;
                              else // the three-byte form, kept as key + 0x8080 below
                                  key = ((0xF5 + row - 10) * 256 + 0xA1 + cell) - 0x8080;
                          }
                          // The size of the key alone selects the form, so these tests must stay
                          // in rising order: one byte, 8E and a byte, 8F and two bytes, then plain
                          // two-byte codes from 0x8000 up.
                          if (key <= 0xA0)
                          {
                              code[0] = static_cast<unsigned char>(key);
                              return 1;
                          }
                          if (key <= 0xDF)
                          {
                              code[0] = 0x8E;
                              code[1] = static_cast<unsigned char>(key);
                              return 2;
                          }
                          if (key <= 0x7FFF)
                          {
                              // Undoes the decoder's subtraction: 0x7521 becomes 0xF5A1 and is
                              // written as 8F F5 A1. Three bytes are the most that EncodeWith's
                              // code array holds.
                              const uint32_t bytes = key + 0x8080;
                              code[0] = 0x8F;
                              code[1] = static_cast<unsigned char>(bytes >> 8);
                              code[2] = static_cast<unsigned char>(bytes);
                              return 3;
                          }
                          code[0] = static_cast<unsigned char>(key >> 8);
                          code[1] = static_cast<unsigned char>(key);
                          return 2;
                      });
}

void CharSetCvtUTF8toEUCJP::DumpPair(uint16_t from, uint16_t to) const
{
    Debug::Printf("U+%04x -> %s\n", from, EucJpKeyText(to));
}

void CharSetCvtUTF8toEUCJP::DumpRoundTrip(uint16_t from, uint16_t to, uint16_t back) const
{
    // Here back is a U+ value and only one key is formatted, so a single call is enough.
    if (back == 0xFFFE)
        Debug::Printf("U+%04x -> %s -> unknown\n", from, EucJpKeyText(to));
    else
        Debug::Printf("U+%04x -> %s -> U+%04x\n", from, EucJpKeyText(to), back);
}
