// Benchmark of the file type parser: 10^6 parses of the 25 common type
// texts (the memo table's own words, so every parse is one locked look-up
// and a copy) spread over 8 threads, against the same 10^6 parses on one
// thread. The ratio shows what the one process-wide lock costs when the
// pool threads read fstat replies at once.

#include <benchmark/benchmark.h>

#include <QStringList>

#include <thread>
#include <vector>

#include "coreutil/filetype.h"

namespace
{

constexpr int parseCount = 1000000;

const QStringList &commonTexts()
{
    static const QStringList texts = {"text",     "binary",    "symlink",  "apple",    "resource",
                                      "unicode",  "utf16",     "utf8",     "ctempobj", "ctext",
                                      "cxtext",   "ktext",     "kxtext",   "ltext",    "tempobj",
                                      "ubinary",  "uresource", "uxbinary", "xbinary",  "xltext",
                                      "xtempobj", "xtext",     "xunicode", "xutf16",   "xutf8"};
    return texts;
}

qint64 parseShare(int first, int count)
{
    const QStringList &texts = commonTexts();
    qint64 sum = 0;
    Obj::FileType type;
    for (int i = first; i < first + count; ++i)
    {
        type.parse(texts[i % texts.size()]);
        sum += type.modifiers;
    }
    return sum;
}

void run(benchmark::State &state, int threadCount)
{
    parseShare(0, 1); // the table is filled outside the measurement
    for (auto _ : state)
    {
        std::vector<std::thread> threads;
        std::vector<qint64> sums(threadCount, 0);
        const int share = parseCount / threadCount;
        for (int t = 0; t < threadCount; ++t)
            threads.emplace_back([&sums, t, share] { sums[t] = parseShare(t * share, share); });
        for (std::thread &thread : threads)
            thread.join();
        qint64 total = 0;
        for (qint64 sum : sums)
            total += sum;
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * parseCount);
}

void fileTypeParsesOnEightThreads(benchmark::State &state)
{
    run(state, 8);
}
BENCHMARK(fileTypeParsesOnEightThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void fileTypeParsesOnOneThread(benchmark::State &state)
{
    run(state, 1);
}
BENCHMARK(fileTypeParsesOnOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
