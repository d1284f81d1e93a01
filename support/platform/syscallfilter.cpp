// The confinement of a process (see syscallfilter.h).

#include "support/platform/syscallfilter.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform
{

namespace
{

// The calls a confined process may make, measured (strace -f) over every
// format its readers decode, in the sanitized and in the release build;
// the few not seen there are noted. Any other call ends it. Some are
// allowed with conditions only: see InstallSyscallFilter.
const char *const allowedCalls[] = {
    // The descriptors it holds: its pipes to the owner, the socket to its
    // converter host (descriptors passed both ways), the files it opened,
    // the memory file a decoder's messages go to.
    "read", "pread64", "readv", "write", "writev", "sendmsg", "recvmsg", "close", "lseek", "dup",
    "dup2", "dup3", "fcntl", "pipe2", "eventfd2", "memfd_create",
    // Files below what Landlock lets it read (open and openat read-only,
    // see below): fonts, the modules the loader maps, its input. The stat
    // variants older libraries use were not seen.
    "fstat", "stat", "lstat", "newfstatat", "statx", "access", "faccessat", "faccessat2",
    "readlink", "readlinkat", "getdents64",
    // fontconfig, loading fonts at a document's first text: whether a
    // cache's file system is local before it maps it, how it will be
    // read, and who owns it.
    "statfs", "fstatfs", "fadvise64", "getuid", "geteuid", "getgid", "getegid",
    // Memory: the allocators, the loader (PROT_EXEC of a module it opened),
    // the sanitizers' shadow, the memory policy a decoder sets for itself.
    "brk", "mmap", "munmap", "mremap", "mprotect", "madvise", "get_mempolicy", "set_mempolicy",
    // Threads (clone only with CLONE_THREAD, see below) and their waits.
    "futex", "set_robust_list", "rseq", "sched_yield", "sched_getaffinity", "exit", "exit_group",
    // Signals of its own (kill and tgkill at itself only, see below):
    // handlers, their return, abort; a sanitizer's alternate stack.
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack",
    // Clocks and sleeps, when the vDSO does not answer (not seen).
    "clock_gettime", "gettimeofday", "nanosleep", "clock_nanosleep",
    // What it asks of the system: its ids, its own limits (the worker sets
    // its address-space limit per file; prlimit64 of itself only, see
    // below; no hard limit can be raised without privilege), the memory
    // there is, random bytes for hash tables.
    // prctl names its threads, nothing else (see below).
    "getpid", "gettid", "getrandom", "uname", "sysinfo", "getrlimit", "setrlimit"};

// The calls that change the file system: they fail instead of ending the
// process, so that a library that only tries (a font cache) goes on.
const char *const refusedCalls[] = {
    "unlink",   "unlinkat", "rename", "renameat",  "renameat2", "mkdir",     "mkdirat",
    "rmdir",    "link",     "linkat", "symlink",   "symlinkat", "chmod",     "fchmod",
    "fchmodat", "chown",    "fchown", "fchownat",  "lchown",    "truncate",  "ftruncate",
    "mknod",    "mknodat",  "creat",  "utimensat", "setxattr",  "fsetxattr", "removexattr"};

// Open flags that write or create. The C library's __O_TMPFILE holds
// O_DIRECTORY, which a read of a folder sets: only its own bit counts.
constexpr unsigned long writeFlags[] = {O_WRONLY, O_RDWR,   O_CREAT,
                                        O_TRUNC,  O_APPEND, __O_TMPFILE & ~O_DIRECTORY};

// The names of the calls by number, resolved before the filter is in
// place: the SIGSYS handler may only look them up.
constexpr int knownCalls = 1024;
const char *callNames[knownCalls];
ForbiddenCallReport reportCall = nullptr;

void OnForbiddenCall(int, siginfo_t *info, void *)
{
    const int number = info->si_syscall;
    const char *name = number >= 0 && number < knownCalls ? callNames[number] : nullptr;
    if (reportCall) reportCall(name ? name : "an unknown one");
    _exit(forbiddenCallExitCode);
}

int Fail(std::string *why, const char *what, int code)
{
    *why = std::string(what) + ": " + std::strerror(code);
    errno = code;
    return -1;
}

// Adds one rule for the call, when this machine has it.
int Add(scmp_filter_ctx filter, uint32_t action, const char *name, unsigned count = 0,
        scmp_arg_cmp condition = {})
{
    const int number = seccomp_syscall_resolve_name(name);
    if (number == __NR_SCMP_ERROR) return 0;
    return count == 0 ? seccomp_rule_add(filter, action, number, 0)
                      : seccomp_rule_add(filter, action, number, 1, condition);
}

} // namespace

int LandlockVersion()
{
    const long version =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version > 0 ? int(version) : 0;
}

int RestrictReadsTo(const char *const *roots, int count, std::string *why)
{
    const int version = LandlockVersion();
    if (version < 1) return Fail(why, "the kernel offers no Landlock", ENOSYS);
    // Every right this kernel knows is handled, so that none but the reads
    // granted below is left.
    unsigned long long handled = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    if (version >= 2) handled |= 1ULL << 13; // refer
    if (version >= 3) handled |= 1ULL << 14; // truncate
    if (version >= 5) handled |= 1ULL << 15; // ioctl on devices
    struct landlock_ruleset_attr attributes
    {
    };
    attributes.handled_access_fs = handled;
    const int ruleset =
        int(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0) return Fail(why, "landlock_create_ruleset", errno);
    for (int i = 0; i < count; ++i)
    {
        const int root = open(roots[i], O_PATH | O_CLOEXEC);
        if (root < 0) continue;
        struct stat sb;
        if (fstat(root, &sb) != 0)
        {
            close(root);
            continue;
        }
        struct landlock_path_beneath_attr rule
        {
        };
        rule.allowed_access = S_ISDIR(sb.st_mode)
                                  ? LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR
                                  : LANDLOCK_ACCESS_FS_READ_FILE;
        rule.parent_fd = root;
        const long added =
            syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
        const int code = errno;
        close(root);
        if (added != 0)
        {
            close(ruleset);
            return Fail(why, "landlock_add_rule", code);
        }
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    {
        const int code = errno;
        close(ruleset);
        return Fail(why, "PR_SET_NO_NEW_PRIVS", code);
    }
    const long restricted = syscall(SYS_landlock_restrict_self, ruleset, 0);
    const int code = errno;
    close(ruleset);
    return restricted == 0 ? 0 : Fail(why, "landlock_restrict_self", code);
}

int InstallSyscallFilter(int ownPid, ForbiddenCallReport report, std::string *why)
{
    for (int number = 0; number < knownCalls; ++number)
        if (!callNames[number])
            callNames[number] = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, number);
    reportCall = report;
    struct sigaction action
    {
    };
    action.sa_sigaction = OnForbiddenCall;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSYS, &action, nullptr) != 0) return Fail(why, "sigaction", errno);
    sigset_t sys;
    sigemptyset(&sys);
    sigaddset(&sys, SIGSYS);
    sigprocmask(SIG_UNBLOCK, &sys, nullptr);

    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_TRAP);
    if (!filter) return Fail(why, "seccomp_init", ENOMEM);
    int rc = 0;
    for (const char *allowed : allowedCalls)
        if (rc == 0) rc = Add(filter, SCMP_ACT_ALLOW, allowed);
    const auto pid = static_cast<scmp_datum_t>(ownPid);
    // Each comparison names its second datum (unused by an equality), as
    // clang's missing-initializer warning asks of the header's macro.
    // Signals at itself only: abort and raise stay possible.
    if (rc == 0) rc = Add(filter, SCMP_ACT_ALLOW, "kill", 1, SCMP_A0(SCMP_CMP_EQ, pid, 0));
    if (rc == 0) rc = Add(filter, SCMP_ACT_ALLOW, "tgkill", 1, SCMP_A0(SCMP_CMP_EQ, pid, 0));
    // A thread, never a process.
    if (rc == 0)
        rc = Add(filter, SCMP_ACT_ALLOW, "clone", 1,
                 SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
    // Its own limits, nobody else's.
    if (rc == 0) rc = Add(filter, SCMP_ACT_ALLOW, "prlimit64", 1, SCMP_A0(SCMP_CMP_EQ, 0, 0));
    // Thread names, for the framework's and the decoders' threads.
    for (int option : {PR_SET_NAME, PR_GET_NAME})
        if (rc == 0)
            rc = Add(filter, SCMP_ACT_ALLOW, "prctl", 1,
                     SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(option), 0));
    // clone3 and openat2 hide their flags in memory the filter cannot read:
    // "not here", and the C library falls back to clone and openat.
    for (const char *hidden : {"clone3", "openat2"})
        if (rc == 0) rc = Add(filter, SCMP_ACT_ERRNO(ENOSYS), hidden);
    for (const char *refused : refusedCalls)
        if (rc == 0) rc = Add(filter, SCMP_ACT_ERRNO(EACCES), refused);
    // Opens for reading; one for writing or creating fails.
    unsigned long writeMask = 0;
    for (unsigned long flag : writeFlags)
        writeMask |= flag;
    if (rc == 0)
        rc = Add(filter, SCMP_ACT_ALLOW, "open", 1, SCMP_A1(SCMP_CMP_MASKED_EQ, writeMask, 0));
    if (rc == 0)
        rc = Add(filter, SCMP_ACT_ALLOW, "openat", 1, SCMP_A2(SCMP_CMP_MASKED_EQ, writeMask, 0));
    for (unsigned long flag : writeFlags)
    {
        if (rc == 0)
            rc = Add(filter, SCMP_ACT_ERRNO(EACCES), "open", 1,
                     SCMP_A1(SCMP_CMP_MASKED_EQ, flag, flag));
        if (rc == 0)
            rc = Add(filter, SCMP_ACT_ERRNO(EACCES), "openat", 1,
                     SCMP_A2(SCMP_CMP_MASKED_EQ, flag, flag));
    }
    if (rc == 0) rc = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 1);
    // A binary tree of the calls rather than a list: every call the
    // decoders make (futex above all) passes the filter in a few steps.
    if (rc == 0) seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2);
    if (rc == 0) rc = seccomp_load(filter);
    seccomp_release(filter);
    return rc == 0 ? 0 : Fail(why, "seccomp", -rc);
}

int SeccompMode(int pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", pid);
    FILE *status = std::fopen(path, "re");
    if (!status) return -1;
    char line[256];
    int mode = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "Seccomp:", 8) == 0) mode = std::atoi(line + 8);
    std::fclose(status);
    return mode;
}

int MakeCallForTest(const char *name, const char *folder)
{
    const std::string call = name;
    if (call == "open")
        return open((std::string(folder) + "/written").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC,
                    0600);
    if (call == "socket") return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (call == "execve")
    {
        char *const argv[] = {const_cast<char *>("true"), nullptr};
        return execve("/bin/true", argv, environ);
    }
    if (call == "ptrace") return int(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr));
    if (call == "kill") return kill(1, 0);
    if (call == "fork")
    {
        const pid_t child = fork();
        if (child == 0) _exit(0);
        return child;
    }
    return -1;
}

} // namespace Platform
