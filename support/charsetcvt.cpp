// The conversion framework (see charsetcvt.h): the plain copy, the
// buffer-managing conversions, the UTF-8 reading rules, the factory and the
// pool.

#include "support/charsetcvt.h"

#include <climits>
#include <cstring>
#include <initializer_list>

#include "support/charsetcvtcp.h"
#include "support/charsetcvtjapanese.h"
#include "support/charsetcvtsimple.h"
#include "support/charsetcvtutf.h"
#include "support/charsettables.h"
#include "support/charstep.h"
#include "support/debug.h"

namespace
{

// The largest buffer the buffer-managing conversions allocate, so that the
// doubling never overflows a 32-bit size.
const int64_t maxBuffer = INT_MAX - 2;

// The table-driven converters: ISO 8859-1, the single-byte tables, the
// double-byte code pages, Shift-JIS and EUC-JP.
CharSetCvt *TableConverter(int charset, bool fromUTF8)
{
    using C = CharSetApi;
    // The charset is the side that is not UTF-8, and fromUTF8 picks the direction. The casts give
    // both arms of each conditional the common base type, since the two converter classes do not
    // convert to each other.
    switch (charset)
    {
    case C::CS_ISO8859_1:
        return fromUTF8 ? static_cast<CharSetCvt *>(new CharSetCvtUTF8to8859_1)
                        : new CharSetCvt8859_1toUTF8;
    case C::CS_CP936:
        return fromUTF8 ? static_cast<CharSetCvt *>(new CharSetCvtUTF8toCp936)
                        : new CharSetCvtCp936toUTF8;
    case C::CS_CP949:
        return fromUTF8 ? static_cast<CharSetCvt *>(new CharSetCvtUTF8toCp949)
                        : new CharSetCvtCp949toUTF8;
    case C::CS_CP950:
        return fromUTF8 ? static_cast<CharSetCvt *>(new CharSetCvtUTF8toCp950)
                        : new CharSetCvtCp950toUTF8;
    case C::CS_SHIFTJIS:
        return fromUTF8 ? static_cast<CharSetCvt *>(new CharSetCvtUTF8toShiftJis)
                        : new CharSetCvtShiftJistoUTF8;
    case C::CS_EUCJP:
        return fromUTF8 ? static_cast<CharSetCvt *>(new CharSetCvtUTF8toEUCJP)
                        : new CharSetCvtEUCJPtoUTF8;
    default:
        break;
    }
    const CharSetSimpleTable *table = CharSetTables::Simple(CharSetTables::SimpleIndex(charset));
    // A charset without a table has no converter; the null travels through CreateConverter to the
    // caller.
    if (!table) return nullptr;
    if (fromUTF8) return new CharSetCvtUTF8toSimple(table);
    return new CharSetCvtSimpletoUTF8(table);
}

// The Unicode forms: byte order (1 little-endian, 0 big-endian, -1
// unspecified, read as little-endian) and whether a mark is written or
// expected.  One row serves both directions.
struct UnicodeForm
{
    int charset;
    int unitBits; // 16 or 32
    int order;
    int mark;
};

// The "nobom" rows equal the little-endian ones without a mark, so both names build the same
// converter.
const UnicodeForm unicodeForms[] = {
    {CharSetApi::CS_UTF16_NOBOM, 16, 1, 0}, {CharSetApi::CS_UTF16LE, 16, 1, 0},
    {CharSetApi::CS_UTF16BE, 16, 0, 0},     {CharSetApi::CS_UTF16LE_BOM, 16, 1, 1},
    {CharSetApi::CS_UTF16BE_BOM, 16, 0, 1}, {CharSetApi::CS_UTF16, 16, -1, 1},
    {CharSetApi::CS_UTF32_NOBOM, 32, 1, 0}, {CharSetApi::CS_UTF32LE, 32, 1, 0},
    {CharSetApi::CS_UTF32BE, 32, 0, 0},     {CharSetApi::CS_UTF32LE_BOM, 32, 1, 1},
    {CharSetApi::CS_UTF32BE_BOM, 32, 0, 1}, {CharSetApi::CS_UTF32, 32, -1, 1},
};

// Null sends FromUTF8 and ToUTF8 on to their own switch for the remaining charsets.
const UnicodeForm *FindUnicodeForm(int charset)
{
    for (const UnicodeForm &form : unicodeForms)
        if (form.charset == charset) return &form;
    return nullptr;
}

CharSetCvt *FromUTF8(int target)
{
    using C = CharSetApi;
    if (const UnicodeForm *form = FindUnicodeForm(target))
    {
        if (form->unitBits == 16) return new CharSetCvtUTF816(form->order, form->mark);
        return new CharSetCvtUTF832(form->order, form->mark);
    }
    switch (target)
    {
    // UTF-8 to UTF-8 arrives here, because CreateConverter tests the source first. It gets a
    // validating converter, while "utf8unchecked" gets the plain byte copy of the base class.
    case C::CS_UTF8:
        return new CharSetCvtUTF8UTF8(1, CharSetCvtUTF8UTF8::VALIDATED);
    case C::CS_UTF8_BOM:
        return new CharSetCvtUTF8UTF8(1, CharSetCvtUTF8UTF8::WITH_MARK |
                                             CharSetCvtUTF8UTF8::VALIDATED);
    case C::CS_UTF8UNCHECKED:
        return new CharSetCvt;
    case C::CS_UTF8UNCHECKED_BOM:
        return new CharSetCvtUTF8UTF8(1, CharSetCvtUTF8UTF8::WITH_MARK);
    default:
        return TableConverter(target, true);
    }
}

CharSetCvt *ToUTF8(int source)
{
    using C = CharSetApi;
    if (const UnicodeForm *form = FindUnicodeForm(source))
    {
        if (form->unitBits == 16) return new CharSetCvtUTF168(form->order, form->mark);
        return new CharSetCvtUTF328(form->order, form->mark);
    }
    switch (source)
    {
    // The same class as in FromUTF8, with -1 instead of 1 as its first argument for the opposite
    // direction.
    case C::CS_UTF8_BOM:
        return new CharSetCvtUTF8UTF8(-1, CharSetCvtUTF8UTF8::WITH_MARK |
                                              CharSetCvtUTF8UTF8::VALIDATED);
    case C::CS_UTF8UNCHECKED:
        return new CharSetCvt;
    case C::CS_UTF8UNCHECKED_BOM:
        return new CharSetCvtUTF8UTF8(-1, CharSetCvtUTF8UTF8::WITH_MARK);
    default: // the table-driven ones; "none", "utf8" itself and outside give none
        return TableConverter(source, false);
    }
}

} // namespace

