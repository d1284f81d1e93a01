// What the benchmarks against the loopback test server share: the
// application object, a scratch directory, the server itself and the
// environment that points a client at it.

#pragma once

#include <sys/types.h>

#include <random>
#include <string>
#include <vector>

#include "tests/testserver/testserver.h"

namespace Bench
{

// Makes the process's QCoreApplication, under the given name, unless one
// exists already.
void ensureCoreApplication(const char *name);

// A new directory below $TMPDIR (or /tmp) named prefix-XXXXXX; empty when it
// cannot be made.
std::string makeScratchDir(const char *prefix);

// Fills block with bytes from random, eight at a time (block's size a
// multiple of eight), so that files made from it do not compress.
void fillRandom(std::string &block, std::mt19937_64 &random);

// Starts a test server, with the scenario set first when one is given; why
// it did not start goes to stderr. The server lives for the whole run.
testserver::TestServer *startServer(testserver::Options options,
                                    const std::string &scenario = std::string());

// Keeps the run's tickets, trust file and settings inside dir.
void keepClientStateIn(const std::string &dir);

// Points a client that reads the environment at address, as user and
// client "bench" with no charset.
void useServerFromEnvironment(const std::string &address);

// The scenario of a server for the daemon as user "bob" of workspace "ws"
// (rooted at root, viewing all of the depot): depot holds the depot's
// entries (members without the braces, see depotEntry), extra any more
// members of the scenario, each followed by ", ".
std::string daemonScenario(const std::string &depot, const std::string &root,
                           const std::string &extra = std::string());

// One entry of a scenario's depot: path as a binary file of change, with
// the content of the local file.
std::string depotEntry(const std::string &path, const std::string &file, int change);

// The whole environment of a daemon the benchmark starts: its home, the
// ticket, trust and settings files inside it, its temporary folder.
std::vector<std::string> daemonEnvironment(const std::string &home, const std::string &tempDir);

// Starts args[0] with args, without a shell, input and output on /dev/null,
// and environment as its whole environment; its process id, or 0 when it
// could not be started.
pid_t spawnQuietly(std::vector<std::string> args, std::vector<std::string> environment);

// The benchmark's own environment, for spawnQuietly.
std::vector<std::string> ownEnvironment();

} // namespace Bench
