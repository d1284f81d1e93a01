// Symbolic links: the link tests shared by the file classes, and
// FileIOSymlink, whose content is the link text (see fileiosymlink.h).

#include "support/fileiosymlink.h"

#include <cstring>
#include <string>

#include "support/error.h"
#include "support/platform/filelinks.h"
#include "support/platform/filestatus.h"

int SymlinksSupported()
{
    return 1;
}

int IsSymlink(const StrPtr &path, int *isDirectory, int, int)
{
    Platform::FileStatus st;
    // The link itself is examined, not what it leads to, so a link whose target is gone still
    // gives 1 rather than -1.
    if (Platform::StatLinkPath(path.Text(), &st) != 0) return -1;
    if (isDirectory) *isDirectory = 0;
    if (st.kind != Platform::FileKind::Symlink) return 0;
    // This second status follows the link and reuses st. If it fails, isDirectory keeps the 0 set
    // above and the result is still 1.
    if (isDirectory && Platform::StatPath(path.Text(), &st) == 0 &&
        st.kind == Platform::FileKind::Directory)
        *isDirectory = 1;
    return 1;
}

int ReadLink(const StrPtr &path, StrBuf *target, int, int)
{
    std::string text;
    if (Platform::ReadLink(path.Text(), &text) != 0) return -1;
    target->Set(text.data(), static_cast<unsigned>(text.size()));
    return static_cast<int>(text.size());
}

int MakeLink(const StrPtr &target, const StrPtr &link, int, int)
{
    return Platform::MakeLink(target.Text(), link.Text());
}

void FileIOSymlink::Open(FileOpenMode m, Error *e)
{
    // Close decides by this mode whether to make a link. Opening for writing touches nothing on
    // disk, so a path already taken shows up as an error only at Close.
    mode = m;
    readOffset = 0;
    target.Clear();
    if (m != FOM_READ) return;
    if (ReadLink(path, &target, 0, pathFlags) < 0)
    {
        e->SetSysError("readlink", path.Text());
        return;
    }
    target.Append("\n");
}

int FileIOSymlink::Read(char *buf, int len, Error *)
{
    // With the link text "a/b" target holds 4 bytes: reads with len 3 return 3, then 1, then 0 at
    // the end.
    const int left = static_cast<int>(target.Length()) - readOffset;
    const int n = len < left ? len : left;
    if (n <= 0) return 0;
    std::memcpy(buf, target.Text() + readOffset, static_cast<size_t>(n));
    readOffset += n;
    return n;
}

void FileIOSymlink::Write(const char *buf, int len, Error *)
{
    target.Append(buf, len);
}

void FileIOSymlink::Close(Error *e)
{
    if (mode == FOM_WRITE && target.Length() && !e->Test())
    {
        // The link text ends at the first newline; a text without one is
        // taken whole.
        const char *newline =
            static_cast<const char *>(std::memchr(target.Text(), '\n', target.Length()));
        if (newline) target.SetLength(static_cast<unsigned>(newline - target.Text()));
        // MakeLink passes the text on without its length, so the shortened text needs its own
        // terminator: "a/b\nrest" is cut to length 3.
        target.Terminate();
        if (MakeLink(target, path, 0, pathFlags) != 0) e->SetSysError("symlink", path.Text());
    }
    // Emptying the text also keeps a second Close from making the link again.
    target.Clear();
}

// The times of the link's target; a link that leads nowhere has none.
int64_t FileIOSymlink::StatModeTime()
{
    const int64_t t = FileIO::StatModeTime();
    return t < 0 ? 0 : t;
}

int64_t FileIOSymlink::StatAccessTime()
{
    const int64_t t = FileIO::StatAccessTime();
    return t < 0 ? 0 : t;
}

void FileIOSymlink::Truncate(int64_t, Error *) {}

void FileIOSymlink::Truncate(Error *) {}

// FileIO::Rename ends with a Chmod on its target, which for a link object does nothing here and
// adds no error.
void FileIOSymlink::Chmod(FilePermission, Error *) {}

void FileIOSymlink::ChmodTime(const PreciseDateTime &, Error *) {}

void FileIOSymlink::ChmodTime(int64_t, Error *) {}
