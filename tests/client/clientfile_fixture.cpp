// Scratch folders and raw file helpers (see clientfile_fixture.h).

#include "tests/client/clientfile_fixture.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ClientFileTest
{

namespace
{

// Makes, inspects and removes files for the client file tests with plain system calls and outside
// tools, so that expected results do not come from the classes under test. Scratch owns a folder
// for its lifetime. Md5sum and Gzip put their input into a Scratch of their own and hand it to
// RunTool, which forks the tool and collects its output. Failures come back as false, -1 or an
// empty string.
int RemoveEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

} // namespace

// Runs argv with stdin from a file (or /dev/null) and gives its stdout.
int RunTool(const std::vector<std::string> &args, const std::string &input, std::string *out)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0)
    {
        int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        if (in >= 0) ::dup2(in, 0);
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buf[4096];
    ssize_t n;
    // The pipe is drained before waitpid: a tool that prints more than the pipe holds would
    // otherwise block on its write and not exit. End of file arrives because the parent has closed
    // its own write end.
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        out->append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A tool that cannot be started gives 127, and one killed by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Scratch::Scratch()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/filesvc-XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    // mkdtemp replaces the X's in place, so it needs a writable buffer with a terminating NUL.
    text.push_back(0);
    if (::mkdtemp(text.data())) path = text.data();
    // The real path, so that tests compare with what the library resolves.
    char *real = ::realpath(path.c_str(), nullptr);
    if (real)
    {
        path = real;
        std::free(real);
    }
}

Scratch::~Scratch()
{
    // FTW_DEPTH visits a folder's contents before the folder, as remove fails on a folder that is
    // not empty.
    if (!path.empty()) ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool WriteBytes(const std::string &path, const std::string &bytes)
{
    // O_NOFOLLOW makes the open fail when the last component is a link, so a test cannot write
    // through one by mistake.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

std::string ReadBytes(const std::string &path)
{
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

bool Exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsLink(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool MakeLink(const std::string &target, const std::string &path)
{
    return ::symlink(target.c_str(), path.c_str()) == 0;
}

bool MakeDir(const std::string &path)
{
    return ::mkdir(path.c_str(), 0700) == 0;
}

std::string Md5sum(const std::string &bytes)
{
    Scratch s;
    std::string file = s / "md5input";
    WriteBytes(file, bytes);
    std::string out;
    if (RunTool({"md5sum", file}, "", &out) != 0) return "";
    // md5sum prints the 32 digits first and the file name after them.
    std::string hex = out.substr(0, 32);
    for (auto &c : hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

std::string Gzip(const std::string &bytes)
{
    Scratch s;
    std::string file = s / "gzipinput";
    WriteBytes(file, bytes);
    std::string out;
    if (RunTool({"gzip", "-c", "-n", file}, "", &out) != 0) return "";
    return out;
}

bool CmpEqual(const std::string &a, const std::string &b)
{
    std::string out;
    return RunTool({"cmp", "-s", a, b}, "", &out) == 0;
}

} // namespace ClientFileTest
