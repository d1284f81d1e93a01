// Benchmarks of the three-way merge on files of 100000 lines: theirs and
// yours each have 1% of the base's lines changed, in places apart from each
// other, so the merge has 2000 changes and no conflict.
//
//   Merge3/chunks   ClientMerge3 fed the chunks a server sends for these
//                   files: open, write every chunk, close, the automatic
//                   resolve, and the merged result renamed into place
//   Merge3/full     the chunks worked out here first, with the library's
//                   diff of the base against theirs and against yours,
//                   then the same
//   Diff3/merge     GNU diff3 -m yours base theirs on the same files, run as
//                   a child program, for comparison
//
// Times are wall-clock (diff3's work is in its own process).  Before
// timing, the merged file is checked to be byte for byte what
// diff3 -m writes.  The files are made once under $TMPDIR (else /tmp):
//
//   ./scripts/bench.sh --benchmark_filter='Merge3|Diff3'
//   time diff3 -m /tmp/merge3_bench.yours /tmp/merge3_bench.base /tmp/merge3_bench.theirs
//   >/dev/null

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "client/clientmerge.h"
#include "client/clientuser.h"
#include "support/commandargs.h"
#include "support/diff.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/pipedcommand.h"
#include "support/sequence.h"

namespace
{

const int lineCount = 100000;

std::string Dir()
{
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// A file's bytes and where each line starts (and one past the end).
struct Text
{
    std::string path;
    std::string bytes;
    std::vector<size_t> starts;

    int Lines() const { return static_cast<int>(starts.size()) - 1; }
    std::string_view Range(int from, int to) const
    {
        return std::string_view(bytes).substr(starts[from], starts[to] - starts[from]);
    }
};

Text MakeText(const std::string &path, const std::vector<std::string> &lines)
{
    Text t;
    t.path = path;
    for (const std::string &l : lines)
    {
        t.starts.push_back(t.bytes.size());
        t.bytes += l;
        t.bytes += '\n';
    }
    t.starts.push_back(t.bytes.size());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << t.bytes;
    return t;
}

struct Files
{
    Text base, theirs, yours;
    std::string workspace;
};

const Files &MakeFiles()
{
    static const Files files = []
    {
        std::mt19937 random(41);
        std::vector<std::string> base;
        for (int i = 0; i < lineCount; ++i)
            base.push_back("    line " + std::to_string(i) +
                           " value = " + std::to_string(random() % 100000) + ";");
        // One line in each 100 for theirs (in its first 40) and one for
        // yours (in its last 40): 1% each, never next to each other.
        std::vector<std::string> theirs = base, yours = base;
        for (int block = 0; block < lineCount; block += 100)
        {
            theirs[static_cast<size_t>(block) + random() % 40] =
                "    theirs " + std::to_string(block) + ";";
            yours[static_cast<size_t>(block) + 60 + random() % 40] =
                "    yours " + std::to_string(block) + ";";
        }
        const std::string dir = Dir() + "/merge3_bench.";
        return Files{MakeText(dir + "base", base), MakeText(dir + "theirs", theirs),
                     MakeText(dir + "yours", yours), dir + "workspace"};
    }();
    return files;
}

struct Chunk
{
    int bits;
    std::string_view data;
};

// Runs of lines that a and b share: (start in a, start in b, length), by
// the library's diff.
struct Match
{
    int a, b, n;
};

std::vector<Match> Matches(const Text &a, const Text &b, Error *e)
{
    std::unique_ptr<FileSys> fa(FileSys::Create(FTY_BINARY)), fb(FileSys::Create(FTY_BINARY));
    fa->Set(StrRef(a.path.c_str()));
    fb->Set(StrRef(b.path.c_str()));
    DiffFlags flags("");
    Sequence sa(fa.get(), flags, e);
    Sequence sb(fb.get(), flags, e);
    std::vector<Match> out;
    if (e->Test()) return out;
    DiffAnalysis analysis(&sa, &sb);
    for (const Snake *s = analysis.FirstSnake(); s; s = s->next)
        if (s->endA > s->startA) out.push_back({s->startA, s->startB, s->endA - s->startA});
    return out;
}

// The chunks of the merge, as a server works them out: the stretches
// where theirs and yours both still match the base are common to all, and
// each stretch between them is a change of one side, of both alike, or a
// conflict.
std::vector<Chunk> ThreeWayChunks(const Files &f, Error *e)
{
    const std::vector<Match> mt = Matches(f.base, f.theirs, e), my = Matches(f.base, f.yours, e);
    std::vector<Match> stable; // a = base, b = theirs, n; yours start kept apart
    std::vector<int> yoursStart;
    for (size_t i = 0, j = 0; i < mt.size() && j < my.size();)
    {
        const Match &t = mt[i], &y = my[j];
        const int lo = std::max(t.a, y.a), hi = std::min(t.a + t.n, y.a + y.n);
        if (lo < hi)
        {
            stable.push_back({lo, t.b + lo - t.a, hi - lo});
            yoursStart.push_back(y.b + lo - y.a);
        }
        if (t.a + t.n < y.a + y.n)
            ++i;
        else
            ++j;
    }
    stable.push_back({f.base.Lines(), f.theirs.Lines(), 0});
    yoursStart.push_back(f.yours.Lines());

    std::vector<Chunk> chunks;
    chunks.push_back({15, {}});
    int pb = 0, pt = 0, py = 0;
    for (size_t k = 0; k < stable.size(); ++k)
    {
        const int sb = stable[k].a, st = stable[k].b, sy = yoursStart[k], n = stable[k].n;
        const std::string_view b = f.base.Range(pb, sb), t = f.theirs.Range(pt, st),
                               y = f.yours.Range(py, sy);
        if (b != t || b != y)
        {
            if (t == b)
                chunks.insert(chunks.end(), {{3, b}, {12, y}});
            else if (y == b)
                chunks.insert(chunks.end(), {{5, b}, {10, t}});
            else if (t == y)
                chunks.insert(chunks.end(), {{1, b}, {14, t}});
            else
                chunks.insert(chunks.end(), {{17, b}, {26, t}, {28, y}});
        }
        if (n) chunks.push_back({15, f.base.Range(sb, sb + n)});
        pb = sb + n;
        pt = st + n;
        py = sy + n;
    }
    if (chunks.back().bits != 15) chunks.push_back({15, {}});
    return chunks;
}

// A user that keeps the chunk counts to itself.
class QuietUser : public ClientUser
{
public:
    void Message(Error *) override {}
};

// Merges the chunks into the workspace file; the result chosen, or -1.
int MergeInto(const Files &f, const std::vector<Chunk> &chunks)
{
    QuietUser ui;
    std::unique_ptr<ClientMerge> merge(ClientMerge::Create(&ui, FTY_TEXT, FTY_TEXT, FTY_TEXT,
                                                           FTY_TEXT, ClientMerge::KIND_THREE_WAY));
    Error e;
    merge->Open(StrRef(f.workspace.c_str()), &e, nullptr, 0);
    for (const Chunk &c : chunks)
    {
        const std::string bits = std::to_string(c.bits);
        const StrRef bitsText(bits.c_str());
        merge->Write(StrRef(c.data.data(), static_cast<unsigned>(c.data.size())), &bitsText, &e);
    }
    merge->Close(&e);
    const int result = merge->AutoResolve(ClientMerge::MODE_AUTO);
    merge->Select(result, &e);
    return e.Test() ? -1 : result;
}

bool RunDiff3(const Files &f, StrBuf &out)
{
    CommandArgs args;
    args.AddArg("diff3");
    args.AddArg("-m");
    args.AddArg(f.yours.path.c_str());
    args.AddArg(f.base.path.c_str());
    args.AddArg(f.theirs.path.c_str());
    PipedCommand cmd;
    Error e;
    return cmd.Run(args, StrRef(""), out, &e) == 0 && !e.Test();
}

// Ours and diff3's merged files agree, once.
bool Checked()
{
    static const bool same = []
    {
        const Files &f = MakeFiles();
        Error e;
        if (MergeInto(f, ThreeWayChunks(f, &e)) != ClientMerge::RESOLVE_MERGED || e.Test())
            return false;
        StrBuf theirs;
        if (!RunDiff3(f, theirs)) return false;
        std::ifstream in(f.workspace, std::ios::binary);
        std::stringstream ours;
        ours << in.rdbuf();
        // The command's output comes without its last newline.
        return ours.str() == std::string(theirs.Text(), theirs.Length()) + "\n";
    }();
    return same;
}

void Merge3Chunks(benchmark::State &state)
{
    const Files &f = MakeFiles();
    if (!Checked()) state.SkipWithError("the merged file differs from diff3 -m");
    Error e;
    const std::vector<Chunk> chunks = ThreeWayChunks(f, &e);
    for (auto _ : state)
        if (MergeInto(f, chunks) != ClientMerge::RESOLVE_MERGED)
            state.SkipWithError("merge failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.base.bytes.size()));
}

void Merge3Full(benchmark::State &state)
{
    const Files &f = MakeFiles();
    if (!Checked()) state.SkipWithError("the merged file differs from diff3 -m");
    for (auto _ : state)
    {
        Error e;
        const std::vector<Chunk> chunks = ThreeWayChunks(f, &e);
        if (e.Test() || MergeInto(f, chunks) != ClientMerge::RESOLVE_MERGED)
            state.SkipWithError("merge failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.base.bytes.size()));
}

void Diff3Merge(benchmark::State &state)
{
    const Files &f = MakeFiles();
    for (auto _ : state)
    {
        StrBuf out;
        if (!RunDiff3(f, out)) state.SkipWithError("diff3 did not run");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.base.bytes.size()));
}

} // namespace

BENCHMARK(Merge3Chunks)->Name("Merge3/chunks")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Merge3Full)->Name("Merge3/full")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Diff3Merge)->Name("Diff3/merge")->Unit(benchmark::kMillisecond)->UseRealTime();
