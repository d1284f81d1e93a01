/*
 * Builds a private temporary directory and points process variables into it, recording the old
 * state so that it can be put back. Set both records and changes a variable, and Make goes through
 * it, so Restore has one list to undo. PathOf and WriteFile work from the directory Make stored,
 * so Make comes first.
 */
#include "scratchenvironment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/registrystore.h"

namespace testenv
{

bool ScratchEnvironment::Make(const char *prefix)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X's inside pattern itself, so pattern holds the real name only after
    // success.
    if (!mkdtemp(pattern.data())) return false;
    dir = pattern;
    std::filesystem::create_directories(dir + "/home");
    std::filesystem::create_directories(dir + "/work");
    Set(RegistryStore::testPathVariable, PathOf("registry").c_str());
    Set("HOME", PathOf("home").c_str());
    Set("PWD", PathOf("work").c_str());
    return true;
}

void ScratchEnvironment::Restore()
{
    // A variable changed twice, A to B to C, saved A and then B; undoing backwards ends at A.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    {
        if (it->present)
            setenv(it->name.c_str(), it->value.c_str(), 1);
        else
            unsetenv(it->name.c_str());
    }
    saved.clear();
    if (dir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

void ScratchEnvironment::Set(const char *name, const char *value)
{
    const char *old = getenv(name);
    saved.push_back({name, old != nullptr, old ? old : ""});
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

std::string ScratchEnvironment::PathOf(const std::string &relative) const
{
    return dir + "/" + relative;
}

void ScratchEnvironment::WriteFile(const std::string &relative, const std::string &bytes) const
{
    const std::filesystem::path path = PathOf(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

} // namespace testenv
