// Helpers of the file-layer tests: a private scratch folder that is removed
// with everything in it (never following links out of it), raw file makers
// and readers that bypass the classes under test, and running the
// independent oracles (stat, python3, md5sum, gzip, git) without a shell.

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/filesys.h"

namespace FileTreeTest
{

// A fresh folder under $TMPDIR (else /tmp), removed with its whole tree.
class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    bool Ok() const { return !dir.empty(); }
    const std::string &Root() const { return dir; }
    std::string Path(const std::string &relative) const { return dir + "/" + relative; }

private:
    std::string dir;
};

// Writes bytes to a new or truncated file (a new one gets mode); false on
// failure.
bool WriteFile(const std::string &path, const std::string &bytes, unsigned mode = 0644);
std::string ReadFile(const std::string &path);
bool MakeDir(const std::string &path);
bool MakeSymlink(const std::string &target, const std::string &link);

// lstat-level facts, read directly for the tests' own checks.
bool Exists(const std::string &path);      // the entry itself, links not followed
bool IsDirectory(const std::string &path); // a real directory, not a link to one
bool IsSymlink(const std::string &path);

// Runs argv[0] (found on PATH) with its arguments and no shell; standard
// input comes from inputFile (or /dev/null) and standard output goes to
// out.  The exit status, or -1 when it could not run.
int RunProgram(const std::vector<std::string> &argv, std::string *out,
               const std::string &inputFile = "");

// An error's formatted text.
std::string Text(const Error &e);

// A file object of the given type named by path (null when the type has no
// class).
std::unique_ptr<FileSys> Named(FileSysType type, const std::string &path);

// `stat -c '%a %Y' path`, trimmed: the permission bits in octal and the
// modification time in seconds.
std::string StatModeAndTime(const std::string &path);

// stat's size (links followed), -1 when nothing is there.
long long SizeOf(const std::string &path);
// lstat's permission bits, 0 when nothing is there.
unsigned ModeOf(const std::string &path);

struct ToolResult
{
    int status = -1; // exit status, -1 when the tool could not run
    std::string out;
};

// RunProgram with its standard output returned beside the status.
ToolResult RunTool(const std::vector<std::string> &args, const std::string &inputFile = "");

// The first word of a tool's output (the digest of md5sum and friends).
std::string FirstWord(const std::string &text);

// Bytes that compress badly, so gzip data spans many blocks.
std::string Noise(size_t n, unsigned seed = 12345);

} // namespace FileTreeTest
