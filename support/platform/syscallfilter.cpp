// The confinement of a process (see syscallfilter.h).

#include "support/platform/syscallfilter.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Platform
{

namespace
{

// The calls that end the process, in the order of their exit codes.
const char *const forbiddenCalls[] = {"socket",
                                      "socketpair",
                                      "connect",
                                      "bind",
                                      "listen",
                                      "accept",
                                      "accept4",
                                      "execve",
                                      "execveat",
                                      "fork",
                                      "vfork",
                                      "clone",
                                      "ptrace",
                                      "process_vm_readv",
                                      "process_vm_writev",
                                      "kill",
                                      "tgkill",
                                      "tkill",
                                      "pidfd_send_signal",
                                      "mount",
                                      "umount2",
                                      "pivot_root",
                                      "chroot",
                                      "unshare",
                                      "setns",
                                      "bpf",
                                      "perf_event_open",
                                      "keyctl",
                                      "add_key",
                                      "request_key",
                                      "io_uring_setup",
                                      "init_module",
                                      "finit_module",
                                      "kexec_load",
                                      "open_by_handle_at",
                                      "userfaultfd"};
constexpr int forbiddenCount = int(sizeof forbiddenCalls / sizeof forbiddenCalls[0]);
static_assert(forbiddenCallExitBase + forbiddenCount < 128, "exit codes stay below signals");

// The calls that change the file system: they fail instead.
const char *const refusedCalls[] = {
    "unlink", "unlinkat", "rename", "renameat", "renameat2", "mkdir",   "mkdirat",
    "rmdir",  "link",     "linkat", "symlink",  "symlinkat", "chmod",   "fchmodat",
    "chown",  "fchownat", "lchown", "truncate", "mknod",     "mknodat", "creat"};

// The numbers of forbiddenCalls, for the handler (-1: not on this machine).
int forbiddenNumbers[forbiddenCount];

void OnForbiddenCall(int, siginfo_t *info, void *)
{
    int code = forbiddenCallExitBase + forbiddenCount - 1;
    for (int i = 0; i < forbiddenCount; ++i)
        if (forbiddenNumbers[i] == info->si_syscall)
        {
            code = forbiddenCallExitBase + i;
            break;
        }
    _exit(code);
}

// Open flags that write or create.
constexpr unsigned long writeFlags[] = {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND, __O_TMPFILE};

int Fail(std::string *why, const char *what, int code)
{
    *why = std::string(what) + ": " + std::strerror(code);
    errno = code;
    return -1;
}

} // namespace

int ForbiddenCallCount()
{
    return forbiddenCount;
}

const char *ForbiddenCallName(int exitCode)
{
    const int index = exitCode - forbiddenCallExitBase;
    return index >= 0 && index < forbiddenCount ? forbiddenCalls[index] : nullptr;
}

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

int InstallSyscallFilter(int ownPid, std::string *why)
{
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

    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter) return Fail(why, "seccomp_init", ENOMEM);
    int rc = 0;
    for (int i = 0; i < forbiddenCount && rc == 0; ++i)
    {
        const int number = seccomp_syscall_resolve_name(forbiddenCalls[i]);
        forbiddenNumbers[i] = number;
        if (number == __NR_SCMP_ERROR) continue;
        const std::string name = forbiddenCalls[i];
        if (name == "kill" || name == "tgkill")
            // At itself only: abort and raise stay possible.
            rc = seccomp_rule_add(filter, SCMP_ACT_TRAP, number, 1,
                                  SCMP_A0(SCMP_CMP_NE, static_cast<scmp_datum_t>(ownPid)));
        else if (name == "clone")
            // A thread, never a process.
            rc = seccomp_rule_add(filter, SCMP_ACT_TRAP, number, 1,
                                  SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
        else
            rc = seccomp_rule_add(filter, SCMP_ACT_TRAP, number, 0);
    }
    // clone3 and openat2 hide their flags in memory the filter cannot read:
    // "not here", and the C library falls back to clone and openat.
    for (const char *hidden : {"clone3", "openat2"})
    {
        const int number = seccomp_syscall_resolve_name(hidden);
        if (rc == 0 && number != __NR_SCMP_ERROR)
            rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), number, 0);
    }
    for (const char *refused : refusedCalls)
    {
        const int number = seccomp_syscall_resolve_name(refused);
        if (rc == 0 && number != __NR_SCMP_ERROR)
            rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), number, 0);
    }
    for (unsigned long flag : writeFlags)
    {
        if (rc == 0)
            rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(open), 1,
                                  SCMP_A1(SCMP_CMP_MASKED_EQ, flag, flag));
        if (rc == 0)
            rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), 1,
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

int OpenSocketForTest()
{
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

} // namespace Platform
