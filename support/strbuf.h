// Byte strings of the client library.
//
// StrPtr is a view (pointer and length) that owns nothing; StrBuf is a StrPtr
// that owns a growable heap buffer.  Every text of the library travels in one
// of them: arguments, protocol variables, file names, message texts, raw
// bytes.  Nothing here interprets multi-byte characters.  Empty StrBufs share
// one static zero-filled buffer, so an empty text costs no allocation.

#pragma once

#include <cstdint>
#include <cstring>

class StrPtr
{
public:
    // Process-wide comparison mode: 0 exact, 1 ASCII case-insensitive
    // (the initial value), 2 case-insensitive order with an exact tie-break.
    static int caseMode;

    StrPtr() : buffer(SharedEmpty()), length(0) {}
    StrPtr(const char *text, unsigned len) : buffer(const_cast<char *>(text)), length(len) {}
    explicit StrPtr(const char *text)
        : buffer(const_cast<char *>(text)), length(static_cast<unsigned>(std::strlen(text)))
    {
    }

    char *Text() const { return buffer; }
    char *Value() const { return buffer; }
    unsigned Length() const { return length; }
    char *End() const { return buffer + length; }
    unsigned char operator[](unsigned i) const { return static_cast<unsigned char>(buffer[i]); }

    // Views: re-point at other bytes.
    void Set(const char *text, unsigned len)
    {
        buffer = const_cast<char *>(text);
        length = len;
    }
    void Set(const char *text) { Set(text, static_cast<unsigned>(std::strlen(text))); }
    void Set(const StrPtr &other) { Set(other.buffer, other.length); }
    void SetLength(unsigned len) { length = len; }
    void SetEnd(const char *end) { length = static_cast<unsigned>(end - buffer); }

    // Decimal conversions.
    static int64_t Atoi64(const char *text);
    static bool IsNumeric(const char *text);
    static char *Itoa64(int64_t value, char *end);
    static char *Itoa(int value, char *end) { return Itoa64(value, end); }
    int64_t Atoi64() const { return Atoi64(buffer); }
    int Atoi() const { return static_cast<int>(Atoi64(buffer)); }
    bool IsNumeric() const { return IsNumeric(buffer); }

    // Comparisons that ignore caseMode.
    static int CompareNoCase(const char *a, const char *b);
    static int CompareNoCaseN(const char *a, const char *b, int n);
    bool StartsWith(const char *bytes, int n) const;
    bool EndsWith(const char *bytes, int n) const;

    // Comparisons that follow caseMode.
    static int CompareCaseMode(const char *a, const char *b);
    int CompareNCaseMode(const StrPtr &other) const;
    static int CompareCharCaseMode(unsigned char a, unsigned char b);
    static bool EqualCharCaseMode(unsigned char a, unsigned char b);

    // Case-mode comparison and byte-exact comparison of whole texts (as
    // NUL-terminated strings, the form the library compares names in).
    int Compare(const StrPtr &other) const { return CompareCaseMode(buffer, other.buffer); }
    int XCompare(const StrPtr &other) const;
    bool operator==(const StrPtr &other) const { return XCompare(other) == 0; }
    bool operator!=(const StrPtr &other) const { return XCompare(other) != 0; }
    bool operator==(const char *text) const { return std::strcmp(buffer, text) == 0; }
    bool operator!=(const char *text) const { return std::strcmp(buffer, text) != 0; }

    // Consuming readers: this view stands for the unread rest of a byte
    // string; each reader moves the start forward.  None reads past length.
    int ReadCString(char *dst, int max);
    uint32_t ReadU32();
    int64_t ReadDecimal();
    void ReadSlice(StrPtr &out);
    void ReadCountedText(class StrBuf &out);

    // The shared empty buffer; never written, never freed.
    static char *SharedEmpty() { return sharedEmpty; }

protected:
    char *buffer;
    unsigned length;

private:
    static char sharedEmpty[8];
};

// A literal view of a string constant.
class StrRef : public StrPtr
{
public:
    StrRef() = default;
    StrRef(const char *text) : StrPtr(text) {}
    StrRef(const char *text, unsigned len) : StrPtr(text, len) {}
    StrRef(const StrPtr &other) : StrPtr(other.Text(), other.Length()) {}

    static const StrRef &Null();
};

