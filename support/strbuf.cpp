// StrPtr and StrBuf: the shared empty buffer, the growth rule,
// decimal conversions, the case-mode comparisons and the consuming readers.
//
// Growth: the first allocation from the shared empty buffer is exact (plus
// one byte for texts under 4096 bytes); later growth is by half again plus
// 45 bytes.  Every growth path allocates the new block and copies into it
// before the old one is freed, so appending a StrBuf's own bytes to itself
// is safe even when it must grow.

#include "support/strbuf.h"

#include <algorithm>
#include <new>

#include "support/ascii.h"

int StrPtr::caseMode = 1;
char StrPtr::sharedEmpty[8] = {};

const StrRef &StrRef::Null()
{
    static const StrRef null;
    return null;
}

namespace
{

using Ascii::Fold;
using Ascii::IsDigit;
using Ascii::IsSpace;

// length + n, or the platform's out-of-memory exception when a 32-bit
// length cannot hold it.
inline unsigned AddLength(unsigned length, uint64_t n)
{
    uint64_t sum = static_cast<uint64_t>(length) + n;
    if (sum > 0xFFFFFFFFu) throw std::bad_alloc();
    return static_cast<unsigned>(sum);
}

inline uint32_t ReadLittleEndian32(const char *p)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    return static_cast<uint32_t>(u[0]) | static_cast<uint32_t>(u[1]) << 8 |
           static_cast<uint32_t>(u[2]) << 16 | static_cast<uint32_t>(u[3]) << 24;
}

} // namespace

// ---------------------------------------------------------------------------
// Decimal conversions

int64_t StrPtr::Atoi64(const char *text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p < 0x80 && IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    // Unsigned accumulation: an overlong number wraps instead of overflowing.
    uint64_t value = 0;
    while (IsDigit(*p))
        value = value * 10 + (*p++ - '0');
    if (negative) value = 0 - value;
    return static_cast<int64_t>(value);
}

bool StrPtr::IsNumeric(const char *text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p < 0x80 && IsSpace(*p))
        ++p;
    if (*p == '-' || *p == '+') ++p;
    if (!IsDigit(*p)) return false;
    while (IsDigit(*p))
        ++p;
    return *p == 0;
}

char *StrPtr::Itoa64(int64_t value, char *end)
{
    *--end = 0;
    // The magnitude in unsigned arithmetic, so the most negative value
    // gives its own digits.
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do
    {
        *--end = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) *--end = '-';
    return end;
}

// ---------------------------------------------------------------------------
// Comparisons that ignore caseMode

int StrPtr::CompareNoCase(const char *a, const char *b)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
    while (*p && Fold(*p) == Fold(*q))
        ++p, ++q;
    return Fold(*p) - Fold(*q);
}

int StrPtr::CompareNoCaseN(const char *a, const char *b, int n)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
    for (; n > 0; --n, ++p, ++q)
    {
        int d = Fold(*p) - Fold(*q);
        if (d || !*p) return d;
    }
    return 0;
}

bool StrPtr::StartsWith(const char *bytes, int n) const
{
    if (n < 0 || length < static_cast<unsigned>(n)) return false;
    return n == 0 || std::memcmp(buffer, bytes, n) == 0;
}

bool StrPtr::EndsWith(const char *bytes, int n) const
{
    if (n < 0 || length < static_cast<unsigned>(n)) return false;
    return n == 0 || std::memcmp(buffer + length - n, bytes, n) == 0;
}

int StrPtr::XCompare(const StrPtr &other) const
{
    // strcmp over the two texts, but never reading past either length: a
    // byte beyond a view's length reads as its terminator.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(buffer);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(other.buffer);
    unsigned n = std::min(length, other.length);
    for (unsigned i = 0; i < n; ++i)
    {
        if (p[i] != q[i]) return p[i] - q[i];
        if (!p[i]) return 0;
    }
    int a = n < length ? p[n] : 0;
    int b = n < other.length ? q[n] : 0;
    return a - b;
}

// ---------------------------------------------------------------------------
// Comparisons that follow caseMode

