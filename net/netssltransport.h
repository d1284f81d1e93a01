// NetSslTransport: TLS over the TCP transport's socket.
//
// The TLS connection is made lazily: DoHandshake runs when the client
// library asks for it after connecting, or at the latest on the first
// SendOrReceive.  The TLS contexts are process-wide, one for connecting and
// one for accepting transports, each built once under its own lock from the
// settings of that moment.  Neither asks for the peer to be verified during
// the handshake: on the connecting side the server's certificate goes to the
// credentials afterwards, and the RPC layer's trust check judges it there.
//
// A transport whose handshake failed stays unusable: it never tries a
// second handshake, so nothing can be sent to a server that was not checked.

#pragma once

#include "net/netsslcredentials.h"
#include "net/nettcptransport.h"

#include <openssl/ssl.h>

class NetSslTransport : public NetTcpTransport
{
public:
    // Connecting side.
    NetSslTransport(int socket, bool accepted);
    // Accepting side: shares the endpoint's credentials; the cipher texts
    // (TLS 1.2 and below, TLS 1.3) may be null and must outlive the
    // transport.
    NetSslTransport(int socket, bool accepted, const NetSslCredentials &endpointCredentials,
                    const StrPtr *cipherList, const StrPtr *cipherSuites);
    ~NetSslTransport() override;

    // Accepting side: a peer that does not speak TLS is answered in the
    // clear with the error, so that it can read why it was turned away.
    void CheckPeerProtocol(Error *e) override;
    void DoHandshake(Error *e) override;
    void Close() override;
    [[nodiscard]] bool SendOrReceive(TransferWindow &w, Error *sendError,
                                     Error *recvError) override;
    void DescribeEncryption(StrBuf &out) override { out.Set(encryptionLabel); }
    // Connecting side: the fingerprint of the server's certificate.
    void GetServerFingerprint(StrBuf &out) override;
    NetSslCredentials *GetCredentials() override { return &credentials; }

    // Build the process-wide context of the side once; errors into e.
    void SslClientInit(Error *e);
    void SslServerInit(Error *e);

    // Drops both process-wide contexts, so that the next transport builds
    // them from the settings then in force.  Transports that exist keep the
    // context they hold.  For tests, which change TLS settings between cases.
    static void ResetContexts();

private:
    [[nodiscard]] bool SslHandshake(Error *e);
    void HandshakeFailed(int code, unsigned long sslError, const char *reason, Error *e);
    void HandshakeFailedWith(unsigned long sslError, int socketError, const char *reason,
                             bool withSslText, Error *e);
    void RecordHandshakeFailure(Error *e);
    void Drain();

    // The steps of SendOrReceive.  What the TLS layer asked an attempt to
    // wait for before it is tried again; one set per SendOrReceive call.
    struct SslWaits
    {
        bool writeWaitsOnWrite = false;
        bool writeWaitsOnRead = false;
        bool readWaitsOnWrite = false;
        bool readWaitsOnRead = false;
    };
    // The directions to select for and the wait in ms (-1: no limit).
    struct SelectWait
    {
        int readable = 0;
        int writable = 0;
        int ms = -1;
    };
    // How one SSL_read or SSL_write attempt leaves the loop.
    enum class TransferStep
    {
        Moved,    // bytes moved, or a system failure set in the Error: true
        Stopped,  // nothing more in this call: false
        Again,    // wait and try again
        TryWrite, // the read moved nothing: go on to the write
    };
    void RefuseAfterFailedHandshake(const TransferWindow &w, Error *sendError, Error *recvError);
    SelectWait ChooseWait(const SslWaits &waits, bool doRead, bool doWrite, int pending,
                          int maxWait);
    TransferStep DriveRead(TransferWindow &w, bool doWrite, SslWaits &waits, Error *recvError);
    TransferStep DriveWrite(TransferWindow &w, SslWaits &waits, Error *sendError);
    TransferStep FlushHeld(SslWaits &waits, Error *sendError);

    BIO *bio = nullptr;
    // Bytes at the window's send start that the TLS layer took but that
    // still wait in the write buffer: the window gives them up only once
    // they are on the socket, so a caller never sees as sent what is not.
    size_t held = 0;
    SSL *ssl = nullptr;
    StrBuf encryptionLabel;
    bool plainFallback = false;
    NetSslCredentials credentials;
    const StrPtr *customCipherList = nullptr;
    const StrPtr *customCipherSuites = nullptr;
    // Set for good when a handshake failed; holds what it reported.
    bool handshakeFailed = false;
    Error handshakeError;
};
