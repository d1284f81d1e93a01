// Test helpers for the settings sources (see settings_fixture.h).

#include "settings_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

// Changes process environment variables for the length of one test and gives that test a private
// directory for its files. Set records the state of a variable before touching it, and the
// destructor undoes the records from last to first, so a name set twice ends with the value it had
// before the first call. SetUp has to run before the path helpers, which build on the root it
// stores. TearDown removes the tree, while the variables return to their old state only when the
// fixture object is destroyed.
ScopedVariables::~ScopedVariables()
{
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    {
        if (it->present)
            setenv(it->name.c_str(), it->value.c_str(), 1);
        else
            unsetenv(it->name.c_str());
    }
}

void ScopedVariables::Set(const char *name, const char *value)
{
    const char *old = getenv(name);
    // The old value is copied before setenv, which may invalidate the pointer from getenv. The
    // flag keeps an unset variable apart from an empty one.
    saved.push_back({name, old != nullptr, old ? old : ""});
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

void SettingsTest::SetUp()
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "settings-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // mkdtemp has replaced the X characters in place, so pattern now holds the real name.
    root = pattern;
    variables.Set("ZVTEST_REGISTRY_PATH_T4_TEST", (root + "/registry").c_str());
    for (const char *name : {"ZVENVIRO", "ZVCONFIG", "ZVPORT", "ZVCLIENT", "ZVUSER", "ZVROOT",
                             "ZVTICKETS", "ZVTRUST", "ZVPASSWD", "PWD", "USERNAME", "ZVFOO"})
        variables.Set(name, nullptr);
}

void SettingsTest::TearDown()
{
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string SettingsTest::PathOf(const std::string &relative) const
{
    return root + "/" + relative;
}

void SettingsTest::WriteFile(const std::string &relative, const std::string &bytes) const
{
    const std::filesystem::path path = PathOf(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string SettingsTest::ReadFile(const std::string &relative) const
{
    std::ifstream in(PathOf(relative), std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

int SettingsTest::ModeOf(const std::string &relative) const
{
    struct stat st;
    if (stat(PathOf(relative).c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

std::vector<std::string> SettingsTest::List(const std::string &relative) const
{
    std::vector<std::string> names;
    std::error_code ignored;
    // With an error code, a missing directory gives an empty range instead of an exception.
    for (const auto &entry : std::filesystem::directory_iterator(PathOf(relative), ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string SettingsTest::Run(const std::string &command)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char block[256];
    size_t n;
    while ((n = fread(block, 1, sizeof block, pipe)) > 0)
        output.append(block, n);
    pclose(pipe);
    // Line ends at the very end are dropped, so "a\n\n" gives "a"; inner ones stay.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}
