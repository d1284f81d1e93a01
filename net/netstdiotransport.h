// NetStdioTransport: a connection over two pipe descriptors, either the
// pipes of a child command (the connecting side of "rsh" and "jsh"
// addresses) or this process's own standard input and output (the serving
// side).

#pragma once

#include "net/nettransport.h"

class NetStdioTransport : public NetTransport
{
public:
    // Takes ownership of both descriptors.
    NetStdioTransport(int readFd, int writeFd, bool accepted);
    ~NetStdioTransport() override;
    NetStdioTransport(const NetStdioTransport &) = delete;
    NetStdioTransport &operator=(const NetStdioTransport &) = delete;

    // The input pipe is still open at the other end (or holds bytes).
    bool IsAlive() override;
    bool IsSocketTransport() override { return false; }
    StrBuf GetLocalAddress(int) override { return StrBuf("unknown"); }
    StrBuf GetRemoteAddress(int) override { return StrBuf("unknown"); }
    bool IsServerSide() override { return accepted; }
    void Send(const char *data, int length, Error *e) override;
    // With a keep-alive, waits for input in rounds of its poll interval and
    // asks it after each round; 0 with "TCP receive interrupted by client."
    // when it says stop.
    [[nodiscard]] int Receive(char *buffer, int size, Error *e) override;
    void Close() override;
    void SetKeepAlive(KeepAlive *k) override { keepAlive = k; }
    int GetSendBufferSize() override { return 2048; }
    int GetRecvBufferSize() override { return 2048; }

private:
    bool accepted;
    KeepAlive *keepAlive = nullptr;
    int readFd;
    int writeFd;
};
