// Stand-in tool programs on PATH (see fakebin_fixture.h).

#include "fakebin_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Puts a private folder at the front of PATH for as long as the object lives and writes executable
// shell scripts into it. The constructor exports FAKEBIN_LOG, and the scripts made by Add append
// to that path when they run, so Log reads back what the started programs recorded. The
// environment belongs to the whole process, so PATH is saved before it changes and put back on
// destruction.
FakeBin::FakeBin()
{
    char pattern[] = "/tmp/fakebin.XXXXXX";
    if (mkdtemp(pattern)) dir = pattern;
    if (const char *path = std::getenv("PATH"))
    {
        hadPath = true;
        savedPath = path;
    }
    // An unset PATH gets the folder alone, since a trailing colon would add an empty entry, which
    // means the current directory.
    const std::string path = dir + (hadPath ? ":" + savedPath : std::string());
    setenv("PATH", path.c_str(), 1);
    setenv("FAKEBIN_LOG", (dir + "/log").c_str(), 1);
    ClearLog();
}

FakeBin::~FakeBin()
{
    if (hadPath)
        setenv("PATH", savedPath.c_str(), 1);
    else
        unsetenv("PATH");
    unsetenv("FAKEBIN_LOG");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

void FakeBin::Add(const std::string &name, bool withInput, const std::string &body)
{
    const std::string path = Path(name);
    std::ofstream script(path);
    script << "#!/bin/sh\n"
           << "{ echo \"" << name << "\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; }"
           << " >> \"$FAKEBIN_LOG\"\n";
    if (withInput) script << "echo stdin: >> \"$FAKEBIN_LOG\"; cat >> \"$FAKEBIN_LOG\"\n";
    script << body << "\n";
    script.close();
    chmod(path.c_str(), 0755);
}

void FakeBin::AddRaw(const std::string &name, const std::string &body)
{
    const std::string path = Path(name);
    std::ofstream script(path);
    script << "#!/bin/sh\n" << body << "\n";
    script.close();
    chmod(path.c_str(), 0755);
}

std::string FakeBin::Log() const
{
    std::ifstream in(dir + "/log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void FakeBin::ClearLog() const
{
    std::ofstream(dir + "/log", std::ios::trunc);
}
