// The Unicode converters (see charsetcvtutf.h).

#include "support/charsetcvtutf.h"

#include <climits>
#include <cstring>

#include "support/charsetvalid.h"
#include "support/charstep.h"

namespace
{

// Unsigned, so that bytes from 0x80 up do not turn negative in shifts and comparisons where plain
// char is signed.
typedef unsigned char Byte;

// Stores the low 16 bits byte by byte, so neither the host's byte order nor the alignment of t
// matters. U+20AC becomes AC 20 with little set and 20 AC without.
void Put16(Byte *t, uint32_t unit, int little)
{
    if (little)
    {
        t[0] = static_cast<Byte>(unit);
        t[1] = static_cast<Byte>(unit >> 8);
    }
    else
    {
        t[0] = static_cast<Byte>(unit >> 8);
        t[1] = static_cast<Byte>(unit);
    }
}

// Both the halves and the bytes within them follow the order: U+1F600 becomes 00 F6 01 00
// little-endian and 00 01 F6 00 big-endian.
void Put32(Byte *t, uint32_t unit, int little)
{
    if (little)
    {
        Put16(t, unit & 0xFFFF, 1);
        Put16(t + 2, unit >> 16, 1);
    }
    else
    {
        Put16(t, unit >> 16, 0);
        Put16(t + 2, unit & 0xFFFF, 0);
    }
}

// Reads two bytes without a bounds check; the callers test SourceLeft first.
uint32_t Get16(const Byte *s, int little)
{
    return little ? (s[0] | (s[1] << 8)) : ((s[0] << 8) | s[1]);
}

uint32_t Get32(const Byte *s, int little)
{
    return little ? (Get16(s, 1) | (Get16(s + 2, 1) << 16))
                  : ((Get16(s, 0) << 16) | Get16(s + 2, 0));
}

bool IsNonCharacter(uint32_t v)
{
    return v >= 0xFDD0 && v <= 0xFDEF;
}

// The positions of one Convert call as unsigned bytes, written back on
// every way out.
struct Cursor
{
    // The caller's own position variables. They keep their old values until the destructor runs,
    // so code in between must work with s and t.
    const char **sourceOut;
    char **targetOut;
    const Byte *s;
    const Byte *sourceEnd;
    Byte *t;
    Byte *targetEnd;

