// The test-server starter: spawns python3 with an argument vector (never a
// shell), waits for its port report, and kills and reaps it on Stop.

#include "tests/testserver/testserver.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/error.h"
#include "support/platform/spawnsignals.h"
#include "support/sha1.h"

extern char **environ;

namespace testserver
{

namespace
{

// Generous: a TLS start generates an RSA key first, and ctest -j8 under the
// sanitizers keeps every core busy.
constexpr auto startTimeout = std::chrono::seconds(60);
constexpr auto stopTimeout = std::chrono::seconds(5);
constexpr auto toolTimeout = std::chrono::seconds(120);

int RunCapture(const std::vector<std::string> &argv, const std::string &input, std::string *out,
               std::string *err, bool script = false);

// True when the file starts like an executable binary rather than a script.
bool IsBinary(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char magic[4] = {};
    // A file shorter than four bytes counts as not binary. The literal is in two pieces because a
    // hex escape takes in the hex digits that follow it, and the E of ELF is one.
    bool binary = read(fd, magic, 4) == 4 && memcmp(magic,
                                                    "\x7f"
                                                    "ELF",
                                                    4) == 0;
    close(fd);
    return binary;
}

} // namespace

// The search runs once, on the first call, and its result is kept, so later changes to
// QUARNEL_PYTHON or PATH have no effect. A non-empty variable is taken as given; otherwise the
// first usable binary on PATH wins, then what a launcher names, then the bare name.
std::string Python()
{
    static const std::string python = []
    {
        const char *p = getenv("QUARNEL_PYTHON");
        if (p && *p) return std::string(p);
        const char *path = getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        // With "/usr/bin:/bin" (13 characters) the colon at 8 ends the first entry, the second
        // runs from 9 to 13, and start becomes 14, which ends the loop.
        while (start <= dirs.size())
        {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::string candidate = dirs.substr(start, end - start) + "/python3";
            start = end + 1;
            // Relative entries are passed over, as are scripts, which may be launchers standing in
            // front of the interpreter.
            if (candidate[0] != '/' || access(candidate.c_str(), X_OK) != 0 || !IsBinary(candidate))
                continue;
            std::string out;
            // sys.exit(False) gives exit code 0 and sys.exit(True) gives 1, so 0 means the imports
            // worked and the version is at least 3.8.
            if (RunCapture(
                    {candidate, "-c", "import sys, ssl, zlib; sys.exit(sys.version_info < (3, 8))"},
                    "", &out, nullptr) == 0)
                return candidate;
        }
        // Only launchers on PATH: ask one for the interpreter it starts.
        std::string out;
        if (RunCapture({"python3", "-c", "import sys; sys.stdout.write(sys.executable)"}, "", &out,
                       nullptr) == 0 &&
            !out.empty() && access(out.c_str(), X_OK) == 0)
            return out;
        return std::string("python3");
    }();
    return python;
}

namespace
{

// The command running one of the server's scripts.  The interpreter keeps
// the compiled modules (the server's and the library's) in the build tree,
// never beside the sources, so that the hundreds of starts of a test run do
// not compile them again each time.
std::vector<std::string> ScriptCommand(const std::string &script)
{
    // The option and the macro join as adjacent string literals, so QUARNEL_TEST_SERVER_CACHE must
    // expand to a quoted string.
    return {Python(), "-X", "pycache_prefix=" QUARNEL_TEST_SERVER_CACHE,
            ServerDirectory() + "/" + script};
}

// A file that is missing or cannot be opened reads as empty, which Start relies on while it waits
// for the port file.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Spawns argv with the given descriptors as its standard input, output and
// error (-1 = keep ours).  Every other descriptor of ours is closed in the
// child, so a socket a test holds cannot stay open through the server.
bool Spawn(const std::vector<std::string> &argv, int in, int out, int err, pid_t *pid,
           std::string *error, bool script = false)
{
    // A server script may keep its byte code (see ScriptCommand), which
    // PYTHONDONTWRITEBYTECODE would forbid.
    std::vector<char *> env;
    // The vector holds pointers into our own environment, not copies; they need to last just until
    // posix_spawnp returns. 24 is the length of the name with its "=".
    for (char **e = environ; *e; ++e)
        if (!script || strncmp(*e, "PYTHONDONTWRITEBYTECODE=", 24) != 0) env.push_back(*e);
    env.push_back(nullptr);

    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The posix_spawn functions return an error number rather than setting errno. rc carries the
    // first failure past the remaining steps to the two destroy calls, which run either way.
    int rc = Platform::ResetChildSignals(&attr);
    if (rc == 0 && in >= 0) rc = posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (rc == 0 && out >= 0) rc = posix_spawn_file_actions_adddup2(&actions, out, 1);
    if (rc == 0 && err >= 0) rc = posix_spawn_file_actions_adddup2(&actions, err, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The actions run in the order they were added, so this has to follow the dup2 actions: a
    // source descriptor above 2 would otherwise be closed before it was copied.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    if (rc == 0) rc = posix_spawnp(pid, args[0], &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
    {
        *error = "cannot start " + argv[0] + ": " + strerror(rc);
        return false;
    }
    return true;
}

// Waits for the child up to the timeout; true when it was reaped.
bool WaitFor(pid_t pid, std::chrono::milliseconds timeout, int *status)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        pid_t r = waitpid(pid, status, WNOHANG);
        // An error other than EINTR, such as ECHILD, also ends the wait, since there is no child
        // left to wait for; status is then left as the caller set it.
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// No signal is sent at first. The child gets stopTimeout to exit by itself, so the caller has to
// have told it to, as Stop does by closing its input.
void KillAndReap(pid_t pid, int *status)
{
    if (!WaitFor(pid, stopTimeout, status))
    {
        kill(pid, SIGKILL);
        while (waitpid(pid, status, 0) < 0 && errno == EINTR)
        {
        }
    }
}

int OpenOutput(const std::string &path)
{
    // Appending lets several runs share one file, as the two openssl calls do. The close-on-exec
    // flag does not pass to the copies dup2 makes for the child.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// Runs a helper program to its end, its output into a file.
bool RunToEnd(const std::vector<std::string> &argv, const std::string &outputFile,
              std::string *error)
{
    int out = OpenOutput(outputFile);
    if (out < 0)
    {
        *error = "cannot open " + outputFile + ": " + strerror(errno);
        return false;
    }
    pid_t pid;
    bool ok = Spawn(argv, -1, out, out, &pid, error);
    close(out);
    if (!ok) return false;
    int status = 0;
    if (!WaitFor(pid, toolTimeout, &status))
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        *error = argv[0] + " did not finish";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        *error = argv[0] + " failed: " + ReadFile(outputFile);
        return false;
    }
    return true;
}

} // namespace

std::string ServerDirectory()
{
    return QUARNEL_TEST_SERVER_DIR;
}

TestServer::TestServer(Options options) : options(std::move(options)) {}

TestServer::~TestServer()
{
    // The server has to be gone before its folder is removed, since its log and output are there.
    // The error_code form keeps remove_all from throwing a file system error out of the
    // destructor.
    Stop();
    if (!folder.empty())
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
}

bool TestServer::MakeFolder(std::string *error)
{
    // SetScenario, Start and Folder share one folder, made by whichever comes first and kept
    // across restarts until destruction.
    if (!folder.empty()) return true;
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/testserver-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
    {
        *error = "cannot make a scratch folder: " + std::string(strerror(errno));
        return false;
    }
    folder = name.data();
    return true;
}

std::string TestServer::Folder()
{
    std::string error;
    MakeFolder(&error);
    return folder;
}

bool TestServer::SetScenario(const std::string &json, std::string *error)
{
    std::string ignored;
    // A null error is pointed at a local string, so the steps below can write to it without
    // testing.
    if (!error) error = &ignored;
    if (!MakeFolder(error)) return false;
    std::string path = folder + "/scenario.json";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << json;
    // Closing flushes the buffer, so a failed write shows in the stream state tested next.
    out.close();
    if (!out)
    {
        *error = "cannot write " + path;
        return false;
    }
    options.script = path;
    return true;
}

bool TestServer::Start(std::string *error)
{
    std::string ignored;
    if (!error) error = &ignored;
    if (pid > 0) return true;
    if (!MakeFolder(error)) return false;
    std::string portFile = folder + "/port";
    std::error_code removeError;
    // A port file left by an earlier start would be read below as the new server's report.
    std::filesystem::remove(portFile, removeError);

    // The server exits on its own when this side closes its standard input;
    // the lifetime is only a backstop.
    std::vector<std::string> argv = ScriptCommand("testserver.py");
    for (const char *arg : {"--port", "0", "--watch-stdin", "--lifetime", "3600"})
        argv.push_back(arg);
    argv.insert(argv.end(), {"--port-file", portFile, "--log", folder + "/log"});
    if (options.tls)
    {
        argv.push_back("--tls");
        argv.push_back("--cert-dir");
        argv.push_back(folder);
    }
    if (!options.script.empty())
    {
        argv.push_back("--script");
        argv.push_back(options.script);
    }
    argv.insert(argv.end(), options.args.begin(), options.args.end());

    int fds[2];
    // The server reads from fds[0] and we hold fds[1]. Close-on-exec keeps our end out of other
    // children, where a copy would hold the pipe open and stop the server from seeing end of
    // input.
    if (pipe2(fds, O_CLOEXEC) != 0)
    {
        *error = "pipe: " + std::string(strerror(errno));
        return false;
    }
    int out = OpenOutput(folder + "/output");
    if (out < 0)
    {
        *error = "cannot open the output file: " + std::string(strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    bool spawned = Spawn(argv, fds[0], out, out, &pid, error, true);
    close(fds[0]);
    close(out);
    if (!spawned)
    {
        close(fds[1]);
        // Start and Stop take a positive pid to mean a running server, so it must not keep
        // whatever the failed spawn left in it.
        pid = -1;
        return false;
    }
    stdinFd = fds[1];

    auto deadline = std::chrono::steady_clock::now() + startTimeout;
    for (;;)
    {
        std::string report = ReadFile(portFile);
        if (!report.empty())
        {
            std::istringstream lines(report);
            std::string key, value;
            while (lines >> key >> value)
            {
                if (key == "port")
                    port = atoi(value.c_str());
                else if (key == "cert")
                    certificate = value;
                else if (key == "fingerprint")
                    serverFingerprint = value;
            }
            break;
        }
        int status = 0;
        // This waitpid has already reaped the child, so the state is reset by hand; Stop would
        // wait for, and might signal, a process id that is no longer ours.
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            close(stdinFd);
            stdinFd = -1;
            *error = "the test server exited before listening:\n" + Log();
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            // Stopping first lets the server's last output reach the files before Log reads them
            // for the message.
            Stop();
            *error = "the test server did not start listening:\n" + Log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (port <= 0)
    {
        Stop();
        *error = "the test server reported no port:\n" + Log();
        return false;
    }
    if (options.tls && !ComputeFingerprint(error))
    {
        Stop();
        return false;
    }
    return true;
}

// The public key's SHA-1 through openssl, as an oracle apart from the
// server's own DER walk; the two must agree.
bool TestServer::ComputeFingerprint(std::string *error)
{
    if (certificate.empty())
    {
        *error = "the TLS test server reported no certificate:\n" + Log();
        return false;
    }
    std::string pub = folder + "/pubkey.pem";
    std::string der = folder + "/pubkey.der";
    std::string out = folder + "/openssl.out";
    // The first call extracts the key from the certificate as PEM; the second rewrites it as DER,
    // the bytes that are hashed. The || skips the second when the first failed, as it needs the
    // first one's file.
    if (!RunToEnd({"openssl", "x509", "-in", certificate, "-noout", "-pubkey", "-out", pub}, out,
                  error) ||
        !RunToEnd({"openssl", "pkey", "-pubin", "-in", pub, "-outform", "DER", "-out", der}, out,
                  error))
        return false;
    std::string key = ReadFile(der);
    if (key.empty())
    {
        *error = "openssl wrote no public key";
        return false;
    }
    SHA1 sha1;
    sha1.Update(key.data(), key.size());
    unsigned char digest[SHA1::digestSize];
    Error e;
    sha1.Final(digest, &e);
    if (e.Test())
    {
        *error = "SHA-1 is not available";
        return false;
    }
    static const char hex[] = "0123456789ABCDEF";
    fingerprint.clear();
    for (int i = 0; i < SHA1::digestSize; ++i)
    {
        // Two uppercase digits a byte, with colons between: bytes 0x0A 0xF3 give "0A:F3". A
        // 20-byte digest gives 59 characters.
        if (i) fingerprint += ':';
        fingerprint += hex[digest[i] >> 4];
        fingerprint += hex[digest[i] & 15];
    }
    if (fingerprint != serverFingerprint)
    {
        *error = "fingerprint " + fingerprint + " differs from the server's " + serverFingerprint;
        return false;
    }
    return true;
}

void TestServer::Stop()
{
    // The destructor calls this again after an explicit Stop; the cleared pid then ends it here,
    // before stdinFd is closed twice.
    if (pid <= 0) return;
    // Closing its input is the server's signal to exit; a server that is
    // stuck is killed after a bounded wait.
    close(stdinFd);
    stdinFd = -1;
    int status = 0;
    KillAndReap(pid, &status);
    pid = -1;
}

std::string TestServer::Address() const
{
    return (options.tls ? "ssl:127.0.0.1:" : "127.0.0.1:") + std::to_string(port);
}

bool TestServer::WaitForLog(const std::string &text, int timeoutMs) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        // The whole log is searched from its start, server output included, so text written before
        // the call counts. A timeout of 0 still gets one look.
        if (Log().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string TestServer::Log() const
{
    if (folder.empty()) return {};
    std::string log = ReadFile(folder + "/log");
    std::string output = ReadFile(folder + "/output");
    if (!output.empty()) log += "--- server output ---\n" + output;
    return log;
}

namespace
{

// Gives the program's exit code, or -1 when it could not be started, kept its pipes open past
// toolTimeout or was ended by a signal. After a timeout, out and err keep what had arrived.
int RunCapture(const std::vector<std::string> &argv, const std::string &input, std::string *out,
               std::string *err, bool script)
{
    if (out) out->clear();
    if (err) err->clear();

    // With err null, errors stays -1 and Spawn leaves the child our own standard error.
    int in[2], output[2], errors[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0) return -1;
    if (pipe2(output, O_CLOEXEC) != 0)
    {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    if (err && pipe2(errors, O_CLOEXEC) != 0)
    {
        close(in[0]);
        close(in[1]);
        close(output[0]);
        close(output[1]);
        return -1;
    }
    pid_t pid;
    std::string error;
    bool spawned = Spawn(argv, in[0], output[1], errors[1], &pid, &error, script);
    // The child's ends have to be closed here: while we held a write end, reading the output would
    // never reach end of file.
    close(in[0]);
    close(output[1]);
    if (errors[1] >= 0) close(errors[1]);
    if (!spawned)
    {
        close(in[1]);
        close(output[0]);
        if (errors[0] >= 0) close(errors[0]);
        return -1;
    }

    // Write the input while reading both outputs, so that neither side can
    // block the other on a full pipe.  SIGPIPE is held back on this thread
    // while writing: a tool that stops reading early gives EPIPE instead.
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);

    // poll reports that some input fits, not that the rest of it does; a blocking write could
    // stall here while the child waits for us to read.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    size_t written = 0;
    int inFd = in[1];
    if (input.empty())
    {
        close(inFd);
        inFd = -1;
    }
    int outFd = output[0], errFd = errors[0];
    auto deadline = std::chrono::steady_clock::now() + toolTimeout;
    bool timedOut = false;
    while (inFd >= 0 || outFd >= 0 || errFd >= 0)
    {
        pollfd fds[3];
        int n = 0;
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            timedOut = true;
            break;
        }
        int r = poll(fds, n, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        for (int i = 0; i < n; ++i)
        {
            // Hang-ups and errors also set revents, so they reach the write or read below, whose
            // result closes the descriptor.
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd)
            {
                ssize_t w = write(inFd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A child that closed its input gives EPIPE: the rest of the input is dropped, but
                // its output is still read.
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buffer[65536];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // Without a target the bytes are still read and discarded, so the child cannot block
            // on a full pipe.
            std::string *target = fds[i].fd == outFd ? out : err;
            if (got > 0)
            {
                if (target) target->append(buffer, static_cast<size_t>(got));
                continue;
            }
            close(fds[i].fd);
            (fds[i].fd == outFd ? outFd : errFd) = -1;
        }
    }
    for (int fd : {inFd, outFd, errFd})
        if (fd >= 0) close(fd);
    // Consume a SIGPIPE raised by our writes before unblocking it.
    sigset_t pending;
    sigpending(&pending);
    // sigwait would block if no SIGPIPE were pending, hence the test.
    if (sigismember(&pending, SIGPIPE))
    {
        int sig;
        sigwait(&pipeSet, &sig);
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);

    int status = 0;
    // The kill comes first because the waitpid loop below has no time limit of its own.
    if (timedOut) kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (timedOut || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

} // namespace

int RunServerTool(const std::string &tool, const std::vector<std::string> &args,
                  const std::string &input, std::string *out, std::string *err)
{
    std::vector<std::string> argv = ScriptCommand(tool);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCapture(argv, input, out, err, true);
}

} // namespace testserver
