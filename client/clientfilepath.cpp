// Permitted paths for server-named files (see clientfilepath.h).

#include "client/clientfilepath.h"

#include <memory>

#include "support/error.h"
#include "support/filesys.h"
#include "support/hostinfo.h"
#include "support/msgcatalog.h"
#include "support/pathsys.h"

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

bool SameFile(const StrPtr &absolutePath, const StrPtr &other)
{
    if (!other.Length()) return false;
    StrBuf otherAbsolute;
    Absolute(other, otherAbsolute);
    return !StrPtr::CompareCaseMode(absolutePath.Text(), otherAbsolute.Text());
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
    if (ok && permitted.roots.Length())
        ok = InsideList(absolutePath, permitted.roots) ||
             InsideList(absolutePath, permitted.tempDirs);
    if (!ok) e->Set(MsgClient::FileNotInsidePermittedFilesystem) << path << permitted.roots;
    return ok;
}
