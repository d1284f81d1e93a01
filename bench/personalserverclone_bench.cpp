// A clone of a 1000-file depot into a new personal server: the three steps
// of a clone sequence on one personal-server connection (prepare from the
// loopback test server, init, fetch), the personal server being a second
// test server run over standard input and output whose fetch delivers the
// 1000 files to the client; against printing the same 1000 files in
// sequence over one connection to the loopback test server, in the same
// run.  Both report files per second.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchserver.h"
#include "client/client.h"
#include "client/clientuser.h"
#include "op/commandgroupref.h"
#include "op/helperconnection.h"
#include "support/error.h"
#include "tests/testserver/testserver.h"

namespace
{

constexpr int fileCount = 1000;

const std::string &scratchDir()
{
    static const std::string dir = Bench::makeScratchDir("clonebench");
    return dir;
}

void writeText(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

std::string depotJson()
{
    std::string depot = "\"depot\": {";
    for (int i = 0; i < fileCount; ++i)
    {
        char name[64];
        std::snprintf(name, sizeof(name),
                      "%s\"//depot/main/f%04d.txt\": {\"text\": \"line %d\\n\"}", i ? ", " : "", i,
                      i);
        depot += name;
    }
    return depot + "}";
}

// The remote: its facts, the login check and the depot for the print run.
testserver::TestServer *remoteServer()
{
    static testserver::TestServer *server = []
    {
        const std::string dir = scratchDir();
        // Appended, not "{" + ...: g++ 12 at -O3 warns (-Wrestrict) about its
        // own inlined copy in the operator+ form.
        std::string script = "{";
        script += depotJson();
        writeText(dir + "/remote.json",
                  script + ", \"commands\": {\"info\": [[[\"caseHandling\", \"sensitive\"], "
                           "[\"allowFetch\", \"2\"], [\"func\", \"client-FstatInfo\"]]], "
                           "\"login\": []}}");
        testserver::Options options;
        options.script = dir + "/remote.json";
        options.args = {"--log-max-value", "16"};
        auto *s = new testserver::TestServer(options);
        std::string error;
        if (!s->Start(&error)) std::fprintf(stderr, "test server: %s\n", error.c_str());
        ::setenv("ZVUSER", "bench", 1);
        ::setenv("ZVCLIENT", "bench", 1);
        ::setenv("ZVCHARSET", "none", 1);
        ::setenv("ZVTICKETS", (dir + "/tickets").c_str(), 1);
        ::setenv("ZVTRUST", (dir + "/trust").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        return s;
    }();
    return server;
}

// The personal server's program: init exits at once, a connection serves
// the fetch that delivers every file of the depot.
std::string serverProgram()
{
    static std::string program = []
    {
        const std::string dir = scratchDir();
        std::string script = "{";
        script += depotJson();
        writeText(dir + "/personal.json",
                  script +
                      ", \"commands\": {\"fetch\": [{\"print\": {\"files\": [\"//depot/...\"], "
                      "\"to\": \"" +
                      dir + "/fetched.txt\"}}, [[\"changeCount\", \"1\"], [\"totalFileCount\", \"" +
                      std::to_string(fileCount) +
                      "\"], [\"func\", \"client-FstatInfo\"]]], \"counter\": [[[\"value\", "
                      "\"1\"], [\"func\", \"client-FstatInfo\"]]]}}");
        const std::string path = dir + "/zvd";
        writeText(path, "#!/bin/sh\ncase \" $* \" in *\" -i \"*) exec python3 -B " +
                            testserver::ServerDirectory() + "/testserver.py --stdio --script " +
                            dir +
                            "/personal.json --log-max-value 16 --log /dev/null;; esac\n"
                            "exit 0\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }();
    return program;
}

class QuietUser : public ClientUser
{
public:
    void HandleError(Error *) override { ++errors; }
    void Message(Error *err) override
    {
        if (err->Test()) ++errors;
    }
    void OutputInfo(char, const char *) override {}
    void OutputStat(StrDict *) override {}
    int errors = 0;
};

void BM_ClonePersonalServer(benchmark::State &state)
{
    testserver::TestServer *remote = remoteServer();
    const std::string program = serverProgram();
    static int run = 0; // a new directory for every clone, across repetitions
    for (auto _ : state)
    {
        const QString dir = QString::fromStdString(scratchDir() + "/clone" + std::to_string(run++));
        Op::HelperConnection connection;
        QuietUser ui;
        Error e;
        const auto step = [&](const QStringList &arguments)
        {
            return connection.run(QStringLiteral("clone"), arguments, Op::CommandGroupRef(), true,
                                  0, 0, 0, &ui, QStringLiteral("bench"), false, &e);
        };
        bool ok = step({"-xClone Filepath", "-f//depot/main/...", "-d" + dir,
                        "-z" + QString::fromStdString(program),
                        "-g" + QString::fromStdString(remote->Address())}) &&
                  step({"-xInit Local Server"}) && step({"-xClone From Remote"});
        if (!ok || ui.errors) state.SkipWithError("clone failed");
    }
    state.SetItemsProcessed(state.iterations() * fileCount);
}

void BM_PrintFilesOneConnection(benchmark::State &state)
{
    testserver::TestServer *remote = remoteServer();
    ::setenv("ZVPORT", remote->Address().c_str(), 1);
    const std::string out = scratchDir() + "/printed.txt";
    for (auto _ : state)
    {
        Client client;
        Error e;
        client.Init(&e);
        QuietUser ui;
        for (int i = 0; i < fileCount; ++i)
        {
            char name[64];
            std::snprintf(name, sizeof(name), "//depot/main/f%04d.txt", i);
            std::string a0 = "-o", a1 = out, a2 = name;
            char *argv[] = {a0.data(), a1.data(), a2.data()};
            client.SetArgv(3, argv);
            client.Run("print", &ui);
        }
        client.Final(&e);
        if (ui.errors || e.Test()) state.SkipWithError("print failed");
    }
    ::unsetenv("ZVPORT");
    state.SetItemsProcessed(state.iterations() * fileCount);
}

BENCHMARK(BM_ClonePersonalServer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintFilesOneConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
