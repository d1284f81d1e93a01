// Benchmarks of the digests and gzip streams on a 256 MiB buffer in memory:
// the cost of digesting and compressing file contents on transfer.
//
//   Md5Update          MD5 over the buffer in 64 KiB updates
//   GzipCompress/1     gzip stream at level 1, 64 KiB input and output blocks
//   GzipCompress/6     the same at level 6 (the library's default level)
//
// The buffer is text-like (words from a small vocabulary with random
// numbers), compressing to about a third.  To compare with the command-line
// tools on the same bytes, let the benchmark write its buffer out first:
//
//   QUARNEL_BENCH_DUMP=/tmp/digest_bench.dat ./scripts/bench.sh --benchmark_filter='Md5|Gzip'
//   time md5sum /tmp/digest_bench.dat
//   time gzip -1 -c /tmp/digest_bench.dat >/dev/null
//   time gzip -6 -c /tmp/digest_bench.dat >/dev/null

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/debug.h"
#include "support/error.h"
#include "support/gzip.h"
#include "support/md5.h"
#include "support/strbuf.h"
#include "support/tunables.h"

namespace
{

const size_t bufferSize = 256u << 20;
const size_t blockSize = 64u << 10;

const std::string &Buffer()
{
    static const std::string buffer = []
    {
        static const char *const words[] = {"file",   "revision", "depot",  "client",
                                            "change", "digest",   "stream", "the",
                                            "of",     "and",      "=",      "\n"};
        std::string text;
        text.reserve(bufferSize + 64);
        uint64_t state = 88172645463325252ull;
        while (text.size() < bufferSize)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            text += words[state % 12];
            text += ' ';
            if ((state >> 8) % 4 == 0) text += std::to_string((state >> 16) % 100000);
        }
        text.resize(bufferSize);
        if (const char *dump = std::getenv("QUARNEL_BENCH_DUMP"))
            if (FILE *f = std::fopen(dump, "wb"))
            {
                std::fwrite(text.data(), 1, text.size(), f);
                std::fclose(f);
            }
        return text;
    }();
    return buffer;
}

void Md5Update(benchmark::State &state)
{
    const std::string &buffer = Buffer();
    for (auto _ : state)
    {
        MD5 md5;
        for (size_t at = 0; at < buffer.size(); at += blockSize)
            md5.Update(buffer.data() + at, blockSize);
        StrBuf text;
        Error e;
        md5.Final(text, &e);
        benchmark::DoNotOptimize(text.Text());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(Md5Update)->Unit(benchmark::kMillisecond);

void GzipCompress(benchmark::State &state)
{
    const std::string &buffer = Buffer();
    Tunables::Snapshot keep;
    Debug::SetLevels(("zlib.compression.level=" + std::to_string(state.range(0))).c_str());
    std::vector<char> out(blockSize);
    size_t compressed = 0;
    for (auto _ : state)
    {
        Gzip gzip;
        Error e;
        compressed = 0;
        auto drain = [&]
        {
            compressed += static_cast<size_t>(gzip.outputPosition - out.data());
            gzip.outputPosition = out.data();
        };
        gzip.outputPosition = out.data();
        gzip.outputEnd = out.data() + out.size();
        for (size_t at = 0; at < buffer.size(); at += blockSize)
        {
            gzip.inputPosition = buffer.data() + at;
            gzip.inputEnd = gzip.inputPosition + blockSize;
            while (gzip.inputPosition != gzip.inputEnd && gzip.Compress(&e))
                if (gzip.outputPosition == gzip.outputEnd) drain();
        }
        gzip.inputPosition = gzip.inputEnd = nullptr;
        while (gzip.Compress(&e))
            if (gzip.outputPosition == gzip.outputEnd) drain();
        drain();
        if (e.Test()) state.SkipWithError("compression failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(buffer.size());
}
BENCHMARK(GzipCompress)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

} // namespace
