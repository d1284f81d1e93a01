// Benchmarks of the containers: StrArray::Sort on 10^6 strings against
// std::sort with the same comparison over the same data, and the AVL tree
// (a plain integer tree and the StrBufTree dictionary) against std::map for
// insertion and lookup.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/strarray.h"
#include "support/strbuftree.h"
#include "support/vvartree.h"

namespace
{

// Times sorting, insertion and lookup, pairing the library's containers with standard ones fed the
// same data. Words and keys come from generators with fixed seeds, so both members of a pair see
// equal input. The sort benchmarks restore the unsorted order while the clock is paused, the
// insertion ones build and destroy a container in each iteration, and the lookup ones fill theirs
// once before the timed loop and then cycle through the stored keys.
const int sortCount = 1000000;

// Mixed-case words of 4 to 16 letters, so folded and exact orders differ
// and folded ties occur.
const std::vector<std::string> &Words(int n)
{
    // One list is kept for each size and built on first use. Adding an element to a std::map
    // leaves references to the others valid, so a list handed out earlier survives a call with
    // another size.
    static std::map<int, std::vector<std::string>> cache;
    std::vector<std::string> &words = cache[n];
    if (words.empty())
    {
        // The seed is the same for every size, so a shorter list is the beginning of a longer one.
        std::mt19937 rng(12345);
        const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        for (int i = 0; i < n; ++i)
        {
            std::string w;
            // rng() % 13 is 0 to 12, which gives lengths of 4 to 16. The - 1 below keeps the
            // array's closing NUL out of the choice.
            for (int len = 4 + static_cast<int>(rng() % 13); len > 0; --len)
                w += letters[rng() % (sizeof letters - 1)];
            words.push_back(w);
        }
    }
    return words;
}

// Shared by both std::sort benchmarks. Nonzero exact compares bytes, zero ignores case; the
// callers turn the result into the strict "less than" that std::sort requires by testing for < 0.
int CompareTexts(const char *a, const char *b, int exact)
{
    return exact ? std::strcmp(a, b) : StrPtr::CompareNoCase(a, b);
}

// Argument: 0 folded order, 1 byte order.
void BM_StrArraySort(benchmark::State &state)
{
    int exact = static_cast<int>(state.range(0));
    const std::vector<std::string> &words = Words(sortCount);
    StrArray array;
    for (auto _ : state)
    {
        // Sorting leaves the array in order, so each iteration must refill it from the word list;
        // otherwise all but the first would time the sorting of sorted data.
        state.PauseTiming();
        array.Clear();
        for (const std::string &w : words)
            array.AppendNew()->Set(w.c_str());
        state.ResumeTiming();
        array.Sort(exact);
        benchmark::DoNotOptimize(array.Get(0));
    }
    state.SetItemsProcessed(state.iterations() * sortCount);
}
BENCHMARK(BM_StrArraySort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same StrBuf pointers in the same starting order, sorted by std::sort:
// the difference from StrArray::Sort is the algorithm alone.
void BM_StdSortStrBufPointers(benchmark::State &state)
{
    int exact = static_cast<int>(state.range(0));
    const std::vector<std::string> &words = Words(sortCount);
    std::vector<StrBuf> texts;
    // The pointers sorted below point into this vector, so it must not grow or be reordered once
    // they are taken. Sorting moves only the pointers, and walking the vector again restores the
    // starting order.
    texts.reserve(words.size());
    for (const std::string &w : words)
        texts.emplace_back(w.c_str());
    std::vector<StrBuf *> pointers;
    for (auto _ : state)
    {
        state.PauseTiming();
        pointers.clear();
        for (StrBuf &t : texts)
            pointers.push_back(&t);
        state.ResumeTiming();
        std::sort(pointers.begin(), pointers.end(),
                  [exact](const StrBuf *a, const StrBuf *b)
                  { return CompareTexts(a->Text(), b->Text(), exact) < 0; });
        benchmark::DoNotOptimize(pointers.front());
    }
    state.SetItemsProcessed(state.iterations() * sortCount);
}
BENCHMARK(BM_StdSortStrBufPointers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// std::sort over std::string values, the usual standard-library way.
void BM_StdSortStrings(benchmark::State &state)
{
    int exact = static_cast<int>(state.range(0));
    const std::vector<std::string> &words = Words(sortCount);
    std::vector<std::string> copy;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The sort moves the strings themselves, so the shared word list is copied and stays
        // unsorted for the other benchmarks.
        copy = words;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end(),
                  [exact](const std::string &a, const std::string &b)
                  { return CompareTexts(a.c_str(), b.c_str(), exact) < 0; });
        benchmark::DoNotOptimize(copy.front());
    }
    state.SetItemsProcessed(state.iterations() * sortCount);
}
BENCHMARK(BM_StdSortStrings)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Integers stored as the item pointers themselves: the tree's own cost.
class IntTree : public VVarTree
{
public:
    // Clear must run here, while the object is still an IntTree: by the time the base destructor
    // runs, virtual calls no longer reach the overrides below.
    ~IntTree() override { Clear(); }
    int Compare(const void *a, const void *b) override
    {
        // Comparing instead of subtracting keeps the sign right for every pair of values; a 64-bit
        // difference cut down to int could lose it, as 2^32 would become 0.
        intptr_t x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // The item is a number in a pointer's clothing and is never dereferenced. Copying hands back
    // the same value and Delete has nothing to free, so no item costs an allocation of its own.
    void *Copy(const void *item) override { return const_cast<void *>(item); }
    void Delete(void *item) override {}
    void Format(const void *item, StrBuf *out) override {}
};

std::vector<intptr_t> RandomKeys(int n)
{
    std::mt19937 rng(777);
    std::vector<intptr_t> keys(n);
    // The mask keeps 30 bits, so keys run from 0 to 1073741823 and none is negative. Keys can
    // repeat: a million draws from that range should give several hundred repeats.
    for (intptr_t &k : keys)
        k = static_cast<intptr_t>(rng() & 0x3fffffff);
    return keys;
}

void BM_TreeInsertInt(benchmark::State &state)
{
    std::vector<intptr_t> keys = RandomKeys(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        // The tree lives inside the timed loop, so freeing its nodes is part of the figure, as it
        // is for the map in BM_MapInsertInt.
        IntTree tree;
        Error e;
        for (intptr_t k : keys)
            tree.Put(reinterpret_cast<void *>(k), &e, VVarTree::PutInsert);
        benchmark::DoNotOptimize(tree.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TreeInsertInt)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_MapInsertInt(benchmark::State &state)
{
    std::vector<intptr_t> keys = RandomKeys(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        std::map<intptr_t, intptr_t> map;
        // emplace leaves the map unchanged when the key is already there, so map.size() can be
        // below the number of keys, while the item rate counts every attempt.
        for (intptr_t k : keys)
            map.emplace(k, k);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapInsertInt)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_TreeFindInt(benchmark::State &state)
{
    std::vector<intptr_t> keys = RandomKeys(static_cast<int>(state.range(0)));
    IntTree tree;
    Error e;
    for (intptr_t k : keys)
        tree.Put(reinterpret_cast<void *>(k), &e, VVarTree::PutInsert);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(tree.Get(reinterpret_cast<void *>(keys[i])));
        // Wraps to the start without a division in the timed body. The keys are visited in their
        // random drawing order, not in sorted order, and each lookup is for a key that was put in.
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_TreeFindInt)->Arg(1000)->Arg(1000000);

void BM_MapFindInt(benchmark::State &state)
{
    std::vector<intptr_t> keys = RandomKeys(static_cast<int>(state.range(0)));
    std::map<intptr_t, intptr_t> map;
    for (intptr_t k : keys)
        map.emplace(k, k);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.find(keys[i]));
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_MapFindInt)->Arg(1000)->Arg(1000000);

// The dictionary on the tree against a map of strings, by name.
void BM_StrBufTreeStore(benchmark::State &state)
{
    const std::vector<std::string> &words = Words(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        StrBufTree dict;
        for (const std::string &w : words)
            dict.SetVar(w.c_str(), w.c_str());
        benchmark::DoNotOptimize(dict.VarCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StrBufTreeStore)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MapStoreString(benchmark::State &state)
{
    const std::vector<std::string> &words = Words(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        std::map<std::string, std::vector<std::string>> map;
        // A word that occurs twice adds a second value under its existing key instead of a new
        // node.
        for (const std::string &w : words)
            map[w].push_back(w);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapStoreString)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_StrBufTreeFind(benchmark::State &state)
{
    const std::vector<std::string> &words = Words(static_cast<int>(state.range(0)));
    StrBufTree dict;
    for (const std::string &w : words)
        dict.SetVar(w.c_str(), w.c_str());
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(dict.FindVar(StrRef(words[i].c_str())));
        i = i + 1 == words.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_StrBufTreeFind)->Arg(100000);

void BM_MapFindString(benchmark::State &state)
{
    const std::vector<std::string> &words = Words(static_cast<int>(state.range(0)));
    // std::less<> lets find take the C string as it is; with the default comparison each lookup
    // would first build a std::string, and that cost would be in the figure.
    std::map<std::string, std::vector<std::string>, std::less<>> map;
    for (const std::string &w : words)
        map[w].push_back(w);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.find(words[i].c_str()));
        i = i + 1 == words.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_MapFindString)->Arg(100000);

} // namespace
