// Tagged records to a script ClientUser against the same records to a C++
// ClientUser, in the same run: 10^5 fstat records (the ten variables the
// server sends for a depot file, func included) per iteration, fed in
// process to OutputStat, as a command's record handler calls it.  The
// script callback walks every field of the view it is given, as the C++
// one walks the dictionary.
//
// Run: build/release/script/script_bench --benchmark_filter=Records
//      --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// and compare Records/Script with Records/Cpp; Records/ScriptDelivery is
// the script callback that reads nothing (the binding's own share).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "client/clientuser.h"
#include "script/clientuserlua.h"
#include "script/luastate.h"
#include "script/zvscriptimpl53.h"
#include "support/strbufdict.h"

namespace
{

constexpr int recordCount = 100000;

std::vector<StrBufDict> MakeRecords()
{
    std::vector<StrBufDict> records(recordCount);
    for (int i = 0; i < recordCount; ++i)
    {
        StrBufDict &r = records[i];
        const std::string n = std::to_string(i);
        r.SetVar("func", "client-FstatInfo");
        r.SetVar("depotFile", ("//depot/dir/file" + n + ".png").c_str());
        r.SetVar("headAction", "edit");
        r.SetVar("headType", "binary+F");
        r.SetVar("headTime", "1700000000");
        r.SetVar("headRev", "3");
        r.SetVar("headChange", n.c_str());
        r.SetVar("headModTime", "1700000000");
        r.SetVar("fileSize", "123456");
        r.SetVar("digest", "0F723AE7F9BF07744445E93AC5595156");
    }
    return records;
}

const std::vector<StrBufDict> &Records()
{
    static const std::vector<StrBufDict> records = MakeRecords();
    return records;
}

class CountingUser : public ClientUser
{
public:
    void OutputStat(StrDict *record) override
    {
        StrRef name, value;
        for (int i = 0; record->VarAt(i, name, value); ++i)
            bytes += name.Length() + value.Length();
        ++records;
    }
    long long bytes = 0;
    int records = 0;
};

void Cpp(benchmark::State &state)
{
    CountingUser user;
    Records(); // made before the clock runs
    for (auto _ : state)
        for (const StrBufDict &record : Records())
            user.OutputStat(const_cast<StrBufDict *>(&record));
    benchmark::DoNotOptimize(user.bytes);
    state.SetItemsProcessed(state.iterations() * recordCount);
}

// walk: the callback reads every field; else it returns at once, which
// leaves the delivery's own cost.
void Script(benchmark::State &state, bool walk)
{
    Error e;
    zvscript host(1, 20191, &e);
    host.runString(
        walk ? "bytes = 0\n"
               "cu = Vorla.Core.ZVAPI.ClientUser.new()\n"
               "cu.OutputStat = function(self, record)\n"
               "  for name, value in pairs(record) do bytes = bytes + #name + #value end\n"
               "end\n"
             : "cu = Vorla.Core.ZVAPI.ClientUser.new()\n"
               "cu.OutputStat = function(self, record) end\n",
        &e);
    lua_State *L = static_cast<LuaState *>(host.Engine()->bindingState())->State();
    lua_getglobal(L, "cu");
    ClientUserLua *user = LuaStack::ToUsertype<ClientUserLua>(L, -1);
    lua_pop(L, 1);
    if (e.Test() || !user)
    {
        state.SkipWithError("script failed");
        return;
    }
    Records();
    for (auto _ : state)
        for (const StrBufDict &record : Records())
            user->OutputStat(const_cast<StrBufDict *>(&record));
    state.SetItemsProcessed(state.iterations() * recordCount);
}

BENCHMARK(Cpp)->Name("Records/Cpp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Script, walk, true)->Name("Records/Script")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Script, delivery, false)
    ->Name("Records/ScriptDelivery")
    ->Unit(benchmark::kMillisecond);

} // namespace