class StrBuf : public StrPtr
{
public:
    StrBuf() : size(0) {}
    StrBuf(const StrBuf &other) : StrPtr(), size(0) { AppendNoOverlap(&other); }
    StrBuf(const StrPtr &other) : StrPtr(), size(0) { AppendNoOverlap(&other); }
    explicit StrBuf(const char *text) : StrPtr(), size(0) { AppendNoOverlap(text); }
    StrBuf(StrBuf &&other) noexcept;
    ~StrBuf();

    StrBuf &operator=(const StrBuf &other)
    {
        Set(other);
        return *this;
    }
    StrBuf &operator=(const StrPtr &other)
    {
        Set(other);
        return *this;
    }
    StrBuf &operator=(const char *text)
    {
        Set(text);
        return *this;
    }
    StrBuf &operator=(StrBuf &&other) noexcept;

    unsigned Size() const { return size; }

    // Growth.  Alloc, AllocExact and Extend write no terminator.
    char *Alloc(unsigned n);
    char *AllocExact(unsigned n);
    void Grow(unsigned keep);
    void GrowExact(unsigned keep);
    void Clear() { length = 0; }
    void Reset(); // frees the heap buffer and returns to the shared empty one

    void Set(const StrPtr &source);
    void Set(const char *text);
    void Set(const char *bytes, unsigned n)
    {
        Clear();
        Append(bytes, static_cast<int>(n));
    }

    // Appenders write the terminator after the new bytes.  The overlap-safe
    // ones accept a source inside this buffer, also when it must grow.
    void Append(const char *text);
    void Append(const char *bytes, int n);
    void Append(const StrPtr *source);
    void AppendNoOverlap(const char *text);
    void AppendNoOverlap(const char *bytes, int n);
    void AppendNoOverlap(const StrPtr *source);
    void Extend(const char *bytes, int n);
    void Extend(char c);
    // Writes the terminator at length, growing first when the buffer holds
    // no room for it (after Alloc, AllocExact or Extend filled it exactly).
    void Terminate()
    {
        if (length < size)
            buffer[length] = 0;
        else
            TerminateGrowing();
    }

    StrBuf &operator<<(const char *text)
    {
        Append(text);
        return *this;
    }
    StrBuf &operator<<(const StrPtr &text)
    {
        Append(&text);
        return *this;
    }
    StrBuf &operator<<(const StrPtr *text)
    {
        Append(text);
        return *this;
    }
    StrBuf &operator<<(int value);
    StrBuf &operator<<(int64_t value);
    StrBuf &operator<<(unsigned value) { return *this << static_cast<int64_t>(value); }

    // The first min(length, n) bytes become c[0].
    void Fill(const char *c, int n);
    // Leading and trailing spaces (0x20 only) go.
    void TrimBlanks();
    // Cuts trailing spaces; returns the text, or null when the text is
    // empty or does not end with a space.
    char *TrimTrailingBlanks();
    // One "\n", then one "\r", off the end.
    void TrimLineEnd();
    // Each line of text with a tab in front; a last line gets a "\n".
    void AppendIndented(const StrPtr &text);

private:
    // Gives the buffer room for need bytes (exactly, or by the growth rule)
    // and keeps its first keep bytes.  Returns the old heap buffer, which
    // the caller frees once it has copied anything it needs out of it (so a
    // source inside the old bytes stays readable), or null.
    char *Reallocate(unsigned need, unsigned keep, bool exact);
    // The appenders' one body: n bytes and a terminator, overlap-safe.
    void AppendBytes(const char *bytes, unsigned n);
    void TerminateGrowing();

    unsigned size;
};

// A name with a decimal index appended ("code" and 3 give "code3"), built in
// a fixed array without touching the heap.  A name that does not fit is cut
// so that name, digits and terminator stay within the array.
class IndexedVarName : public StrPtr
{
public:
    static const int capacity = 64;
    IndexedVarName(const StrPtr &name, int index);
    IndexedVarName(const IndexedVarName &) = delete;
    IndexedVarName &operator=(const IndexedVarName &) = delete;

private:
    char text[capacity];
};

// A plain I/O buffer of caller-chosen size; resizing does not keep content.
class FixedBuffer
{
public:
    FixedBuffer() = default;
    ~FixedBuffer() { delete[] buffer; }
    FixedBuffer(const FixedBuffer &) = delete;
    FixedBuffer &operator=(const FixedBuffer &) = delete;

    void SetSize(int n);
    char *Text() const { return buffer; }
    int Size() const { return size; }

private:
    char *buffer = nullptr;
    int size = 0;
};