// ---- The plain copy and the common operations

CharSetCvt::~CharSetCvt()
{
    // Results of ConvertInPlace and ConvertStepping point into this buffer and end with the
    // converter.
    delete[] workBuffer;
}

CharSetCvt *CharSetCvt::Clone() const
{
    // The new object starts with its own state and no share in this one's work buffer.
    return new CharSetCvt;
}

CharSetCvt *CharSetCvt::Reversed() const
{
    // A byte copy is its own inverse.
    return new CharSetCvt;
}

int CharSetCvt::Convert(const char **source, const char *sourceEnd, char **target, char *targetEnd)
{
    // Copies as much as both sides allow: with 10 bytes of source and room for 4, four move and
    // both pointers advance by 4. No error is set for the rest, so callers must compare the source
    // pointer with its end.
    int64_t n = sourceEnd - *source;
    if (targetEnd - *target < n) n = targetEnd - *target;
    if (n > 0)
    {
        std::memcpy(*target, *source, static_cast<size_t>(n));
        *source += n;
        *target += n;
    }
    return 0;
}

void CharSetCvt::DumpPair(uint16_t from, uint16_t to) const
{
    Debug::Printf("%04x -> %04x\n", from, to);
}

void CharSetCvt::DumpRoundTrip(uint16_t from, uint16_t to, uint16_t back) const
{
    // 0xFFFE as the way back means that no mapping was found, so it is printed as a word and not
    // as a code.
    if (back == 0xFFFE)
        Debug::Printf("%04x -> %04x -> unknown\n", from, to);
    else
        Debug::Printf("%04x -> %04x -> %04x\n", from, to, back);
}

