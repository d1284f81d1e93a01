// Benchmark of view-map translation: 10^6 paths through a 200-line view
// (includes, exclusions and positional reorders under 100 depot folders),
// through the per-side index, and the canonical-form rewrite of that view.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "support/viewmap.h"

namespace
{

const int viewLines = 200;
const int pathCount = 1000000;

// Each folder number i / 2 gets two lines: first an include of the whole folder, then an exclusion
// of obj for even folders or a reorder for odd ones. For example i = 3 maps
// //depot/p1/lib/src/main.c to //ws/p1/src/lib/main.c.
void FillView(ViewMap &map)
{
    for (int i = 0; i < viewLines; ++i)
    {
        const std::string d = "//depot/p" + std::to_string(i / 2);
        const std::string w = "//ws/p" + std::to_string(i / 2);
        if (i % 2 == 0)
            map.Insert(StrRef((d + "/...").c_str()), StrRef((w + "/...").c_str()), 0);
        else if (i % 4 == 1)
            map.Insert(StrRef((d + "/obj/...").c_str()), StrRef((w + "/obj/...").c_str()), 1);
        else
            map.Insert(StrRef((d + "/%%1/src/%%2.c").c_str()),
                       StrRef((w + "/src/%%1/%%2.c").c_str()), 0);
    }
}

// Built on the first call and shared afterwards. The fixed seed makes runs of one build translate
// the same list.
const std::vector<std::string> &Paths()
{
    static std::vector<std::string> paths;
    if (paths.empty())
    {
        std::mt19937 rng(99);
        const char *tails[] = {"/a/b/c.txt", "/obj/x.o", "/lib/src/main.c", "/doc/readme",
                               "/x/src/y.c"};
        // Folder numbers run to 109 while the view stops at p99, so about one path in eleven
        // matches no line and the miss is timed too.
        for (int i = 0; i < pathCount; ++i)
            paths.push_back("//depot/p" + std::to_string(rng() % 110) + tails[rng() % 5]);
    }
    return paths;
}

void BM_ViewMapTranslate(benchmark::State &state)
{
    ViewMap map;
    FillView(map);
    const std::vector<std::string> &paths = Paths();
    StrBuf to;
    map.Translate(StrRef(paths[0].c_str()), to, 0); // canonical form and index outside the loop
    for (auto _ : state)
    {
        int mapped = 0;
        for (const std::string &p : paths)
            mapped += map.Translate(StrRef(p.c_str(), static_cast<unsigned>(p.size())), to, 0);
        benchmark::DoNotOptimize(mapped);
    }
    state.SetItemsProcessed(state.iterations() * pathCount);
}
BENCHMARK(BM_ViewMapTranslate)->Unit(benchmark::kMillisecond);

// The map is built inside the loop because the rewrite is work per map; the time therefore also
// includes making the strings and the 200 inserts.
void BM_ViewMapCanonicalForm(benchmark::State &state)
{
    for (auto _ : state)
    {
        ViewMap map;
        FillView(map);
        benchmark::DoNotOptimize(map.Count());
    }
}
BENCHMARK(BM_ViewMapCanonicalForm)->Unit(benchmark::kMillisecond);

} // namespace
