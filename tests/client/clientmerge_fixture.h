// A scripted user for merge tests: prompts are answered from a list, and
// every callback a merge makes (messages, prompts, help, diff, edit, merge)
// is recorded as one line.  Edit and Merge run a hook the test gives, which
// stands for the user's editor or merge program.  Resolve runs the merge's
// own interactive loop, as a console user does.

#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/clientuser.h"
#include "tests/client/clientfile_fixture.h"

class ClientMerge;

namespace ClientMergeTest
{

class ScriptedMergeUser : public ClientUser
{
public:
    void Message(Error *err) override;
    void HandleError(Error *err) override;
    // "prompt: <text>"; with no answers left the prompt fails with "EOF
    // reading terminal.".
    void Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, Error *e) override;
    // "help: <first line> (<n> lines)"
    void Help(const char *const *lines) override;
    // "diff <path> <path> page=<n> flags=<text>"
    void Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e) override;
    // "edit <path>", then the hook.
    void Edit(FileSys *f, Error *e) override;
    // "merge <base> <theirs> <yours> <result>", then the hook.
    void Merge(FileSys *base, FileSys *theirs, FileSys *yours, FileSys *result, Error *e) override;
    int Resolve(ClientMerge *m, Error *e) override;

    // Lines starting with the prefix.
    std::vector<std::string> With(const std::string &prefix) const;

    std::vector<std::string> answers;
    size_t answered = 0;
    std::vector<std::string> events;
    // Sets e to make the tool fail.
    std::function<void(FileSys *, Error *)> onEdit;
    std::function<void(FileSys *result, Error *)> onMerge;
    std::function<void(Error *)> onDiff;
    int resolves = 0;
};

// The text of an error as the user would see it.
std::string TextOf(const Error &e);

// The text as a JSON string (UTF-8 text; other bytes are not expected).
std::string Json(const std::string &text);

// The file tests' runner of oracle programs.
using ClientFileTest::RunTool;

} // namespace ClientMergeTest