void CharSetCvt::DumpCodeToUnicode(uint16_t from, uint16_t to)
{
    Debug::Printf("%04x -> U+%04x\n", from, to);
}

void CharSetCvt::DumpCodeToUnicodeRoundTrip(uint16_t from, uint16_t to, uint16_t back)
{
    if (back == 0xFFFE)
        Debug::Printf("%04x -> U+%04x -> unknown\n", from, to);
    else
        Debug::Printf("%04x -> U+%04x -> %04x\n", from, to, back);
}

void CharSetCvt::DumpUnicodeToCode(uint16_t from, uint16_t to)
{
    Debug::Printf("U+%04x -> %04x\n", from, to);
}

void CharSetCvt::DumpUnicodeToCodeRoundTrip(uint16_t from, uint16_t to, uint16_t back)
{
    if (back == 0xFFFE)
        Debug::Printf("U+%04x -> %04x -> unknown\n", from, to);
    else
        Debug::Printf("U+%04x -> %04x -> U+%04x\n", from, to, back);
}

CharStep *CharSetCvt::NewCharStep(const char *p) const
{
    // ConvertStepping measures the character it replaces with this object and then deletes it, so
    // each call must return a new one.
    return new CharStep(p);
}

void CharSetCvt::SaveTextState(TextState &state) const
{
    state.lineNumber = lineNumber;
    state.charInLine = charInLine;
    // This class has no such state; the fields are zeroed so that the structure is complete, and a
    // derived class overwrites those it uses.
    state.markPending = 0;
    state.byteOrder = 0;
    state.markDone = 0;
}

void CharSetCvt::RestoreTextState(const TextState &state)
{
    lineNumber = state.lineNumber;
    charInLine = state.charInLine;
}

char *CharSetCvt::WriteQuestionMark(char *target, char *targetEnd)
{
    // Null tells ConvertStepping that the target is full, and nothing has been written.
    if (targetEnd - target < 1) return nullptr;
    *target = '?';
    return target + 1;
}

// ---- Buffer-managing conversions

char *CharSetCvt::ConvertToNew(const char *source, int length, int *resultLength)
{
    // Each pass converts the whole text into a new block and, if that was too small, throws it
    // away and starts again with twice the room. On success the caller owns the block and frees it
    // with delete[].
    ResetError();
    if (length < 0 || (length > 0 && !source)) return nullptr;

    TextState start;
    SaveTextState(start);
    const char *sourceEnd = source + length;
    const char *failedAt = nullptr;
    // Rounds up to an even size, 5 to 6 while 6 stays; the two bytes for the terminator are added
    // at the allocation.
    int64_t capacity = (static_cast<int64_t>(length) + 1) & ~int64_t(1);
    for (;;)
    {
        char *out = new char[static_cast<size_t>(capacity) + 2];
        const char *s = source;
        char *t = out;
        Convert(&s, sourceEnd, &t, out + capacity);
        // Success means that the source was used up; the return value of Convert is not consulted.
        if (s == sourceEnd)
        {
            if (resultLength) *resultLength = static_cast<int>(t - out);
            // Two NULs, so that the text is also terminated when read in 16-bit units. The
            // reported length leaves them out.
            t[0] = 0;
            t[1] = 0;
            return out;
        }
        delete[] out;
        // More room cannot supply a missing mapping, so the loop ends here. ConvertStepping is the
        // variant that carries on.
        if (lastError == NOMAPPING) return nullptr;
        if (lastError == PARTIAL && s == failedAt)
            return nullptr; // an incomplete character: more room does not help
        // A first PARTIAL still earns a larger buffer; only a second one at the same place counts
        // as an incomplete character.
        failedAt = s;
        capacity *= 2;
        if (capacity > maxBuffer) return nullptr;
        ResetError();
        // The next pass reads the text from its start again, so line counts and mark state must go
        // back too, or the abandoned pass would count as well.
        RestoreTextState(start);
    }
}

bool CharSetCvt::SizeWorkBuffer(int64_t size)
{
    // A refusal leaves the old buffer and its size as they were. Otherwise the contents are lost,
    // which is why callers restart the conversion after growing.
    if (size > maxBuffer) return false;
    delete[] workBuffer;
    workBuffer = new char[static_cast<size_t>(size)];
    workSize = static_cast<int>(size);
    return true;
}

