// FileIO's deleting and renaming.
//
// A rename replaces its target in one step (rename(2)): the old target is
// never deleted first, so a rename that fails leaves the target as it was,
// and a rename that only changes the case of a name cannot delete the file
// itself.  Between file systems the file is copied beside the target,
// moved over it and only then deleted at its old place.  Two overlaps of
// source and target need more than one step and have fallbacks of their
// own: a file renamed to a path below itself (x to x/y) and a file renamed
// onto the directory that holds only it (d/f to d).

#include <memory>

#include "support/error.h"
#include "support/fileio.h"
#include "support/msgcatalog.h"
#include "support/pathsys.h"
#include "support/platform/filedirs.h"
#include "support/platform/filestatus.h"
#include "support/platform/syserror.h"
#include "support/strarray.h"
#include "support/tunables.h"

namespace
{

// Whether inner names something below outer: outer, then "/", then more.
bool LiesBelow(const StrPtr &inner, const StrPtr &outer)
{
    const unsigned n = outer.Length();
    return n > 0 && inner.Length() > n + 1 && inner.StartsWith(outer.Text(), static_cast<int>(n)) &&
           inner[n] == '/';
}

// Failures that may pass on their own: the file system reports the entry
// as in use.  Nothing else is retried, since nothing else changes by
// waiting.
bool WorthRetrying(int code)
{
    return Platform::IsBusy(code);
}

// The directory is a single chain: empty, or holding exactly one entry that
// is not a directory or is a directory that is a single chain itself.
// -1 when a listing fails, 0 when the check fails, 1 when it passes.
int IsSingleChain(FileSys *probe, const StrPtr &dir)
{
    probe->Set(dir);
    Error listError;
    std::unique_ptr<StrArray> names(probe->ListDirectory(&listError));
    if (!names || listError.Test()) return -1;
    if (names->Count() == 0) return 1;
    if (names->Count() > 1) return 0;
    StrBuf inner(dir);
    inner << "/" << *names->Get(0);
    probe->Set(inner);
    const int flags = probe->Stat();
    if (!(flags & STAT_DIRECTORY) || (flags & STAT_SYMLINK)) return 1;
    return IsSingleChain(probe, inner);
}

// After a failed rename, puts a source that a fallback moved aside back at
// its own name, so that nothing is left under a temporary name: the empty
// directories made for the target go first.
void PutBack(const StrPtr &source, const StrPtr &original, const StrPtr &to)
{
    if (LiesBelow(to, original))
    {
        std::unique_ptr<PathSys> dir(PathSys::Create());
        dir->Set(to);
        while (dir->StripLast(nullptr) && dir->Length() >= original.Length())
        {
            if (Platform::RemoveDirectory(dir->Text()) != 0 || dir->Length() == original.Length())
                break;
        }
    }
    Platform::RenamePath(source.Text(), original.Text());
}

} // namespace

void FileIO::Unlink(Error *e)
{
    if (!path.Length()) return;
    // The mode of the file plays no part in deleting it here, so it is not
    // touched (it would be the target's mode when the path is a link).
    int failed = Platform::RemoveFile(path.Text());
    const int tries = Tunables::Get(T_SYS_RENAME_MAX);
    for (int i = 0; failed && i < tries && WorthRetrying(Platform::LastError()); ++i)
    {
        Platform::PauseMilliseconds(Tunables::Get(T_SYS_RENAME_WAIT));
        failed = Platform::RemoveFile(path.Text());
    }
    if (failed && e && !e->Test()) e->SetSysError("unlink", path.Text());
}

int FileIO::RenamePath(const StrPtr &from, const StrPtr &to, FileSys *)
{
    if (Platform::RenamePath(from.Text(), to.Text()) == 0) return 0;
    if (!Platform::IsCrossDevice(Platform::LastError())) return -1;
    return Platform::MoveAcrossFileSystems(from.Text(), to.Text());
}

void FileIO::MoveSourceAside(StrBuf *source, FileSys *target, Error *e)
{
    const StrPtr &to = *target->Path();
    if (!LiesBelow(to, path)) return;
    // x becomes x<temporary name> beside it, so that the directory x can be
    // made in its place.
    char name[64];
    TempName(name);
    source->Append(name);
    if (RenamePath(path, *source, target) != 0)
    {
        e->Set(MsgSupp::RenameTemporaryNameFailed) << *source;
        return;
    }
    Error mkdirError;
    MakeParentDirs(to, &mkdirError);
    if (mkdirError.Test())
    {
        *e = mkdirError;
        e->Set(MsgSupp::RenameDirectoryCreationFailed) << path;
        // Back where it was, so the failed rename loses nothing.
        RenamePath(*source, path, target);
        source->Set(path);
    }
}

void FileIO::ClearTargetDirectory(StrBuf *source, FileSys *target, Error *e)
{
    const StrPtr &to = *target->Path();
    const int targetFlags = target->Stat();
    if (!(targetFlags & STAT_DIRECTORY) || (targetFlags & STAT_SYMLINK) || !LiesBelow(path, to))
        return;
    FileIOBinary probe;
    const int chain = IsSingleChain(&probe, to);
    if (chain < 0)
    {
        e->Set(MsgSupp::RenameDirectorySearchFailed) << to;
        return;
    }
    if (chain == 0)
    {
        e->Set(MsgSupp::RenameFailedDirectoryNotEmpty) << to;
        return;
    }
    // d/f goes to d<temporary name> beside d; then d and the empty chain
    // below it go, and the final rename puts the file at d.
    char name[64];
    TempName(name);
    source->Set(to);
    source->Append(name);
    if (RenamePath(path, *source, target) != 0)
    {
        e->Set(MsgSupp::RenameTemporaryNameFailed) << *source;
        source->Set(path);
        return;
    }
    Error rmdirError;
    RemoveEmptyParents(path, &rmdirError);
    if (rmdirError.Test())
    {
        *e = rmdirError;
        e->Set(MsgSupp::RenameDirectoryRemovalFailed) << path;
    }
}

void FileIO::Rename(FileSys *target, Error *e)
{
    // An error the caller already holds stops the rename, as a failed step
    // would.
    if (e->Test()) return;
    const StrPtr &to = *target->Path();

    int attempts = 1;
    if (RenamePath(path, to, target) != 0)
    {
        int code = Platform::LastError();
        StrBuf source(path);
        if (LiesBelow(to, path) || LiesBelow(path, to))
        {
            MoveSourceAside(&source, target, e);
            if (!e->Test()) ClearTargetDirectory(&source, target, e);
            if (e->Test()) return;
            ++attempts;
            code = RenamePath(source, to, target) == 0 ? 0 : Platform::LastError();
        }
        const int tries = Tunables::Get(T_SYS_RENAME_MAX);
        for (int i = 0; code && i < tries && WorthRetrying(code); ++i)
        {
            Platform::PauseMilliseconds(Tunables::Get(T_SYS_RENAME_WAIT));
            ++attempts;
            code = RenamePath(source, to, target) == 0 ? 0 : Platform::LastError();
        }
        if (code)
        {
            // The target was never touched: it keeps its content and mode.
            if (source != path) PutBack(source, path, to);
            StrBuf what;
            what << "failed to rename " << to << " after " << attempts << " attempts";
            Platform::SetLastError(code);
            e->SetSysError("rename", what.Text());
            return;
        }
    }
    target->SetPerm(perms);
    target->Chmod(perms, e);
    KeepOnClose();
}