int StrPtr::CompareCaseMode(const char *a, const char *b)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
    while (*p && *p == *q)
        ++p, ++q;
    int exact = *p - *q;
    if (caseMode == 0) return exact;
    while (*p && Fold(*p) == Fold(*q))
        ++p, ++q;
    int folded = Fold(*p) - Fold(*q);
    if (folded) return folded;
    return caseMode == 2 ? exact : 0;
}

int StrPtr::CompareNCaseMode(const StrPtr &other) const
{
    // The same walk as CompareCaseMode with a budget of this view's length;
    // other's bytes past its own length read as its terminator.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(buffer);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(other.buffer);
    const unsigned budget = length;
    auto at = [&](unsigned i) -> unsigned char { return i < other.length ? q[i] : 0; };

    unsigned i = 0;
    while (i < budget && p[i] && p[i] == at(i))
        ++i;
    if (i == budget) return 0;
    int exact = p[i] - at(i);
    if (caseMode == 0) return exact;
    while (i < budget && p[i] && Fold(p[i]) == Fold(at(i)))
        ++i;
    int folded = i == budget ? 0 : Fold(p[i]) - Fold(at(i));
    if (folded) return folded;
    return caseMode == 2 ? exact : 0;
}

int StrPtr::CompareCharCaseMode(unsigned char a, unsigned char b)
{
    if (caseMode == 0) return a - b;
    return Fold(a) - Fold(b);
}

bool StrPtr::EqualCharCaseMode(unsigned char a, unsigned char b)
{
    if (caseMode == 1) return Fold(a) == Fold(b);
    return a == b;
}

// ---------------------------------------------------------------------------
// Consuming readers.  Each moves buffer forward and length down; none reads
// past length.

int StrPtr::ReadCString(char *dst, int max)
{
    if (max <= 0) return 0;
    unsigned n = std::min(length, static_cast<unsigned>(max));
    const void *nul = std::memchr(buffer, 0, n);
    if (nul) n = static_cast<unsigned>(static_cast<const char *>(nul) - buffer) + 1;
    std::memcpy(dst, buffer, n);
    buffer += n;
    length -= n;
    return static_cast<int>(n);
}

uint32_t StrPtr::ReadU32()
{
    if (length < 4) return 0;
    uint32_t value = ReadLittleEndian32(buffer);
    buffer += 4;
    length -= 4;
    return value;
}

int64_t StrPtr::ReadDecimal()
{
    bool negative = false;
    if (length && *buffer == '-')
    {
        negative = true;
        ++buffer;
        --length;
    }
    // Every byte up to the NUL counts as a digit, as the marshalled form
    // writes them; unsigned arithmetic keeps garbage from overflowing.
    uint64_t value = 0;
    while (length && *buffer)
    {
        value = value * 10 + static_cast<uint64_t>(static_cast<unsigned char>(*buffer) - '0');
        ++buffer;
        --length;
    }
    if (length)
    {
        ++buffer;
        --length;
    }
    if (negative) value = 0 - value;
    return static_cast<int64_t>(value);
}

void StrPtr::ReadSlice(StrPtr &out)
{
    unsigned n = ReadU32();
    n = std::min(n, length);
    out.Set(buffer, n);
    buffer += n;
    length -= n;
}

void StrPtr::ReadCountedText(StrBuf &out)
{
    int64_t counted = ReadDecimal();
    unsigned n =
        counted <= 0
            ? 0
            : static_cast<unsigned>(std::min<uint64_t>(static_cast<uint64_t>(counted), length));
    if (out.Text() == buffer)
        out.SetLength(n); // out already views these bytes; do not write into them
    else
        out.Set(buffer, n);
    buffer += n;
    length -= n;
}

// ---------------------------------------------------------------------------
// StrBuf: construction and growth

StrBuf::StrBuf(StrBuf &&other) noexcept : StrPtr(other.buffer, other.length), size(other.size)
{
    other.buffer = SharedEmpty();
    other.length = 0;
    other.size = 0;
}