// Checks the arguments of the buffer-managing conversions and gives the
// work buffer room for the whole text plus two terminating NULs.
bool CharSetCvt::PrepareWorkBuffer(const char *source, int length)
{
    if (length < 0 || (length > 0 && !source))
    {
        ResetError();
        return false;
    }
    // Sized in 64 bits so that doubling cannot overflow. For 100 bytes a buffer of 102 is kept as
    // it is, and a smaller one is replaced by one of 202.
    if (workSize < static_cast<int64_t>(length) + 2 &&
        !SizeWorkBuffer(2 * static_cast<int64_t>(length) + 2))
        return false;
    return true;
}

char *CharSetCvt::ConvertInPlace(const char *source, int length, int *resultLength)
{
    // The result stays the converter's property and lasts until the work buffer is next written or
    // replaced. The source must therefore not lie in that buffer, as an earlier result does.
    if (!PrepareWorkBuffer(source, length)) return nullptr;

    TextState start;
    SaveTextState(start);
    const char *sourceEnd = source + length;
    const char *failedAt = nullptr;
    for (;;)
    {
        ResetError();
        const char *s = source;
        char *t = workBuffer;
        // Holds back two bytes for the NULs: a buffer of 202 offers Convert 200.
        char *targetEnd = workBuffer + workSize - 2;
        Convert(&s, sourceEnd, &t, targetEnd);
        if (s == sourceEnd)
        {
            if (resultLength) *resultLength = static_cast<int>(t - workBuffer);
            t[0] = 0;
            t[1] = 0;
            return workBuffer;
        }
        // Tested before growing, since this error would come back at any size.
        if (lastError == NOMAPPING) return nullptr;
        // Much room left means the source ends inside a character.
        if (lastError == PARTIAL && (targetEnd - t > 10 || s == failedAt)) return nullptr;
        failedAt = s;
        if (!SizeWorkBuffer(2 * static_cast<int64_t>(workSize))) return nullptr;
        // The larger buffer is filled from the beginning, so the text state has to match the start
        // of the source again.
        RestoreTextState(start);
    }
}

char *CharSetCvt::ConvertStepping(const char *source, int length, int *resultLength)
{
    // Works like ConvertInPlace, but puts a question mark in place of each character without a
    // mapping and goes on behind it. The result has the same owner and lifetime.
    if (!PrepareWorkBuffer(source, length)) return nullptr;

    TextState start;
    SaveTextState(start);
    const char *sourceEnd = source + length;
    const char *failedAt = nullptr;
    for (;;)
    {
        const char *s = source;
        char *t = workBuffer;
        char *targetEnd = workBuffer + workSize - 2;
        bool replaced = false;
        for (;;)
        {
            // Clears the error of the character just replaced; otherwise a pass that then stops
            // for lack of room would look like another missing mapping.
            ResetError();
            Convert(&s, sourceEnd, &t, targetEnd);
            if (s == sourceEnd || lastError != NOMAPPING) break;
            char *after = WriteQuestionMark(t, targetEnd);
            // The error is still NOMAPPING here, so the PARTIAL test below does not apply and the
            // buffer grows.
            if (!after) break; // no room: as a full target
            t = after;
            replaced = true;
            // Step over the character on a zero-padded copy of what is left,
            // so the stepper never reads beyond the source.
            char rest[8] = {};
            const int64_t left = sourceEnd - s;
            // At most 7 of the 8 bytes are filled, so at least one NUL follows the copy. With 3
            // bytes left, five NULs follow.
            const int copy = left < 7 ? static_cast<int>(left) : 7;
            std::memcpy(rest, s, static_cast<size_t>(copy));
            CharStep *step = NewCharStep(rest);
            int64_t skip = step->Next() - rest;
            delete step;
            // At least one byte is skipped, or the loop would meet the same character for ever.
            if (skip < 1) skip = 1;
            // The padding can carry the stepper past the real text, so the skip is cut to what is
            // left: a step of 3 with 2 bytes left moves 2.
            s += skip < left ? skip : left;
        }
        if (s == sourceEnd)
        {
            if (resultLength) *resultLength = static_cast<int>(t - workBuffer);
            t[0] = 0;
            t[1] = 0;
            // The last ResetError wiped the earlier findings. Setting the code again lets the
            // caller tell a text with replacements from a full conversion, although both return
            // the buffer.
            if (replaced) lastError = NOMAPPING;
            return workBuffer;
        }
        if (lastError == PARTIAL && (targetEnd - t > 10 || s == failedAt)) return nullptr;
        failedAt = s;
        if (!SizeWorkBuffer(2 * static_cast<int64_t>(workSize))) return nullptr;
        RestoreTextState(start);
    }
}

