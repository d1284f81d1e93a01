// The describe of a change of 10^4 files through a stash against the
// loopback test server: the submitted change refreshed by "describe -s",
// its record turned into files and 10^4 filled revision objects, with the
// event loop handed control after 100 files and then at growing distances.
// Measured: the wall time of the whole refresh and the longest stall of the
// event loop during it (the largest gap between two runs of a zero-time
// timer). Against it, in the same run, the same record fetched by a plain
// tagged ClientApi run whose user copies every variable: the bare cost of
// the command, during which the thread serves no events at all (its stall
// is its whole time).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchserver.h"
#include "client/clientapi.h"
#include "client/clientuser.h"
#include "coreutil/debuglog.h"
#include "coreutil/hooks.h"
#include "coreutil/prefsmanager.h"
#include "obj/change.h"
#include "obj/changeformlist.h"
#include "obj/registration.h"
#include "obj/stash.h"
#include "op/context.h"
#include "op/registration.h"
#include "support/error.h"
#include "support/strbuf.h"
#include "support/strdict.h"
#include "tags/registration.h"
#include "tests/testserver/testserver.h"

namespace
{

constexpr int fileCount = 10000;
constexpr int changeNumber = 5;

void ensureApplication()
{
    static bool ready = []
    {
        Prefs::registerManagerHooks();
        static HookRunner hooks;
        Bench::ensureCoreApplication("describe_bench");
        DebugLog::registerCategories();
        Tags::registerTags();
        Op::registerOp();
        Obj::registerObj();
        return true;
    }();
    (void)ready;
}

std::string scratchDir()
{
    static const std::string dir = Bench::makeScratchDir("describebench");
    return dir;
}

testserver::TestServer *server()
{
    static testserver::TestServer *s = []
    {
        const std::string dir = scratchDir();
        std::string depot;
        for (int i = 0; i < fileCount; ++i)
        {
            char entry[96];
            std::snprintf(entry, sizeof entry,
                          "%s\"//depot/big/dir%02d/f%05d.png\": {\"text\": \"x\", \"change\": %d}",
                          i ? ", " : "", i % 50, i, changeNumber);
            depot += entry;
        }
        const std::string scenario = R"({"protocol": [["server2", "49"]], "depot": {)" + depot +
                                     R"(}, "listings": {"changes": [{"change": "5", "user": "bench",
                                     "client": "bench", "time": "1700000005",
                                     "desc": "ten thousand files\n"}]}})";
        auto *made = Bench::startServer({false, "", {"--log", "/dev/null"}}, scenario);
        Bench::keepClientStateIn(dir);
        ::setenv("HOME", dir.c_str(), 1);
        return made;
    }();
    return s;
}

// Records the largest gap between two runs of the event loop.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        worst = 0;
        clock.start();
        last = 0;
        timer.start();
    }
    void stop()
    {
        tick();
        timer.stop();
    }
    double worstMs() const { return double(worst) / 1e6; }

private:
    void tick()
    {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    }

    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
};

void BM_DescribeTenThousandFilesThroughStash(benchmark::State &state)
{
    ensureApplication();
    Obj::Stash stash;
    // Every file's revision is filled, so the event loop gets its turns.
    stash.setMaxChangelistFileCount(2 * fileCount);
    Op::Configuration config;
    config.setPort(QString::fromStdString(server()->Address()));
    config.setUser(QStringLiteral("bench"));
    stash.setConfiguration(config);
    const Obj::Ptr<Obj::Object> listObject = stash.formList(1);
    auto *list = qobject_cast<Obj::ChangeFormList *>(listObject.get());
    const Obj::Ptr<Obj::Form> form = list ? list->form(QString::number(changeNumber)) : nullptr;
    auto *change = qobject_cast<Obj::Change *>(form.get());
    if (!change)
    {
        state.SkipWithError("no change object");
        return;
    }
    StallMeter meter;
    double worstStall = 0;
    int files = 0;
    for (auto _ : state)
    {
        meter.start();
        change->update(&stash, 0, true);
        while (change->isUpdating())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        meter.stop();
        worstStall = std::max(worstStall, meter.worstMs());
        files = change->fileCount();
    }
    if (files != fileCount) state.SkipWithError("the change did not bring every file");
    state.counters["files"] = files;
    state.counters["longestStallMs"] = worstStall;
    stash.context()->waitUntilIdle(10000);
}

// Copies every variable of each record, as a task's result would.
class CopyingUser : public ClientUser
{
public:
    void HandleError(Error *) override {}
    void Message(Error *) override {}
    void OutputInfo(char, const char *) override {}
    void OutputStat(StrDict *record) override
    {
        QHash<QString, QString> copy;
        StrPtr name;
        StrPtr value;
        for (int i = 0; record->VarAt(i, name, value); ++i)
            copy.insert(QString::fromUtf8(name.Text(), int(name.Length())),
                        QString::fromUtf8(value.Text(), int(value.Length())));
        entries += int(copy.size());
    }
    int entries = 0;
};

void BM_DescribeTenThousandFilesThroughClientApi(benchmark::State &state)
{
    ensureApplication();
    ClientApi client;
    client.SetPort(server()->Address().c_str());
    client.SetUser("bench");
    Error e;
    client.Init(&e);
    char s[] = "-s";
    char number[] = "5";
    char *const args[] = {s, number};
    CopyingUser ui;
    double worstStall = 0;
    for (auto _ : state)
    {
        QElapsedTimer clock;
        clock.start();
        client.SetVar("tag", "yes");
        client.SetArgv(2, args);
        client.Run("describe", &ui);
        worstStall = std::max(worstStall, double(clock.nsecsElapsed()) / 1e6);
    }
    Error end;
    client.Final(&end);
    if (ui.entries == 0) state.SkipWithError("no record arrived");
    state.counters["longestStallMs"] = worstStall;
}

} // namespace

BENCHMARK(BM_DescribeTenThousandFilesThroughStash)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_DescribeTenThousandFilesThroughClientApi)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
