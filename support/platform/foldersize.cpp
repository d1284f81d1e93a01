// The size of a folder tree (see foldersize.h), walked with getdents64 on
// descriptors opened relative to their parent, never by a path built here.

#include "support/platform/foldersize.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace Platform
{

namespace
{

// The fixed head of a record as getdents64 writes it. d_name is declared with one byte, but the
// NUL-terminated name runs on past it, within the d_reclen bytes of the record.
struct LinuxDirent64
{
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

long long EntryBytes(const struct stat &sb)
{
    // st_blocks counts units of 512 bytes whatever the file system's block size: a 10-byte file
    // with 8 blocks counts as 4096.
    const long long allocated = static_cast<long long>(sb.st_blocks) * 512;
    const long long size = static_cast<long long>(sb.st_size);
    return allocated > size ? allocated : size;
}

// The bytes below the open folder fd (which this closes); -1 too deep.
long long WalkFolder(int fd, int depth)
{
    // The top folder has depth 0, so a folder at depth 16 is still read and one at 17 gives -1.
    if (depth > mostFolderDepth)
    {
        close(fd);
        return -1;
    }
    long long total = 0;
    // Aligned because records are read in place through a struct with 64-bit fields. Each level of
    // the recursion has its own buffer on the stack.
    alignas(8) char buffer[4096];
    for (;;)
    {
        const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long at = 0; at < n;)
        {
            const auto *entry = reinterpret_cast<const LinuxDirent64 *>(buffer + at);
            // Moved on before any continue below, so that a skipped entry cannot be read again
            // forever.
            at += entry->d_reclen;
            const char *name = entry->d_name;
            // Following these would count this folder again or climb out of the tree.
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            struct stat sb;
            if (fstatat(fd, name, &sb, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(sb.st_mode))
            {
                // O_NOFOLLOW also covers a folder replaced by a link since fstatat: the open fails
                // and the entry is skipped.
                const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) continue;
                const long long below = WalkFolder(child, depth + 1);
                // The child's descriptor is already closed by its own call; each level closes its
                // own as -1 passes up.
                if (below < 0)
                {
                    close(fd);
                    return -1;
                }
                total += below;
            }
            else
            {
                total += EntryBytes(sb);
            }
        }
    }
    close(fd);
    return total;
}

} // namespace

long long FolderBytes(const char *path)
{
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    return WalkFolder(fd, 0);
}

} // namespace Platform
