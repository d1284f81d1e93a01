// Scratch folders and raw file helpers for the file service tests.  Files
// are made and read with plain system calls, apart from the classes under
// test.

#pragma once

#include <string>
#include <vector>

namespace ClientFileTest
{

// A fresh private folder under $TMPDIR (else /tmp), removed with its whole
// tree (links are removed, never followed) when the object goes.
class Scratch
{
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    const std::string &Path() const { return path; }
    std::string operator/(const std::string &name) const { return path + "/" + name; }

private:
    std::string path;
};

bool WriteBytes(const std::string &path, const std::string &bytes);
std::string ReadBytes(const std::string &path); // empty when unreadable
bool Exists(const std::string &path);           // lstat: links count
bool IsLink(const std::string &path);
bool MakeLink(const std::string &target, const std::string &path);
bool MakeDir(const std::string &path);

// Upper-case MD5 hex of the bytes, by md5sum.
std::string Md5sum(const std::string &bytes);
// The bytes compressed by gzip (-n: no name or time in the header).
std::string Gzip(const std::string &bytes);
// True when cmp finds the two files identical.
bool CmpEqual(const std::string &a, const std::string &b);
// Runs argv (no shell) with stdin from a file (or /dev/null) and gives its
// stdout; the exit status, or -1.
int RunTool(const std::vector<std::string> &args, const std::string &input, std::string *out);

} // namespace ClientFileTest
