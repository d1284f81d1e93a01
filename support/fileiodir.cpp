// The directory operations every file object has: listing a directory,
// making the directories above a path, removing a whole tree, and removing
// the empty directories above a path.
//
// Removing never follows a symbolic link: a link in a tree is removed as a
// link and what it points at stays, and a link among the parents ends the
// walk upward.

#include <memory>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/fileio.h"
#include "support/pathsys.h"
#include "support/platform/filedirs.h"
#include "support/platform/filestatus.h"
#include "support/platform/syserror.h"
#include "support/strarray.h"

namespace
{

// The directory above path, in this object's charset; empty at the top.
void ParentOf(const StrPtr &path, int charset, StrBuf *parent)
{
    std::unique_ptr<PathSys> p(PathSys::Create());
    p->SetCharSet(charset);
    p->Set(path);
    p->StripLast(nullptr);
    parent->Set(*p);
}

// The length check that naming a file makes.
void CheckLength(const StrPtr &path, int pathFlags, Error *e)
{
    if (pathFlags) return;
    FileIOEmpty check;
    check.Set(path, e);
}

// Whether the two paths name one directory: the same text, or the same
// file (so "../w" is caught as the current directory "/w").
bool SameDirectory(const StrPtr &a, const char *b)
{
    if (a == b) return true;
    Platform::FileStatus sa, sb;
    return Platform::StatPath(a.Text(), &sa) == 0 && Platform::StatPath(b, &sb) == 0 &&
           sa.device == sb.device && sa.inode == sb.inode;
}

} // namespace

StrArray *FileSys::ListDirectory(Error *)
{
    StrArray *list = new StrArray;
    std::vector<std::string> names;
    // A directory that cannot be read lists as empty, as the callers expect.
    if (Platform::ReadDirectory(path.Text(), &names) != 0) return list;
    for (const std::string &name : names)
        list->AppendNew()->Set(name.c_str(), static_cast<unsigned>(name.size()));
    // The system's order depends on the file system; one order for all.
    list->Sort(1);
    return list;
}

void FileSys::MakeParentDirs(const StrPtr &dirPath, Error *e)
{
    CheckLength(dirPath, pathFlags, e);
    if (e->Test()) return;
    StrBuf parent;
    ParentOf(dirPath, pathCharSet, &parent);
    if (!parent.Length()) return;
    // A link counts as there: it is not replaced, and what it points at is
    // not made.
    Platform::FileStatus st;
    if (Platform::StatLinkPath(parent.Text(), &st) == 0 &&
        (st.kind == Platform::FileKind::Directory || st.kind == Platform::FileKind::Symlink))
        return;
    MakeParentDirs(parent, e);
    if (e->Test()) return;
    if (Platform::MakeDirectory(parent.Text()) == 0) return;
    const int code = Platform::LastError();
    // Someone else may have made it meanwhile; that is success.
    if (Platform::IsExists(code) || Platform::StatPath(parent.Text(), &st) == 0) return;
    Platform::SetLastError(code);
    e->SetSysError("mkdir", parent.Text());
}

void FileSys::RemoveTree(const char *dir, Error *e)
{
    std::string failedPath;
    bool failedDirectory = false;
    if (Platform::RemoveTreeNoFollow(dir, &failedPath, &failedDirectory) != 0)
        e->SetSysError(failedDirectory ? "rmdir" : "unlink", failedPath.c_str());
}

void FileSys::RemoveEmptyParents(const StrPtr &childPath, Error *e)
{
    CheckLength(childPath, pathFlags, e);
    if (e->Test()) return;
    StrBuf parent;
    ParentOf(childPath, pathCharSet, &parent);
    if (!parent.Length()) return;

    if (preserveCwd)
    {
        std::string cwd;
        if (Platform::CurrentDirectory(&cwd) != 0)
        {
            StrBuf text;
            Error::LastErrorText(text);
            e->SetSysError("getcwd", text.Text());
            return;
        }
        if (SameDirectory(parent, cwd.c_str())) return;
    }
    if (rmdirStop.Length() && SameDirectory(parent, rmdirStop.Text())) return;
    Platform::FileStatus st;
    if (Platform::StatLinkPath(parent.Text(), &st) != 0 || st.kind != Platform::FileKind::Directory)
        return;

    if (Platform::RemoveDirectory(parent.Text()) != 0)
    {
        // A directory whose only entry is a ".DS_Store" file counts as
        // empty: that file is a desktop's leftover, not content.
        std::vector<std::string> names;
        if (Platform::ReadDirectory(parent.Text(), &names) != 0 || names.size() != 1 ||
            names[0] != ".DS_Store")
            return;
        StrBuf store(parent);
        store << "/.DS_Store";
        if (Platform::StatLinkPath(store.Text(), &st) != 0 ||
            st.kind != Platform::FileKind::Regular)
            return;
        if (Platform::RemoveFile(store.Text()) != 0 ||
            Platform::RemoveDirectory(parent.Text()) != 0)
            return;
    }
    RemoveEmptyParents(parent, e);
}
