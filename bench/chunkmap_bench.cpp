// Benchmarks of content-defined chunking on a 256 MiB file of random bytes:
// the one pass that cuts a large file, digests every chunk with BLAKE3 and
// the whole file with MD5 before it is sent.
//
//   ChunkMapGenerate   ChunkMap::Generate with the file's MD5, MB/s
//   B3sumFile/0        b3sum over the same file in the same run (the
//                      comparison: BLAKE3 alone, by the reference tool, on
//                      all cores and memory-mapped)
//   B3sumFile/1        the same with --num-threads 1
//   Md5sumFile         md5sum over the same file (the MD5 that chunking
//                      computes in the same pass)
//
// The file is made once in $TMPDIR (else /tmp) and removed at exit.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "bench/benchserver.h"
#include "client/chunkmap.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/md5.h"

namespace
{

const size_t fileSize = 256u << 20;

struct BenchFile
{
    std::string path;
    BenchFile()
    {
        const char *dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/chunkmap_bench." +
               std::to_string(std::random_device{}()) + ".dat";
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::mt19937_64 random(42);
        std::string block(1u << 20, '\0');
        for (size_t done = 0; done < fileSize; done += block.size())
        {
            Bench::fillRandom(block, random);
            std::fwrite(block.data(), 1, block.size(), f);
        }
        std::fclose(f);
    }
    ~BenchFile() { std::remove(path.c_str()); }
};

const std::string &Path()
{
    static BenchFile file;
    return file.path;
}

void ChunkMapGenerate(benchmark::State &state)
{
    const std::string &path = Path();
    size_t records = 0;
    for (auto _ : state)
    {
        std::unique_ptr<FileSys> f(FileSys::Create(FTY_BINARY));
        f->Set(StrRef(path.c_str(), static_cast<unsigned>(path.size())));
        Error e;
        f->Open(FOM_READ, &e);
        ChunkMap map;
        MD5 md5;
        map.Generate(f.get(), &e, &md5);
        StrBuf hex;
        md5.Final(hex, &e);
        f->Close(&e);
        if (e.Test()) state.SkipWithError("chunking failed");
        records = map.RecordCount();
        benchmark::DoNotOptimize(hex.Text());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
    state.counters["chunks"] = static_cast<double>(records);
}
BENCHMARK(ChunkMapGenerate)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunTool(benchmark::State &state, const std::string &command)
{
    for (auto _ : state)
    {
        FILE *p = popen(command.c_str(), "r");
        char out[128] = {};
        if (!p || !std::fgets(out, sizeof out, p)) state.SkipWithError("tool failed");
        if (p) pclose(p);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
}
void B3sumFile(benchmark::State &state)
{
    std::string threads = state.range(0) ? " --num-threads " + std::to_string(state.range(0)) : "";
    RunTool(state, "b3sum --no-names" + threads + " '" + Path() + "'");
}
BENCHMARK(B3sumFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Md5sumFile(benchmark::State &state)
{
    RunTool(state, "md5sum '" + Path() + "'");
}
BENCHMARK(Md5sumFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
