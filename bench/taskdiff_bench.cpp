// Benchmarks of the diff and resolve tasks on files of 100000 lines, each
// next to the GNU tool that does the same work, in the same run:
//
//   TaskDiff/lines       the diff task's answer for a file against a copy
//                        with 1% of its lines deleted, inserted or changed
//                        in small blocks: both files compared, the
//                        difference written and read back as one text item
//   GnuDiff/lines        GNU diff on the same two files, as a child program
//   TaskResolve/start    a three-way merge (1% of the base's lines changed
//                        by each side, apart) fed to the client's merge as
//                        a server sends it, then the start run: base,
//                        theirs and result copied out, chunk counts posted
//   TaskResolve/accept   the same merge, then the accept run of
//                        "AcceptMerged" and the result put in place
//   Diff3/resolvemerge   GNU diff3 -m yours base theirs on the same files
//
// Times are wall-clock (the GNU tools work in their own processes). The
// files are made once under $TMPDIR (else /tmp):
//
//   ./scripts/bench.sh --benchmark_filter='TaskDiff|GnuDiff/lines|TaskResolve|Diff3/resolvemerge'

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/clientmerge.h"
#include "op/taskdiff.h"
#include "op/taskresolve.h"
#include "support/commandargs.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgcatalog.h"
#include "support/pipedcommand.h"

namespace
{

const int lineCount = 100000;

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "taskdiff_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

std::string dir()
{
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

void writeLines(const std::string &path, const std::vector<std::string> &lines)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string &l : lines)
        out << l << '\n';
}

struct DiffFiles
{
    std::string a, b;
};

const DiffFiles &diffFiles()
{
    static const DiffFiles files = []
    {
        std::mt19937 random(7);
        std::vector<std::string> a;
        for (int i = 0; i < lineCount; ++i)
            a.push_back("    line " + std::to_string(i) +
                        " value = " + std::to_string(random() % 100000) + ";");
        std::vector<std::string> b = a;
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
        DiffFiles f{dir() + "/taskdiff_bench.a", dir() + "/taskdiff_bench.b"};
        writeLines(f.a, a);
        writeLines(f.b, b);
        return f;
    }();
    return files;
}

struct Chunk
{
    int bits;
    std::string data;
};

struct MergeFiles
{
    std::string base, theirs, yours, workspace, out;
    std::vector<Chunk> chunks;
};

// Every 50th line changed, by theirs and yours in turn: chunks as a server
// sends them (15 common, 5/10 a change of theirs, 3/12 one of yours).
const MergeFiles &mergeFiles()
{
    static const MergeFiles files = []
    {
        MergeFiles f{dir() + "/taskresolve_bench.base",  dir() + "/taskresolve_bench.theirs",
                     dir() + "/taskresolve_bench.yours", dir() + "/taskresolve_bench.ws",
                     dir() + "/taskresolve_bench.out",   {}};
        std::vector<std::string> base, theirs, yours;
        std::string common;
        for (int i = 0; i < lineCount; ++i)
        {
            const std::string line = "line " + std::to_string(i) + " of the base";
            base.push_back(line);
            if (i % 50 != 25)
            {
                theirs.push_back(line);
                yours.push_back(line);
                common += line + "\n";
                continue;
            }
            const bool byTheirs = (i / 50) % 2 == 0;
            const std::string changed = "line " + std::to_string(i) + " changed";
            theirs.push_back(byTheirs ? changed : line);
            yours.push_back(byTheirs ? line : changed);
            f.chunks.push_back({15, common});
            common.clear();
            f.chunks.push_back({byTheirs ? 5 : 3, line + "\n"});
            f.chunks.push_back({byTheirs ? 10 : 12, changed + "\n"});
        }
        f.chunks.push_back({15, common});
        writeLines(f.base, base);
        writeLines(f.theirs, theirs);
        writeLines(f.yours, yours);
        return f;
    }();
    return files;
}

