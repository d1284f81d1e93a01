// Operation message formatting: 10^5 messages made from client library
// errors and formatted to text (the framework message with one argument, as
// diff tasks report them), against a plain loop over the same errors that
// only copies each argument's bytes. The ratio of the two is what counts.

#include <benchmark/benchmark.h>

#include <QString>

#include <cstdio>
#include <string>
#include <vector>

#include "op/message.h"
#include "support/strdict.h"

namespace
{

const int messageCount = 100000;

const std::vector<Error> &Errors()
{
    static const std::vector<Error> errors = []
    {
        std::vector<Error> list(messageCount);
        char path[64];
        for (int i = 0; i < messageCount; ++i)
        {
            std::snprintf(path, sizeof path, "//depot/main/images/thumb%05d.png", i);
            list[i].Set(MsgFramework::DiffErrorMissingFile) << path;
        }
        return list;
    }();
    return errors;
}

void BM_OpMessage_Format(benchmark::State &state)
{
    const std::vector<Error> &errors = Errors();
    for (auto _ : state)
    {
        qsizetype total = 0;
        for (const Error &e : errors)
        {
            const Op::Message message(e, true);
            total += message.text().size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}
BENCHMARK(BM_OpMessage_Format)->Unit(benchmark::kMillisecond);

void BM_OpMessage_CopyOnly(benchmark::State &state)
{
    const std::vector<Error> &errors = Errors();
    for (auto _ : state)
    {
        size_t total = 0;
        std::string copy;
        for (const Error &e : errors)
        {
            StrPtr name;
            StrPtr value;
            e.GetDict()->VarAt(0, name, value);
            copy.assign(value.Text(), value.Length());
            total += copy.size();
            benchmark::DoNotOptimize(copy.data());
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}
BENCHMARK(BM_OpMessage_CopyOnly)->Unit(benchmark::kMillisecond);

} // namespace
