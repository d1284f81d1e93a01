// Helpers of the charset tests: a private temporary folder, and running the
// independent oracles (python3, iconv) on files, without a shell.

#pragma once

#include <string>
#include <vector>

namespace CharsetTest
{

// A fresh folder under $TMPDIR (else /tmp), removed with its files.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string Path(const std::string &name) const { return dir + "/" + name; }
    bool Ok() const { return !dir.empty(); }

private:
    std::string dir;
    std::vector<std::string> made;
    friend bool WriteFile(TempDir &, const std::string &, const std::string &);
};

std::string ReadFile(const std::string &path);
bool WriteFile(TempDir &dir, const std::string &name, const std::string &bytes);

// Runs argv[0] (found on PATH) with stdin from inFile and stdout to
// outFile; true when it ran and exited with status 0.
bool Run(const std::vector<std::string> &argv, const std::string &inFile,
         const std::string &outFile);

// The strict UTF-8 decoder of python3 over many short byte strings in one
// run.  For each case: the result (0 invalid, 1 valid, 3 incomplete at the
// end), the start of the first bad character (or the length), and for a
// valid case its UTF-32LE form.
struct Utf8Verdict
{
    int result;
    int stop;
    std::string utf32le;
};
bool PythonUtf8Verdicts(const std::vector<std::string> &cases, std::vector<Utf8Verdict> *out);

// Short byte strings for the UTF-8 oracles: fixed seed, biased towards
// lead bytes, continuation bytes and the boundaries of their ranges.
std::vector<std::string> Utf8Sample(int length, int count, unsigned seed);

} // namespace CharsetTest
