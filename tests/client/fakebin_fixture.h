// Stand-in programs for the tools a console user starts (editor, diff,
// merge, pager, the desktop's opener): shell scripts in a private folder put
// first on PATH for one test.  Each script appends to one log what it was
// started as: its name, then every argument in brackets on a line of its
// own (so an argument holding spaces, quotes or shell characters shows as
// the one argument it is), then, for those that read input, what arrived on
// standard input.

#pragma once

#include <string>

class FakeBin
{
public:
    FakeBin();
    ~FakeBin();
    FakeBin(const FakeBin &) = delete;
    FakeBin &operator=(const FakeBin &) = delete;

    // A script that logs its arguments.  withInput: it then logs its
    // standard input after a line "stdin:".  body: more shell lines run
    // after logging, with the arguments as $1...
    void Add(const std::string &name, bool withInput = false, const std::string &body = "");
    // A script of exactly these shell lines, logging nothing itself.
    void AddRaw(const std::string &name, const std::string &body);

    std::string Dir() const { return dir; }
    std::string Path(const std::string &name) const { return dir + "/" + name; }
    std::string Log() const;
    void ClearLog() const;

private:
    std::string dir;
    std::string savedPath;
    bool hadPath = false;
};
