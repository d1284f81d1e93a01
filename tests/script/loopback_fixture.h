// A loopback HTTP(S) server for the URL-transfer tests: python3's
// http.server with a few fixed paths, started on a free port in a folder
// of the test's own and stopped by its process id; with TLS it uses a
// certificate that openssl makes there.  And a server that accepts
// connections but never answers.

#pragma once

#include <string>

#include <sys/types.h>

namespace LoopbackFixture
{

// The bytes /bytes/<n> serves: byte i is (i * 7 + 3) % 256.
std::string PatternBytes(size_t size);

class HttpServer
{
public:
    // With tls, makes "<host>.cert.pem" and "<host>.key.pem" in dir, a
    // certificate for that host name (and for 127.0.0.1 when the host is
    // "localhost").
    bool Start(const std::string &dir, bool tls, const std::string &host = "localhost");
    void Stop();
    ~HttpServer() { Stop(); }

    // "http://127.0.0.1:<port>" (or https).
    std::string Base() const { return base; }
    std::string CertFile() const { return certFile; }

private:
    pid_t pid = -1;
    std::string base;
    std::string certFile;
};

// Listens on a free loopback port; connections complete in the kernel and
// then wait for ever.
class SilentServer
{
public:
    bool Start();
    ~SilentServer();
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port); }

private:
    int fd = -1;
    int port = 0;
};

// Runs a shell command; its standard output, and its exit status.
std::string RunCommand(const std::string &command, int *status = nullptr);

} // namespace LoopbackFixture
