// Setting texts and trace output (see debug.h; the table is in tunables).

#include "support/debug.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "support/ascii.h"
#include "support/datetime.h"
#include "support/procinfo.h"
#include "support/tunables.h"

namespace
{

// Magnitudes are kept at or below 2^31, so INT32_MIN stays reachable and no
// product or sum can overflow 64 bits.
const int64_t magnitudeCap = INT64_C(2147483648);

// Two factors of at most 2^31 give at most 2^62, which fits 64 bits. Cutting the result back to
// 2^31 lets it go straight into a second call, as the M suffix needs.
int64_t CappedProduct(int64_t n, int64_t factor)
{
    int64_t product = n * factor; // both at most 2^31 here
    return product > magnitudeCap ? magnitudeCap : product;
}

using Ascii::IsDigit;

int64_t ToInt32Range(int64_t n)
{
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return n;
}

// atoi without its undefined overflow: white space, sign, digits.
int ReadLevel(const char *p)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t n = 0;
    for (; IsDigit(*p); ++p)
    {
        n = n * 10 + (*p - '0');
        if (n > magnitudeCap) n = magnitudeCap;
    }
    // The sign is applied before the clamp, so "2147483648" ends as 2147483647 while "-2147483648"
    // keeps its exact value.
    return static_cast<int>(ToInt32Range(negative ? -n : n));
}

void MakeStdoutUnbuffered()
{
    static std::once_flag once;
    // call_once lets threads that assign settings together change the buffering a single time.
    // Without a buffer, trace text is handed on at once instead of being lost if the process dies.
    std::call_once(once, [] { std::setvbuf(stdout, nullptr, _IONBF, 0); });
}

// The value text of a numeric row, from just after "=" to the segment's end.
int NumericValue(const char *p, const char *end, const TunableInfo &row)
{
    bool negative = false;
    if (p < end && *p == '-')
    {
        negative = true;
        ++p;
    }
    int64_t n = 0;
    for (; p < end && IsDigit(*p); ++p)
    {
        n = n * 10 + (*p - '0');
        if (n > magnitudeCap) n = magnitudeCap;
    }
    if (p < end && (*p == 'K' || *p == 'k'))
    {
        // With a unit of 1024, "4K" gives 4096 and "4M" gives 4194304. K may be followed by M, so
        // "1KM" multiplies by the unit three times.
        n = CappedProduct(n, row.unit);
        ++p;
    }
    if (p < end && (*p == 'M' || *p == 'm'))
        n = CappedProduct(CappedProduct(n, row.unit), row.unit);
    n = ToInt32Range(negative ? -n : n);

    if (n < row.minimum) n = row.minimum;
    if (n > row.maximum) n = row.maximum;
    if (row.modulus > 1)
    {
        int64_t mask = static_cast<int64_t>(row.modulus) - 1;
        // Adding the mask and clearing the low bits rounds up, which needs a modulus that is a
        // power of two: 1500 with modulus 1024 becomes 2523, then 2048.
        n = (n + mask) & ~mask;
        // Rounding up near the top can pass INT32_MAX, so the largest multiple that fits is taken,
        // 2147482624 for modulus 1024.
        if (n > INT32_MAX) n = INT32_MAX & ~mask;
    }
    return static_cast<int>(n);
}

} // namespace

void Debug::SetLevels(const char *text, bool fromFile)
{
    if (!text) return;
    if (!std::strchr(text, '='))
    {
        int level = ReadLevel(text);
        for (int row = 0; row < DT_COUNT; ++row)
            Tunables::SetValue(row, level, false);
        MakeStdoutUnbuffered();
        return;
    }

    for (const char *segment = text;;)
    {
        const char *end = std::strchr(segment, ',');
        if (!end) end = segment + std::strlen(segment);
        // The search stops at the segment's end, so in "a,b=2" the first name does not pick up the
        // "=" of the second.
        const char *equals = static_cast<const char *>(
            std::memchr(segment, '=', static_cast<size_t>(end - segment)));
        const char *nameEnd = equals ? equals : end;
        const char *value = equals ? equals + 1 : end;
        int row = Tunables::Find(segment, static_cast<unsigned>(nameEnd - segment));

        if (const TunableInfo *info = Tunables::Info(row))
        {
            Tunables::SetValue(row, NumericValue(value, end, *info), true);
            MakeStdoutUnbuffered();
        }
        else if (row >= 0 && !(fromFile && row == TS_SSL_KEYLOG_FILE))
        {
            Tunables::SetStringValue(row, value, static_cast<unsigned>(end - value));
            MakeStdoutUnbuffered();
        }

        if (!*end) break;
        segment = end + 1;
    }
}

void Debug::VPrintf(const char *format, va_list args)
{
    int saved = errno;
    std::vfprintf(stdout, format, args);
    errno = saved;
}

void Debug::Printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

void Debug::PrintPrefix()
{
    int saved = errno;
    char now[PreciseDateTime::FormatSize];
    PreciseDateTime().Now().Format(now);
    // Reading and formatting the clock may change errno, so it is put back before Printf, which
    // preserves the value it finds.
    errno = saved;
    Printf("%s pid %d: ", now, CurrentThreadId());
}
