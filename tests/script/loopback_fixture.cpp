// The loopback servers of the URL-transfer tests (see loopback_fixture.h).

#include "loopback_fixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "script_fixture.h"

namespace
{

// Runs python3 on the script below in a child process and learns its port from a file the child
// writes, after which Base gives the URL. A test calls Start, uses the server, and Stop or the
// destructor ends the child. PATTERN repeats the formula of PatternBytes, so the two must change
// together; it has 2097152 bytes, the most that /bytes/<n> can return. /redirect/3 leads through
// /redirect/2 and /redirect/1 to /text, three redirects in all. The silent server needs no
// process: it listens and never calls accept.
const char *serverScript = R"py(
import http.server, os, socketserver, ssl, sys

PATTERN = bytes((i * 7 + 3) % 256 for i in range(1 << 21))

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body, ctype="application/octet-stream", extra=()):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path.startswith("/bytes/"):
            self.reply(200, PATTERN[:int(path[7:])])
        elif path == "/text":
            self.reply(200, b"hello\n", "text/plain; charset=utf-8", [("X-Test", "yes")])
        elif path.startswith("/redirect/"):
            left = int(path[10:])
            target = "/redirect/%d" % (left - 1) if left > 1 else "/text"
            self.reply(302, b"", "text/plain", [("Location", target)])
        elif path == "/to-file":
            self.reply(302, b"", "text/plain", [("Location", "file:///etc/passwd")])
        elif path.startswith("/status/"):
            code = int(path[8:])
            self.reply(code, b"status %d\n" % code, "text/plain")
        elif path == "/headers":
            body = "%s|%s\n" % (self.headers.get("X-Custom"), self.headers.get("User-Agent"))
            self.reply(200, body.encode(), "text/plain")
        else:
            self.reply(404, b"not here\n", "text/plain")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.reply(200, self.headers.get("Content-Type", "").encode() + b"\n" + body, "text/plain")

    do_PUT = do_POST

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that stop reading on purpose

server = Server(("127.0.0.1", 0), Handler)
if len(sys.argv) > 2:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
)py";

} // namespace

std::string LoopbackFixture::PatternBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

std::string LoopbackFixture::RunCommand(const std::string &command, int *status)
{
    FILE *pipe = popen(command.c_str(), "r");
    std::string out;
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int result = pclose(pipe);
    // A shell ended by a signal has no exit status and reports -1.
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return out;
}

bool LoopbackFixture::HttpServer::Start(const std::string &dir, bool tls, const std::string &host)
{
    const std::string script = dir + "/server.py";
    // Gives localhost.tls.port or http.port, so servers for different hosts can share dir. The
    // wait below takes any non-empty port file, so dir must not hold one of this name from an
    // earlier server.
    const std::string portFile = dir + "/" + (tls ? host + ".tls" : std::string("http")) + ".port";
    ScriptFixture::WriteFile(script, serverScript);
    std::vector<std::string> args = {"python3", script, portFile};
    if (tls)
    {
        certFile = dir + "/" + host + ".cert.pem";
        const std::string keyFile = dir + "/" + host + ".key.pem";
        const std::string names =
            host == "localhost" ? "DNS:localhost,IP:127.0.0.1" : "DNS:" + host;
        int status = -1;
        RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + host +
                       " -addext subjectAltName=" + names + " -keyout '" + keyFile + "' -out '" +
                       certFile + "' 2>/dev/null",
                   &status);
        if (status != 0) return false;
        args.push_back(certFile);
        args.push_back(keyFile);
    }
    // Points into the strings of args, so args must not change between here and execvp, which
    // needs the null at the end.
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string log = portFile + ".log";
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0)
    {
        // The server ends with the test, however the test ends, and never
        // holds the test's output open.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0)
        {
            dup2(out, 1);
            dup2(out, 2);
            close(out);
        }
        execvp("python3", argv.data());
        // _exit leaves out the exit handlers and stdio buffers copied from the test process, which
        // exit would run and flush a second time.
        _exit(127);
    }
    // python3 can start slowly on a loaded machine: wait long, poll often.
    for (int i = 0; i < 1200; ++i)
    {
        // The script writes a .tmp file and renames it, so a non-empty read is the complete port
        // number.
        const std::string port = ScriptFixture::ReadFile(portFile);
        if (!port.empty())
        {
            base = std::string(tls ? "https" : "http") + "://127.0.0.1:" + port;
            return true;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            // The child has ended and is already reaped; clearing pid keeps Stop from signalling a
            // process that may have got the same number.
            pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // After 1200 waits of 100 ms, about two minutes, pid stays set so that Stop still ends the
    // child.
    return false;
}

void LoopbackFixture::HttpServer::Stop()
{
    // Lets Stop be called twice; kill with -1 would signal every process the user may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    // Reaps the child, so that no zombie stays; a signal that interrupts the wait only restarts
    // it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    pid = -1;
}

bool LoopbackFixture::SilentServer::Start()
{
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, so bind picks a free one and getsockname reads it back.
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    port = ntohs(address.sin_port);
    return true;
}

LoopbackFixture::SilentServer::~SilentServer()
{
    if (fd >= 0) close(fd);
}
