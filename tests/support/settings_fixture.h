// Test helpers for the settings sources: process environment variables
// changed for one test and put back, and a private temporary directory
// tree in which the registry stores, configuration and environment files
// of a test live.

#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// Sets (or, with null, removes) process environment variables and puts the
// old values back on destruction.
class ScopedVariables
{
public:
    ScopedVariables() = default;
    ~ScopedVariables();
    ScopedVariables(const ScopedVariables &) = delete;
    ScopedVariables &operator=(const ScopedVariables &) = delete;

    void Set(const char *name, const char *value);

private:
    struct Saved
    {
        std::string name;
        bool present;
        std::string value;
    };
    std::vector<Saved> saved;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test.  The registry stores point into
// it, and the variables that name settings files are removed, so a test
// starts with every source empty.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // root + "/" + relative.
    std::string PathOf(const std::string &relative) const;
    // Writes a file (creating directories) with exactly these bytes.
    void WriteFile(const std::string &relative, const std::string &bytes) const;
    // The bytes of a file, or "<missing>".
    std::string ReadFile(const std::string &relative) const;
    // The permission bits of a file, or -1.
    int ModeOf(const std::string &relative) const;
    // The names in a directory, sorted.
    std::vector<std::string> List(const std::string &relative) const;
    // The output of a shell command, for oracles.
    static std::string Run(const std::string &command);

    std::string root;
    ScopedVariables variables;
};
