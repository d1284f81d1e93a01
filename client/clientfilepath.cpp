// Permitted paths for server-named files (see clientfilepath.h).

#include "client/clientfilepath.h"

#include <cstring>
#include <memory>

#include "support/error.h"
#include "support/filesys.h"
#include "support/hostinfo.h"
#include "support/msgcatalog.h"
#include "support/pathsys.h"
#include "support/platform/filestatus.h"

namespace
{

// The path made absolute against the working directory, textually.
void Absolute(const StrPtr &path, StrBuf &out)
{
    if (!FileSys::IsRelativePath(path.Text()))
    {
        out.Set(path);
        return;
    }
    StrBuf cwd;
    HostInfo::GetCwd(cwd);
    std::unique_ptr<PathSys> p = PathSys::CreateUnique();
    p->Join(cwd, path);
    out.Set(*p);
}

// The path with empty and "." components dropped, so that "a//b" and
// "a/./b" read as "a/b".
void Tidy(const StrPtr &path, StrBuf &out)
{
    out.Clear();
    const char *t = path.Text();
    const char *end = t + std::strlen(t);
    if (t < end && *t == '/') out.Append("/", 1);
    while (t < end)
    {
        const char *stop = t;
        while (stop < end && *stop != '/')
            ++stop;
        unsigned n = static_cast<unsigned>(stop - t);
        if (n && !(n == 1 && *t == '.'))
        {
            if (out.Length() && out.Text()[out.Length() - 1] != '/') out.Append("/", 1);
            out.Append(t, n);
        }
        t = stop + 1;
    }
    out.Terminate();
}

// Names the same file: the same text once tidied, or, when both exist, the
// same file on disk (reached through a linked directory, say).
bool SameFile(const StrPtr &absolutePath, const StrPtr &other)
{
    if (!other.Length()) return false;
    StrBuf otherAbsolute;
    Absolute(other, otherAbsolute);
    StrBuf a, b;
    Tidy(absolutePath, a);
    Tidy(otherAbsolute, b);
    if (!StrPtr::CompareCaseMode(a.Text(), b.Text())) return true;
    Platform::FileStatus sa, sb;
    return Platform::StatPath(a.Text(), &sa) == 0 && Platform::StatPath(b.Text(), &sb) == 0 &&
           sa.device == sb.device && sa.inode == sb.inode;
}

bool InsideList(const StrPtr &absolutePath, const StrPtr &list)
{
    const char *t = list.Text();
    const char *end = list.End();
    while (t < end)
    {
        const char *stop = t;
        while (stop < end && *stop != ';')
            ++stop;
        StrBuf element;
        element.Set(t, static_cast<unsigned>(stop - t));
        t = stop + 1;
        if (!element.Length()) continue;
        StrBuf root;
        Absolute(element, root);
        std::unique_ptr<PathSys> p = PathSys::CreateUnique();
        p->Set(absolutePath);
        if (p->LiesUnder(root)) return true;
    }
    return false;
}

} // namespace

bool HasParentComponent(const StrPtr &path)
{
    const char *t = path.Text();
    const char *end = path.End();
    const char *start = t;
    for (const char *c = t;; ++c)
    {
        if (c == end || *c == '/' || *c == '\\')
        {
            if (c - start == 2 && start[0] == '.' && start[1] == '.') return true;
            if (c == end) return false;
            start = c + 1;
        }
    }
}

bool FinalComponentIsLink(const StrPtr &path)
{
    std::unique_ptr<FileSys> f = FileSys::CreateUnique(FTY_BINARY);
    if (!f) return false;
    f->Set(path);
    return (f->Stat() & STAT_SYMLINK) != 0;
}

bool CheckPermittedPath(const StrPtr &path, const PermittedPaths &permitted, Error *e)
{
    StrBuf absolutePath;
    Absolute(path, absolutePath);

    bool ok = !HasParentComponent(path) && path.Length() > 0 &&
              !SameFile(absolutePath, permitted.ticketFile) &&
              !SameFile(absolutePath, permitted.trustFile);
    if (ok && permitted.ownFile.Length())
    {
        // The text alone: another way to the same place (a linked folder)
        // is a path the caller did not name.
        StrBuf ownAbsolute, own, asked;
        Absolute(permitted.ownFile, ownAbsolute);
        Tidy(ownAbsolute, own);
        Tidy(absolutePath, asked);
        ok = !HasParentComponent(permitted.ownFile) && own == asked;
    }
    // Roots, when known, bound even the caller's own file; without them
    // only that file is admitted, and so it is without a workspace.
    if (ok && permitted.ownFileOnly && !permitted.ownFile.Length())
        ok = false;
    else if (ok && permitted.roots.Length())
        ok = InsideList(absolutePath, permitted.roots) ||
             InsideList(absolutePath, permitted.tempDirs);
    else if (ok)
        ok = permitted.ownFile.Length() > 0;
    if (!ok)
        e->Set(MsgClient::FileNotInsidePermittedFilesystem)
            << path << (permitted.ownFile.Length() ? permitted.ownFile : permitted.roots);
    return ok;
}
