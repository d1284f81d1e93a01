// Certificates, the openssl tool as oracle, and s_server as TLS peer.

#include "tlscerts_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "support/platform/spawnsignals.h"

// Drives the openssl command-line tool to build a set of test certificates, to give reference
// answers about them, and to run a TLS peer. One-shot commands go through Run, which spawns the
// tool, feeds it input and collects its output until the pipe closes. The certificate set is built
// once and shared read-only, and its folder is removed at normal exit. The long-running peer has
// its own spawn path; its output pipe is read only while someone waits for text or stops it, and
// the text gathers in one string that outlives the process.
extern char **environ;

namespace tlstest
{

namespace
{

// Returns "" on failure, which callers must test before building paths from it. An empty TMPDIR
// counts as unset, since it would otherwise put the folder at the file system root.
std::string MakeTempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tlstest.XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return "";
    return buf.data();
}

// The result goes back to nftw, where a nonzero value ends the walk: the first entry that cannot
// be removed stops the rest.
int RemoveEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return std::remove(path);
}

void RemoveTree(const std::string &dir)
{
    // FTW_DEPTH visits the contents before their folder, as remove needs an empty one. FTW_PHYS
    // keeps the walk from following symbolic links out of the tree. The empty name is what a
    // failed MakeTempDir leaves behind.
    if (!dir.empty()) nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

// Spawns argv with stdin from inFd (or /dev/null when -1) and stdout and
// stderr into the write end of a new pipe, whose read end is *outFd.
pid_t Spawn(const std::vector<std::string> &argv, int inFd, int *outFd)
{
    // Both ends are close-on-exec; the dup2 copies made for the child do not inherit that flag, so
    // only descriptors 0 to 2 survive into the tool.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    // No descriptor of a test (a socket it holds open) goes along.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    Platform::ResetChildSignals(&attr);

    // The pointers refer to the strings in argv, which must stay unchanged until the spawn call
    // returns.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent has to drop its copy of the write end, or reading *outFd would not reach end of
    // file when the child exits.
    close(pipeFds[1]);
    if (pid < 0)
    {
        close(pipeFds[0]);
        return -1;
    }
    *outFd = pipeFds[0];
    return pid;
}

// As Spawn, for a long-running child: fork and exec so that the child can
// ask for SIGKILL when this process ends.  A test program that crashes, or is
// killed by its timeout, runs no destructor, and a server left listening
// would outlive it.  Only async-signal-safe calls between fork and exec; the
// signal state is reset as for every spawned child (empty mask, SIGINT and
// SIGPIPE at their defaults), and no descriptor of ours but 0..2 goes along.
pid_t SpawnTiedToUs(const std::vector<std::string> &argv, int *outFd)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    // Built before the fork because growing a vector allocates memory, which is not
    // async-signal-safe in the child.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // Taken before the fork, so the child can compare it with getppid() and notice a parent that
    // died before prctl was in effect.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0)
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127); // we ended before the request took hold
        int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, 0) < 0 || dup2(pipeFds[1], 1) < 0 || dup2(pipeFds[1], 2) < 0)
            _exit(127);
        close_range(3, ~0U, 0);
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &dfl, nullptr);
        sigaction(SIGINT, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Returns only on failure. The child then exits with 127 and its end of the pipe closes,
        // so ReadUntil sees end of file instead of waiting out its timeout.
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    if (pid < 0)
    {
        close(pipeFds[0]);
        return -1;
    }
    *outFd = pipeFds[0];
    return pid;
}

std::string Trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Ties the folder's life to the object: as a static in GetCerts it is destroyed at normal program
// exit. With an empty dir nothing is removed.
struct CertFolder
{
    Certs certs;
    ~CertFolder() { RemoveTree(certs.dir); }
};

// Takes args by value to put the program name in front, which makes args[1] the subcommand. A
// failing genpkey thus leaves "genpkey failed: " plus the tool's output in c.error.
bool Openssl(Certs &c, std::vector<std::string> args)
{
    args.insert(args.begin(), "openssl");
    std::string out;
    if (Run(args, &out) == 0) return true;
    c.error = args[1] + " failed: " + out;
    return false;
}

