// Conversion throughput, our converters against the C library's iconv(3)
// on the same input in the same run: UTF-8 to UTF-16 over 64 MiB of text
// (mostly ASCII, with two-, three- and four-byte characters mixed in, as
// file contents and names are), and code page 936 both ways over 64 MiB
// of Chinese text (ideographs with spaces and line ends).  Before timing,
// both outputs are compared byte for byte.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

#include "support/charsetcvt.h"

namespace
{

const size_t textSize = 64u << 20;

// Deterministic text of exactly textSize bytes of whole characters.
const std::string &Text()
{
    // Built on the first call, which CheckAgreement makes before any timing starts.
    static const std::string text = []
    {
        // The euro sign and "42 " are separate literals because a hex escape takes in all hex
        // digits that follow it; joined, the 42 would become part of \xac.
        static const char *const pieces[] = {"The quick brown fox jumps over the lazy dog. ",
                                             "caf\xc3\xa9 ",
                                             "na\xc3\xafve ",
                                             "\xe2\x82\xac"
                                             "42 ",
                                             "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e ",
                                             "\xf0\x9f\x99\x82 ",
                                             "//depot/main/src/file.cpp\n"};
        std::string t;
        // The last piece may run past textSize; the longest has 45 bytes, so 64 spare bytes avoid
        // a reallocation.
        t.reserve(textSize + 64);
        uint32_t seed = 12345;
        while (t.size() < textSize)
        {
            // A linear congruential generator with a fixed seed, wrapping at 32 bits. The pick
            // comes from the upper half because the low bits of such a generator repeat quickly.
            seed = seed * 1103515245u + 12345u;
            const unsigned pick = (seed >> 16) % 16;
            // Picks 0 to 9 give the plain ASCII sentence, 10 of 16 cases; picks 10 to 15 give
            // pieces 1 to 6.
            t += pieces[pick < 10 ? 0 : pick - 9];
        }
        // Drops the excess and then any continuation bytes at the end; the line after the loop
        // drops their lead byte. A cut that leaves E6 97 loses both bytes, and the resize pads
        // with spaces, so no partial character remains.
        while (t.size() > textSize ||
               (t.size() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80))
            t.pop_back();
        if (t.size() && static_cast<unsigned char>(t.back()) >= 0x80) t.pop_back();
        t.resize(textSize, ' ');
        return t;
    }();
    return text;
}

// Returns the number of bytes written, or 0 when the converter stopped before the end of the
// input. An error left by an earlier call is cleared first, so that one converter can serve many
// iterations.
size_t ConvertOurs(CharSetCvt *cvt, const std::string &in, std::vector<char> &out)
{
    const char *s = in.data();
    char *t = out.data();
    cvt->ResetError();
    cvt->Convert(&s, in.data() + in.size(), &t, out.data() + out.size());
    if (s != in.data() + in.size()) return 0;
    return static_cast<size_t>(t - out.data());
}

size_t ConvertIconv(iconv_t cd, const std::string &in, std::vector<char> &out)
{
    // A call without buffers puts the descriptor back into its initial state, so each conversion
    // starts afresh.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *s = const_cast<char *>(in.data());
    size_t left = in.size();
    char *t = out.data();
    size_t room = out.size();
    // An output buffer that is too small also gives -1, so callers must size it for the whole
    // result.
    if (iconv(cd, &s, &left, &t, &room) == static_cast<size_t>(-1)) return 0;
    // iconv lowers room by what it writes, so the difference is the length of the output.
    return out.size() - room;
}

// Both converters must agree before either is timed.
void CheckAgreement()
{
    static bool checked = false;
    if (checked) return;
    checked = true;
    const std::string &in = Text();
    // Twice the input is enough: ASCII grows from one byte to two, while longer characters take no
    // more bytes in UTF-16 than in UTF-8.
    std::vector<char> ours(2 * in.size()), theirs(2 * in.size());
    // The byte order is named on both sides, so iconv adds no byte order mark that would upset the
    // comparison.
    CharSetCvt *cvt = CharSetCvt::CreateConverter(CharSetApi::CS_UTF8, CharSetApi::CS_UTF16LE);
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    const size_t a = ConvertOurs(cvt, in, ours);
    const size_t b = ConvertIconv(cd, in, theirs);
    iconv_close(cd);
    delete cvt;
    // Testing a for zero catches the case where both conversions failed and the lengths agree at
    // 0.
    if (!a || a != b || std::memcmp(ours.data(), theirs.data(), a) != 0)
    {
        std::fprintf(stderr, "UTF-16 outputs differ (%zu and %zu bytes)\n", a, b);
        std::abort();
    }
}

// The agreement check, the buffer and the converter are set up before the loop, so the conversion
// alone is timed. The rate counts input bytes, as in the iconv benchmark.
void BM_Utf8ToUtf16_Converter(benchmark::State &state)
{
    CheckAgreement();
    const std::string &in = Text();
    std::vector<char> out(2 * in.size());
    CharSetCvt *cvt = CharSetCvt::CreateConverter(CharSetApi::CS_UTF8, CharSetApi::CS_UTF16LE);
    for (auto _ : state)
        benchmark::DoNotOptimize(ConvertOurs(cvt, in, out));
    delete cvt;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(in.size()));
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
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Utf8ToUtf16_Iconv)->Unit(benchmark::kMillisecond);

// ---- Code page 936

