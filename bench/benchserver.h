// What the benchmarks against the loopback test server share: the
// application object, a scratch directory, the server itself and the
// environment that points a client at it.

#pragma once

#include <random>
#include <string>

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

} // namespace Bench
