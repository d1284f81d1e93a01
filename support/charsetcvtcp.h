// The double-byte code pages 936, 949 and 950 in both directions.  Each
// decoder knows its lead bytes and reads one pair table, each encoder one
// (charsettables.h); codes above 0xFF are two bytes, high byte first.

#pragma once

#include "support/charsetcvt.h"

struct CharSetPairTable;

// A double-byte code page to UTF-8.
class CharSetCvtCptoUTF8 : public CharSetCvt
{
public:
    explicit CharSetCvtCptoUTF8(const CharSetPairTable *decoding) : decoding(decoding) {}
    int Convert(const char **source, const char *sourceEnd, char **target,
                char *targetEnd) override;
    void DumpPair(uint16_t from, uint16_t to) const override;
    void DumpRoundTrip(uint16_t from, uint16_t to, uint16_t back) const override;

    // True when the byte leads a two-byte code.
    virtual bool IsLeadByte(unsigned byte) const = 0;

private:
    const CharSetPairTable *decoding; // shared constant data
};

// UTF-8 to a double-byte code page.
class CharSetCvtUTF8toCp : public CharSetCvtFromUTF8
{
public:
    explicit CharSetCvtUTF8toCp(const CharSetPairTable *encoding) : encoding(encoding) {}
    int Convert(const char **source, const char *sourceEnd, char **target,
                char *targetEnd) override;
    void DumpPair(uint16_t from, uint16_t to) const override;
    void DumpRoundTrip(uint16_t from, uint16_t to, uint16_t back) const override;

private:
    const CharSetPairTable *encoding; // shared constant data
};

class CharSetCvtCp936toUTF8 : public CharSetCvtCptoUTF8
{
public:
    CharSetCvtCp936toUTF8();
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    CharStep *NewCharStep(const char *p) const override;
    bool IsLeadByte(unsigned byte) const override;
};

class CharSetCvtCp949toUTF8 : public CharSetCvtCptoUTF8
{
public:
    CharSetCvtCp949toUTF8();
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    CharStep *NewCharStep(const char *p) const override;
    bool IsLeadByte(unsigned byte) const override;
};

class CharSetCvtCp950toUTF8 : public CharSetCvtCptoUTF8
{
public:
    CharSetCvtCp950toUTF8();
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    CharStep *NewCharStep(const char *p) const override;
    bool IsLeadByte(unsigned byte) const override;
};

class CharSetCvtUTF8toCp936 : public CharSetCvtUTF8toCp
{
public:
    CharSetCvtUTF8toCp936();
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
};

class CharSetCvtUTF8toCp949 : public CharSetCvtUTF8toCp
{
public:
    CharSetCvtUTF8toCp949();
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
};

class CharSetCvtUTF8toCp950 : public CharSetCvtUTF8toCp
{
public:
    CharSetCvtUTF8toCp950();
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
};
