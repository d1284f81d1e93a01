// 10^5 path translations through a script "Map" of 100 lines against the
// same translations through the client library's ViewMap in C++, in the
// same run.  Each iteration runs both sides in turn on the same paths and
// the same lines, so both see the same load; the counters are the median
// ratio script / C++ with its lowest and highest over the iterations.
//
// Run: build/release/script/script_bench --benchmark_filter=MapTranslate

#include <benchmark/benchmark.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <string>
#include <vector>

#include "script/luaobject.h"
#include "script/zvscript.h"
#include "support/strbuf.h"
#include "support/viewmap.h"

namespace
{

// Loads one set of view lines and paths into both a native map and a Lua state, then times the two
// translating the same sequence. The native map takes the lines directly; the script side takes
// them as generated Lua source, which also defines the function the timed loop calls. Both sides
// count the paths that translate, and a ratio is kept only when the counts agree.
const int lineCount = 100;
const int translations = 100000;

struct MapLine
{
    std::string left, right;
    // Used twice: passed as is to ViewMap::Insert, and as the index of the prefix written before
    // the left side in Lua, so the order of that array must match these numbers.
    int type;
};

// 100 lines: a directory each, with an exclusion or an overlay now and then
// and a wildcard line among them.
std::vector<MapLine> Lines()
{
    std::vector<MapLine> lines;
    for (int i = 0; i < lineCount; ++i)
    {
        const std::string n = std::to_string(i);
        if (i % 10 == 9)
            lines.push_back({"//depot/p" + std::to_string(i - 1) + "/tmp/...",
                             "//ws/p" + std::to_string(i - 1) + "/tmp/...", 1});
        else if (i % 10 == 5)
            lines.push_back({"//depot/shared/*.h", "//ws/p" + n + "/inc/*.h", 2});
        else
            lines.push_back({"//depot/p" + n + "/...", "//ws/p" + n + "/...", 0});
    }
    return lines;
}

// 1000 paths, most mapped, some excluded, some outside the view.
std::vector<std::string> Paths()
{
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i)
    {
        // The 7 extra numbers give paths that no line covers: i = 105 gives
        // //depot/p105/src/d0/f105.c, and i = 107 starts again at p0. A tmp path meets an
        // exclusion only if its number ends in 8, as i = 195 does with //depot/p88/tmp/f195.
        const int line = i % (lineCount + 7);
        if (i % 13 == 0)
            paths.push_back("//depot/p" + std::to_string(line) + "/tmp/f" + std::to_string(i));
        else if (i % 17 == 0)
            paths.push_back("//depot/shared/h" + std::to_string(i) + ".h");
        else
            paths.push_back("//depot/p" + std::to_string(line) + "/src/d" + std::to_string(i % 7) +
                            "/f" + std::to_string(i) + ".c");
    }
    return paths;
}

// Nothing is escaped, so the text must hold no single quote, backslash or line break; the
// generated lines and paths hold none.
std::string LuaString(const std::string &text)
{
    return "'" + text + "'";
}

void MapTranslate(benchmark::State &state)
{
    const std::vector<MapLine> lines = Lines();
    const std::vector<std::string> paths = Paths();
    const char *prefixes[] = {"", "-", "+", "&"};

    ViewMap map;
    for (const MapLine &l : lines)
        map.Insert(StrRef(l.left.c_str()), StrRef(l.right.c_str()), l.type);

    std::string setup = "m = ZV.Map.new()\n";
    for (const MapLine &l : lines)
        setup +=
            "m:insert(" + LuaString(prefixes[l.type] + l.left) + ", " + LuaString(l.right) + ")\n";
    setup += "paths = {";
    for (const std::string &p : paths)
        setup += LuaString(p) + ",";
    // The locals are filled from the globals of the same names, which spares the loop a global
    // lookup on each pass. The + 1 is there because Lua arrays start at 1.
    setup += "}\n"
             "function run()\n"
             "  local n, count, m, paths = 0, #paths, m, paths\n"
             "  for i = 0, " +
             std::to_string(translations - 1) +
             " do\n"
             "    if m:translate(paths[i % count + 1]) then n = n + 1 end\n"
             "  end\n"
             "  return n\n"
             "end\n";
    Error e;
    zvscript host(1, 20191, &e);
    if (e.Test() || !host.runString(setup.c_str(), &e))
    {
        state.SkipWithError("script set-up failed");
        return;
    }

    std::vector<double> ratios;
    double scriptSeconds = 0, nativeSeconds = 0;
    for (auto _ : state)
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        Error call;
        std::any result = host.callFunction("run", &call);
        // One reading ends the script's span and starts the native one. The script's result is
        // decoded after the last reading, outside both spans.
        const Clock::time_point middle = Clock::now();
        long long mapped = 0;
        StrBuf out;
        for (int i = 0; i < translations; ++i)
        {
            const std::string &path = paths[static_cast<size_t>(i) % paths.size()];
            if (map.Translate(StrRef(path.c_str(), static_cast<unsigned>(path.size())), out, 0))
                ++mapped;
        }
        const Clock::time_point end = Clock::now();

        long long scriptMapped = -1;
        // The pointer form of any_cast gives null instead of throwing when the result holds
        // another type.
        const LuaObject *value = std::any_cast<LuaObject>(&result);
        if (call.Test() || !value || !value->AsInteger(scriptMapped) || scriptMapped != mapped)
        {
            state.SkipWithError("the two sides disagree");
            return;
        }
        const double script = std::chrono::duration<double>(middle - start).count();
        const double native = std::chrono::duration<double>(end - middle).count();
        scriptSeconds += script;
        nativeSeconds += native;
        ratios.push_back(script / native);
        state.counters["mapped"] = static_cast<double>(mapped);
    }
    // front(), back() and the division by n need at least one ratio. With 15 ratios the median is
    // element 7 of the sorted list.
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    const double n = static_cast<double>(ratios.size());
    state.counters["script_to_cpp"] = ratios[ratios.size() / 2];
    state.counters["script_to_cpp_lowest"] = ratios.front();
    state.counters["script_to_cpp_highest"] = ratios.back();
    state.counters["script_ms"] = scriptSeconds / n * 1000;
    state.counters["cpp_ms"] = nativeSeconds / n * 1000;
}

BENCHMARK(MapTranslate)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
