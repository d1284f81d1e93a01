// NetTcpTransport: the transport over one connected TCP socket.  The socket
// stays non-blocking; every wait happens in SendOrReceive, bounded by the
// maximum wait (net.maxwait), held to the minimum rate of an answer under way
// (net.minrate, netminrate.h) and broken off by the caller's KeepAlive.  The
// TLS transport derives from it and replaces the handshake, SendOrReceive,
// Close and the encryption queries.

#pragma once

#include "net/netminrate.h"
#include "net/netportparser.h"
#include "net/nettransport.h"
#include "net/platform/netselectset.h"

class NetTcpTransport : public NetTransport
{
public:
    // Takes ownership of the connected socket; accepted marks the server
    // side.  Sets up TCP keep-alives and non-blocking mode.
    NetTcpTransport(int socket, bool accepted);
    ~NetTcpTransport() override;
    NetTcpTransport(const NetTcpTransport &) = delete;
    NetTcpTransport &operator=(const NetTcpTransport &) = delete;

    // Peer still connected: not readable, or readable with bytes waiting.
    bool IsAlive() override;
    void CheckPeerProtocol(Error *e) override;
    void SetMaxWait(int milliseconds) override { maxWaitMs = milliseconds; }
    bool IsSocketTransport() override { return true; }
    StrBuf GetLocalAddress(int flags) override;
    StrBuf GetRemoteAddress(int flags) override;
    int GetLocalPort() override;
    bool IsLocalIPv6() override;
    bool IsServerSide() override { return accepted; }
    void Send(const char *data, int length, Error *e) override;
    [[nodiscard]] int Receive(char *buffer, int size, Error *e) override;
    // Gives the peer net.maxclosewait ms to close first when the last
    // transfer was a read, then shuts down and closes.
    void Close() override;
    void SetKeepAlive(KeepAlive *k) override { keepAlive = k; }
    int GetSendBufferSize() override;
    int GetRecvBufferSize() override;
    // Half-closes the sending direction once, on the connecting side only.
    void Shutdown() override;
    [[nodiscard]] bool SendOrReceive(TransferWindow &w, Error *sendError,
                                     Error *recvError) override;
    bool FlowControlActive() override;
    int GetDescriptor() override { return sock; }
    int PeekBlocking(int descriptor, char *buffer, int size) override;

    // The endpoint's port, copied right after construction.
    void CopyPort(const NetPortParser &p) { port = p; }
    const NetPortParser &GetPort() const { return port; }

    // The maximum wait of one SendOrReceive in ms (net.maxwait seconds until
    // SetMaxWait is called); 0 means no limit.
    int GetMaxWaitMs();

    // Shutdown and close without waiting or tracing; idempotent.
    void CloseSocket();

    // Blocking mode on or off; a failure is traced only.
    static void SetSockBlocking(int socket, bool blocking);

protected:
    // "-> " on the accepting side, "<- " on the connecting side.
    const char *Prefix() const { return accepted ? "-> " : "<- "; }

    // When the last transfer was a read: waits up to net.maxclosewait ms for
    // the peer and reads and discards one byte if one came.
    void DrainBeforeClose();

    // A one-byte MSG_PEEK: whether input is waiting.
    bool InputWaiting();

    int sock;
    KeepAlive *keepAlive = nullptr;
    int lastRead = 0; // 1 after a successful receive, 0 after a send/timeout
    NetSelectSet selectSet;
    bool accepted;
    bool shutdownCalled = false;
    StrBuf localText;
    StrBuf peerText;
    NetPortParser port;
    int maxWaitMs = -1;
    // Kept across the calls of the link, as the answers come.
    NetMinRate minRate;

private:
    void SetupKeepAlives();
    void PeerText(int flags, StrBuf &out, bool trace);
};
