// Certificates made with the openssl tool for the TLS tests, and a TLS
// server (openssl s_server) on a free loopback port to connect to.
//
// The certificates are made once per test program into a scratch folder
// that is removed at exit:
//   ca            the trusted root (its PEM goes into ssl.client.ca.path)
//   inter         an intermediate signed by ca
//   server        CN=localhost, SAN DNS:localhost and IP:127.0.0.1, signed
//                 by inter
//   selfSigned    CN=localhost, self-signed; selfSigned2 is a second
//                 self-signed certificate of the same key, another subject
//   wrongHost     CN=wrong.example, SAN DNS:wrong.example, signed by ca
//   expired       CN=localhost, signed by ca, valid 2020 to 2021
//   rogue*        a root nobody trusts, its intermediate and a leaf for
//                 localhost
// Each has <name>.pem and (for leaves) <name>.key.

#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tlstest
{

struct Certs
{
    bool ok = false;
    std::string error; // what failed when !ok
    std::string dir;
    std::string Pem(const std::string &name) const { return dir + "/" + name + ".pem"; }
    std::string Key(const std::string &name) const { return dir + "/" + name + ".key"; }
};

// The certificates, made on the first call.
const Certs &GetCerts();

// A scratch folder of its own for one test, removed by the destructor.
class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string Path(const std::string &name) const { return dir + "/" + name; }

private:
    std::string dir;
};

// Runs argv (no shell) with input on its standard input; standard output
// and error together in *out.  The exit status, or -1 when it could not run.
int Run(const std::vector<std::string> &argv, std::string *out, const std::string &input = "");

std::string ReadFile(const std::string &path);

// Oracles of the openssl tool.
// SHA-1 of the DER public key of the certificate, "AB:CD:..." upper case.
std::string ToolFingerprint(const std::string &pem);
// The text after "notAfter=".
std::string ToolEndDate(const std::string &pem);
// `openssl verify`: the first "error N at D depth" it reports, as code and
// depth; code 0 when it verifies.  An empty caFile uses the system's
// trusted certificates.
struct VerifyVerdict
{
    int code = -1;
    int depth = -1;
};
VerifyVerdict ToolVerify(const std::string &caFile, const std::string &untrusted,
                         const std::string &leaf);

// openssl s_server on 127.0.0.1 and a free port, echoing each line
// reversed (-rev).  The extra arguments choose certificate, key and
// versions.  Stop (or the destructor) ends it; it is killed as well when
// this process ends without stopping it (the thread that starts it must live
// as long as it is used).
class TlsServer
{
public:
    TlsServer() = default;
    ~TlsServer();
    TlsServer(const TlsServer &) = delete;
    TlsServer &operator=(const TlsServer &) = delete;

    // cert and key name the files; args are added as they stand.
    bool Start(const std::string &cert, const std::string &key,
               const std::vector<std::string> &args, std::string *error);
    void Stop();
    int Port() const { return port; }
    pid_t Pid() const { return pid; }
    std::string Address() const; // "ssl:127.0.0.1:<port>"
    // Everything the server wrote so far (waits briefly for more when
    // needle is given and not yet seen).
    std::string Output(const std::string &needle = "");

private:
    bool ReadUntil(const std::string &needle, int timeoutMs);

    pid_t pid = -1;
    int outFd = -1;
    int port = 0;
    std::string output;
};

// A loopback port nobody listens on at the moment of asking.
int FreePort();

} // namespace tlstest
