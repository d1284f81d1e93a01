// Helpers of the file I/O tests, over the file-tree fixture: a scratch
// folder per test inside a private (0700) folder, removed with its whole tree
// without following links; raw file makers that bypass the classes under
// test; and the independent oracles (md5sum, gzip, git) run without a shell.

#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/filetree_fixture.h"

namespace FileIOTest
{

using Scratch = FileTreeTest::ScratchDir;
using FileTreeTest::Named;
using FileTreeTest::Text;

inline bool WriteBytes(const std::string &path, const std::string &bytes)
{
    return FileTreeTest::WriteFile(path, bytes, 0600);
}

inline std::string ReadBytes(const std::string &path)
{
    return FileTreeTest::ReadFile(path);
}

inline bool EntryExists(const std::string &path)
{
    return FileTreeTest::Exists(path);
}

inline long long SizeOf(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

inline unsigned ModeOf(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

struct ToolResult
{
    int status = -1; // exit status, -1 when the tool could not run
    std::string out;
};

// Runs argv[0] (looked up in PATH) with stdin from inputFile (or /dev/null)
// and returns its exit status and standard output.
inline ToolResult RunTool(const std::vector<std::string> &args, const std::string &inputFile = "")
{
    ToolResult result;
    result.status = FileTreeTest::RunProgram(args, &result.out, inputFile);
    return result;
}

// The first word of a tool's output (the digest of md5sum and friends).
inline std::string FirstWord(const std::string &text)
{
    return text.substr(0, text.find_first_of(" \n"));
}

// Bytes that compress badly, so gzip data spans many blocks.
inline std::string Noise(size_t n, unsigned seed = 12345)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

} // namespace FileIOTest
