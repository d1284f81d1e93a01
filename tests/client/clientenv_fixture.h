// Test helpers for the client suites: every settings source of the client
// pointed at a private scratch directory (registry stores, home, ticket and
// trust files, working directory), process variables put back afterwards.

#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testenv/scratchenvironment.h"

class ClientEnvTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets (null: removes) a process variable until the end of the test.
    void SetVariable(const char *name, const char *value);

    // scratch + "/" + relative.
    std::string PathOf(const std::string &relative) const;
    // Writes a file (creating directories) with exactly these bytes.
    void WriteFile(const std::string &relative, const std::string &bytes) const;
    // The bytes of a file, or "<missing>".
    std::string ReadFile(const std::string &relative) const;
    // Every file below the scratch directory whose bytes hold text.
    std::vector<std::string> FilesHolding(const std::string &text) const;
    // The first line a shell command prints, for oracles.
    static std::string RunLine(const std::string &command);

    // The per-user registry store ("name=value" lines).
    std::string UserRegistry() const { return PathOf("registry/user"); }

    std::string scratch;

private:
    testenv::ScratchEnvironment environment;
};
