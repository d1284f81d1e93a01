// Test helpers for the client suites (see clientenv_fixture.h).

#include "clientenv_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

void ClientEnvTest::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "client-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    std::filesystem::create_directories(scratch + "/home");
    std::filesystem::create_directories(scratch + "/work");
    SetVariable("ZVTEST_REGISTRY_PATH_T4_TEST", PathOf("registry").c_str());
    SetVariable("HOME", PathOf("home").c_str());
    SetVariable("PWD", PathOf("work").c_str());
    for (const char *name :
         {"ZVENVIRO",   "ZVCONFIG",  "ZVPORT",     "ZVCLIENT",   "ZVUSER",     "ZVHOST",
          "ZVCHARSET",  "ZVTICKETS", "ZVTRUST",    "ZVPASSWD",   "ZVLANGUAGE", "ZVCLIENTPATH",
          "ZVINITROOT", "ZVIGNORE",  "ZVLOGINSSO", "ZVZEROSYNC", "ZVALTSYNC",  "ZVEXTENSIONS",
          "USERNAME",   "TEMP",      "TMP"})
        SetVariable(name, nullptr);
}

void ClientEnvTest::TearDown()
{
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    {
        if (it->present)
            setenv(it->name.c_str(), it->value.c_str(), 1);
        else
            unsetenv(it->name.c_str());
    }
    saved.clear();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

void ClientEnvTest::SetVariable(const char *name, const char *value)
{
    const char *old = getenv(name);
    saved.push_back({name, old != nullptr, old ? old : ""});
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

std::string ClientEnvTest::PathOf(const std::string &relative) const
{
    return scratch + "/" + relative;
}

void ClientEnvTest::WriteFile(const std::string &relative, const std::string &bytes) const
{
    const std::filesystem::path path = PathOf(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ClientEnvTest::ReadFile(const std::string &relative) const
{
    std::ifstream in(PathOf(relative), std::ios::binary);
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
        if (fgets(buffer, sizeof buffer, pipe)) line = buffer;
        pclose(pipe);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}
