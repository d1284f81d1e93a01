// Character-set conversion between UTF-8 and the other charsets.
//
// A converter has one direction (UTF-8 to X, X to UTF-8, or UTF-8 to a
// UTF-8 variant), an error state and line counters.  Callers push bytes
// through Convert block by block (file reading and writing), or let one of
// the buffer-managing conversions size the output for a whole text
// (settings, names, messages).  CreateConverter picks the class for a pair
// of charset indices; a client keeps a CharSetCvtPool so that each pair is
// built once per connection.  CharSetCvt itself is the plain copy.  The
// Unicode converters are in charsetcvtutf.h.

#pragma once

#include <cstdint>

#include "support/charsetapi.h"

class CharStep;

class CharSetCvt : public CharSetApi
{
public:
    // Values of LastError.
    enum Errors
    {
        NONE = 0,
        NOMAPPING = 1, // untranslatable, or not valid in the source charset
        PARTIAL = 2    // source ends inside a character, or no room for it
    };

    CharSetCvt() = default;
    CharSetCvt(const CharSetCvt &) = delete;
    CharSetCvt &operator=(const CharSetCvt &) = delete;
    virtual ~CharSetCvt();

    // A new converter of the same class and settings, counters and error
    // fresh; Reversed converts the other way.  Owned by the caller.
    virtual CharSetCvt *Clone() const;
    virtual CharSetCvt *Reversed() const;

    // Converts whole characters from [*source, sourceEnd) into
    // [*target, targetEnd) and advances both positions.  Never writes at or
    // beyond targetEnd.  An early stop leaves *source on the first character
    // not converted, with the reason in LastError (1 or 2); source left over
    // with LastError 0 means the target filled up.  Does not clear the
    // error.  Returns 0.
    virtual int Convert(const char **source, const char *sourceEnd, char **target, char *targetEnd);

    virtual int LastError() const { return lastError; }
    virtual void ResetError() { lastError = NONE; }

    // The whole text converted into a new array (released with delete[])
    // followed by two zero bytes, or null on failure.
    virtual char *ConvertToNew(const char *source, int length, int *resultLength);

    // As ConvertToNew into the converter's own buffer, valid until the next
    // conversion or the converter's end.
    virtual char *ConvertInPlace(const char *source, int length, int *resultLength);

    // As ConvertInPlace, but an untranslatable character becomes one "?"
    // byte and is skipped; LastError is then 1 although a text is returned.
    virtual char *ConvertStepping(const char *source, int length, int *resultLength);

    // The next bytes start a new text (a byte-order mark may lead it).
    virtual void BeginText() {}

    // One debugging line for a mapping, or a mapping and its reverse
    // (0xFFFE as the third value: the reverse is missing).
    virtual void DumpPair(uint16_t from, uint16_t to) const;
    virtual void DumpRoundTrip(uint16_t from, uint16_t to, uint16_t back) const;

    // A stepper over characters of this converter's source charset, owned
    // by the caller.
    virtual CharStep *NewCharStep(const char *p) const;

    // A new converter for the pair, owned by the caller, or null when the
    // pair is not supported.
    static CharSetCvt *CreateConverter(int source, int target);

    // Line counters: the line number starts at 1 and grows after each
    // converted line feed; the character in line counts the characters
    // converted since.
    int LineNumber() const { return lineNumber; }
    int CharInLine() const { return charInLine; }
    void SetLineNumber(int n) { lineNumber = n; }
    void SetCharInLine(int n) { charInLine = n; }

protected:
    // What a conversion changes besides the output: the buffer-managing
    // conversions restore it before a retry from the start of the text, so
    // that a retry counts lines once and writes a byte-order mark as the
    // first attempt did.
    struct TextState
    {
        int lineNumber;
        int charInLine;
        int markPending;
        int byteOrder;
        int markDone;
    };
    virtual void SaveTextState(TextState &state) const;
    virtual void RestoreTextState(const TextState &state);

    // Writes the "?" that ConvertStepping puts in place of an untranslatable
    // character: one byte, or one code unit for a UTF-16 or UTF-32 target so
    // that the rest stays aligned.  Null when it does not fit.
    virtual char *WriteQuestionMark(char *target, char *targetEnd);

    // The debugging lines of the two-byte table converters: a code and its
    // U+ value, or a U+ value and its code.
    static void DumpCodeToUnicode(uint16_t from, uint16_t to);
    static void DumpCodeToUnicodeRoundTrip(uint16_t from, uint16_t to, uint16_t back);
    static void DumpUnicodeToCode(uint16_t from, uint16_t to);
    static void DumpUnicodeToCodeRoundTrip(uint16_t from, uint16_t to, uint16_t back);

    void CountChar(uint32_t value)
    {
        ++charInLine;
        if (value == '\n')
        {
            ++lineNumber;
            charInLine = 0;
        }
    }

    // Reading one UTF-8 character at p (before end).  Both give the value
    // and the sequence length, or PARTIAL when the sequence runs past end.
    enum DecodeResult
    {
        UTF8_OK,
        UTF8_PARTIAL,
        UTF8_INVALID
    };
    // The shared rule of the table converters: the lead alone gives the
    // length (80-BF one byte, F8-FB five, FC-FF six), continuation bytes are
    // taken as they are and overlong forms are accepted.
    static int DecodeUTF8(const unsigned char *p, const unsigned char *end, uint32_t *value,
                          int *length);
    // Only well-formed UTF-8: no overlong forms, no encoded surrogates,
    // nothing above U+10FFFF, continuation bytes checked.  An ill-formed
    // sequence is INVALID as soon as the bytes present show it.
    static int DecodeUTF8Strict(const unsigned char *p, const unsigned char *end, uint32_t *value,
                                int *length);
    // UTF-8 of a value up to U+10FFFF; returns its length (1 to 4).
    static int UTF8Length(uint32_t value);
    static unsigned char *EncodeUTF8(unsigned char *t, uint32_t value);