// ---- Reading UTF-8

int CharSetCvt::DecodeUTF8(const unsigned char *p, const unsigned char *end, uint32_t *value,
                           int *length)
{
    // Each entry is the sum of the marker bits that the loop shifts in with the data. C3 A9 adds
    // up to 0x3169, and taking off 0x3080 leaves 0xE9. For six bytes the sum wraps, and the
    // unsigned subtraction wraps it back.
    static const uint32_t offsets[] = {0, 0, 0x3080, 0xE2080, 0x3C82080, 0xFA082080u, 0x82082080u};
    // Reads a byte at once, so p must lie before end. Only the lead byte sets the length:
    // continuation bytes are not checked, and a lead from 0x80 to 0xBF stands for itself.
    const unsigned b = p[0];
    int n = 1;
    if (b >= 0xFC)
        n = 6;
    else if (b >= 0xF8)
        n = 5;
    else if (b >= 0xF0)
        n = 4;
    else if (b >= 0xE0)
        n = 3;
    else if (b >= 0xC0)
        n = 2;
    // On this return value and length are left unset.
    if (end - p < n) return UTF8_PARTIAL;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 6) + p[i];
    *value = v - offsets[n];
    *length = n;
    return UTF8_OK;
}

int CharSetCvt::DecodeUTF8Strict(const unsigned char *p, const unsigned char *end, uint32_t *value,
                                 int *length)
{
    // The caller must supply at least one byte. Value and length are written only with UTF8_OK.
    const unsigned b = p[0];
    if (b < 0x80)
    {
        *value = b;
        *length = 1;
        return UTF8_OK;
    }
    // The range of the first continuation byte excludes the overlong forms
    // (after E0, F0), the surrogates (after ED) and values above U+10FFFF
    // (after F4); C0, C1 and F5 up lead nothing well-formed.
    int n;
    uint32_t v;
    unsigned low = 0x80, high = 0xBF;
    // Covers stray continuation bytes, 0x80 to 0xBF, together with C0 and C1.
    if (b < 0xC2) return UTF8_INVALID;
    if (b < 0xE0)
    {
        n = 2;
        v = b & 0x1F;
    }
    else if (b < 0xF0)
    {
        n = 3;
        v = b & 0x0F;
        // The limits in numbers: E0 A0 80 is U+0800, the first value that needs three bytes, and
        // ED 9F BF is U+D7FF, the last before the surrogates.
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;
    }
    else if (b < 0xF5)
    {
        n = 4;
        v = b & 0x07;
        // F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends of the four-byte range.
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;
    }
    else
        return UTF8_INVALID;
    const int64_t present = end - p;
    for (int i = 1; i < n; ++i)
    {
        // Bytes that are present are judged before the end is reported: E2 82 alone is partial,
        // but E2 28 is invalid however much follows.
        if (i >= present) return UTF8_PARTIAL;
        const unsigned c = p[i];
        if (c < low || c > high) return UTF8_INVALID;
        // The narrowed range holds for the first continuation byte only; later ones may be
        // anything from 0x80 to 0xBF.
        low = 0x80;
        high = 0xBF;
        // For E2 82 AC the value goes from 0x02 to 0x82 to 0x20AC.
        v = (v << 6) | (c & 0x3F);
    }
    *value = v;
    *length = n;
    return UTF8_OK;
}

int CharSetCvt::UTF8Length(uint32_t value)
{
    // The limits must stay those of EncodeUTF8, so that this count equals the bytes written there.
    if (value < 0x80) return 1;
    if (value < 0x800) return 2;
    if (value < 0x10000) return 3;
    return 4;
}

