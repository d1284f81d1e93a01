// The walks of client-ReconcileAdd (see clientreconcilewalk.h).

#include "client/clientreconcilewalk.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "client/client.h"
#include "client/clientfile.h"
#include "client/clientservice.h"
#include "client/clientuser.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/ignore.h"
#include "support/pathsys.h"
#include "support/platform/filedirs.h"
#include "support/viewmap.h"

using namespace ClientService;

namespace
{

// What a directory entry is on disk.
enum class EntryKind
{
    Directory,     // not a link
    DirectoryLink, // a link to a directory
    FileOrLink,    // a file, or a link to anything but a directory
    Other
};

// The link bit is tested before existence, so a link whose state lacks STAT_EXISTS still counts as
// FileOrLink and can be reported. STAT_SYMLINK with STAT_DIRECTORY gives DirectoryLink, which the
// walks report as one entry and never enter, so a link back to a parent cannot make them loop.
EntryKind KindOf(int state)
{
    if (state & STAT_SYMLINK)
        return state & STAT_DIRECTORY ? EntryKind::DirectoryLink : EntryKind::FileOrLink;
    if (!(state & STAT_EXISTS)) return EntryKind::Other;
    if (state & STAT_DIRECTORY) return EntryKind::Directory;
    return state & STAT_SPECIAL ? EntryKind::Other : EntryKind::FileOrLink;
}

// The user interface object, when there is one, makes the file object, so its own implementation
// is used; without one the library's factory does. The caller owns the result.
std::unique_ptr<FileSys> LocalFile(Client *client, FileSysType type, const std::string &path)
{
    ClientUser *ui = User(client);
    std::unique_ptr<FileSys> f(ui ? ui->File(static_cast<int>(type)) : FileSys::Create(type));
    // When no object comes back for the asked type, a binary one stands in, since f is
    // dereferenced right below.
    if (!f) f.reset(FileSys::Create(FTY_BINARY));
    f->SetContentCharSet(client->ContentCharset());
    f->Set(StrRef(path.c_str(), static_cast<unsigned>(path.size())));
    return f;
}

int StateOf(Client *client, const std::string &path)
{
    return LocalFile(client, FTY_BINARY, path)->Stat();
}

std::string Join(const std::string &dir, const std::string &name)
{
    std::unique_ptr<PathSys> p = PathSys::CreateUnique();
    p->Join(StrRef(dir.c_str(), static_cast<unsigned>(dir.size())),
            StrRef(name.c_str(), static_cast<unsigned>(name.size())));
    return std::string(p->Text(), p->Length());
}

std::string DirectoryOf(const std::string &path)
{
    std::unique_ptr<PathSys> p = PathSys::CreateUnique();
    p->Set(StrRef(path.c_str(), static_cast<unsigned>(path.size())));
    p->StripLast(nullptr);
    return std::string(p->Text(), p->Length());
}

// The translated path is thrown away; only whether the map has a line for the path counts. For a
// link to a directory the callers append "/" first.
bool PassesMap(ReconcileWalkState &state, const std::string &path)
{
    StrBuf to;
    return state.map->Translate(StrRef(path.c_str(), static_cast<unsigned>(path.size())), to, 0);
}

// A client without an Ignore object ignores nothing. An empty config name goes on as null, and
// directory picks the check meant for whole directories.
bool Ignored(ReconcileWalkState &state, const std::string &path, bool directory)
{
    Ignore *ignore = state.client->GetIgnore();
    if (!ignore) return false;
    StrRef p(path.c_str(), static_cast<unsigned>(path.size()));
    const char *config = state.config.empty() ? nullptr : state.config.c_str();
    const StrPtr &names = state.client->GetIgnoreFile();
    return directory ? ignore->RejectDir(p, names, config, nullptr) != 0
                     : ignore->Reject(p, names, config, nullptr) != 0;
}

// The names in a directory; false with the system's reason in e.
bool ListEntries(const std::string &dir, std::vector<std::string> &names, Error *e)
{
    if (Platform::ReadDirectory(dir.c_str(), &names) == 0) return true;
    e->SetSysError("opendir", dir.c_str());
    return false;
}

// Moves the cursor past the known entries that sort before path; true
// when the next one is path itself (the cursor then moves past it too).
bool KnownAt(std::vector<std::string> &known, size_t &cursor, const std::string &path)
{
    // The cursor never moves back, so one pass over known serves the whole walk. This needs known
    // sorted by ReconcileCompare and paths asked for in ascending order. With known {a, c, d},
    // asking for b stops at c and gives false, asking for c gives true and moves on to d, and
    // asking for a after that gives false although it is listed.
    while (cursor < known.size() && ReconcileCompare(known[cursor], path) < 0)
        ++cursor;
    if (cursor < known.size() && ReconcileCompare(known[cursor], path) == 0)
    {
        ++cursor;
        return true;
    }
    return false;
}

// A file or link found by the full walk, with what the server asks of it.
// A link is measured and digested as a link, never through it.
void Report(ReconcileWalkState &state, const std::string &path, int onDisk)
{
    bool link = (onDisk & STAT_SYMLINK) != 0;
    std::unique_ptr<FileSys> f = LocalFile(state.client, link ? FTY_SYMLINK : FTY_BINARY, path);
    ReconcileEntry entry;
    entry.path = path;
    entry.size = f->FileSize();
    entry.time = f->StatModeTime();
    if (state.sendDigest)
    {
        // A failed digest does not drop the entry: its error stays in digestError, apart from the
        // walk's own, and the entry is still added to the results.
        StrBuf digest;
        Error digestError;
        f->SetContentConverter(ClientContentConverter(state.client, 0));
        f->Md5Digest(&digest, &digestError);
        entry.digest.assign(digest.Text(), digest.Length());
    }
    state.results.push_back(std::move(entry));
}

// The summary entry of a new file (or directory link) at path.
void ReportSummary(ReconcileWalkState &state, const std::string &top, const std::string &path,
                   bool unknownDirectory)
{
    // With skipCurrent a single "..." entry stands for all of top; the summary walk then stops at
    // every level after this first report.
    if (state.skipCurrent)
    {
        state.summary.push_back(Join(top, "..."));
        return;
    }
    std::string dir = DirectoryOf(path);
    // A file directly in top is named itself. The comparison is exact, so top must be spelled as
    // the paths joined below it are.
    if (dir == top)
    {
        state.summary.push_back(path);
        return;
    }
    // The cursor passes each subdirectory once, which works because the walk appends them in the
    // order it enters them. With /w/a and /w/b listed and path /w/b/x/f, /w/a is passed over, /w/b
    // matches, and "/w/b/..." is added.
    while (state.subdirectoryCursor < state.subdirectories.size())
    {
        const std::string &sub = state.subdirectories[state.subdirectoryCursor++];
        // The slash test keeps /w/ab/f from matching /w/a, and the size test comes first so that
        // the index stays inside path.
        if (path.size() > sub.size() && path.compare(0, sub.size(), sub) == 0 &&
            path[sub.size()] == '/')
        {
            state.summary.push_back(Join(sub, "..."));
            return;
        }
    }
    state.summary.push_back(unknownDirectory ? dir : path);
}

} // namespace