// 64 MiB of cp936: level-1 ideographs (leads B0-D7, trails A1-FE; D7FA-D7FE
// are unassigned), a space every few characters and a line end now and then.
const std::string &Cp936Text()
{
    static const std::string text = []
    {
        std::string t;
        t.reserve(textSize);
        uint32_t seed = 4711;
        // Leaves room for a two-byte character in each round, so none is cut at the end; the
        // resize adds at most one space.
        while (t.size() + 2 <= textSize)
        {
            seed = seed * 1103515245u + 12345u;
            const unsigned r = seed >> 8;
            // About one round in 23 writes a separator, and one in five of those is a line end.
            if (r % 23 == 0)
            {
                t += r % 5 == 0 ? '\n' : ' ';
                continue;
            }
            // Yields leads 0xB0 to 0xD7, since 0xB0 + 39 = 0xD7; the trails run from 0xA1 to 0xA1
            // + 93 = 0xFE.
            unsigned lead = 0xB0 + (r >> 8) % 40;
            unsigned trail = 0xA1 + (r >> 16) % 94;
            // Moves the unassigned codes D7FA to D7FE to D7A1; iconv would stop at them.
            if (lead == 0xD7 && trail >= 0xFA) trail = 0xA1;
            t += static_cast<char>(lead);
            t += static_cast<char>(trail);
        }
        t.resize(textSize, ' ');
        return t;
    }();
    return text;
}

// The same text in UTF-8 (made by iconv, checked against ours below).
const std::string &Cp936TextUtf8()
{
    static const std::string text = []
    {
        const std::string &in = Cp936Text();
        // An ideograph grows from two bytes to three and a separator stays at one, so twice the
        // input is enough.
        std::vector<char> out(2 * in.size());
        iconv_t cd = iconv_open("UTF-8", "CP936");
        const size_t n = ConvertIconv(cd, in, out);
        iconv_close(cd);
        // A failed conversion has n = 0 and gives an empty string, which CheckCp936Agreement
        // rejects.
        return std::string(out.data(), n);
    }();
    return text;
}

// Checks both directions against iconv's text: decoding must give the UTF-8 form, and encoding
// that form must give back the original bytes.
void CheckCp936Agreement()
{
    static bool checked = false;
    if (checked) return;
    checked = true;
    const std::string &cp936 = Cp936Text();
    const std::string &utf8 = Cp936TextUtf8();
    std::vector<char> out(2 * utf8.size());
    CharSetCvt *decoder = CharSetCvt::CreateConverter(CharSetApi::CS_CP936, CharSetApi::CS_UTF8);
    CharSetCvt *encoder = CharSetCvt::CreateConverter(CharSetApi::CS_UTF8, CharSetApi::CS_CP936);
    size_t n = ConvertOurs(decoder, cp936, out);
    bool same = !utf8.empty() && n == utf8.size() && std::memcmp(out.data(), utf8.data(), n) == 0;
    // Reuses the output buffer, so the decoded text has to be compared before this call overwrites
    // it.
    n = ConvertOurs(encoder, utf8, out);
    same = same && n == cp936.size() && std::memcmp(out.data(), cp936.data(), n) == 0;
    delete decoder;
    delete encoder;
    if (!same)
    {
        std::fprintf(stderr, "cp936 conversions differ from iconv's\n");
        std::abort();
    }
}

void BM_Cp936Decode_Converter(benchmark::State &state)
{
    CheckCp936Agreement();
    const std::string &in = Cp936Text();
    std::vector<char> out(2 * in.size());
    CharSetCvt *cvt = CharSetCvt::CreateConverter(CharSetApi::CS_CP936, CharSetApi::CS_UTF8);
    for (auto _ : state)
        benchmark::DoNotOptimize(ConvertOurs(cvt, in, out));
    delete cvt;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Cp936Decode_Converter)->Unit(benchmark::kMillisecond);

void BM_Cp936Decode_Iconv(benchmark::State &state)
{
    CheckCp936Agreement();
    const std::string &in = Cp936Text();
    std::vector<char> out(2 * in.size());
    iconv_t cd = iconv_open("UTF-8", "CP936");
    for (auto _ : state)
        benchmark::DoNotOptimize(ConvertIconv(cd, in, out));
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Cp936Decode_Iconv)->Unit(benchmark::kMillisecond);

void BM_Cp936Encode_Converter(benchmark::State &state)
{
    CheckCp936Agreement();
    const std::string &in = Cp936TextUtf8();
    // Encoding does not lengthen this text: ideographs go from three bytes to two and separators
    // stay at one, so the size of the input is enough.
    std::vector<char> out(in.size());
    CharSetCvt *cvt = CharSetCvt::CreateConverter(CharSetApi::CS_UTF8, CharSetApi::CS_CP936);
    for (auto _ : state)
        benchmark::DoNotOptimize(ConvertOurs(cvt, in, out));
    delete cvt;
    // Counts the cp936 bytes, not the longer UTF-8 input, so that encoding and decoding rates
    // refer to the same 64 MiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(Cp936Text().size()));
}
BENCHMARK(BM_Cp936Encode_Converter)->Unit(benchmark::kMillisecond);

void BM_Cp936Encode_Iconv(benchmark::State &state)
{
    CheckCp936Agreement();
    const std::string &in = Cp936TextUtf8();
    std::vector<char> out(in.size());
    // iconv_open takes the target first and the source second, the reverse of CreateConverter.
    iconv_t cd = iconv_open("CP936", "UTF-8");
    for (auto _ : state)
        benchmark::DoNotOptimize(ConvertIconv(cd, in, out));
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(Cp936Text().size()));
}
BENCHMARK(BM_Cp936Encode_Iconv)->Unit(benchmark::kMillisecond);

} // namespace
