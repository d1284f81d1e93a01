// Test helpers for the client suites (see clientenv_fixture.h).

#include "clientenv_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Gives a client test its own scratch environment and helpers to plant, read and search files
// below it. SetUp makes the environment, keeps its directory in scratch and removes the listed
// variables, so that values from the calling shell cannot steer a test; TearDown restores the
// environment. Setting variables, building paths and writing files are passed on to the
// environment object, while ReadFile and FilesHolding read the disk themselves.
void ClientEnvTest::SetUp()
{
    ASSERT_TRUE(environment.Make("client-test"));
    scratch = environment.Dir();
    for (const char *name :
         {"ZVENVIRO",   "ZVCONFIG",  "ZVPORT",     "ZVCLIENT",   "ZVUSER",     "ZVHOST",
          "ZVCHARSET",  "ZVTICKETS", "ZVTRUST",    "ZVPASSWD",   "ZVLANGUAGE", "ZVCLIENTPATH",
          "ZVINITROOT", "ZVIGNORE",  "ZVLOGINSSO", "ZVZEROSYNC", "ZVALTSYNC",  "ZVEXTENSIONS",
          "USERNAME",   "TEMP",      "TMP"})
        SetVariable(name, nullptr);
}

void ClientEnvTest::TearDown()
{
    environment.Restore();
}

void ClientEnvTest::SetVariable(const char *name, const char *value)
{
    environment.Set(name, value);
}

std::string ClientEnvTest::PathOf(const std::string &relative) const
{
    return environment.PathOf(relative);
}

void ClientEnvTest::WriteFile(const std::string &relative, const std::string &bytes) const
{
    environment.WriteFile(relative, bytes);
}

std::string ClientEnvTest::ReadFile(const std::string &relative) const
{
    std::ifstream in(PathOf(relative), std::ios::binary);
    // The marker lets a test tell an absent file from an empty one.
    if (!in) return "<missing>";
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> ClientEnvTest::FilesHolding(const std::string &text) const
{
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(scratch))
    {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        if (bytes.str().find(text) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
}

std::string ClientEnvTest::RunLine(const std::string &command)
{
    std::string line;
    if (FILE *pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        // Output past the first 4095 characters of the line is dropped; a command that prints
        // nothing or cannot be started gives an empty string.
        if (fgets(buffer, sizeof buffer, pipe)) line = buffer;
        pclose(pipe);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}