std::unique_ptr<ClientMerge> feedMerge(ClientUser *ui, const MergeFiles &f, Error *e)
{
    {
        std::ifstream in(f.yours, std::ios::binary);
        std::ofstream out(f.workspace, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    std::unique_ptr<ClientMerge> merge(ClientMerge::Create(ui, FTY_TEXT, FTY_TEXT, FTY_TEXT,
                                                           FTY_TEXT, ClientMerge::KIND_THREE_WAY));
    merge->Open(StrRef(f.workspace.c_str()), e, nullptr, 0);
    for (const Chunk &c : f.chunks)
    {
        const std::string bits = std::to_string(c.bits);
        const StrRef bitsText(bits.c_str());
        merge->Write(StrRef(c.data.data(), static_cast<unsigned>(c.data.size())), &bitsText, e);
    }
    merge->Close(e);
    return merge;
}

// A resolve task that has seen the announcement of the merge's file.
std::unique_ptr<Op::TaskResolve> resolveTask(const MergeFiles &f, bool start)
{
    auto task = std::make_unique<Op::TaskResolve>();
    task->setVariable("localPath", QString::fromStdString(f.workspace));
    task->setVariable("serverFromFile", "//depot/bench.txt");
    task->setVariable("startFromRev", "1");
    task->setVariable("endFromRev", "2");
    if (start)
    {
        task->setVariable("startResolve", "yes");
        task->setVariable("baseFile", QString::fromStdString(f.out + ".base"));
        task->setVariable("theirFile", QString::fromStdString(f.out + ".theirs"));
        task->setVariable("resultFile", QString::fromStdString(f.out + ".result"));
    }
    else
    {
        task->setVariable("acceptResolve", "yes");
        task->setVariable("resolveStatus", "AcceptMerged");
    }
    Error announce;
    announce.Set(MsgDm::MergingUsingBase) << f.workspace.c_str() << "//depot/bench.txt"
                                          << "#1,#2"
                                          << "//depot/bench.txt"
                                          << "#1";
    task->Message(&announce);
    return task;
}

bool runTool(const std::vector<std::string> &words, int expected)
{
    CommandArgs args;
    for (const std::string &w : words)
        args.AddArg(w.c_str());
    PipedCommand cmd;
    Error e;
    StrBuf out;
    const int code = cmd.Run(args, StrRef(""), out, &e);
    benchmark::DoNotOptimize(out.Length());
    return code == expected && !e.Test();
}

void TaskDiffLines(benchmark::State &state)
{
    ensureApplication();
    const DiffFiles &files = diffFiles();
    for (auto _ : state)
    {
        Op::TaskDiff task;
        std::unique_ptr<FileSys> a(FileSys::Create(FTY_TEXT));
        std::unique_ptr<FileSys> b(FileSys::Create(FTY_TEXT));
        a->Set(StrRef(files.a.c_str()));
        b->Set(StrRef(files.b.c_str()));
        char flags[] = "";
        Error e;
        task.Diff(a.get(), b.get(), 0, flags, &e);
        QCoreApplication::sendPostedEvents(&task);
    }
}

void GnuDiffLines(benchmark::State &state)
{
    const DiffFiles &files = diffFiles();
    for (auto _ : state)
        if (!runTool({"diff", files.a, files.b}, 1)) state.SkipWithError("GNU diff did not run");
}

void TaskResolveRun(benchmark::State &state, bool start)
{
    ensureApplication();
    const MergeFiles &files = mergeFiles();
    for (auto _ : state)
    {
        std::unique_ptr<Op::TaskResolve> task = resolveTask(files, start);
        Error e;
        std::unique_ptr<ClientMerge> merge = feedMerge(task.get(), files, &e);
        const int status = task->Resolve(merge.get(), &e);
        if (status != (start ? 1 : 2) || e.Test()) state.SkipWithError("the resolve failed");
        if (!start) merge->Select(status, &e);
        QCoreApplication::sendPostedEvents(task.get());
    }
}

void TaskResolveStart(benchmark::State &state)
{
    TaskResolveRun(state, true);
}

void TaskResolveAccept(benchmark::State &state)
{
    TaskResolveRun(state, false);
}

void Diff3Merge(benchmark::State &state)
{
    const MergeFiles &files = mergeFiles();
    for (auto _ : state)
        if (!runTool({"diff3", "-m", files.yours, files.base, files.theirs}, 0))
            state.SkipWithError("diff3 did not run");
}

} // namespace

BENCHMARK(TaskDiffLines)->Name("TaskDiff/lines")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GnuDiffLines)->Name("GnuDiff/lines")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TaskResolveStart)
    ->Name("TaskResolve/start")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(TaskResolveAccept)
    ->Name("TaskResolve/accept")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Diff3Merge)->Name("Diff3/resolvemerge")->Unit(benchmark::kMillisecond)->UseRealTime();
