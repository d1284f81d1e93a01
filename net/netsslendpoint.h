// NetSslEndPoint: the endpoint of the "ssl" address prefixes.  It opens
// sockets as the TCP endpoint does and hands back TLS transports: on
// connect one that will verify nothing until the handshake is done, on
// accept one that shares the key and certificates read from ZVSSLDIR when
// listening began.

#pragma once

#include "net/nettcpendpoint.h"

class NetSslCredentials;

class NetSslEndPoint : public NetTcpEndPoint
{
public:
    explicit NetSslEndPoint(Error *e);
    ~NetSslEndPoint() override;

    // The expiry text and fingerprint of the endpoint's own certificate.
    void GetExpiration(StrBuf &out) override;
    void GetFingerprint(StrBuf &out) override;
    void SetCipherList(const StrPtr &list) override { cipherList.Set(list); }
    void SetCipherSuites(const StrPtr &suites) override { cipherSuites.Set(suites); }
    // Reads the credentials on the first call, then listens as TCP does.
    void Listen(Error *e) override;
    void CheckBind(Error *e) override;
    NetTransport *Connect(Error *e) override;
    NetTransport *Accept(KeepAlive *keepAlive, Error *e) override;
    bool IsSsl() override { return true; }

protected:
    void SetupSocket(int socket, int mode, Error *e) override;

private:
    NetSslCredentials *credentials = nullptr;
    StrBuf cipherList;
    StrBuf cipherSuites;
};
