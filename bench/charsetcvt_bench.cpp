// UTF-8 to UTF-16 conversion throughput: our converter against the C
// library's iconv(3) on the same 64 MiB of text (mostly ASCII, with two-,
// three- and four-byte characters mixed in, as file contents and names
// are).  Before timing, both outputs are compared byte for byte.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

#include "support/charsetcvt.h"

namespace {

const size_t textSize = 64u << 20;

// Deterministic text of exactly textSize bytes of whole characters.
const std::string &Text()
{
    static const std::string text = [] {
        static const char *const pieces[] = {
            "The quick brown fox jumps over the lazy dog. ", "caf\xc3\xa9 ", "na\xc3\xafve ",
            "\xe2\x82\xac" "42 ", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e ", "\xf0\x9f\x99\x82 ",
            "//depot/main/src/file.cpp\n"};
        std::string t;
        t.reserve(textSize + 64);
        uint32_t seed = 12345;
        while (t.size() < textSize)
        {
            seed = seed * 1103515245u + 12345u;
            const unsigned pick = (seed >> 16) % 16;
            t += pieces[pick < 10 ? 0 : pick - 9];
        }
        while (t.size() > textSize || (t.size() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80))
            t.pop_back();
        if (t.size() && static_cast<unsigned char>(t.back()) >= 0x80)
            t.pop_back();
        t.resize(textSize, ' ');
        return t;
    }();
    return text;
}

size_t ConvertOurs(CharSetCvt *cvt, const std::string &in, std::vector<char> &out)
{
    const char *s = in.data();
    char *t = out.data();
    cvt->ResetError();
    cvt->Convert(&s, in.data() + in.size(), &t, out.data() + out.size());
    if (s != in.data() + in.size())
        return 0;
    return static_cast<size_t>(t - out.data());
}

size_t ConvertIconv(iconv_t cd, const std::string &in, std::vector<char> &out)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *s = const_cast<char *>(in.data());
    size_t left = in.size();
    char *t = out.data();
    size_t room = out.size();
    if (iconv(cd, &s, &left, &t, &room) == static_cast<size_t>(-1))
        return 0;
    return out.size() - room;
}

// Both converters must agree before either is timed.
void CheckAgreement()
{
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    const std::string &in = Text();
    std::vector<char> ours(2 * in.size()), theirs(2 * in.size());
    CharSetCvt *cvt = CharSetCvt::CreateConverter(CharSetApi::CS_UTF8, CharSetApi::CS_UTF16LE);
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    const size_t a = ConvertOurs(cvt, in, ours);
    const size_t b = ConvertIconv(cd, in, theirs);
    iconv_close(cd);
    delete cvt;
    if (!a || a != b || std::memcmp(ours.data(), theirs.data(), a) != 0)
    {
        std::fprintf(stderr, "UTF-16 outputs differ (%zu and %zu bytes)\n", a, b);
        std::abort();
    }
}

void BM_Utf8ToUtf16_Converter(benchmark::State &state)
{
    CheckAgreement();
    const std::string &in = Text();
    std::vector<char> out(2 * in.size());
    CharSetCvt *cvt = CharSetCvt::CreateConverter(CharSetApi::CS_UTF8, CharSetApi::CS_UTF16LE);
    for (auto _ : state)
        benchmark::DoNotOptimize(ConvertOurs(cvt, in, out));
    delete cvt;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Utf8ToUtf16_Converter)->Unit(benchmark::kMillisecond);

void BM_Utf8ToUtf16_Iconv(benchmark::State &state)
{
    CheckAgreement();
    const std::string &in = Text();
    std::vector<char> out(2 * in.size());
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state)
        benchmark::DoNotOptimize(ConvertIconv(cd, in, out));
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Utf8ToUtf16_Iconv)->Unit(benchmark::kMillisecond);

} // namespace
