// Starts the Python loopback test server (tests/server/testserver.py) for one
// test on a free port and stops it again.  The server picks its own port
// (port 0) and reports it in a file, so parallel tests never collide; it
// watches its standard input and exits when this side goes away, so a
// crashed test leaves no server behind.
//
// Each server gets a scratch folder holding its log, its port report and,
// for TLS, the certificate generated for the run.  The folder is removed by
// the destructor, so Log() still answers after Stop().

#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testserver
{

struct Options
{
    bool tls = false;              // serve TLS with a certificate generated for this run
    std::string script;            // path of a scenario file (format: tests/server/README.md)
    std::vector<std::string> args; // extra command-line arguments for the server
};

class TestServer
{
public:
    explicit TestServer(Options options = {});
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    // Runs the server on 127.0.0.1 and waits (bounded) until it listens.
    // On failure *error says why, with what the server wrote.
    bool Start(std::string *error);
    void Stop();

    int Port() const { return port; }
    std::string Address() const; // "127.0.0.1:<port>" or "ssl:127.0.0.1:<port>"

    // TLS only: the PEM certificate the server uses, and the SHA-1 of its
    // public key (DER SubjectPublicKeyInfo) as "AB:CD:..." upper case,
    // computed here through openssl apart from the server's own figure.
    std::string CertificateFile() const { return certificate; }
    std::string Fingerprint() const { return fingerprint; }

    // What the server logged so far (for assertions and failure messages).
    std::string Log() const;

    // Waits (bounded, polling) until the log holds the text, for lines the
    // server writes after the client has moved on ("c1 eof"); true when
    // it appeared.  Stop() also lets the server finish what it was sent.
    bool WaitForLog(const std::string &text, int timeoutMs = 10000) const;

    // Writes the scenario JSON into the server's folder and makes it the
    // script of the next Start; false (with *error) when it cannot.
    bool SetScenario(const std::string &json, std::string *error);

    // The scratch folder of this server (made on first use; for scenario
    // files, depot seeds and files a test wants removed with the server).
    std::string Folder();

private:
    bool MakeFolder(std::string *error);
    bool ComputeFingerprint(std::string *error);

    Options options;
    std::string folder;
    pid_t pid = -1;
    int stdinFd = -1;
    int port = 0;
    std::string certificate;
    std::string fingerprint;
    std::string serverFingerprint;
};

// Runs python3 tests/server/<tool> with args, feeding input on stdin;
// returns the exit status (-1 when it could not run or was killed), its
// standard output in *out and, when err is given, its standard error there
// (otherwise the tool's standard error is ours).
int RunServerTool(const std::string &tool, const std::vector<std::string> &args,
                  const std::string &input, std::string *out, std::string *err = nullptr);

// The Python interpreter for the tests: QUARNEL_PYTHON when set, else the
// first python3 binary on PATH rather than a launcher script, which can cost
// ten times the interpreter's own start.  Found once.
std::string Python();

// The folder of the Python test server's files.
std::string ServerDirectory();

} // namespace testserver
