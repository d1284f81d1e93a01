// Tests of ignore files: line conversion, the defaults, the system's own
// cases on real files in a temporary folder, git's check-ignore as an
// independent oracle for the rules both understand alike, and the caches
// against fresh objects.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/ignore.h"
#include "support/strarray.h"
#include "support/tunables.h"

namespace ignore_test
{

namespace fs = std::filesystem;

namespace
{

// Owns a new directory and deletes the whole tree when it goes out of scope. Keep one object per
// directory, because a copy would delete the same tree as soon as the copy ends.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/ignore_test_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    void Write(const std::string &rel, const std::string &content) const
    {
        // An ofstream does not create directories, so the parents are made first. The stream is a
        // temporary that closes at the end of its statement, so the content is in the file before
        // an Ignore object looks for it.
        const fs::path p = fs::path(path) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << content;
    }
    void MakeDir(const std::string &rel) const { fs::create_directories(fs::path(path) / rel); }
    std::string path;
};

// Counts the files read, to show that each is read at most once.
class CountingIgnore : public Ignore
{
public:
    // Maps the path of a file to the number of times it was requested. A path that was not
    // requested has no entry.
    std::map<std::string, int> reads;

protected:
    bool ReadLines(const StrPtr &path, StrArray *lines) override
    {
        // The count goes up before the real read, so an attempt on a file that cannot be read is
        // counted as well.
        ++reads[path.Text()];
        return Ignore::ReadLines(path, lines);
    }
};

std::vector<std::string> Convert(const char *line, const char *prefix)
{
    StrArray out;
    Ignore::ConvertLine(StrRef(line), StrRef(prefix), 1, &out);
    std::vector<std::string> v;
    for (int i = 0; i < out.Count(); ++i)
        v.push_back(out.Get(i)->Text());
    return v;
}

TEST(IgnoreConvertLine, Table)
{
    // A rule without a slash, such as "build", gives four patterns: directly below the prefix, at
    // a deeper level, and both again with "/..." for what lies inside. A leading slash drops the
    // deeper forms, and a trailing slash drops the forms for the name itself. A "!" moves in front
    // of the prefix, and a prefix that ends in "/" gets no second one. In "*.o" the star becomes
    // "...", so "/ws/" and ".o" around it make "/ws/....o".
    struct Case
    {
        const char *line, *prefix;
        std::vector<std::string> texts;
    } cases[] = {
        {"*.o", "/ws", {"/ws/....o", "/ws/....o/...", "#LINE 1:*.o"}},
        {"/build", "/ws", {"/ws/build", "/ws/build/...", "#LINE 1:/build"}},
        {"build/", "/ws/", {"/ws/build/...", "/ws/.../build/...", "#LINE 1:build/"}},
        {"build",
         "/ws",
         {"/ws/build", "/ws/.../build", "/ws/build/...", "/ws/.../build/...", "#LINE 1:build"}},
        {"!keep.o",
         "/ws",
         {"!/ws/keep.o", "!/ws/.../keep.o", "!/ws/keep.o/...", "!/ws/.../keep.o/...",
          "#LINE 1:!keep.o"}},
        {"a/**", "/ws", {"/ws/a/...", "/ws/.../a/...", "#LINE 1:a/**"}},
        {"**/X", "", {".../X", ".../X/...", "#LINE 1:**/X"}},
        {"a...b",
         "/ws",
         {"### SENSELESS JUXTAPOSITION /ws/a...b", "### SENSELESS JUXTAPOSITION /ws/.../a...b",
          "### SENSELESS JUXTAPOSITION /ws/a...b/...",
          "### SENSELESS JUXTAPOSITION /ws/.../a...b/...", "#LINE 1:a...b"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Convert(c.line, c.prefix), c.texts) << c.line;
}

TEST(IgnoreDefaults, ListWithConfigurationName)
{
    // At this level Reject prints its list to standard output, so the level is set before the
    // call. It goes to -1 afterwards so that later tests in this thread do not run at level 4.
    Tunables::SetThreadLevel(DT_MAP, 4);
    testing::internal::CaptureStdout();
    Ignore ignore;
    ignore.Reject(StrRef("/nowhere/f"), StrRef(""), "X", nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    Tunables::SetThreadLevel(DT_MAP, -1);
    EXPECT_NE(out.find("\n\tIgnore list:\n\n"
                       "\t#FILE - defaults\n"
                       "\t#LINE 2:**/.zvroot\n"
                       "\t.../.zvroot/...\n"
                       "\t.../.zvroot\n"
                       "\t#LINE 1:**/X\n"
                       "\t.../X\n\n"),
              std::string::npos)
        << out;
}

// One question to an Ignore object, with the answer expected.
struct Query
{
    const char *path; // below the temporary folder
    // Selects RejectDir instead of Reject. The same path can differ between them: under the rule
    // "build/" the directory "ws/build" is ignored and a file of that name is not.
    bool isDir;
    int ignored;
};

// Among the rules checked: the later line wins, so "*.o" then "!keep.o" keeps keep.o, while the
// reverse order ignores it. A deeper file wins over one above it, but the built-in .zvroot rule
// wins over both. With "*" and "!*.c" the directory "ws/src" is kept, because an exception could
// match a file inside it.
TEST(IgnoreReject, Cases)
{
    struct Case
    {
        const char *name;
        // Names are separated by ";", and an earlier name wins over a later one: "!x.o" in
        // .zvignore beats "*.o" in .other. The word "unset" means that no ignore files are used.
        const char *names;  // the ignore-file names
        const char *config; // null: none
        // Pairs of path and content, written before the first query. The queried paths themselves
        // are not created, since the answers follow from the path text and the rules.
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<Query> queries;
    } cases[] = {
        {"defaults only",
         "unset",
         nullptr,
         {},
         {{"ws/.zvroot", false, 1}, {"ws/d/.zvroot/x", false, 1}, {"ws/x", false, 0}}},
        {"configuration file",
         "unset",
         "X",
         {},
         {{"ws/X", false, 1},
          {"ws/a/X", false, 1},
          {"ws/X/y", false, 0},
          {"ws/.zvroot", false, 1}}},
        {"pattern at any depth",
         ".zvignore",
         nullptr,
         {{"ws/.zvignore", "*.o\n"}},
         {{"ws/x.o", false, 1},
          {"ws/a/b/x.o", false, 1},
          {"ws/out.o/f", false, 1},
          {"other/x.o", false, 0},
          {"ws/x.c", false, 0}}},
        {"anchored",
         ".zvignore",
         nullptr,
         {{"ws/.zvignore", "/build\n"}},
         {{"ws/build", false, 1}, {"ws/build/f", false, 1}, {"ws/a/build", false, 0}}},
        {"directory rule",
         ".zvignore",
         nullptr,
         {{"ws/.zvignore", "build/\n"}},
         {{"ws/build/f", false, 1},
          {"ws/a/build/f", false, 1},
          {"ws/build", true, 1},
          {"ws/build", false, 0}}},
        {"exception after",
         ".zvignore",
         nullptr,
         {{"ws/.zvignore", "*.o\n!keep.o\n"}},
         {{"ws/keep.o", false, 0}, {"ws/a/keep.o", false, 0}, {"ws/x.o", false, 1}}},
        {"exception before",
         ".zvignore",
         nullptr,
         {{"ws/.zvignore", "!keep.o\n*.o\n"}},
         {{"ws/keep.o", false, 1}}},
        {"exception keeps a directory",
         ".zvignore",
         nullptr,
         {{"ws/.zvignore", "*\n!*.c\n"}},
         {{"ws/src", true, 0}, {"ws/src/x.o", false, 1}, {"ws/src/x.c", false, 0}}},
        {"escaped hash",
         ".zvignore",
         nullptr,
         {{"ws/.zvignore", "\\#x\n#y\n"}},
         {{"ws/#x", false, 1}, {"ws/#y", false, 0}}},
        {"blanks and CR LF",
         ".zvignore",
         nullptr,
         {{"ws/.zvignore", "  *.o  \r\n\r\n"}},
         {{"ws/x.o", false, 1}}},
        {"deeper file wins",
         ".zvignore",
         nullptr,
         {{"ws/.zvignore", "*.o\n"}, {"ws/a/.zvignore", "!*.o\n"}},
         {{"ws/a/x.o", false, 0}, {"ws/x.o", false, 1}, {"ws/b/x.o", false, 1}}},
        {"defaults beat files",
         ".zvignore",
         nullptr,
         {{"ws/.zvignore", "!.zvroot\n"}},
         {{"ws/.zvroot", false, 1}}},
        {"senseless rule",
         ".zvignore",
         nullptr,
         {{"ws/.zvignore", "a...b\n"}},
         {{"ws/a...b", false, 0}, {"ws/axb", false, 0}}},
        {"two names in order",
         ".zvignore;.other",
         nullptr,
         {{"ws/.zvignore", "!x.o\n"}, {"ws/.other", "*.o\n"}},
         {{"ws/x.o", false, 0}, {"ws/y.o", false, 1}}},
    };
    for (const Case &c : cases)
    {
        TempDir dir;
        for (const auto &f : c.files)
            dir.Write(f.first, f.second);
        // One object answers all queries of a case, so later queries also run against whatever the
        // earlier ones left cached. The next case starts with a new object and a new folder.
        Ignore ignore;
        for (const Query &q : c.queries)
        {
            const std::string path = dir.path + "/" + q.path;
            const int got =
                q.isDir ? ignore.RejectDir(StrRef(path.c_str()), StrRef(c.names), c.config, nullptr)
                        : ignore.Reject(StrRef(path.c_str()), StrRef(c.names), c.config, nullptr);
            EXPECT_EQ(got, q.ignored) << c.name << ": " << q.path;
        }
    }
}

TEST(IgnoreReject, FixedFileAndDecidingLine)
{
    TempDir dir;
    dir.Write("ws/.zvignore", "# comment\n*.o\n");
    dir.Write("fixed/list", "*.tmp\n");
    Ignore ignore;
    // The second entry is a full path, so it stands for that one file. The first is a bare name
    // that is looked for in the directories of the path being tested.
    const std::string names = ".zvignore;" + dir.path + "/fixed/list";
    StrBuf line;
    // The last argument receives the deciding rule as file, line number and rule text, joined by
    // colons.
    EXPECT_EQ(ignore.Reject(StrRef((dir.path + "/ws/x.o").c_str()), StrRef(names.c_str()), nullptr,
                            &line),
              1);
    EXPECT_EQ(std::string(line.Text()), dir.path + "/ws/.zvignore:2:*.o");
    // A fixed file's rules apply anywhere.
    EXPECT_EQ(ignore.Reject(StrRef((dir.path + "/elsewhere/a.tmp").c_str()), StrRef(names.c_str()),
                            nullptr, &line),
              1);
    EXPECT_EQ(std::string(line.Text()), dir.path + "/fixed/list:1:*.tmp");

    StrArray out;
    // The first flag selects entries with a full path, the second the bare names. Both calls add
    // to the same array: the second still returns 1 although the array then holds two entries.
    EXPECT_EQ(ignore.ListNames(StrRef(names.c_str()), 1, 0, &out), 1);
    EXPECT_EQ(ignore.ListNames(StrRef(names.c_str()), 0, 1, &out), 1);
    ASSERT_EQ(out.Count(), 2);
    EXPECT_EQ(std::string(out.Get(0)->Text()), dir.path + "/fixed/list");
    EXPECT_EQ(std::string(out.Get(1)->Text()), ".zvignore");
}

// A new name list in the same directory is a new set of files, and
// "unset" leaves only the defaults, whatever was in use before.
TEST(IgnoreReject, NameListChangeRebuilds)
{
    TempDir dir;
    dir.Write("ws/.zvignore", "*.o\n");
    dir.Write("ws/.other", "*.c\n");
    Ignore ignore;
    // Both paths lie in one directory, so a cache that compared the directory alone would answer
    // with the rules of the previous name list.
    const std::string o = dir.path + "/ws/x.o", c = dir.path + "/ws/x.c";
    // The steps depend on their order, since they share one Ignore object. For example, x.o goes
    // from 1 to 0 when the list changes to "unset", and back to 1 when .zvignore returns.
    struct Step
    {
        const char *names;
        const std::string *path;
        int ignored;
    } steps[] = {
        {".zvignore", &o, 1},        {"unset", &o, 0},  {".zvignore", &o, 1},
        {".other", &o, 0},           {".other", &c, 1}, {".zvignore;.other", &c, 1},
        {".zvignore;.other", &o, 1},
    };
    for (const Step &s : steps)
        EXPECT_EQ(ignore.Reject(StrRef(s.path->c_str()), StrRef(s.names), nullptr, nullptr),
                  s.ignored)
            << s.names << " " << *s.path;
}

// git decides the simple rules the same way: plain globs, a leading and a
// trailing "/", "!" re-includes and the deeper file winning.
TEST(IgnoreOracle, AgreesWithGitCheckIgnore)
{
    TempDir dir;
    const std::string rules = "*.o\n!keep.o\n/build\nlogs/\ntmp\n";
    const std::string deeper = "!x.o\n";
    // Both names get identical text, so git and Ignore judge the same rules. The file in "a"
    // re-includes x.o there, while "a/b/y.o" stays ignored by the upper file.
    for (const char *name : {".gitignore", ".zvignore"})
    {
        dir.Write(name, rules);
        dir.Write(std::string("a/") + name, deeper);
    }
    const std::vector<std::string> files = {"x.o",       "keep.o",  "a/x.o",      "a/keep.o",
                                            "a/b/y.o",   "build/q", "a/build/r",  "logs/y",
                                            "a/logs/z",  "tmp",     "a/tmp/f",    "src/main.c",
                                            "notes.txt", "b/x.o",   "tmp2/logs/q"};
    // Directories below "a" are left out: its exception could keep files
    // below them, which keeps them here, while git never looks below an
    // ignored directory.
    const std::vector<std::string> dirs = {"build", "logs", "tmp2/logs", "src", "a", "b"};
    for (const std::string &f : files)
        dir.Write(f, "");
    // The directories must exist on disk, because git applies a rule with a trailing slash, such
    // as "logs/", to directories and has to look at the path to tell.
    for (const std::string &d : dirs)
        dir.MakeDir(d);

    // check-ignore needs a repository, hence the init. With -v it prints the source and rule
    // before the path, and -n adds the paths that no rule matches, so there is a line for each
    // path asked about.
    std::string command =
        "cd '" + dir.path + "' && git init -q . && git check-ignore --no-index -v -n";
    for (const std::string &f : files)
        command += " '" + f + "'";
    for (const std::string &d : dirs)
        command += " '" + d + "'";
    FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<std::string, int> git;
    char buf[4096];
    while (fgets(buf, sizeof buf, pipe))
    {
        std::string l(buf);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        const size_t tab = l.find('\t');
        if (tab == std::string::npos) continue;
        const std::string source = l.substr(0, tab), path = l.substr(tab + 1);
        // The source has the form file:line:pattern, and the rules used here contain no colon, so
        // the last colon ends the line number. ".gitignore:1:*.o" gives "*.o" and counts as
        // ignored. A path without a match has "::" and gives an empty pattern, which counts as 0,
        // as does a pattern that starts with "!".
        const size_t colon = source.rfind(':');
        const std::string pattern = colon == std::string::npos ? "" : source.substr(colon + 1);
        git[path] = !pattern.empty() && pattern[0] != '!';
    }
    pclose(pipe);
    // If git is absent or fails, the map is short and the test stops here. Otherwise the lookups
    // below would insert 0 for a missing path and compare against that. The full count is 15 files
    // and 6 directories, so 21.
    ASSERT_EQ(git.size(), files.size() + dirs.size()) << "git check-ignore gave no answer";

    Ignore ignore;
    for (const std::string &f : files)
        EXPECT_EQ(ignore.Reject(StrRef((dir.path + "/" + f).c_str()), StrRef(".zvignore"), nullptr,
                                nullptr),
                  git[f])
            << f;
    for (const std::string &d : dirs)
        EXPECT_EQ(ignore.RejectDir(StrRef((dir.path + "/" + d).c_str()), StrRef(".zvignore"),
                                   nullptr, nullptr),
                  git[d])
            << d << "/";
}

// The caches give the answers a fresh object gives, and read each file at
// most once.  Sibling names that share a prefix ("a", "ab") and files in
// directories below, above and beside each other exercise every shortcut.
TEST(IgnoreCache, AgreesWithFreshObjects)
{
    TempDir dir;
    dir.Write("ws/.zvignore", "*.o\n");
    dir.Write("ws/a/.zvignore", "!x.o\n*.c\n");
    dir.Write("ws/ab/c/.zvignore", "*.h\n");
    const std::vector<std::string> dirs = {"ws",        "ws/a",   "ws/ab", "ws/ab/c",
                                           "ws/ab/c/d", "ws/a/e", "ws/b",  "other"};
    const std::vector<std::string> names = {"x.o", "y.c", "z.h", "w.txt"};
    // The fixed seed makes a failure repeatable. There are 8 directories and 4 names, so 400 draws
    // from 32 paths come back to the same ones many times and in a mixed order.
    std::mt19937 rng(3);
    CountingIgnore cached;
    for (int i = 0; i < 400; ++i)
    {
        const std::string path =
            dir.path + "/" + dirs[rng() % dirs.size()] + "/" + names[rng() % names.size()];
        // Created anew in each round, so its answer cannot rest on an earlier query.
        Ignore fresh;
        const StrRef p(path.c_str()), n(".zvignore");
        ASSERT_EQ(cached.Reject(p, n, nullptr, nullptr), fresh.Reject(p, n, nullptr, nullptr))
            << path;
    }
    // Counts are kept per path over all 400 queries, so a file dropped from the cache and read
    // again would show as 2.
    for (const auto &r : cached.reads)
        EXPECT_EQ(r.second, 1) << r.first;
}

} // namespace

} // namespace ignore_test
