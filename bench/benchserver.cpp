#include "bench/benchserver.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Bench
{

namespace
{

// The test server of every benchmark runs on one interpreter, the system's
// own (see bench/README.md), unless QUARNEL_PYTHON names another: the first
// python3 on the PATH differs from machine to machine, and with it the
// server's pace. Set before any benchmark starts a server.
[[maybe_unused]] const bool pythonChosen = []
{
    static const char systemPython[] = "/usr/bin/python3";
    if (::access(systemPython, X_OK) == 0) ::setenv("QUARNEL_PYTHON", systemPython, 0);
    return true;
}();

} // namespace

void ensureCoreApplication(const char *name)
{
    if (QCoreApplication::instance()) return;
    // QCoreApplication keeps argc and argv for its whole life.
    static int argc = 1;
    static std::string stored;
    static char *argv[2] = {nullptr, nullptr};
    stored = name;
    argv[0] = stored.data();
    new QCoreApplication(argc, argv);
}

std::string makeScratchDir(const char *prefix)
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back(0);
    return ::mkdtemp(text.data()) ? std::string(text.data()) : std::string();
}

void fillRandom(std::string &block, std::mt19937_64 &random)
{
    for (size_t i = 0; i + 8 <= block.size(); i += 8)
    {
        const uint64_t v = random();
        for (int k = 0; k < 8; ++k)
            block[i + k] = static_cast<char>(v >> (8 * k));
    }
}

testserver::TestServer *startServer(testserver::Options options, const std::string &scenario)
{
    auto *made = new testserver::TestServer(std::move(options));
    std::string error;
    if ((!scenario.empty() && !made->SetScenario(scenario, &error)) || !made->Start(&error))
        std::fprintf(stderr, "test server: %s\n", error.c_str());
    return made;
}

void keepClientStateIn(const std::string &dir)
{
    ::setenv("ZVTICKETS", (dir + "/tickets").c_str(), 1);
    ::setenv("ZVTRUST", (dir + "/trust").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
}

void useServerFromEnvironment(const std::string &address)
{
    ::setenv("ZVPORT", address.c_str(), 1);
    ::setenv("ZVUSER", "bench", 1);
    ::setenv("ZVCLIENT", "bench", 1);
    ::setenv("ZVCHARSET", "none", 1);
}

} // namespace Bench