    // The loop of the table decoders: read(s, end, &value, &length) gives
    // the next character of the source as NONE (value and length set),
    // PARTIAL or NOMAPPING; the value is written as UTF-8.
    template <class Read>
    int DecodeWith(const char **source, const char *sourceEnd, char **target, char *targetEnd,
                   Read read);

    int lastError = NONE;
    int lineNumber = 1;
    int charInLine = 0;

private:
    bool SizeWorkBuffer(int64_t size);
    bool PrepareWorkBuffer(const char *source, int length);

    char *workBuffer = nullptr;
    int workSize = 0;
};

// Base of the converters whose source is UTF-8.
class CharSetCvtFromUTF8 : public CharSetCvt
{
public:
    void BeginText() override { markPending = 1; }
    CharStep *NewCharStep(const char *p) const override;

protected:
    void SaveTextState(TextState &state) const override;
    void RestoreTextState(const TextState &state) override;

    // The loop of the table encoders: bytes below copyBelow are copied;
    // other characters are read by the shared UTF-8 rule (only 2- and 3-byte
    // sequences besides ASCII bytes) and given to map(value, code), which
    // writes up to 3 bytes into code and returns their number, 0 for no
    // mapping.  A pending mark that has no mapping is dropped.
    template <class Map>
    int EncodeWith(const char **source, const char *sourceEnd, char **target, char *targetEnd,
                   unsigned copyBelow, Map map);

    int markPending = 0; // a byte-order mark may start the next text
};

template <class Read>
int CharSetCvt::DecodeWith(const char **source, const char *sourceEnd, char **target,
                           char *targetEnd, Read read)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(*source);
    const unsigned char *end = reinterpret_cast<const unsigned char *>(sourceEnd);
    unsigned char *t = reinterpret_cast<unsigned char *>(*target);
    unsigned char *tEnd = reinterpret_cast<unsigned char *>(targetEnd);
    while (s < end && t < tEnd)
    {
        if (*s < 0x80 && *s != 0x7F)
        {
            // ASCII is itself in every table charset but EUC-JP's 0x7F.
            CountChar(*s);
            *t++ = *s++;
            continue;
        }
        uint32_t value;
        int length;
        const int r = read(s, end, &value, &length);
        if (r != NONE)
        {
            lastError = r;
            break;
        }
        if (tEnd - t < UTF8Length(value))
        {
            lastError = PARTIAL;
            break;
        }
        t = EncodeUTF8(t, value);
        s += length;
        CountChar(value);
    }
    *source = reinterpret_cast<const char *>(s);
    *target = reinterpret_cast<char *>(t);
    return 0;
}

template <class Map>
int CharSetCvtFromUTF8::EncodeWith(const char **source, const char *sourceEnd, char **target,
                                   char *targetEnd, unsigned copyBelow, Map map)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(*source);
    const unsigned char *end = reinterpret_cast<const unsigned char *>(sourceEnd);
    unsigned char *t = reinterpret_cast<unsigned char *>(*target);
    unsigned char *tEnd = reinterpret_cast<unsigned char *>(targetEnd);
    while (s < end && t < tEnd)
    {
        if (*s < copyBelow)
        {
            CountChar(*s);
            *t++ = *s++;
            markPending = 0;
            continue;
        }
        uint32_t value;
        int length;
        if (DecodeUTF8(s, end, &value, &length) == UTF8_PARTIAL)
        {
            lastError = PARTIAL;
            break;
        }
        if (length == 1 ? *s >= 0x80 : length > 3)
        {
            lastError = NOMAPPING;
            break;
        }
        unsigned char code[3];
        const int n = map(value, code);
        if (n == 0)
        {
            if (markPending && value == 0xFEFF)
            {
                s += length;
                markPending = 0;
                continue;
            }
            lastError = NOMAPPING;
            break;
        }
        if (tEnd - t < n)
        {
            lastError = PARTIAL;
            break;
        }
        for (int i = 0; i < n; ++i)
            *t++ = code[i];
        s += length;
        CountChar(value);
        markPending = 0;
    }
    *source = reinterpret_cast<const char *>(s);
    *target = reinterpret_cast<char *>(t);
    return 0;
}

// The converters of one client connection, each pair built once.
class CharSetCvtPool
{
public:
    CharSetCvtPool() = default;
    CharSetCvtPool(const CharSetCvtPool &) = delete;
    CharSetCvtPool &operator=(const CharSetCvtPool &) = delete;
    ~CharSetCvtPool();

    // The stored converter for the pair, made on first request; null when
    // the pair is not supported.  The pool keeps ownership.
    CharSetCvt *Get(int source, int target);

    // The stored converter for the pair, with its error reset, or null.
    CharSetCvt *Lookup(int source, int target);

private:
    CharSetCvt *&Slot(int source, int target);

    CharSetCvt **fromUTF8 = nullptr; // by target charset
    CharSetCvt **toUTF8 = nullptr;   // by source charset
};
