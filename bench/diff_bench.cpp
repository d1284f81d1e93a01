// Benchmarks of the diff on two files of 100000 lines each, the second with
// about 1% of its lines deleted, inserted or changed in small blocks: the
// user-facing diff of a large source file after an ordinary edit.
//
//   DiffLines/normal       load both files, compare, write the normal style
//   DiffLines/unified      the same in the unified style
//   DiffLines/unrelated    against a file with nothing in common (the search
//                          stops at its work limit and splits at the middle)
//   GnuDiff/normal         GNU diff on the same two files, run as a child
//                          program, for comparison
//
// The files are made once under $TMPDIR (else /tmp) and left there, so the
// same comparison can be timed by hand:
//
//   ./scripts/bench.sh --benchmark_filter='Diff'
//   time diff /tmp/diff_bench.a /tmp/diff_bench.b >/dev/null

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/diff.h"
#include "support/filesys.h"
#include "support/pipedcommand.h"

namespace
{

const int lineCount = 100000;

std::string Dir()
{
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

void Write(const std::string &path, const std::vector<std::string> &lines)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string &l : lines)
        out << l << '\n';
}

struct Files
{
    std::string a, b, unrelated;
};

const Files &MakeFiles()
{
    static const Files files = []
    {
        std::mt19937 random(1);
        std::vector<std::string> a;
        for (int i = 0; i < lineCount; ++i)
            a.push_back("    line " + std::to_string(i) +
                        " value = " + std::to_string(random() % 100000) + ";");
        std::vector<std::string> b = a;
        // 1% of the lines touched, in blocks of one to three lines.
        for (int touched = 0; touched < lineCount / 100;)
        {
            const size_t at = random() % (b.size() - 3);
            const int n = 1 + static_cast<int>(random() % 3);
            const unsigned kind = random() % 3;
            for (int k = 0; k < n; ++k)
            {
                if (kind == 0)
                    b.erase(b.begin() + static_cast<long>(at));
                else if (kind == 1)
                    b.insert(b.begin() + static_cast<long>(at),
                             "    inserted " + std::to_string(touched) + ";");
                else
                    b[at + static_cast<size_t>(k)] = "    changed " + std::to_string(touched) + ";";
            }
            touched += n;
        }
        std::vector<std::string> other;
        for (int i = 0; i < lineCount; ++i)
            other.push_back("other " + std::to_string(i));
        Files f{Dir() + "/diff_bench.a", Dir() + "/diff_bench.b", Dir() + "/diff_bench.unrelated"};
        Write(f.a, a);
        Write(f.b, b);
        Write(f.unrelated, other);
        return f;
    }();
    return files;
}

void RunOurs(benchmark::State &state, const std::string &right, const char *flagsText)
{
    const Files &files = MakeFiles();
    for (auto _ : state)
    {
        std::unique_ptr<FileSys> a(FileSys::Create(FTY_BINARY));
        std::unique_ptr<FileSys> b(FileSys::Create(FTY_BINARY));
        a->Set(StrRef(files.a.c_str()));
        b->Set(StrRef(right.c_str()));
        DiffFlags flags(flagsText);
        Diff diff;
        Error e;
        diff.SetInput(a.get(), b.get(), flags, &e);
        diff.SetOutput("/dev/null", &e);
        diff.DiffWithFlags(flags);
        diff.CloseOutput(&e);
        if (e.Test()) state.SkipWithError("diff failed");
    }
}

void DiffNormal(benchmark::State &state)
{
    RunOurs(state, MakeFiles().b, "");
}

void DiffUnified(benchmark::State &state)
{
    RunOurs(state, MakeFiles().b, "u");
}

void DiffUnrelated(benchmark::State &state)
{
    RunOurs(state, MakeFiles().unrelated, "");
}

void GnuDiff(benchmark::State &state)
{
    const Files &files = MakeFiles();
    for (auto _ : state)
    {
        CommandArgs args;
        args.AddArg("diff");
        args.AddArg(files.a.c_str());
        args.AddArg(files.b.c_str());
        PipedCommand cmd;
        Error e;
        StrBuf out;
        const int code = cmd.Run(args, StrRef(""), out, &e);
        if (code != 1) state.SkipWithError("GNU diff did not run");
        benchmark::DoNotOptimize(out.Length());
    }
}

} // namespace

BENCHMARK(DiffNormal)->Name("DiffLines/normal")->Unit(benchmark::kMillisecond);
BENCHMARK(DiffUnified)->Name("DiffLines/unified")->Unit(benchmark::kMillisecond);
BENCHMARK(DiffUnrelated)->Name("DiffLines/unrelated")->Unit(benchmark::kMillisecond);
BENCHMARK(GnuDiff)->Name("GnuDiff/normal")->Unit(benchmark::kMillisecond);
