// Benchmarks of the strings and dictionaries: the
// protocol-value churn of the client library.
//
//   StrBufAppendSmall      many small appends to a fresh StrBuf (the growth
//                          rule at work)
//   StrBufClearRefill      one StrBuf emptied and refilled (the kept buffer:
//                          no allocation after the first round)
//   StrBufDictSetVar       ClearVars and N SetVars (records reused)
//   StrBufDictGetVar       one GetVar in a dictionary of N variables (a
//                          linear scan: the cost grows with N)
//   BufferDictSetGet       an Error-sized argument list: 8 stores, 8 lookups

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/bufferdict.h"
#include "support/strbuf.h"
#include "support/strbufdict.h"

namespace
{

const char piece[] = "client-WriteFile";

void StrBufAppendSmall(benchmark::State &state)
{
    const int appends = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        StrBuf b;
        for (int i = 0; i < appends; ++i)
            b.Append(piece, sizeof(piece) - 1);
        benchmark::DoNotOptimize(b.Text());
    }
    state.SetItemsProcessed(state.iterations() * appends);
    state.SetBytesProcessed(state.iterations() * appends * static_cast<int64_t>(sizeof(piece) - 1));
}
BENCHMARK(StrBufAppendSmall)->Arg(16)->Arg(1024)->Arg(100000);

void StrBufClearRefill(benchmark::State &state)
{
    const int appends = static_cast<int>(state.range(0));
    StrBuf b;
    for (auto _ : state)
    {
        b.Clear();
        for (int i = 0; i < appends; ++i)
            b.Append(piece, sizeof(piece) - 1);
        b << static_cast<int64_t>(appends);
        benchmark::DoNotOptimize(b.Text());
    }
    state.SetItemsProcessed(state.iterations() * appends);
}
BENCHMARK(StrBufClearRefill)->Arg(16)->Arg(1024);

std::vector<std::string> Names(int n)
{
    std::vector<std::string> names;
    names.reserve(n);
    char name[32];
    for (int i = 0; i < n; ++i)
    {
        std::snprintf(name, sizeof(name), "var%d", i);
        names.emplace_back(name);
    }
    return names;
}

void StrBufDictSetVar(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> names = Names(n);
    StrBufDict dict;
    for (auto _ : state)
    {
        dict.ClearVars();
        for (int i = 0; i < n; ++i)
            dict.SetVar(names[i].c_str(), "some protocol value");
        benchmark::DoNotOptimize(dict.VarCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(StrBufDictSetVar)->Arg(20)->Arg(1000)->Arg(100000);

void StrBufDictGetVar(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> names = Names(n);
    StrBufDict dict;
    for (int i = 0; i < n; ++i)
        dict.SetVar(names[i].c_str(), "some protocol value");
    // Look-ups spread over the whole dictionary: on average half a scan.
    const int stride = n > 7 ? n / 7 : 1;
    int at = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(dict.GetVar(names[at].c_str()));
        at += stride;
        if (at >= n) at -= n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StrBufDictGetVar)->Arg(20)->Arg(1000)->Arg(100000);

void BufferDictSetGet(benchmark::State &state)
{
    static const char *const names[] = {"file", "rev",  "change", "client",
                                        "user", "host", "port",   "arg"};
    BufferDict dict;
    for (auto _ : state)
    {
        dict.ClearVars();
        for (const char *name : names)
            dict.SetVar(name, "value");
        for (const char *name : names)
            benchmark::DoNotOptimize(dict.GetVar(name));
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BufferDictSetGet);

} // namespace
