// A transport over one end of a socketpair, so that framing and compression
// can be tested without TCP; the test holds the other end as a raw
// descriptor (or as a second transport) and plays the peer with it.

#pragma once

#include "net/nettransport.h"

#include <string>
#include <thread>
#include <vector>

namespace loopback
{

class LoopbackTransport : public NetTransport
{
public:
    // Takes ownership of fd (one end of a connected stream socketpair).
    explicit LoopbackTransport(int fd);
    ~LoopbackTransport() override;

    bool IsAlive() override;
    StrBuf GetLocalAddress(int) override { return StrBuf("loopback"); }
    StrBuf GetRemoteAddress(int) override { return StrBuf("loopback"); }
    bool IsServerSide() override { return false; }
    // All bytes, with poll and MSG_NOSIGNAL; a peer that stays full for
    // timeoutMs fails the send.
    void Send(const char *data, int length, Error *e) override;
    // At most size bytes (and at most maxReceive when set): the count, 0 at
    // the end of input, -1 with e set on failure or after timeoutMs.
    int Receive(char *buffer, int size, Error *e) override;
    void Close() override;
    void SetKeepAlive(KeepAlive *k) override { keepAlive = k; }
    int GetSendBufferSize() override { return 2048; }
    int GetRecvBufferSize() override { return 2048; }
    void Shutdown() override;
    int GetDescriptor() override { return fd; }
    // With duplex set, one step sends and receives whatever the socket is
    // ready for, the way a socket transport's select loop does; otherwise
    // the interface's default (send, or else receive).
    bool SendOrReceive(TransferWindow &w, Error *sendError, Error *recvError) override;

    int maxReceive = 0;   // > 0: split every read into pieces this large
    int timeoutMs = 5000; // longest wait of one Send or Receive
    int receiveCalls = 0;
    int sendCalls = 0;
    long long bytesSent = 0;
    bool alive = true; // what IsAlive answers while the socket is open
    bool duplex = false;

private:
    bool WaitFor(short events, const char *operation, Error *e);

    int fd;
    KeepAlive *keepAlive = nullptr;
};

// A connected socketpair: Take() hands out the transport end (the caller
// owns it), peer is the other end's descriptor, closed by the destructor.
class LoopbackPair
{
public:
    LoopbackPair();
    ~LoopbackPair();
    LoopbackPair(const LoopbackPair &) = delete;
    LoopbackPair &operator=(const LoopbackPair &) = delete;

    LoopbackTransport *Take();
    // The peer end as a transport too (the caller owns it); peer becomes -1.
    LoopbackTransport *TakePeer();

    // Raw peer I/O for small amounts (they must fit the socket buffers).
    void WritePeer(const std::string &bytes);
    // What has arrived at the peer within waitMs of quiet.
    std::string ReadPeerAvailable(int waitMs = 50);
    // Reads the peer end until the transport end is closed.
    std::string ReadPeerToEnd();
    void ShutdownPeer();
    void ClosePeer();

    // Threads for amounts larger than the socket buffers.
    std::thread WritePeerAsync(std::string bytes, bool shutdownAfter);
    std::thread ReadPeerAsync(std::string *out);

    int peer = -1;

private:
    LoopbackTransport *transport = nullptr;
    int mine = -1;
};

// python3 -c script with input on stdin; returns the exit status and puts
// standard output in *out (standard error is appended to *err if given).
int RunPython(const std::string &script, const std::vector<std::string> &args,
              const std::string &input, std::string *out, std::string *err = nullptr);

// Raw-deflate helpers through python3's zlib (the independent oracle).
// Compress: each part is compressed and closed with flushMode ("Z_SYNC_FLUSH",
// "Z_FULL_FLUSH" or "Z_FINISH" for a stream that ends after the last part).
std::string PythonDeflate(const std::vector<std::string> &parts,
                          const std::string &flushMode = "Z_SYNC_FLUSH");
// Several independent streams in one run of python3 (which is slow to start).
std::vector<std::string> PythonDeflateStreams(const std::vector<std::vector<std::string>> &streams,
                                              const std::string &flushMode = "Z_SYNC_FLUSH");
// Decompress a raw-deflate stream that need not be finished.
std::string PythonInflate(const std::string &compressed);

} // namespace loopback
