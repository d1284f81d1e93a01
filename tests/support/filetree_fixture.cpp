// Scratch folders, file makers and oracle runners of the file-layer tests
// (see filetree_fixture.h).

#include "filetree_fixture.h"

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// Gives the tests a private folder tree, file access through plain system calls, and child
// processes started without a shell. A ScratchDir makes the folder, and its destructor walks the
// tree twice, first to restore permissions and then to remove. RunProgram is where processes start
// and are waited for; RunTool and StatModeAndTime go through it. Failures are reported through
// return values such as false, -1, null or an empty string.
extern char **environ;

namespace FileTreeTest
{

namespace
{

// FTW_DEPTH delivers a directory as FTW_DP after its contents, so rmdir finds it empty. Results
// are ignored and 0 is returned so that one stubborn entry does not end the walk.
int RemoveEntry(const char *path, const struct stat *, int flag, struct FTW *)
{
    // Tests leave directories read-only at times; the owner may always
    // give write permission back before removing what is inside.
    if (flag == FTW_DP)
    {
        chmod(path, 0700);
        rmdir(path);
    }
    else
    {
        unlink(path);
    }
    return 0;
}

void MakeTreeRemovable(const std::string &dir)
{
    // Directories must be writable and searchable before nftw walks into
    // them depth first.
    nftw(
        dir.c_str(),
        [](const char *path, const struct stat *sb, int flag, struct FTW *)
        {
            // Unlinking needs write permission on the parent directory, so one left at 0500
            // becomes 0700 before the removal pass starts.
            if (flag == FTW_D || flag == FTW_DNR) chmod(path, 0700);
            return 0;
        },
        16, FTW_PHYS);
}

} // namespace

ScratchDir::ScratchDir()
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern = (tmp && *tmp) ? tmp : "/tmp";
    pattern += "/filetree.XXXXXX";
    // mkdtemp replaces the X characters in place and so needs the writable buffer. On failure dir
    // stays empty, which the destructor takes as nothing to remove.
    if (mkdtemp(pattern.data())) dir = pattern;
}

ScratchDir::~ScratchDir()
{
    if (dir.empty()) return;
    MakeTreeRemovable(dir);
    nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool WriteFile(const std::string &path, const std::string &bytes, unsigned mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // close comes first in the condition so that the descriptor is released even after a failed or
    // short write.
    return close(fd) == 0 && ok;
}

std::string ReadFile(const std::string &path)
{
    std::string out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

bool MakeDir(const std::string &path)
{
    return mkdir(path.c_str(), 0755) == 0;
}

bool MakeSymlink(const std::string &target, const std::string &link)
{
    return symlink(target.c_str(), link.c_str()) == 0;
}

bool Exists(const std::string &path)
{
    struct stat sb;
    return lstat(path.c_str(), &sb) == 0;
}

bool IsDirectory(const std::string &path)
{
    struct stat sb;
    return lstat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

bool IsSymlink(const std::string &path)
{
    struct stat sb;
    return lstat(path.c_str(), &sb) == 0 && S_ISLNK(sb.st_mode);
}

int RunProgram(const std::vector<std::string> &argv, std::string *out, const std::string &inputFile)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(
        &actions, 0, inputFile.empty() ? "/dev/null" : inputFile.c_str(), O_RDONLY, 0);
    // The copy on descriptor 1 loses close-on-exec, so it survives in the child while both
    // original pipe ends close there.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds this write end, the read loop below could never reach end of file.
    close(pipeFds[1]);
    if (rc != 0)
    {
        close(pipeFds[0]);
        return -1;
    }
    char buf[4096];
    ssize_t n;
    // The pipe is drained before waitpid, even when out is null, because a child blocked on a full
    // pipe would never exit.
    while ((n = read(pipeFds[0], buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR))
        if (n > 0 && out) out->append(buf, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // A child ended by a signal has no exit status and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Text(const Error &e)
{
    StrBuf buf;
    e.Fmt(&buf);
    return buf.Text();
}

std::unique_ptr<FileSys> Named(FileSysType type, const std::string &path)
{
    std::unique_ptr<FileSys> f(FileSys::Create(type));
    if (f) f->Set(StrRef(path.c_str()));
    return f;
}

std::string StatModeAndTime(const std::string &path)
{
    std::string out;
    RunProgram({"stat", "-c", "%a %Y", path}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

long long SizeOf(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

unsigned ModeOf(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

ToolResult RunTool(const std::vector<std::string> &args, const std::string &inputFile)
{
    ToolResult result;
    result.status = RunProgram(args, &result.out, inputFile);
    return result;
}

std::string FirstWord(const std::string &text)
{
    return text.substr(0, text.find_first_of(" \n"));
}

std::string Noise(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
    {
        // Unsigned arithmetic wraps, so a given seed repeats the same bytes. Bits 16 to 23 are
        // used because the lowest bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

} // namespace FileTreeTest
