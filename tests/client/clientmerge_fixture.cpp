// The scripted merge user (see clientmerge_fixture.h).

#include "tests/client/clientmerge_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/clientmerge.h"
#include "clientserver_fixture.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgcatalog.h"

namespace ClientMergeTest
{

// Turns the error into the text that the events and the failure messages of the tests show.
std::string TextOf(const Error &e)
{
    StrBuf text;
    e.Fmt(&text);
    return text.Text();
}

void ScriptedMergeUser::Message(Error *err)
{
    events.push_back("message: " + TextOf(*err));
}

// Has a prefix of its own, so a test can tell an error from a message with the same text.
void ScriptedMergeUser::HandleError(Error *err)
{
    events.push_back("error: " + TextOf(*err));
}

void ScriptedMergeUser::Prompt(const StrPtr &msg, StrBuf &rsp, int, Error *e)
{
    // Logged before the answer is looked up, so a prompt that fails still appears in the
    // transcript.
    events.push_back("prompt: " + std::string(msg.Text()));
    if (answered >= answers.size())
    {
        e->Set(MsgClient::EOFReadingTerminal);
        return;
    }
    rsp.Set(answers[answered++].c_str());
}

void ScriptedMergeUser::Help(const char *const *lines)
{
    // The array ends with a null pointer, which is not counted. It needs at least one line, as the
    // first is quoted in the event.
    int n = 0;
    while (lines[n])
        ++n;
    events.push_back("help: " + std::string(lines[0]) + " (" + std::to_string(n) + " lines)");
}

void ScriptedMergeUser::Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e)
{
    events.push_back("diff " + std::string(f1->Path()->Text()) + " " + f2->Path()->Text() +
                     " page=" + std::to_string(doPage) +
                     " flags=" + (diffFlags ? diffFlags : "(none)"));
    // The hook is optional, and calling an empty std::function would throw.
    if (onDiff) onDiff(e);
}

void ScriptedMergeUser::Edit(FileSys *f, Error *e)
{
    events.push_back("edit " + std::string(f->Path()->Text()));
    if (onEdit) onEdit(f, e);
}

void ScriptedMergeUser::Merge(FileSys *base, FileSys *theirs, FileSys *yours, FileSys *result,
                              Error *e)
{
    events.push_back("merge " + std::string(base->Path()->Text()) + " " + theirs->Path()->Text() +
                     " " + yours->Path()->Text() + " " + result->Path()->Text());
    // The hook gets just the result, the file a merge program writes.
    if (onMerge) onMerge(result, e);
}

int ScriptedMergeUser::Resolve(ClientMerge *m, Error *e)
{
    ++resolves;
    return m->Resolve(e);
}

std::string Json(const std::string &text)
{
    return JsonString(text);
}

std::vector<std::string> ScriptedMergeUser::With(const std::string &prefix) const
{
    std::vector<std::string> lines;
    // A match at position 0 alone counts, and the order of the events is kept, so With("prompt:
    // ").back() is the latest prompt.
    for (const std::string &line : events)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

} // namespace ClientMergeTest
