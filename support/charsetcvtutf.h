// The converters between UTF-8 and the other Unicode forms: UTF-16 and
// UTF-32 in either byte order, with or without a byte-order mark, and the
// UTF-8 variants (with a mark, validated or not).
//
// The encoders accept only well-formed UTF-8, so they never produce
// ill-formed UTF-16 or UTF-32; the decoders reject surrogates out of place,
// values above U+10FFFF and the noncharacters U+FDD0 to U+FDEF.  After
// BeginText a decoder recognises a leading mark in either byte order.

#pragma once

#include "support/charsetcvt.h"

class CharSetValid;

// Base of the UTF-16 and UTF-32 converters in both directions.
class CharSetCvtUTF16 : public CharSetCvtFromUTF8
{
public:
    // byteOrder 1 little-endian (also for -1, "unspecified"), 0 big-endian;
    // writeMark: the encoder writes a mark at the start of a text (for a
    // decoder it only carries over to its Reversed encoder).
    CharSetCvtUTF16(int byteOrder, int writeMark);

    void BeginText() override;

protected:
    void SaveTextState(TextState &state) const override;
    void RestoreTextState(const TextState &state) override;

    // The encoders' work, one over the code-unit width in bytes (2 for
    // UTF-16, 4 for UTF-32): their Convert and WriteQuestionMark.
    template <int width>
    int ConvertFromUTF8(const char **source, const char *sourceEnd, char **target, char *targetEnd);
    template <int width> char *WriteQuestionMarkUnit(char *target, char *targetEnd);

    int configuredOrder;
    int currentOrder;
    int writeMark;
    int markDone = 0; // the mark of this text is written
};

// UTF-8 to UTF-16.
class CharSetCvtUTF816 : public CharSetCvtUTF16
{
public:
    explicit CharSetCvtUTF816(int byteOrder = -1, int writeMark = 0)
        : CharSetCvtUTF16(byteOrder, writeMark)
    {
    }
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    int Convert(const char **source, const char *sourceEnd, char **target,
                char *targetEnd) override;

protected:
    char *WriteQuestionMark(char *target, char *targetEnd) override;
};

// UTF-16 to UTF-8.
class CharSetCvtUTF168 : public CharSetCvtUTF16
{
public:
    explicit CharSetCvtUTF168(int byteOrder = -1, int writeMark = 0)
        : CharSetCvtUTF16(byteOrder, writeMark)
    {
    }
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    int Convert(const char **source, const char *sourceEnd, char **target,
                char *targetEnd) override;
    CharStep *NewCharStep(const char *p) const override;
};

// UTF-8 to UTF-32.
class CharSetCvtUTF832 : public CharSetCvtUTF16
{
public:
    explicit CharSetCvtUTF832(int byteOrder = -1, int writeMark = 0)
        : CharSetCvtUTF16(byteOrder, writeMark)
    {
    }
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    int Convert(const char **source, const char *sourceEnd, char **target,
                char *targetEnd) override;

protected:
    char *WriteQuestionMark(char *target, char *targetEnd) override;
};

// UTF-32 to UTF-8.
class CharSetCvtUTF328 : public CharSetCvtUTF16
{
public:
    explicit CharSetCvtUTF328(int byteOrder = -1, int writeMark = 0)
        : CharSetCvtUTF16(byteOrder, writeMark)
    {
    }
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    int Convert(const char **source, const char *sourceEnd, char **target,
                char *targetEnd) override;
    CharStep *NewCharStep(const char *p) const override;
};

// UTF-8 to UTF-8 between the variants: direction 1 towards the variant
// named by the target, -1 from the variant named by the source.
class CharSetCvtUTF8UTF8 : public CharSetCvtFromUTF8
{
public:
    enum Flags
    {
        WITH_MARK = 0x1, // the variant carries a byte-order mark
        VALIDATED = 0x2  // the variant is validated (when read, direction -1)
    };

    CharSetCvtUTF8UTF8(int direction, int flags);
    ~CharSetCvtUTF8UTF8() override;

    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    int Convert(const char **source, const char *sourceEnd, char **target,
                char *targetEnd) override;

private:
    int direction;
    int flags;
    CharSetValid *checker = nullptr;
};