// Negative, zero or positive as usual. Zero can also mean two spellings that differ only in case,
// when the case rule folds them.
int ReconcileCompare(const std::string &a, const std::string &b)
{
    return StrPtr::CompareCaseMode(a.c_str(), b.c_str());
}

// Known lists have to be sorted with this same comparison, or the forward-only cursors would step
// past entries still to come. The sort is stable, so names that compare equal keep their order.
void ReconcileSort(std::vector<std::string> &paths)
{
    std::stable_sort(paths.begin(), paths.end(),
                     [](const std::string &a, const std::string &b)
                     { return ReconcileCompare(a, b) < 0; });
}

void ClientReconcileMap(Client *client, ViewMap &map)
{
    // The connection's rule goes with the map's own lines, so no process-wide
    // rule is changed while a walk consults it.
    map.Table()->SetCaseMode(client->GetServerNoCase() ? 1 : 0);
    // Entries are read by index until the first one missing, so a gap in the numbering ends the
    // map. They are inserted in message order.
    for (int i = 0;; ++i)
    {
        StrPtr *entry = client->GetPathDict()->GetVar("mapTable", i);
        if (!entry) break;
        std::string pattern(entry->Text(), entry->Length());
        // Backslashes are turned into slashes in the whole pattern, so "-C:\ws\tmp" goes in as an
        // exclude line (type 1) for "C:/ws/tmp".
        std::replace(pattern.begin(), pattern.end(), '\\', '/');
        int type = 0;
        if (!pattern.empty() && (pattern[0] == '-' || pattern[0] == '+' || pattern[0] == '&'))
        {
            type = pattern[0] == '-' ? 1 : pattern[0] == '+' ? 2 : 0;
            pattern.erase(0, 1);
        }
        map.Insert(StrRef(pattern.c_str(), static_cast<unsigned>(pattern.size())), type);
    }
}

void ClientReconcileWalk(ReconcileWalkState &state, const std::string &path, Error *e)
{
    Client *client = state.client;
    int onDisk = StateOf(client, path);
    EntryKind kind = KindOf(onDisk);

    // A starting path that is not a directory is judged alone: neither the map nor the known list
    // is asked about it.
    if (kind != EntryKind::Directory)
    {
        if (kind != EntryKind::Other && !Ignored(state, path, false)) Report(state, path, onDisk);
        return;
    }

    // An ignored directory is cut off before it is read, so nothing below it is looked at.
    // Subdirectories meet this check when the recursion enters them.
    if (!state.skipIgnore && Ignored(state, path, true)) return;
    std::vector<std::string> names;
    if (!ListEntries(path, names, e))
    {
        // Only this directory is given up; the caller's loop goes on with the next entry.
        ReportError(client, e);
        return;
    }
    ReconcileSort(names);

    for (const std::string &name : names)
    {
        std::string entryPath = Join(path, name);
        // The known list is asked before the disk, so a known file costs no Stat.
        if (state.hasKnown && KnownAt(state.known, state.knownCursor, entryPath)) continue;
        int entryState = StateOf(client, entryPath);
        switch (KindOf(entryState))
        {
        case EntryKind::Directory:
            if (state.traverse) ClientReconcileWalk(state, entryPath, e);
            break;
        case EntryKind::DirectoryLink:
            // The map sees the link with a trailing slash, as it would a directory, while the
            // ignore check sees the bare name, as for a file.
            if (PassesMap(state, entryPath + "/") &&
                (state.skipIgnore || !Ignored(state, entryPath, false)))
                Report(state, entryPath, entryState);
            break;
        case EntryKind::FileOrLink:
            if (PassesMap(state, entryPath) &&
                (state.skipIgnore || !Ignored(state, entryPath, false)))
                Report(state, entryPath, entryState);
            break;
        case EntryKind::Other:
            break;
        }
    }
}