unsigned char *CharSetCvt::EncodeUTF8(unsigned char *t, uint32_t value)
{
    // Writes without a bounds check, so the target needs UTF8Length(value) bytes of room. 0xE9
    // becomes C3 A9. Surrogates and values above U+10FFFF are not refused.
    if (value < 0x80)
    {
        *t++ = static_cast<unsigned char>(value);
    }
    else if (value < 0x800)
    {
        *t++ = static_cast<unsigned char>(0xC0 | (value >> 6));
        *t++ = static_cast<unsigned char>(0x80 | (value & 0x3F));
    }
    else if (value < 0x10000)
    {
        *t++ = static_cast<unsigned char>(0xE0 | (value >> 12));
        *t++ = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
        *t++ = static_cast<unsigned char>(0x80 | (value & 0x3F));
    }
    else
    {
        *t++ = static_cast<unsigned char>(0xF0 | (value >> 18));
        *t++ = static_cast<unsigned char>(0x80 | ((value >> 12) & 0x3F));
        *t++ = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
        *t++ = static_cast<unsigned char>(0x80 | (value & 0x3F));
    }
    return t;
}

// ---- Converters from UTF-8

CharStep *CharSetCvtFromUTF8::NewCharStep(const char *p) const
{
    return new CharStepUTF8(p);
}

void CharSetCvtFromUTF8::SaveTextState(TextState &state) const
{
    CharSetCvt::SaveTextState(state);
    // Added to the base state because the buffer-managing conversions may run Convert several
    // times over one text, and each run must begin with the same mark setting.
    state.markPending = markPending;
}

void CharSetCvtFromUTF8::RestoreTextState(const TextState &state)
{
    CharSetCvt::RestoreTextState(state);
    markPending = state.markPending;
}

// ---- The factory

CharSetCvt *CharSetCvt::CreateConverter(int source, int target)
{
    // One side must be UTF-8: a pair such as Shift-JIS to UTF-16 gives null and has to go through
    // UTF-8 in two conversions. The caller owns the new converter.
    if (source == CS_UTF8) return FromUTF8(target);
    if (target == CS_UTF8) return ToUTF8(source);
    return nullptr;
}

// ---- The pool

CharSetCvtPool::~CharSetCvtPool()
{
    // Either array may never have been made, and unused slots are null, which delete accepts.
    // Converters handed out by the pool end here.
    for (CharSetCvt **array : {fromUTF8, toUTF8})
    {
        if (!array) continue;
        for (int i = 0; i < CharSetApi::CharSetCount(); ++i)
            delete array[i];
        delete[] array;
    }
}

CharSetCvt *&CharSetCvtPool::Slot(int source, int target)
{
    CharSetCvt **&array = source == CharSetApi::CS_UTF8 ? fromUTF8 : toUTF8;
    // The array is made on first use, and the trailing parentheses zero it so that untouched slots
    // read as null. The index is not checked here; Get comes only after the factory has accepted
    // the pair.
    if (!array) array = new CharSetCvt *[CharSetApi::CharSetCount()]();
    return array[source == CharSetApi::CS_UTF8 ? target : source];
}

CharSetCvt *CharSetCvtPool::Lookup(int source, int target)
{
    const int count = CharSetApi::CharSetCount();
    // Must precede the array accesses below, which use the numbers directly as indices.
    if (source < 0 || source >= count || target < 0 || target >= count) return nullptr;
    CharSetCvt *found = nullptr;
    if (source == CharSetApi::CS_UTF8)
        found = fromUTF8 ? fromUTF8[target] : nullptr;
    else if (target == CharSetApi::CS_UTF8)
        found = toUTF8 ? toUTF8[source] : nullptr;
    // Only the error is reset; line counts and other state stay as the last user left them.
    // Callers asking for the same pair share one object and its work buffer.
    if (found) found->ResetError();
    return found;
}

CharSetCvt *CharSetCvtPool::Get(int source, int target)
{
    if (CharSetCvt *found = Lookup(source, target)) return found;
    CharSetCvt *made = CharSetCvt::CreateConverter(source, target);
    // The pool keeps ownership, so callers must not delete the result. A null is not remembered,
    // and an unsupported pair asks the factory each time.
    if (made) Slot(source, target) = made;
    return made;
}
