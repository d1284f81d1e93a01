// Helpers of the diff tests (see diff_fixture.h).

#include "diff_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/diff.h"
#include "support/filesys.h"
#include "support/pipedcommand.h"

namespace DiffTest
{

// Supplies the diff tests with files, texts and tools to compare against. A scratch folder lives
// as long as its object; OurDiff names two files, runs the diff into a third file in that folder
// and returns its bytes, while RunProgram collects what another tool prints. RandomText and Mutate
// draw from the caller's generator, so a fixed seed and a fixed order of calls repeat the same
// texts with the same standard library. EditCount reduces a normal-style difference to a number by
// which two tools can be compared.
ScratchDir::ScratchDir()
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/difftest.XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable copy that ends
    // in a zero byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (mkdtemp(name.data())) dir = name.data();
}

ScratchDir::~ScratchDir()
{
    if (!dir.empty())
    {
        // With an error_code, remove_all reports a failure through it instead of throwing out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

bool WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::unique_ptr<FileSys> NamedFile(const std::string &path)
{
    std::unique_ptr<FileSys> f(FileSys::Create(FTY_BINARY));
    f->Set(StrRef(path.c_str()));
    return f;
}

int RunProgram(const std::vector<std::string> &argv, std::string *output)
{
    CommandArgs args;
    for (const std::string &a : argv)
        args.AddArg(a.c_str());
    PipedCommand cmd;
    // Standard error stays ours, so the output holds only what was asked.
    Error e;
    cmd.Start(args, PipedCommand::START_HIDDEN | PipedCommand::START_ERROR_TO_US, &e);
    if (e.Test()) return -1;
    cmd.CloseInput();
    std::string text;
    char block[4096];
    ssize_t n;
    // Reads to the end before waiting: a child with more output than the pipe holds would block,
    // and Wait would then not return.
    while ((n = read(cmd.OutputDescriptor(), block, sizeof block)) > 0)
        text.append(block, static_cast<size_t>(n));
    cmd.CloseOutput();
    if (output) *output = text;
    return cmd.Wait();
}

std::string OurDiff(const ScratchDir &dir, const std::string &a, const std::string &b,
                    const char *flags)
{
    std::unique_ptr<FileSys> left = NamedFile(a);
    std::unique_ptr<FileSys> right = NamedFile(b);
    DiffFlags f(flags);
    Diff diff;
    Error e;
    diff.SetInput(left.get(), right.get(), f, &e);
    const std::string outPath = dir.Path("our.diff");
    diff.SetOutput(outPath.c_str(), &e);
    if (e.Test()) return "<error>";
    diff.DiffWithFlags(f);
    // The file is read back only after the close, when all output has been handed over.
    diff.CloseOutput(&e);
    return e.Test() ? "<error>" : ReadFile(outPath);
}

std::string RandomText(std::mt19937 &random, int lines, const char *lineEnd)
{
    static const char *words[] = {"alpha", "beta", "gamma",     "delta", "if",
                                  "{",     "}",    "return x;", "",      "  int i = 0;"};
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int> count(1, 3);
    std::string text;
    for (int i = 0; i < lines; ++i)
    {
        const int n = count(random);
        for (int k = 0; k < n; ++k)
        {
            if (k) text += ' ';
            text += words[pick(random)];
        }
        text += lineEnd;
    }
    return text;
}

std::string Mutate(std::mt19937 &random, const std::string &text, int changes)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // getline drops the newline and it is put back here, so a last line without one gains it. A CR
    // before the newline stays part of the line.
    while (std::getline(in, line))
        lines.push_back(line + "\n");
    std::uniform_int_distribution<int> kind(0, 2);
    std::uniform_int_distribution<int> length(1, 4);
    for (int c = 0; c < changes; ++c)
    {
        // Rebuilt for each change because the line count moves. The upper bound is the size
        // itself, which lets an insertion land after the last line.
        std::uniform_int_distribution<size_t> where(0, lines.size());
        size_t at = where(random);
        const int n = length(random);
        const int k = kind(random);
        // k of 0 deletes, 1 inserts and 2 does both at the same place, which makes a changed
        // block.
        if (k != 1) // delete (and for a change, insert after)
        {
            for (int i = 0; i < n && at < lines.size(); ++i)
                lines.erase(lines.begin() + static_cast<long>(at));
        }
        if (k != 0)
        {
            for (int i = 0; i < n; ++i)
                lines.insert(lines.begin() + static_cast<long>(at),
                             "new " + std::to_string(random() % 1000) + "\n");
        }
    }
    std::string out;
    for (const std::string &l : lines)
        out += l;
    return out;
}

int EditCount(const std::string &normalDiff)
{
    int count = 0;
    std::istringstream in(normalDiff);
    std::string line;
    while (std::getline(in, line))
    {
        // Command lines and the "---" separator are not counted: a change headed "3,4c3,5" adds 2
        // + 3 = 5.
        if (line.rfind("< ", 0) == 0 || line.rfind("> ", 0) == 0 || line == "<" || line == ">")
            ++count;
    }
    return count;
}

} // namespace DiffTest
