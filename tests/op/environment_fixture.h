// Test helper for the operations layer's suites that read the client
// environment: every settings source of the client library pointed at a
// private scratch directory (registry stores, home, working directory), the
// client variables removed, and everything put back afterwards.

#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testenv/scratchenvironment.h"

class OpEnvironmentTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets (null: removes) a process variable until the end of the test.
    void setVariable(const char *name, const char *value);
    // scratch + "/" + relative.
    std::string pathOf(const std::string &relative) const;
    // Writes a file (creating directories) with exactly these bytes.
    void writeFile(const std::string &relative, const std::string &bytes) const;

    std::string scratch;

private:
    testenv::ScratchEnvironment environment;
};
