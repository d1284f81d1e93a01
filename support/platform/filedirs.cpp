// Directory listing, creation and removal over the POSIX calls (see
// filedirs.h).

#include "support/platform/filedirs.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{

// Lists, creates and removes directories by path, with a recursive removal that walks the tree
// through open descriptors. Both tree-removing entry points open the top directory, hand the
// descriptor to EmptyDirectory, which recurses and closes it, and then remove the emptied top by
// name. A failure is recorded once, at the level where it happened, and travels up as -1 with
// errno. Since closing a directory may overwrite errno, the code saves it first and puts it back
// afterwards.
long LongestNameIn(const char *path)
{
    // pathconf gives -1 both for an error and for "no limit", so anything not positive falls back
    // to the constant.
    const long answer = pathconf(path, _PC_NAME_MAX);
    return answer > 0 ? answer : NAME_MAX;
}

int ReadDirectory(const char *path, std::vector<std::string> *names)
{
    DIR *dir = opendir(path);
    if (!dir) return -1;
    for (;;)
    {
        // readdir reports its failure only through errno, so it is cleared
        // before each call.
        errno = 0;
        struct dirent *entry = readdir(dir);
        if (!entry) break;
        const char *name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        names->emplace_back(name);
    }
    // The loop ends with errno 0 at the end of the listing or with readdir's code; it is kept here
    // because closedir may change it.
    const int code = errno;
    closedir(dir);
    errno = code;
    return code == 0 ? 0 : -1;
}

int MakeDirectory(const char *path)
{
    return mkdir(path, 0777);
}

int RemoveDirectory(const char *path)
{
    return rmdir(path);
}

namespace
{

// The owner must be able to list and change a directory to empty it.
void MakeOwnerUsable(int fd)
{
    struct stat sb;
    // Adds only the missing owner bits and keeps the rest: 0550 becomes 0750. The mask 07777 drops
    // the file type bits from st_mode. The result is ignored, since a directory that stays
    // unusable makes a later step fail, and that step reports it.
    if (fstat(fd, &sb) == 0 && (sb.st_mode & 0700) != 0700) fchmod(fd, (sb.st_mode & 07777) | 0700);
}

// Copying the path may allocate and disturb errno, so it is saved and restored. The constant -1
// lets callers record and return in one statement.
int Fail(const std::string &path, bool isDirectory, std::string *failedPath, bool *failedDirectory)
{
    const int code = errno;
    *failedPath = path;
    *failedDirectory = isDirectory;
    errno = code;
    return -1;
}

// Empties the open directory fd (named dirPath for reports) and closes fd.
int EmptyDirectory(int fd, const std::string &dirPath, std::string *failedPath,
                   bool *failedDirectory)
{
    // On success dir owns fd and closedir closes it; on failure fd still belongs to this function,
    // so that branch closes it itself.
    DIR *dir = fdopendir(fd);
    if (!dir)
    {
        Fail(dirPath, true, failedPath, failedDirectory);
        const int code = errno;
        close(fd);
        errno = code;
        return -1;
    }
    // The names first: removing entries while reading may skip some.
    std::vector<std::string> names;
    for (;;)
    {
        errno = 0;
        struct dirent *entry = readdir(dir);
        if (!entry) break;
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    if (errno != 0)
    {
        Fail(dirPath, true, failedPath, failedDirectory);
        const int code = errno;
        closedir(dir);
        errno = code;
        return -1;
    }
    // Reports the failure (unless a deeper level already did) and closes the
    // directory, keeping errno.
    auto bail = [&](const std::string *entryPath, bool isDirectory)
    {
        if (entryPath) Fail(*entryPath, isDirectory, failedPath, failedDirectory);
        const int code = errno;
        closedir(dir);
        errno = code;
        return -1;
    };
    // Borrowed from dir and valid only until closedir. The calls below resolve names against this
    // open directory, so renaming a parent meanwhile cannot lead them elsewhere; entryPath serves
    // reports only.
    const int at = dirfd(dir);
    for (const std::string &name : names)
    {
        const std::string entryPath = dirPath + "/" + name;
        struct stat sb;
        // A link is seen as a link here, so it takes the unlinkat branch and its target is not
        // touched.
        if (fstatat(at, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno == ENOENT) continue; // gone meanwhile
            return bail(&entryPath, false);
        }
        if (!S_ISDIR(sb.st_mode))
        {
            if (unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT)
                return bail(&entryPath, false);
            continue;
        }
        // If the name became a link after the fstatat, this open fails. Each nesting level keeps
        // its directory open during the recursion, so depth costs descriptors.
        int child = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) return bail(&entryPath, true);
        MakeOwnerUsable(child);
        // The callee closes child on success and failure alike; closing it here again could hit an
        // unrelated descriptor.
        if (EmptyDirectory(child, entryPath, failedPath, failedDirectory) != 0)
            return bail(nullptr, true);
        if (unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0) return bail(&entryPath, true);
    }
    closedir(dir);
    return 0;
}

} // namespace

int RemoveTreeNoFollow(const char *path, std::string *failedPath, bool *failedDirectory)
{
    struct stat sb;
    if (lstat(path, &sb) != 0)
    {
        if (errno == ENOENT) return 0;
        return Fail(path, false, failedPath, failedDirectory);
    }
    if (!S_ISDIR(sb.st_mode))
    {
        if (unlink(path) != 0) return Fail(path, false, failedPath, failedDirectory);
        return 0;
    }
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail(path, true, failedPath, failedDirectory);
    MakeOwnerUsable(fd);
    // EmptyDirectory has already recorded the failing entry, so calling Fail here would replace it
    // with the top path.
    if (EmptyDirectory(fd, path, failedPath, failedDirectory) != 0) return -1;
    if (rmdir(path) != 0) return Fail(path, true, failedPath, failedDirectory);
    return 0;
}

int RemovePrivateTree(const char *path, std::string *failedPath, bool *failedDirectory)
{
    // Opened without following a link, then judged by what was opened, so
    // a name swapped meanwhile is never the one emptied.
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ELOOP) errno = ENOTDIR;
        return Fail(path, true, failedPath, failedDirectory);
    }
    struct stat sb;
    const bool known = fstat(fd, &sb) == 0;
    // Mode 0700 & 077 is 0 and passes; 0750 & 077 is 050 and is refused.
    if (!known || sb.st_uid != geteuid() || (sb.st_mode & 077) != 0)
    {
        const int code = known ? EPERM : errno;
        close(fd);
        errno = code;
        return Fail(path, true, failedPath, failedDirectory);
    }
    if (EmptyDirectory(fd, path, failedPath, failedDirectory) != 0) return -1;
    if (rmdir(path) != 0) return Fail(path, true, failedPath, failedDirectory);
    return 0;
}

int CurrentDirectory(std::string *out)
{
    std::string buf(4096, '\0');
    for (;;)
    {
        if (getcwd(buf.data(), buf.size()))
        {
            buf.resize(strlen(buf.c_str()));
            *out = buf;
            return 0;
        }
        // Only a buffer that is too small is worth another try. Sizes double from 4096; 1 MiB is
        // not above the limit, so 2 MiB is the last size tried.
        if (errno != ERANGE || buf.size() > (1u << 20)) return -1;
        buf.resize(buf.size() * 2);
    }
}

} // namespace Platform