StrBuf &StrBuf::operator=(StrBuf &&other) noexcept
{
    if (this != &other)
    {
        if (buffer != SharedEmpty()) delete[] buffer;
        buffer = other.buffer;
        length = other.length;
        size = other.size;
        other.buffer = SharedEmpty();
        other.length = 0;
        other.size = 0;
    }
    return *this;
}

StrBuf::~StrBuf()
{
    if (buffer != SharedEmpty()) delete[] buffer;
}

void StrBuf::Reset()
{
    if (buffer != SharedEmpty()) delete[] buffer;
    buffer = SharedEmpty();
    length = 0;
    size = 0;
}

char *StrBuf::Reallocate(unsigned need, unsigned keep, bool exact)
{
    const bool shared = buffer == SharedEmpty();
    unsigned newSize;
    if (exact)
        newSize = need;
    else if (shared)
        newSize = need < 4096 ? need + 1 : need;
    else if (need < 0x70000000u)
        newSize = static_cast<unsigned>((3ull * (need + 30ull)) / 2);
    else
        newSize = 0xFFFFFFFFu;
    if (newSize == 0) return nullptr; // nothing to hold; stay on the shared buffer

    char *fresh = new char[newSize]; // may throw: the object is untouched
    char *old = nullptr;
    if (!shared)
    {
        keep = std::min({keep, size, newSize});
        if (keep) std::memcpy(fresh, buffer, keep);
        old = buffer;
    }
    buffer = fresh;
    size = newSize;
    return old;
}

void StrBuf::Grow(unsigned keep)
{
    delete[] Reallocate(length, keep, false);
}

void StrBuf::GrowExact(unsigned keep)
{
    delete[] Reallocate(length, keep, true);
}

char *StrBuf::Alloc(unsigned n)
{
    unsigned old = length;
    unsigned need = AddLength(old, n);
    if (need > size) delete[] Reallocate(need, old, false);
    length = need;
    return buffer + old;
}

char *StrBuf::AllocExact(unsigned n)
{
    unsigned old = length;
    unsigned need = AddLength(old, n);
    if (need > size) delete[] Reallocate(need, old, true);
    length = need;
    return buffer + old;
}

void StrBuf::TerminateGrowing()
{
    if (buffer == SharedEmpty() && length == 0)
        return; // the shared buffer is already a terminated empty text
    delete[] Reallocate(AddLength(length, 1), length, false);
    buffer[length] = 0;
}

// ---------------------------------------------------------------------------
// Appending

void StrBuf::AppendBytes(const char *bytes, unsigned n)
{
    if (n == 0)
    {
        // Nothing to add: an empty StrBuf stays on the shared buffer, and a
        // buffer that Alloc or Extend filled exactly grows for the NUL.
        Terminate();
        return;
    }
    unsigned old = length;
    unsigned need = AddLength(old, static_cast<uint64_t>(n) + 1); // the bytes and the terminator
    if (need > size)
    {
        // The source may lie in the old bytes: copy before freeing them.
        char *previous = Reallocate(need, old, false);
        std::memcpy(buffer + old, bytes, n);
        delete[] previous;
    }
    else
    {
        std::memmove(buffer + old, bytes, n);
    }
    length = need - 1;
    buffer[length] = 0;
}

void StrBuf::Append(const char *text)
{
    AppendBytes(text, static_cast<unsigned>(std::strlen(text)));
}

void StrBuf::Append(const char *bytes, int n)
{
    AppendBytes(bytes, n > 0 ? static_cast<unsigned>(n) : 0);
}

void StrBuf::Append(const StrPtr *source)
{
    AppendBytes(source->Text(), source->Length());
}

// The plain-copy appenders share the overlap-safe body: it costs nothing
// and leaves no way to free bytes that are still being copied.
void StrBuf::AppendNoOverlap(const char *text)
{
    AppendBytes(text, static_cast<unsigned>(std::strlen(text)));
}

void StrBuf::AppendNoOverlap(const char *bytes, int n)
{
    AppendBytes(bytes, n > 0 ? static_cast<unsigned>(n) : 0);
}

void StrBuf::AppendNoOverlap(const StrPtr *source)
{
    AppendBytes(source->Text(), source->Length());
}

