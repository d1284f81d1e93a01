// Helpers of the diff tests: a scratch folder, files written and read as
// bytes, files handed to the diff as FileSys objects, seeded text makers,
// and running the independent oracles (GNU diff and patch) through our own
// PipedCommand, from argument vectors.

#pragma once

#include <memory>
#include <random>
#include <string>
#include <vector>

class FileSys;

namespace DiffTest
{

class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    std::string Path(const std::string &name) const { return dir + "/" + name; }

private:
    std::string dir;
};

bool WriteFile(const std::string &path, const std::string &bytes);
std::string ReadFile(const std::string &path);

// A binary FileSys named path (not opened).
std::unique_ptr<FileSys> NamedFile(const std::string &path);

// Runs argv with input on its standard input; output gets its standard
// output.  The exit status, or -1 when it could not run.
int RunProgram(const std::vector<std::string> &argv, std::string *output);

// Our difference of two files in the style of flags ("", "c", "u", "n",
// "h", "s", "b", "u0"...), written to a file of the scratch folder.
std::string OurDiff(const ScratchDir &dir, const std::string &a, const std::string &b,
                    const char *flags);

// Lines of text made from a small vocabulary, so that equal lines recur.
std::string RandomText(std::mt19937 &random, int lines, const char *lineEnd = "\n");

// text with seeded edits: blocks of lines deleted, inserted and changed,
// about `changes` of them.
std::string Mutate(std::mt19937 &random, const std::string &text, int changes);

// The number of lines a normal-style difference deletes and adds (lines
// starting with "< " or "> ").
int EditCount(const std::string &normalDiff);

} // namespace DiffTest
