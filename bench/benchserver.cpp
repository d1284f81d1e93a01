/*
 * Sets up the surroundings of a benchmark run: the interpreter for the test server, the Qt
 * application object, scratch folders, servers, scenarios and child processes. Much of it works
 * through the process environment, so the functions that set variables must run before the client
 * or server that reads them starts. The scenario functions build JSON by joining text: depotEntry
 * makes the entries that daemonScenario wraps. daemonEnvironment and ownEnvironment each give a
 * list that spawnQuietly can pass to a child as its whole environment.
 */
#include "bench/benchserver.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// POSIX leaves the declaration of environ to the program.
extern char **environ;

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
    // The last argument 0 keeps a value that is already set. Where the system has no such
    // executable the variable is left alone.
    if (::access(systemPython, X_OK) == 0) ::setenv("QUARNEL_PYTHON", systemPython, 0);
    return true;
}();

} // namespace

void ensureCoreApplication(const char *name)
{
    if (QCoreApplication::instance()) return;
    // QCoreApplication keeps argc and argv for its whole life.
    static int argc = 1;
    // Holds a copy of the name, so argv[0] stays valid when the caller's string is gone.
    static std::string stored;
    static char *argv[2] = {nullptr, nullptr};
    stored = name;
    argv[0] = stored.data();
    // Not deleted here: it stays for the rest of the process, and later calls find it through
    // instance().
    new QCoreApplication(argc, argv);
}

std::string makeScratchDir(const char *prefix)
{
    const char *base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would land in the root directory.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer ending in
    // a null.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back(0);
    return ::mkdtemp(text.data()) ? std::string(text.data()) : std::string();
}

void fillRandom(std::string &block, std::mt19937_64 &random)
{
    // A remainder of fewer than eight bytes is left as it was: of 20 bytes, 16 are filled. The
    // shifts store the low byte first on any machine, so one seed gives the same content
    // everywhere.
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
    // Start is not tried when the scenario is refused. The object is returned in either case.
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

std::string daemonScenario(const std::string &depot, const std::string &root,
                           const std::string &extra)
{
    // Zero-filled and filled to one byte less than its size, so the name ends in a null even if it
    // is cut short.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // The arguments are inserted as they are, so they must already be valid inside JSON.
    return "{\"depot\": {" + depot + "}, " + extra +
           "\"protocol\": [[\"server2\", \"50\"]], \"print\": {\"header\": \"message\"}, "
           "\"info\": {\"userName\": \"bob\", \"clientName\": \"ws\", \"clientHost\": \"" +
           std::string(host) +
           "\", \"serverDate\": \"2024/03/01 10:00:00 +0000 UTC\", \"caseHandling\": "
           "\"sensitive\"}, \"specs\": {\"client\": {\"ws\": {\"Client\": \"ws\", \"Root\": \"" +
           root + "\", \"View0\": \"//depot/... //ws/...\"}}}}";
}

std::string depotEntry(const std::string &path, const std::string &file, int change)
{
    return "\"" + path + "\": {\"file\": \"" + file +
           "\", \"type\": \"binary\", \"change\": " + std::to_string(change) + "}";
}

std::vector<std::string> daemonEnvironment(const std::string &home, const std::string &tempDir)
{
    const char *path = std::getenv("PATH");
    return {"HOME=" + home,
            "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
            "ZVTICKETS=" + home + "/tickets",
            "ZVTRUST=" + home + "/trust",
            "ZVENVIRO=" + home + "/no-enviro",
            "TMPDIR=" + tempDir,
            "LC_ALL=C.UTF-8"};
}

// Takes both lists by value because the pointer arrays below point into these strings, which must
// stay in place until the spawn.
pid_t spawnQuietly(std::vector<std::string> args, std::vector<std::string> environment)
{
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char *> env;
    for (std::string &entry : environment)
        env.push_back(entry.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn does not search the PATH, so args[0] must be a path to the program. It returns
    // an error number, with 0 for success. Nothing here waits for the child; that is left to the
    // caller.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// Copies the entries, so a later setenv does not change a list already taken.
std::vector<std::string> ownEnvironment()
{
    std::vector<std::string> entries;
    for (char **entry = environ; *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

} // namespace Bench