void StrBuf::Extend(const char *bytes, int n)
{
    if (n <= 0) return;
    unsigned old = length;
    unsigned need = AddLength(old, static_cast<unsigned>(n));
    if (need > size)
    {
        char *previous = Reallocate(need, old, false);
        std::memcpy(buffer + old, bytes, n);
        delete[] previous;
    }
    else
    {
        std::memmove(buffer + old, bytes, n);
    }
    length = need;
}

void StrBuf::Extend(char c)
{
    *Alloc(1) = c;
}

void StrBuf::Set(const StrPtr &source)
{
    if (source.Text() == buffer) return;
    Clear();
    AppendBytes(source.Text(), source.Length());
}

void StrBuf::Set(const char *text)
{
    if (text == buffer)
    {
        if (buffer != SharedEmpty()) length = static_cast<unsigned>(strnlen(buffer, size));
        return;
    }
    Clear();
    AppendBytes(text, static_cast<unsigned>(std::strlen(text)));
}

StrBuf &StrBuf::operator<<(int value)
{
    return *this << static_cast<int64_t>(value);
}

StrBuf &StrBuf::operator<<(int64_t value)
{
    char digits[24];
    char *end = digits + sizeof(digits);
    char *start = Itoa64(value, end);
    AppendBytes(start, static_cast<unsigned>(end - 1 - start));
    return *this;
}

// ---------------------------------------------------------------------------
// Editing in place

void StrBuf::Fill(const char *c, int n)
{
    if (n <= 0) return;
    std::memset(buffer, c[0], std::min(length, static_cast<unsigned>(n)));
}

void StrBuf::TrimBlanks()
{
    if (!length) return;
    unsigned start = 0;
    while (start < length && buffer[start] == ' ')
        ++start;
    unsigned end = length;
    while (end > start && buffer[end - 1] == ' ')
        --end;
    if (start) std::memmove(buffer, buffer + start, end - start);
    length = end - start;
    Terminate();
}

char *StrBuf::TrimTrailingBlanks()
{
    if (!length || buffer[length - 1] != ' ') return nullptr;
    while (length && buffer[length - 1] == ' ')
        --length;
    Terminate();
    return buffer;
}

void StrBuf::TrimLineEnd()
{
    if (length && buffer[length - 1] == '\n') --length;
    if (length && buffer[length - 1] == '\r') --length;
    Terminate();
}

void StrBuf::AppendIndented(const StrPtr &text)
{
    // Several appends follow, so a source inside this buffer is copied out
    // first (the first growth would free it).
    if (text.Length() && buffer != SharedEmpty() && text.Text() >= buffer &&
        text.Text() < buffer + size)
    {
        StrBuf copy(text);
        AppendIndented(copy);
        return;
    }
    const char *p = text.Text();
    const char *end = text.End();
    while (p < end)
    {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', end - p));
        const char *lineEnd = nl ? nl + 1 : end;
        AppendBytes("\t", 1);
        AppendBytes(p, static_cast<unsigned>(lineEnd - p));
        if (!nl) AppendBytes("\n", 1);
        p = lineEnd;
    }
}

// ---------------------------------------------------------------------------
// IndexedVarName and FixedBuffer

IndexedVarName::IndexedVarName(const StrPtr &name, int index) : StrPtr()
{
    char digits[24];
    char *end = digits + sizeof(digits);
    char *start = Itoa64(index, end);
    unsigned digitCount = static_cast<unsigned>(end - 1 - start);
    // Name, digits and terminator within the array: a long name is cut.
    unsigned nameLength = std::min(name.Length(), capacity - 1 - digitCount);
    std::memcpy(text, name.Text(), nameLength);
    std::memcpy(text + nameLength, start, digitCount + 1);
    StrPtr::Set(text, nameLength + digitCount);
}

void FixedBuffer::SetSize(int n)
{
    if (n < 0) n = 0;
    if (size == n) return;
    char *fresh = n ? new char[n] : nullptr;
    delete[] buffer;
    buffer = fresh;
    size = n;
}
