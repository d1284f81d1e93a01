// NetBuffer: the buffering layer between the RPC code and a connection.
//
// It wraps one connected transport (TCP, TLS or pipes), owns it, and adds a
// send buffer that gathers small writes, a receive buffer that serves small
// reads, and, switched on once per direction, raw-deflate compression of the
// whole byte stream of that direction.  Most of the transport interface is
// forwarded to the inner transport; Send and Receive are the buffered paths.
// RpcTransport adds the message frame on top.

#pragma once

#include "net/nettransport.h"
#include "support/error.h"
#include "support/strbuf.h"

struct z_stream_s;

class NetBuffer : public NetTransport
{
public:
    // Takes ownership of transport (may be null: the forwarders then do
    // nothing and report the defaults).
    explicit NetBuffer(NetTransport *transport);
    ~NetBuffer() override;
    NetBuffer(const NetBuffer &) = delete;
    NetBuffer &operator=(const NetBuffer &) = delete;

    // When the inner transport says the peer is gone, buffered input is
    // discarded too.
    bool IsAlive() override;
    int GetPollInterval() override;

    void CheckPeerProtocol(Error *e) override;
    void SetMaxWait(int milliseconds) override;
    void DoHandshake(Error *e) override;
    bool IsSocketTransport() override;
    StrBuf GetLocalAddress(int flags) override;
    StrBuf GetRemoteAddress(int flags) override;
    int GetLocalPort() override;
    bool IsLocalIPv6() override;
    bool IsServerSide() override;
    // The buffered paths, with the one Error for both directions.
    void Send(const char *data, int length, Error *e) override;
    [[nodiscard]] int Receive(char *buffer, int size, Error *e) override;
    void Close() override;
    void SetKeepAlive(KeepAlive *keepAlive) override;
    int GetSendBufferSize() override;
    int GetRecvBufferSize() override;
    void Shutdown() override;
    void DescribeEncryption(StrBuf &out) override;
    void GetServerFingerprint(StrBuf &out) override;
    NetSslCredentials *GetCredentials() override;
    // True while unread input is buffered, else the inner transport's answer.
    bool FlowControlActive() override;
    bool GetConnectionInfo(StrBuf &out) override;
    int GetDescriptor() override;
    // Never passed on: buffered bytes would be skipped.
    int PeekBlocking(int descriptor, char *buffer, int size) override;

    // Buffered send of count bytes: below net.sendlimit they may stay in the
    // send buffer until the next push, Flush or waiting receive.
    void SendBuffered(const char *data, int count, Error *sendError, Error *recvError);
    // Buffered receive of exactly count bytes: count, or 0 when they could
    // not all be read (the Errors say why, or nothing for end of input).
    [[nodiscard]] int ReceiveBuffered(char *data, int count, Error *sendError, Error *recvError);

    // Pushes out everything pending, closing compressed output with a full
    // flush so that the peer can decode it.
    void Flush(Error *sendError, Error *recvError);
    // Switch one direction to raw deflate; a second call does nothing.
    void StartRecvCompression(Error *e);
    void StartSendCompression(Error *e);
    // Compacts the receive buffer, or grows it (up to net.rcvbufmaxsize)
    // when unread input fills it.
    void AutoTune();
    // Raises the buffers' lengths to at least these sizes, keeping their
    // contents; the receive buffer stays within net.rcvbufmaxsize.
    void ReserveBuffers(int recvMinimum, int sendMinimum);

    // Observers for the RPC layer and for tests.
    NetTransport *GetTransport() const { return transport; }
    int RecvBuffered() const { return static_cast<int>(window.recvEnd - recvPosition); }
    int SendPending() const { return static_cast<int>(window.sendEnd - window.sendStart); }
    int RecvBufferLength() const { return static_cast<int>(recvBuffer.Length()); }
    int SendBufferLength() const { return static_cast<int>(sendBuffer.Length()); }
    bool RecvCompressing() const { return inflater != nullptr; }
    bool SendCompressing() const { return deflater != nullptr; }

private:
    char *RecvStart() const { return recvBuffer.Text(); }
    char *RecvBufferEnd() const { return recvBuffer.Text() + recvBuffer.Length(); }
    char *SendStart() const { return sendBuffer.Text(); }
    char *SendBufferEnd() const { return sendBuffer.Text() + sendBuffer.Length(); }
    void CompactSend();
    void CompactRecv();
    void ResetRecv();
    [[nodiscard]] bool Push(Error *sendError, Error *recvError);

    NetTransport *transport;
    char *recvPosition = nullptr; // first unread byte
    TransferWindow window;
    StrBuf sendBuffer; // length = capacity
    StrBuf recvBuffer; // length = capacity
    int flushPending = 0;
    z_stream_s *inflater = nullptr;
    z_stream_s *deflater = nullptr;
};
