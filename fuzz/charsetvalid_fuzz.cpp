// Fuzz target for the streaming UTF-8 checker: its answer (result and stop
// position) for the whole input must equal that of an independent decoder,
// and must not change when the input arrives in two blocks or byte by byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "support/charsetvalid.h"

namespace
{

struct Answer
{
    int result;
    size_t stop;
};

// Decodes each sequence into its code point.  A sequence cut off by the end
// is partial when some completion of it would be well-formed: the values
// it can still reach must meet the range of its length, stay at most
// U+10FFFF and not all be surrogates.
Answer Reference(const uint8_t *d, size_t n)
{
    size_t i = 0;
    while (i < n)
    {
        const size_t lead = i;
        const uint8_t b = d[i];
        if (b < 0x80)
        {
            ++i;
            continue;
        }
        int length;
        uint32_t value, least;
        if (b >= 0xC0 && b < 0xE0)
        {
            length = 2;
            value = b & 0x1F;
            least = 0x80;
        }
        else if (b >= 0xE0 && b < 0xF0)
        {
            length = 3;
            value = b & 0x0F;
            least = 0x800;
        }
        else if (b >= 0xF0 && b < 0xF8)
        {
            length = 4;
            value = b & 0x07;
            least = 0x10000;
        }
        else
        {
            return {CharSetValid::INVALID, lead};
        }

        int present = 1;
        for (; present < length && lead + present < n; ++present)
        {
            const uint8_t c = d[lead + present];
            if ((c & 0xC0) != 0x80) return {CharSetValid::INVALID, lead};
            value = (value << 6) | (c & 0x3F);
        }
        const int missing = length - present;
        const uint32_t low = value << (6 * missing);
        const uint32_t high = low | ((1u << (6 * missing)) - 1);
        const uint32_t from = low > least ? low : least;
        const uint32_t to = high < 0x10FFFF ? high : 0x10FFFF;
        const bool reachable = from <= to && !(from >= 0xD800 && to <= 0xDFFF);
        if (!reachable) return {CharSetValid::INVALID, lead};
        if (missing) return {CharSetValid::PARTIAL, lead};
        i = lead + length;
    }
    return {CharSetValid::VALID, n};
}

Answer Checked(const char *base, int result, const char *stop)
{
    return {result, static_cast<size_t>(stop - base)};
}

void Same(const Answer &a, const Answer &b)
{
    if (a.result != b.result || a.stop != b.stop) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20) return 0;
    const char *text = reinterpret_cast<const char *>(data);
    const int n = static_cast<int>(size);
    const Answer expected = Reference(data, size);

    // Whole.
    CharSetUTF8Valid checker;
    const char *stop = nullptr;
    int result = checker.Valid(text, n, &stop);
    Same(Checked(text, result, stop), expected);

    // Two blocks, split where the first byte says.
    const int split = size ? data[0] % (n + 1) : 0;
    checker.Reset();
    result = checker.Valid(text, split, &stop);
    if (result != CharSetValid::INVALID) result = checker.Valid(text + split, n - split, &stop);
    Same(Checked(text, result, stop), expected);

    // Byte by byte, and an empty block at the end.
    checker.Reset();
    result = CharSetValid::VALID;
    stop = text;
    for (int i = 0; i < n && result != CharSetValid::INVALID; ++i)
        result = checker.Valid(text + i, 1, &stop);
    if (result != CharSetValid::INVALID) result = checker.Valid(text + n, 0, &stop);
    Same(Checked(text, result, stop), expected);
    return 0;
}
