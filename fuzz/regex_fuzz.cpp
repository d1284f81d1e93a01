// Fuzz target for regular expressions, whose patterns and subjects may come
// from users and servers: compiling and matching any bytes must stay within
// the pattern and subject, end (the backtracking budget) and report what it
// found in bounds; a fixed string is found where a plain search finds it;
// the word splitter keeps its words inside its buffer.
//
// Input: one byte of flags, then the pattern up to the first NUL, then the
// subject.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/error.h"
#include "support/regex.h"
#include "support/strutil.h"

namespace
{

void CheckSpan(int64_t begin, int64_t end, size_t length)
{
    if (begin < 0 || begin > end || end > static_cast<int64_t>(length)) abort();
}

void CheckPattern(int flags, const std::string &pattern, const std::string &subject)
{
    Regex re(flags & (RegexBase::NEGATE | RegexBase::IGNORE_CASE));
    Error e;
    re.Compile(pattern.c_str(), &e);
    const bool compiled = !e.Test();
    Error me;
    const int found = re.Match(subject.c_str(), &me);
    if (!compiled && !me.Test()) abort(); // no program: "Null parameter"
    const bool negated = flags & RegexBase::NEGATE;
    if (found != 0 && found != 1) abort();
    if (me.Test() && found != (negated ? 1 : 0)) abort();
    if (compiled && !me.Test() && found != negated)
    {
        CheckSpan(re.MatchBegin(), re.MatchEnd(), subject.size());
        for (int n = 1; n <= 9; ++n)
        {
            int64_t b, z;
            if (re.Group(n, &b, &z)) CheckSpan(b, z, subject.size());
        }
    }
}

void CheckFixed(int flags, const std::string &pattern, const std::string &subject)
{
    RegexMatcher m(RegexBase::FIXED | (flags & RegexBase::NEGATE));
    Error e;
    m.Compile(pattern.c_str(), &e);
    const int found = m.Match(subject.c_str(), &e);
    if (e.Test()) abort();
    const size_t at = subject.find(pattern);
    const int expected = at != std::string::npos;
    if (found != ((flags & RegexBase::NEGATE) ? !expected : expected)) abort();
    if (flags & RegexBase::NEGATE)
    {
        if (m.MatchBegin() != 0 || m.MatchEnd() != 0) abort();
    }
    else if (expected)
    {
        if (m.MatchBegin() != static_cast<int64_t>(at)) abort();
        if (m.MatchEnd() != static_cast<int64_t>(at + pattern.size())) abort();
    }
}

void CheckWords(const std::string &subject)
{
    const int max = 8;
    char *words[max + 1];
    StrBuf out;
    Error e;
    const StrRef text(subject.c_str(), static_cast<unsigned>(subject.size()));
    const int n = StrUtil::SplitWords(out, text, words, max, &e);
    if (e.Test() || n < 0 || n > max) abort();
    if (words[n] != out.Text() + out.Length()) abort();
    for (int i = 0; i < n; ++i)
        if (words[i] < out.Text() || words[i] + std::strlen(words[i]) >= words[n]) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 512) return 0;
    const int flags = data[0];
    const char *rest = reinterpret_cast<const char *>(data + 1);
    const std::string input(rest, size - 1);
    const size_t nul = input.find('\0');
    const std::string pattern = input.substr(0, nul);
    // The subject is a C string too.
    const std::string subject = nul == std::string::npos ? "" : input.c_str() + nul + 1;

    CheckPattern(flags, pattern, subject);
    CheckFixed(flags, pattern, subject);
    CheckWords(subject);
    return 0;
}