// The recursion goes depth first and hands top down unchanged, so that ReportSummary can tell
// which top-level subdirectory a new file belongs to. Below the top level the first report ends
// the loop, and the true result ends each level above it in turn.
bool ClientReconcileSummaryWalk(ReconcileWalkState &state, const std::string &top,
                                const std::string &dir, bool topLevel, bool unknownDirectory,
                                Error *e)
{
    Client *client = state.client;
    EntryKind kind = KindOf(StateOf(client, dir));
    if (kind != EntryKind::Directory)
    {
        if (kind == EntryKind::Other || Ignored(state, dir, false)) return false;
        state.summary.push_back(dir);
        return true;
    }

    std::vector<std::string> names;
    if (!ListEntries(dir, names, e))
    {
        ReportError(client, e);
        return false;
    }

    // Directories sort with one separator after their name and links to
    // directories with two, so that the walk meets paths in the order of
    // the sorted known lists: "a/x" before "a0", as the paths themselves
    // sort.
    struct Entry
    {
        std::string sortKey;
        std::string path;
        EntryKind kind;
    };
    std::vector<Entry> entries;
    for (const std::string &name : names)
    {
        std::string path = Join(dir, name);
        EntryKind entryKind = KindOf(StateOf(client, path));
        if (entryKind == EntryKind::Other) continue;
        // With a directory "a" and files "a-b" and "a0", the keys are "a/", "a-b" and "a0", which
        // sort as a-b, a, a0. A known list holding a-b, a/x and a0 has the same order; the bare
        // name "a" would come first and carry the cursor past a-b.
        std::string key = name;
        if (entryKind == EntryKind::Directory) key += "/";
        if (entryKind == EntryKind::DirectoryLink) key += "//";
        entries.push_back({key, path, entryKind});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b)
                     { return ReconcileCompare(a.sortKey, b.sortKey) < 0; });

    // The server's directories are loaded once per walk, at the top. Each gets a trailing slash so
    // that it can be compared with the keys built in the loop below.
    if (topLevel)
    {
        state.depotDirectories.clear();
        state.depotDirectoryCursor = 0;
        for (int i = 0;; ++i)
        {
            StrPtr *depotDir = client->GetPathDict()->GetVar("depotDirs", i);
            if (!depotDir) break;
            state.depotDirectories.push_back(std::string(depotDir->Text(), depotDir->Length()) +
                                             "/");
        }
        ReconcileSort(state.depotDirectories);
    }

    bool reported = false;
    // Only the top level without skip-current looks on after a report.
    bool scanOn = topLevel && !state.skipCurrent;
    for (const Entry &entry : entries)
    {
        if (entry.kind == EntryKind::Directory)
        {
            if (!state.traverse) continue;
            bool unknown = unknownDirectory;
            if (topLevel)
            {
                // This must come before the recursion, because ReportSummary, called from inside
                // it, looks the subdirectory up in this list.
                state.subdirectories.push_back(entry.path);
                unknown = true;
                std::string key = entry.path + "/";
                std::vector<std::string> &known = state.depotDirectories;
                size_t &cursor = state.depotDirectoryCursor;
                // Unlike KnownAt, the cursor stays on a match; the next, larger key moves it on. A
                // directory not found here is passed down as unknown, and so are all directories
                // below it.
                while (cursor < known.size() && ReconcileCompare(known[cursor], key) < 0)
                    ++cursor;
                if (cursor < known.size() && ReconcileCompare(known[cursor], key) == 0)
                    unknown = false;
            }
            if (ClientReconcileSummaryWalk(state, top, entry.path, false, unknown, e))
            {
                reported = true;
                if (!scanOn) break;
            }
            continue;
        }

        bool link = entry.kind == EntryKind::DirectoryLink;
        if (!PassesMap(state, link ? entry.path + "/" : entry.path)) continue;
        if (!state.skipIgnore && Ignored(state, entry.path, false)) continue;
        // In an unknown directory every file is new, so the known list is not consulted and its
        // cursor stays put; the next KnownAt call skips whatever lies between.
        bool isNew = unknownDirectory || !KnownAt(state.known, state.knownCursor, entry.path);
        if (!isNew) continue;
        ReportSummary(state, top, entry.path, unknownDirectory);
        reported = true;
        if (!scanOn) break;
    }
    return reported;
}
