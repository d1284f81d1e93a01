// Benchmark of the console's text progress indicator: 10^6 updates drawn
// into a pipe through the process's standard output, against writing the
// very same bytes into the same pipe directly, one write per update, as the
// indicator's flush after each update does.
//
//   TextProgressIndicator      ClientProgressText on standard output (a
//                              pipe, drained by a thread)
//   TextProgressDirectWrites   the bytes the indicator wrote, update by
//                              update, written with write(2)
//
// Both run in the same process against the same drain, which checks that
// they carried the same bytes.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "client/clientprogresstext.h"
#include "client/clientuser.h"

namespace
{

const int updates = 1000000;

// Reads a pipe to its end on a thread of its own, counting and hashing the
// bytes.
class Drain
{
public:
    Drain()
    {
        if (pipe(fds) != 0) fds[0] = fds[1] = -1;
        reader = std::thread([this] { Run(); });
    }
    ~Drain()
    {
        close(fds[1]);
        reader.join();
        close(fds[0]);
    }
    int WriteEnd() const { return fds[1]; }
    // Waits until count bytes have arrived since the last Take; what came.
    std::pair<uint64_t, uint64_t> Take(uint64_t count)
    {
        while (bytes.load() < count)
            std::this_thread::yield();
        std::pair<uint64_t, uint64_t> got(bytes.exchange(0), hash.exchange(1469598103934665603ull));
        return got;
    }

private:
    void Run()
    {
        char block[65536];
        uint64_t h = 1469598103934665603ull;
        for (;;)
        {
            const ssize_t n = read(fds[0], block, sizeof(block));
            if (n <= 0) break;
            h = hash.load();
            for (ssize_t i = 0; i < n; ++i)
                h = (h ^ static_cast<unsigned char>(block[i])) * 1099511628211ull;
            hash.store(h);
            bytes.fetch_add(static_cast<uint64_t>(n));
        }
    }
    int fds[2];
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> hash{1469598103934665603ull};
    std::thread reader;
};

Drain &TheDrain()
{
    static Drain drain;
    return drain;
}

// What one run of the indicator writes, cut where it flushes.
class Recording : public ClientUserConsole
{
public:
    void Write(int, const char *data, int length) override { bytes.append(data, length); }
    void Flush(int) override { cuts.push_back(bytes.size()); }
    std::string bytes;
    std::vector<size_t> cuts;
};

void DrawProgress(ClientUserConsole *console)
{
    ClientProgressText progress(ClientProgress::TypeReceiveFile, console);
    progress.Description(StrRef("Receiving //depot/big.bin"), 0);
    progress.Total(updates);
    for (int i = 1; i <= updates; ++i)
        progress.Update(i);
    progress.Done(ClientProgress::DoneSucceeded);
}

const Recording &Expected()
{
    static Recording recorded = []
    {
        Recording r;
        DrawProgress(&r);
        return r;
    }();
    return recorded;
}

uint64_t HashOf(const std::string &bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

void Check(benchmark::State &state, std::pair<uint64_t, uint64_t> got)
{
    const Recording &expected = Expected();
    if (got.first != expected.bytes.size() || got.second != HashOf(expected.bytes))
        state.SkipWithError("the pipe did not carry the indicator's bytes");
}

void TextProgressIndicator(benchmark::State &state)
{
    Drain &drain = TheDrain();
    const Recording &expected = Expected();
    drain.Take(0);
    for (auto _ : state)
    {
        std::fflush(stdout);
        const int saved = dup(1);
        dup2(drain.WriteEnd(), 1);
        DrawProgress(nullptr);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        state.PauseTiming();
        Check(state, drain.Take(expected.bytes.size()));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * updates);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(expected.bytes.size()));
}
BENCHMARK(TextProgressIndicator)->Unit(benchmark::kMillisecond)->Iterations(5);

void TextProgressDirectWrites(benchmark::State &state)
{
    Drain &drain = TheDrain();
    const Recording &expected = Expected();
    drain.Take(0);
    const int fd = drain.WriteEnd();
    for (auto _ : state)
    {
        size_t from = 0;
        for (size_t cut : expected.cuts)
        {
            if (write(fd, expected.bytes.data() + from, cut - from) < 0) break;
            from = cut;
        }
        if (from < expected.bytes.size())
        {
            if (write(fd, expected.bytes.data() + from, expected.bytes.size() - from) < 0) break;
        }
        state.PauseTiming();
        Check(state, drain.Take(expected.bytes.size()));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * updates);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(expected.bytes.size()));
}
BENCHMARK(TextProgressDirectWrites)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
