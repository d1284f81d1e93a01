// A peer for Rpc tests without a network: the Rpc gets one end of a
// socketpair as its transport (through a test endpoint), and a thread plays
// the other side with plain frames built here.  The transport can also pose
// as an encrypted one with a chosen fingerprint and addresses, for the
// server key check.

#pragma once

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/netendpoint.h"
#include "net/nettransport.h"

namespace rpcpeer
{

// A message as a list of (name, value) pairs in wire order; an empty name
// is a positional argument.
using Message = std::vector<std::pair<std::string, std::string>>;

// The first value of name, or null.
const std::string *Find(const Message &m, const std::string &name);
std::string Func(const Message &m);

std::string EncodeBody(const Message &m);
std::string EncodeFrame(const Message &m);

// What the transport reports about itself.
struct Identity
{
    std::string remoteNumeric = "127.0.0.1:1666"; // flags 2
    std::string remoteWritten = "myhost:1666";    // flags 6
    std::string fingerprint;                      // empty: none
    std::string encryption;                       // "encrypted" or empty
};

class SocketTransport : public NetTransport
{
public:
    SocketTransport(int fd, Identity identity) : fd(fd), identity(std::move(identity)) {}
    ~SocketTransport() override { Close(); }

    bool IsAlive() override { return fd >= 0; }
    StrBuf GetLocalAddress(int) override { return StrBuf("127.0.0.1:40000"); }
    StrBuf GetRemoteAddress(int flags) override;
    bool IsServerSide() override { return false; }
    void Send(const char *data, int length, Error *e) override;
    int Receive(char *buffer, int size, Error *e) override;
    void Close() override;
    void SetKeepAlive(KeepAlive *) override {}
    int GetSendBufferSize() override { return 4096; }
    int GetRecvBufferSize() override { return 8192; }
    void DescribeEncryption(StrBuf &out) override { out.Set(identity.encryption.c_str()); }
    void GetServerFingerprint(StrBuf &out) override { out.Set(identity.fingerprint.c_str()); }
    int GetDescriptor() override { return fd; }

private:
    int fd;
    Identity identity;
};

// Hands out one prepared transport.
class TestEndPoint : public NetEndPoint
{
public:
    explicit TestEndPoint(NetTransport *transport) : transport(transport) {}
    ~TestEndPoint() override { delete transport; }
    StrBuf GetListenAddress(int) override { return StrBuf(); }
    StrBuf HostText() override { return StrBuf("test"); }
    void Listen(Error *) override {}
    void CheckBind(Error *) override {}
    bool IsOtherPort(const char *) override { return false; }
    void StopListening() override {}
    NetTransport *Connect(Error *e) override;
    NetTransport *Accept(KeepAlive *, Error *) override { return nullptr; }

private:
    NetTransport *transport;
};

// A private folder under $TMPDIR, removed with everything in it.
class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string Path(const std::string &name) const { return dir + "/" + name; }
    void Write(const std::string &name, const std::string &content) const;
    std::string Read(const std::string &name) const;

    std::string dir;
};

// The test's side of the socketpair.
class Peer
{
public:
    explicit Peer(Identity identity = Identity());
    ~Peer();
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    // The endpoint for RpcService::SetEndpoint (owned by the caller); one
    // Connect hands out the client end.
    NetEndPoint *TakeEndPoint();

    // Runs script on a thread, with this peer, until it returns.
    void Run(std::function<void(Peer &)> script);
    void Join();

    // Blocking frame I/O on the peer end; Read gives false at end of input
    // or on a bad frame.
    bool Read(Message *m);
    void Write(const Message &m);
    void WriteRaw(const std::string &bytes);
    // Reads until the client end is closed or shut down for writing (false
    // when it stays open for 5 s); what came before the end goes to bytes.
    bool ReadsEndOfInput(std::string *bytes = nullptr);
    void Close();

    int fd = -1;

private:
    bool ReadExactly(char *data, size_t n);

    NetEndPoint *endpoint = nullptr;
    std::thread thread;
};

} // namespace rpcpeer
