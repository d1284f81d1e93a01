// NetTransport: the byte-stream connection between client and server that
// framing and RPC talk through.  Socket, TLS, pipe and buffering transports
// implement it; the defaults here are what a transport without a network
// socket of its own does.

#pragma once

#include "net/keepalive.h"
#include "support/error.h"
#include "support/strbuf.h"

class NetSslCredentials;

// The byte ranges SendOrReceive moves: [sendStart, sendEnd) waits to be sent,
// [recvEnd, recvLimit) is free for incoming bytes.
struct TransferWindow
{
    char *sendStart = nullptr;
    char *sendEnd = nullptr;
    char *recvEnd = nullptr;
    char *recvLimit = nullptr;
};

// Flags of GetLocalAddress and GetRemoteAddress.
enum NetAddressFlags
{
    NAF_HOSTNAME = 1,   // look the address up as a host name
    NAF_PORT = 2,       // append ":" and the port number
    NAF_AS_WRITTEN = 4, // remote only: the host as written in the port text
};

// What CheckHandshakePeek saw in the first bytes of a connection.
enum NetPeekResult
{
    NPR_UNKNOWN = 0, // fewer than 3 bytes: nothing to judge
    NPR_TLS = 1,
    NPR_NOT_TLS = 2,
};

class NetTransport : public KeepAlive
{
public:
    ~NetTransport() override = default;

    virtual void CheckPeerProtocol(Error *e) {}
    virtual void SetMaxWait(int milliseconds) {}
    virtual void DoHandshake(Error *e) {}
    virtual bool IsSocketTransport() { return false; }
    virtual StrBuf GetLocalAddress(int flags) = 0;
    virtual StrBuf GetRemoteAddress(int flags) = 0;
    virtual int GetLocalPort() { return -1; }
    virtual bool IsLocalIPv6() { return false; }
    virtual bool IsServerSide() = 0;
    virtual void Send(const char *data, int length, Error *e) = 0;
    // At most size bytes in one step: the count on progress, else -1 with
    // e set or 0 without.
    [[nodiscard]] virtual int Receive(char *buffer, int size, Error *e) = 0;
    // Idempotent; destructors of implementations call it.
    virtual void Close() = 0;
    // Not owned; may be null.
    virtual void SetKeepAlive(KeepAlive *keepAlive) = 0;
    virtual int GetSendBufferSize() = 0;
    virtual int GetRecvBufferSize() = 0;
    virtual void Shutdown() {}
    virtual void DescribeEncryption(StrBuf &out) { out.Clear(); }
    virtual void GetServerFingerprint(StrBuf &out) { out.Clear(); }
    virtual NetSslCredentials *GetCredentials() { return nullptr; }
    // One step of moving bytes between the window and the network; false
    // means no progress.
    [[nodiscard]] virtual bool SendOrReceive(TransferWindow &w, Error *sendError, Error *recvError);
    virtual bool FlowControlActive() { return true; }
    virtual bool GetConnectionInfo(StrBuf &out) { return false; }
    virtual int GetDescriptor() { return -1; }
    // Copies up to size waiting bytes without consuming them; -1 on failure
    // or when the transport cannot peek.
    virtual int PeekBlocking(int descriptor, char *buffer, int size) { return -1; }

    // Classifies the peer's first three bytes (see NetPeekResult).
    int CheckHandshakePeek();
};