bool MakeKey(Certs &c, const std::string &name)
{
    return Openssl(c, {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-out", c.Key(name)});
}

bool MakeRoot(Certs &c, const std::string &name, const std::string &cn)
{
    return MakeKey(c, name) &&
           Openssl(c, {"req", "-x509", "-new", "-key", c.Key(name), "-subj", "/CN=" + cn, "-days",
                       "30", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                       "keyUsage=critical,keyCertSign,cRLSign", "-out", c.Pem(name)});
}

// A certificate for name signed by issuer, with the extensions of extFile.
bool MakeSigned(Certs &c, const std::string &name, const std::string &cn, const std::string &issuer,
                const std::string &extFile, int serial)
{
    // The request is only an intermediate file. The issuer's .pem and .key must exist already, so
    // issuers have to be made before what they sign.
    std::string csr = c.dir + "/" + name + ".csr";
    return MakeKey(c, name) &&
           Openssl(c, {"req", "-new", "-key", c.Key(name), "-subj", "/CN=" + cn, "-out", csr}) &&
           Openssl(c, {"x509", "-req", "-in", csr, "-CA", c.Pem(issuer), "-CAkey", c.Key(issuer),
                       "-set_serial", std::to_string(serial), "-days", "30", "-extfile",
                       c.dir + "/" + extFile, "-out", c.Pem(name)});
}

// Leaves c.ok false on failure, with c.error describing a failed openssl step. The helper files
// come first because the signing commands below read them.
void MakeCerts(Certs &c)
{
    c.dir = MakeTempDir();
    if (c.dir.empty())
    {
        c.error = "no scratch folder";
        return;
    }
    std::string d = c.dir + "/";
    WriteFile(d + "ca.ext", "basicConstraints=critical,CA:TRUE\n"
                            "keyUsage=critical,keyCertSign,cRLSign\n");
    WriteFile(d + "localhost.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    WriteFile(d + "wrong.ext", "subjectAltName=DNS:wrong.example\n");
    // Configuration for the `openssl ca` command that makes the expired certificate. That command
    // keeps its records in files, so it needs an index, empty at first, and a serial file. The
    // serial is read as hexadecimal: 10 means 16, apart from the numbers 2 to 6 given to
    // MakeSigned.
    WriteFile(d + "ca.cnf", "[ca]\ndefault_ca = d\n[d]\ndatabase = " + d +
                                "index.txt\nnew_certs_dir = " + c.dir + "\nserial = " + d +
                                "serial\ndefault_md = sha256\npolicy = p\n"
                                "unique_subject = no\n[p]\ncommonName = supplied\n");
    WriteFile(d + "index.txt", "");
    WriteFile(d + "serial", "10\n");

    // The order is a dependency chain: ca, then inter, then server, and likewise for the rogue
    // ones. The && stops at the first failure, so c.error keeps that message. The expired
    // certificate goes through `openssl ca` because it takes explicit start and end dates, while
    // -days counts from now. The key of selfSigned is copied so that Key("selfSigned2") names a
    // real file too.
    bool ok =
        MakeRoot(c, "ca", "Test Root CA") &&
        MakeSigned(c, "inter", "Test Intermediate CA", "ca", "ca.ext", 2) &&
        MakeSigned(c, "server", "localhost", "inter", "localhost.ext", 3) &&
        MakeKey(c, "selfSigned") &&
        Openssl(c, {"req", "-x509", "-new", "-key", c.Key("selfSigned"), "-subj", "/CN=localhost",
                    "-days", "30", "-out", c.Pem("selfSigned")}) &&
        Openssl(c,
                {"req", "-x509", "-new", "-key", c.Key("selfSigned"), "-subj",
                 "/CN=renewed.example/O=Renewed", "-days", "90", "-out", c.Pem("selfSigned2")}) &&
        WriteFile(c.Key("selfSigned2"), ReadFile(c.Key("selfSigned"))) &&
        MakeSigned(c, "wrongHost", "wrong.example", "ca", "wrong.ext", 4) &&
        MakeKey(c, "expired") &&
        Openssl(c, {"req", "-new", "-key", c.Key("expired"), "-subj", "/CN=localhost", "-out",
                    d + "expired.csr"}) &&
        Openssl(c, {"ca", "-batch", "-config", d + "ca.cnf", "-keyfile", c.Key("ca"), "-cert",
                    c.Pem("ca"), "-startdate", "20200101000000Z", "-enddate", "20210101000000Z",
                    "-in", d + "expired.csr", "-out", c.Pem("expired"), "-notext"}) &&
        MakeRoot(c, "rogueRoot", "Rogue Root CA") &&
        MakeSigned(c, "rogueInter", "Rogue Intermediate CA", "rogueRoot", "ca.ext", 5) &&
        MakeSigned(c, "rogue", "localhost", "rogueInter", "localhost.ext", 6);
    c.ok = ok;
}

} // namespace

// Concurrent first callers wait until the set is complete. A failed attempt is not repeated: later
// calls return the same object with ok false, so callers should check ok and report error.
const Certs &GetCerts()
{
    static CertFolder folder;
    static std::once_flag once;
    std::call_once(once, [] { MakeCerts(folder.certs); });
    return folder.certs;
}

ScratchDir::ScratchDir() : dir(MakeTempDir()) {}

ScratchDir::~ScratchDir()
{
    RemoveTree(dir);
}

// A child ended by a signal also gives -1, just like one that could not be started. *out is
// replaced, not appended to, once the child is running.
int Run(const std::vector<std::string> &argv, std::string *out, const std::string &input)
{
    int inPipe[2] = {-1, -1};
    if (pipe2(inPipe, O_CLOEXEC) != 0) return -1;
    int outFd = -1;
    pid_t pid = Spawn(argv, inPipe[0], &outFd);
    close(inPipe[0]);
    if (pid < 0)
    {
        close(inPipe[1]);
        return -1;
    }
    // Small inputs only: the pipe buffer holds them while the child starts.
    if (!input.empty() && write(inPipe[1], input.data(), input.size()) < 0) out->clear();
    // Gives the child end of file on its input. The close-on-exec flag matters here: had the child
    // inherited this write end, it would wait on itself.
    close(inPipe[1]);
    out->clear();
    char buf[4096];
    for (;;)
    {
        ssize_t n = read(outFd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out->append(buf, static_cast<size_t>(n));
    }
    // The output is read to its end before waiting for the child. The other way round, a child
    // writing more than the pipe holds would block while this side waited for its exit.
    close(outFd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Extracts the public key, converts it to DER and hashes that, so certificates sharing a key, such
// as selfSigned and selfSigned2, give the same value. Returns "" when a step fails.
std::string ToolFingerprint(const std::string &pem)
{
    ScratchDir scratch;
    std::string pub = scratch.Path("pub.pem"), der = scratch.Path("pub.der"), out;
    if (Run({"openssl", "x509", "-in", pem, "-noout", "-pubkey", "-out", pub}, &out) != 0 ||
        Run({"openssl", "pkey", "-pubin", "-in", pub, "-outform", "DER", "-out", der}, &out) != 0 ||
        Run({"openssl", "dgst", "-sha1", "-c", der}, &out) != 0)
        return "";
    // The digest line looks like "SHA1(<path>)= 0a:1b:..."; the text after the last "= " is kept,
    // and the loop below turns it into "0A:1B:...".
    std::string hex = Trim(out.substr(out.rfind("= ") + 2));
    for (char &ch : hex)
        if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
    return hex;
}

std::string ToolEndDate(const std::string &pem)
{
    std::string out;
    if (Run({"openssl", "x509", "-in", pem, "-noout", "-enddate"}, &out) != 0) return "";
    size_t at = out.find("notAfter=");
    // 9 is the length of "notAfter=".
    return at == std::string::npos ? "" : Trim(out.substr(at + 9));
}

VerifyVerdict ToolVerify(const std::string &caFile, const std::string &untrusted,
                         const std::string &leaf)
{
    std::vector<std::string> argv = {"openssl", "verify"};
    if (!caFile.empty())
    {
        argv.push_back("-CAfile");
        argv.push_back(caFile);
    }
    if (!untrusted.empty())
    {
        argv.push_back("-untrusted");
        argv.push_back(untrusted);
    }
    argv.push_back(leaf);
    std::string out;
    VerifyVerdict v;
    int status = Run(argv, &out);
    // The text counts as well as the exit status: a reported error is parsed even when the status
    // is 0. "error 20 at 0 depth lookup" gives code 20, depth 0. A failure without such text
    // leaves both at -1.
    size_t at = out.find("error ");
    if (status == 0 && at == std::string::npos)
        v.code = v.depth = 0;
    else if (at != std::string::npos)
        std::sscanf(out.c_str() + at, "error %d at %d depth", &v.code, &v.depth);
    return v;
}

// Binding to port 0 lets the kernel choose, and getsockname tells which port it was. The socket is
// closed before returning so that the server can bind there, which also means the port is not
// reserved. Returns 0 on failure.
int FreePort()
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

TlsServer::~TlsServer()
{
    Stop();
}

std::string TlsServer::Address() const
{
    return "ssl:127.0.0.1:" + std::to_string(port);
}

// Searches everything gathered so far, so text seen earlier succeeds at once and a needle split
// over two reads is still found. The deadline is fixed at entry: steady output that lacks the
// needle does not extend the wait.
bool TlsServer::ReadUntil(const std::string &needle, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output.find(needle) == std::string::npos)
    {
        if (outFd < 0) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return false;
        pollfd p{outFd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char buf[4096];
        ssize_t n = read(outFd, buf, sizeof(buf));
        if (n <= 0)
        {
            // End of file means the server has closed its output. With outFd at -1, later calls
            // answer from the gathered text without polling, and Stop has nothing left to drain.
            close(outFd);
            outFd = -1;
            return output.find(needle) != std::string::npos;
        }
        output.append(buf, static_cast<size_t>(n));
    }
    return true;
}

bool TlsServer::Start(const std::string &cert, const std::string &key,
                      const std::vector<std::string> &args, std::string *error)
{
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        // Ends the server of an earlier Start or attempt. It has to come before output.clear(),
        // because Stop appends the last words of the old server.
        Stop();
        output.clear();
        port = FreePort();
        std::vector<std::string> argv = {
            "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", cert,
            "-key",    key,        "-rev"};
        argv.insert(argv.end(), args.begin(), args.end());
        pid = SpawnTiedToUs(argv, &outFd);
        if (pid < 0)
        {
            *error = "cannot run openssl s_server";
            return false;
        }
        // s_server prints ACCEPT once it is listening, so a client may connect after this. A
        // server that exits early closes the pipe and fails the attempt without using up the 10
        // seconds.
        if (ReadUntil("ACCEPT", 10000)) return true;
        // Most likely someone took the port in between: try another.
    }
    *error = "s_server did not start: " + output;
    Stop();
    return false;
}

// May be called repeatedly, since both handles are reset to -1. The port and the gathered output
// stay readable afterwards.
void TlsServer::Stop()
{
    if (pid > 0)
    {
        kill(pid, SIGTERM);
        int status = 0;
        // Waiting reaps the child, and also ensures that what it wrote is already in the pipe when
        // the drain below starts.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        pid = -1;
    }
    if (outFd >= 0)
    {
        // Keep what it wrote last.
        char buf[4096];
        // Non-blocking, so that the drain ends when the pipe is empty even if some other process
        // still holds its write end.
        int flags = fcntl(outFd, F_GETFL);
        fcntl(outFd, F_SETFL, flags | O_NONBLOCK);
        ssize_t n;
        while ((n = read(outFd, buf, sizeof(buf))) > 0)
            output.append(buf, static_cast<size_t>(n));
        close(outFd);
        outFd = -1;
    }
}

std::string TlsServer::Output(const std::string &needle)
{
    // Without a needle, a text the server is not expected to print makes ReadUntil collect for up
    // to 50 ms. With one, the wait is at most 5 seconds, and the output is returned whether or not
    // the needle came, so the caller must check for it.
    if (!needle.empty())
        ReadUntil(needle, 5000);
    else
        ReadUntil("\x01never\x01", 50);
    return output;
}

} // namespace tlstest
