// The Japanese converters: Shift-JIS (code page 932) and EUC-JP in its
// Microsoft-compatible form, each a pair table per direction
// (charsettables.h) plus a computed user-defined area that maps onto
// U+E000-U+E757.

#pragma once

#include "support/charsetcvt.h"

class CharSetCvtShiftJistoUTF8 : public CharSetCvt
{
public:
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    int Convert(const char **source, const char *sourceEnd, char **target,
                char *targetEnd) override;
    CharStep *NewCharStep(const char *p) const override;
    void DumpPair(uint16_t from, uint16_t to) const override;
    void DumpRoundTrip(uint16_t from, uint16_t to, uint16_t back) const override;
};

class CharSetCvtUTF8toShiftJis : public CharSetCvtFromUTF8
{
public:
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    int Convert(const char **source, const char *sourceEnd, char **target,
                char *targetEnd) override;
    void DumpPair(uint16_t from, uint16_t to) const override;
    void DumpRoundTrip(uint16_t from, uint16_t to, uint16_t back) const override;
};

// Keys of the EUC-JP tables: the byte after 0x8E, the two bytes after 0x8F
// less 0x8080, a two-byte code itself, or an ASCII byte.
class CharSetCvtEUCJPtoUTF8 : public CharSetCvt
{
public:
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    int Convert(const char **source, const char *sourceEnd, char **target,
                char *targetEnd) override;
    CharStep *NewCharStep(const char *p) const override;
    void DumpPair(uint16_t from, uint16_t to) const override;
    void DumpRoundTrip(uint16_t from, uint16_t to, uint16_t back) const override;
};

class CharSetCvtUTF8toEUCJP : public CharSetCvtFromUTF8
{
public:
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    int Convert(const char **source, const char *sourceEnd, char **target,
                char *targetEnd) override;
    void DumpPair(uint16_t from, uint16_t to) const override;
    void DumpRoundTrip(uint16_t from, uint16_t to, uint16_t back) const override;
};