    Cursor(const char **source, const char *end, char **target, char *tEnd)
        : sourceOut(source), targetOut(target), s(reinterpret_cast<const Byte *>(*source)),
          sourceEnd(reinterpret_cast<const Byte *>(end)), t(reinterpret_cast<Byte *>(*target)),
          targetEnd(reinterpret_cast<Byte *>(tEnd))
    {
    }
    // Runs on the early returns as well, so a conversion that stops at an error still reports what
    // it consumed and produced before it.
    ~Cursor()
    {
        *sourceOut = reinterpret_cast<const char *>(s);
        *targetOut = reinterpret_cast<char *>(t);
    }
    int64_t SourceLeft() const { return sourceEnd - s; }
    int64_t Room() const { return targetEnd - t; }
};

// The common case of UTF-8 to UTF-16, kept apart so that it stays tight:
// converts ASCII (eight bytes at a time), two- and three-byte characters
// and stops before anything else (four-byte characters, ill-formed or cut
// sequences, a full target), which the careful loop then takes.  Counts
// lines and characters into line and column.
template <bool little>
void Utf8To16Run(const Byte *&sp, const Byte *end, Byte *&tp, Byte *tEnd, int &lineOut,
                 int &columnOut)
{
    // Locals, not the members: stores through the byte pointers could
    // change those as far as the compiler knows.
    const Byte *s = sp;
    Byte *t = tp;
    int line = lineOut;
    int column = columnOut;
    // The byte order is a template argument, so the index choice is settled at compile time and
    // costs nothing per character.
    auto put = [&t](uint32_t unit)
    {
        t[little ? 0 : 1] = static_cast<Byte>(unit);
        t[little ? 1 : 0] = static_cast<Byte>(unit >> 8);
        t += 2;
    };
    // Needed for ASCII only: a two- or three-byte character is never a newline, so those branches
    // just raise column.
    auto count = [&line, &column](uint32_t value)
    {
        if (value == '\n')
        {
            ++line;
            column = 0;
        }
        else
            ++column;
    };
    while (s < end && tEnd - t >= 2)
    {
        const uint32_t b = s[0];
        if (b < 0x80)
        {
            // One test covers eight bytes: the mask keeps the top bit of each, and zero means all
            // are ASCII, whatever the host's byte order. memcpy permits a load from an unaligned
            // address. Eight characters need 16 target bytes.
            uint64_t word;
            while (end - s >= 8 && tEnd - t >= 16 &&
                   (std::memcpy(&word, s, 8), (word & 0x8080808080808080ull) == 0))
            {
                for (int i = 0; i < 8; ++i)
                {
                    count(s[i]);
                    put(s[i]);
                }
                s += 8;
            }
            // Takes one ASCII byte where fewer than eight can be taken together. The bounds are
            // tested again because the block loop may have used up source or target. If that loop
            // did not run, this step does, so the outer loop always advances.
            if (s < end && s[0] < 0x80 && tEnd - t >= 2)
            {
                count(s[0]);
                put(s[0]);
                ++s;
            }
            continue;
        }
        // C0 and C1 could only start overlong forms, so they are left out and reach the final
        // break, as do stray continuation bytes.
        if (b >= 0xC2 && b < 0xE0)
        {
            if (end - s < 2 || (s[1] & 0xC0) != 0x80) break;
            // C3 A9 gives (3 << 6) | 29 = E9.
            const uint32_t v = ((b & 0x1F) << 6) | (s[1] & 0x3F);
            ++column;
            put(v);
            s += 2;
            continue;
        }
        if (b >= 0xE0 && b < 0xF0)
        {
            if (end - s < 3 || (s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80) break;
            // E2 82 AC gives 2000 | 80 | 2C = 20AC.
            const uint32_t v = ((b & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
            // Overlong forms and surrogates go to the careful loop.
            if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) break;
            ++column;
            put(v);
            s += 3;
            continue;
        }
        break;
    }
    // Each break above leaves s on the lead byte of the refused character, so the careful loop
    // sees that character whole.
    sp = s;
    tp = t;
    lineOut = line;
    columnOut = column;
}

} // namespace

// ---- Common base of UTF-16 and UTF-32

CharSetCvtUTF16::CharSetCvtUTF16(int byteOrder, int writeMark)
    : configuredOrder(byteOrder == 0 ? 0 : 1), currentOrder(configuredOrder), writeMark(writeMark)
{
}

// Must run before each new text: a swapped mark in the previous one may have flipped currentOrder,
// and markDone would suppress the new text's mark.
void CharSetCvtUTF16::BeginText()
{
    markPending = 1;
    currentOrder = configuredOrder;
    markDone = 0;
}

// The byte order found from a mark and the fact that the mark is written belong to the position in
// the text. Without them a restored decoder could read in the wrong order and a restored encoder
// could write a second mark.
void CharSetCvtUTF16::SaveTextState(TextState &state) const
{
    CharSetCvtFromUTF8::SaveTextState(state);
    state.byteOrder = currentOrder;
    state.markDone = markDone;
}

void CharSetCvtUTF16::RestoreTextState(const TextState &state)
{
    CharSetCvtFromUTF8::RestoreTextState(state);
    currentOrder = state.byteOrder;
    markDone = state.markDone;
}

// ---- UTF-8 to UTF-16 and UTF-32

namespace
{

// One code unit of width bytes in the given byte order.
template <int width> void PutUnit(Byte *t, uint32_t unit, int little)
{
    if constexpr (width == 2)
        Put16(t, unit, little);
    else
        Put32(t, unit, little);
}

} // namespace

template <int width>
int CharSetCvtUTF16::ConvertFromUTF8(const char **source, const char *sourceEnd, char **target,
                                     char *targetEnd)
{
    static_assert(width == 2 || width == 4, "UTF-16 or UTF-32 code units");
    Cursor c(source, sourceEnd, target, targetEnd);
    // The mark is written once per text; the pending flag stays until a
    // character is converted, so that a leading U+FEFF is still dropped.
    if (markPending && writeMark && !markDone)
    {
        // Nothing has been consumed and markDone is still 0, so a later call with more room writes
        // the mark then.
        if (c.Room() < width)
        {
            lastError = PARTIAL;
            return 0;
        }
        PutUnit<width>(c.t, 0xFEFF, currentOrder);
        c.t += width;
        // markPending cannot serve for this: it is still set after a call with an empty source,
        // and the next call would write the mark again.
        markDone = 1;
    }
    while (c.SourceLeft() > 0 && c.Room() >= width)
    {
        if constexpr (width == 2)
        {
            // The fast run knows nothing of marks and would convert a leading U+FEFF as an
            // ordinary character, so it waits until the first character has been through the loop
            // below.
            if (!markPending)
            {
                if (currentOrder)
                    Utf8To16Run<true>(c.s, c.sourceEnd, c.t, c.targetEnd, lineNumber, charInLine);
                else
                    Utf8To16Run<false>(c.s, c.sourceEnd, c.t, c.targetEnd, lineNumber, charInLine);
                // If both source and room remain, the run stopped at a character it does not
                // handle, which is decoded below; afterwards the loop returns to the fast run.
                if (c.SourceLeft() <= 0 || c.Room() < 2) break;
            }
        }
        uint32_t value;
        int length;
        const int r = DecodeUTF8Strict(c.s, c.sourceEnd, &value, &length);
        if (r != UTF8_OK)
        {
            // c.s still points at the offending or cut character, since it moves only after all
            // tests have passed.
            lastError = r == UTF8_PARTIAL ? PARTIAL : NOMAPPING;
            return 0;
        }
        // A four-byte character is a surrogate pair in UTF-16.
        if (width == 2 && length == 4 && c.Room() < 4)
        {
            lastError = PARTIAL;
            return 0;
        }
        c.s += length;
        // Only the first character of a text can be dropped as a mark; a later U+FEFF is converted
        // like any other and counted.
        if (markPending && value == 0xFEFF)
        {
            markPending = 0;
            continue;
        }
        CountChar(value);
        markPending = 0;
        if (width == 2 && value > 0xFFFF)
        {
            // D7C0 is D800 less 40, which takes off the 0x10000 offset in the same addition.
            // U+1F600: 7D + D7C0 = D83D, and the low ten bits 200 give DE00.
            Put16(c.t, (value >> 10) + 0xD7C0, currentOrder);
            Put16(c.t + 2, (value & 0x3FF) | 0xDC00, currentOrder);
            c.t += 4;
        }
        else
        {
            PutUnit<width>(c.t, value, currentOrder);
            c.t += width;
        }
    }
    // Reached with source left when the room is smaller than a unit, for example 3 bytes for
    // UTF-32. An exactly full target is no error.
    if (c.SourceLeft() > 0 && c.Room() > 0) lastError = PARTIAL;
    return 0;
}

// The replacement has to be a whole code unit in the order of the text; a single '?' byte would
// shift all units after it. Returns the new target position, or nullptr if the unit does not fit.
template <int width> char *CharSetCvtUTF16::WriteQuestionMarkUnit(char *target, char *targetEnd)
{
    if (targetEnd - target < width) return nullptr;
    PutUnit<width>(reinterpret_cast<Byte *>(target), '?', currentOrder);
    return target + width;
}

// ---- UTF-8 to UTF-16

CharSetCvt *CharSetCvtUTF816::Clone() const
{
    // Passes on the configured order, not one learnt from a mark, so the copy starts as this
    // converter did.
    return new CharSetCvtUTF816(configuredOrder, writeMark);
}

CharSetCvt *CharSetCvtUTF816::Reversed() const
{
    // The decoder itself never writes a mark; it keeps writeMark so that reversing it again gives
    // back an equal encoder.
    return new CharSetCvtUTF168(configuredOrder, writeMark);
}

int CharSetCvtUTF816::Convert(const char **source, const char *sourceEnd, char **target,
                              char *targetEnd)
{
    return ConvertFromUTF8<2>(source, sourceEnd, target, targetEnd);
}

char *CharSetCvtUTF816::WriteQuestionMark(char *target, char *targetEnd)
{
    return WriteQuestionMarkUnit<2>(target, targetEnd);
}

// ---- UTF-16 to UTF-8

CharSetCvt *CharSetCvtUTF168::Clone() const
{
    return new CharSetCvtUTF168(configuredOrder, writeMark);
}

CharSetCvt *CharSetCvtUTF168::Reversed() const
{
    return new CharSetCvtUTF816(configuredOrder, writeMark);
}

CharStep *CharSetCvtUTF168::NewCharStep(const char *p) const
{
    // One code unit: a byte stepper over UTF-16 would misalign the rest.
    return new CharStepUnit(p, 2);
}

int CharSetCvtUTF168::Convert(const char **source, const char *sourceEnd, char **target,
                              char *targetEnd)
{
    Cursor c(source, sourceEnd, target, targetEnd);
    while (c.SourceLeft() >= 2 && c.Room() >= 1)
    {
        const uint32_t unit = Get16(c.s, currentOrder);
        if (markPending)
        {
            // Cleared whatever the first unit is, so only that unit can act as a mark.
            markPending = 0;
            if (unit == 0xFEFF)
            {
                c.s += 2;
                continue;
            }
            // FFFE is a mark read in the wrong order. With currentOrder 1 the bytes FE FF 00 41
            // give FFFE, the order flips, and 00 41 is then read as U+0041. The flip lasts until
            // BeginText or RestoreTextState.
            if (unit == 0xFFFE)
            {
                currentOrder = !currentOrder;
                c.s += 2;
                continue;
            }
        }
        uint32_t value = unit;
        int units = 1;
        if (unit >= 0xD800 && unit <= 0xDBFF)
        {
            // The high surrogate stays unread, so that both halves can be decoded together once
            // the low one is there.
            if (c.SourceLeft() < 4)
            {
                lastError = PARTIAL;
                return 0;
            }
            const uint32_t low = Get16(c.s + 2, currentOrder);
            if (low < 0xDC00 || low > 0xDFFF)
            {
                lastError = NOMAPPING;
                return 0;
            }
            // Undoes the encoder's split: D83D DE00 gives (3D << 10) + 200 + 10000 = 1F600.
            value = ((unit - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
            units = 2;
        }
        else if ((unit >= 0xDC00 && unit <= 0xDFFF) || IsNonCharacter(unit))
        {
            // A low surrogate seen here has no high one before it, since a proper pair is consumed
            // in one step.
            lastError = NOMAPPING;
            return 0;
        }
        // The loop asks for one byte of room only; a character may need up to four and is written
        // whole or not at all.
        if (c.Room() < UTF8Length(value))
        {
            lastError = PARTIAL;
            return 0;
        }
        c.t = EncodeUTF8(c.t, value);
        c.s += 2 * units;
        CountChar(value);
    }
    // An odd byte at the end is half a unit. It stays unread and is reported, unless the target is
    // full, when the caller has to come back anyway.
    if (c.SourceLeft() == 1 && c.Room() > 0) lastError = PARTIAL;
    return 0;
}

// ---- UTF-8 to UTF-32

CharSetCvt *CharSetCvtUTF832::Clone() const
{
    return new CharSetCvtUTF832(configuredOrder, writeMark);
}

CharSetCvt *CharSetCvtUTF832::Reversed() const
{
    return new CharSetCvtUTF328(configuredOrder, writeMark);
}

int CharSetCvtUTF832::Convert(const char **source, const char *sourceEnd, char **target,
                              char *targetEnd)
{
    return ConvertFromUTF8<4>(source, sourceEnd, target, targetEnd);
}

char *CharSetCvtUTF832::WriteQuestionMark(char *target, char *targetEnd)
{
    return WriteQuestionMarkUnit<4>(target, targetEnd);
}

// ---- UTF-32 to UTF-8

CharSetCvt *CharSetCvtUTF328::Clone() const
{
    return new CharSetCvtUTF328(configuredOrder, writeMark);
}

CharSetCvt *CharSetCvtUTF328::Reversed() const
{
    return new CharSetCvtUTF832(configuredOrder, writeMark);
}

CharStep *CharSetCvtUTF328::NewCharStep(const char *p) const
{
    // Steps by whole four-byte units, for the same reason as in UTF-16.
    return new CharStepUnit(p, 4);
}

int CharSetCvtUTF328::Convert(const char **source, const char *sourceEnd, char **target,
                              char *targetEnd)
{
    Cursor c(source, sourceEnd, target, targetEnd);
    while (c.SourceLeft() >= 4 && c.Room() >= 1)
    {
        const uint32_t value = Get32(c.s, currentOrder);
        if (markPending)
        {
            markPending = 0;
            if (value == 0xFEFF)
            {
                c.s += 4;
                continue;
            }
            // The mark in the opposite order: 00 00 FE FF read as little-endian gives FFFE0000.
            // That lies above U+10FFFF, so it would end in NOMAPPING if it were not caught here.
            if (value == 0xFFFE0000)
            {
                currentOrder = !currentOrder;
                c.s += 4;
                continue;
            }
        }
        // Above U+10FFFF has no UTF-8 form (nor a UTF-16 one).
        if ((value >= 0xD800 && value <= 0xDFFF) || IsNonCharacter(value) || value > 0x10FFFF)
        {
            lastError = NOMAPPING;
            return 0;
        }
        if (c.Room() < UTF8Length(value))
        {
            lastError = PARTIAL;
            return 0;
        }
        c.t = EncodeUTF8(c.t, value);
        c.s += 4;
        CountChar(value);
    }
    // One to three bytes left over are a cut unit.
    if (c.SourceLeft() > 0 && c.SourceLeft() < 4 && c.Room() > 0) lastError = PARTIAL;
    return 0;
}

// ---- UTF-8 to UTF-8

CharSetCvtUTF8UTF8::CharSetCvtUTF8UTF8(int direction, int flags)
    : direction(direction), flags(flags)
{
    // Only reading from a validated variant needs a checker; otherwise it stays null and Convert
    // copies the bytes unchecked.
    if (direction == -1 && (flags & VALIDATED)) checker = new CharSetUTF8Valid;
}

CharSetCvtUTF8UTF8::~CharSetCvtUTF8UTF8()
{
    delete checker;
}

CharSetCvt *CharSetCvtUTF8UTF8::Clone() const
{
    // The constructor makes a separate checker for the copy, so the two objects never share or
    // delete the same one.
    return new CharSetCvtUTF8UTF8(direction, flags);
}

CharSetCvt *CharSetCvtUTF8UTF8::Reversed() const
{
    return new CharSetCvtUTF8UTF8(-direction, flags);
}

int CharSetCvtUTF8UTF8::Convert(const char **source, const char *sourceEnd, char **target,
                                char *targetEnd)
{
    static const char mark[] = "\xEF\xBB\xBF";
    if (markPending && sourceEnd > *source && **source == mark[0])
    {
        // With EF as first byte and fewer than three bytes at hand, a mark cannot yet be told from
        // another character, so nothing is consumed and markPending stays set.
        if (sourceEnd - *source < 3)
        {
            lastError = PARTIAL;
            return 0;
        }
        if (std::memcmp(*source, mark, 3) == 0) *source += 3;
    }
    // The source's own mark has been skipped by now, so a text that already had one does not end
    // up with two.
    if (markPending && (flags & WITH_MARK) && direction == 1)
    {
        if (targetEnd - *target < 3)
        {
            lastError = PARTIAL;
            return 0;
        }
        std::memcpy(*target, mark, 3);
        *target += 3;
    }
    markPending = 0;

    int64_t n = sourceEnd - *source;
    if (targetEnd - *target < n) n = targetEnd - *target;
    // The checker takes its length as an int. What lies beyond the limit stays in the source for
    // another call.
    if (n > INT_MAX) n = INT_MAX;
    if (n <= 0) return 0;
    if (checker)
    {
        const char *stop = nullptr;
        const int r = checker->Valid(*source, static_cast<int>(n), &stop);
        if (r != CharSetValid::VALID)
        {
            lastError = r == CharSetValid::INVALID ? NOMAPPING : PARTIAL;
            // Only the bytes before stop are copied. A character cut by the end of the source or
            // by the target's room counts as PARTIAL, and the source is left at stop.
            n = stop - *source;
            // The bytes from stop on are still unread and will be checked from the beginning, so
            // no half-seen character may linger in the checker.
            checker->Reset();
        }
        // Lines are counted only when a checker is present, and only over the part that is copied.
        for (int64_t i = 0; i < n; ++i)
            if ((*source)[i] == '\n') ++lineNumber;
    }
    std::memcpy(*target, *source, static_cast<size_t>(n));
    *source += n;
    *target += n;
    return 0;
}
