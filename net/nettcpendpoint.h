// NetTcpEndPoint: the endpoint for every address type but "rsh" and "jsh".
// It resolves the parsed host and port, opens a socket of the right address
// family and either connects or binds, listens and accepts, handing back a
// NetTcpTransport.  The TLS endpoint derives from it: it overrides
// SetupSocket, Connect, Accept, Listen and CheckBind and uses OpenSocket.

#pragma once

#include "net/netendpoint.h"
#include "net/platform/addrinfolist.h"

class NetResolver;

class NetTcpEndPoint : public NetEndPoint
{
public:
    // What a socket is opened for.
    enum SocketMode
    {
        SM_LISTEN = 0,
        SM_CHECK = 1, // listen check: bind only
        SM_CONNECT = 2,
    };

    explicit NetTcpEndPoint(Error *e);
    ~NetTcpEndPoint() override;

    StrBuf GetListenAddress(int flags) override;
    StrBuf HostText() override;
    StrBuf DisplayHost() override;
    bool IsListening() override { return listening; }
    void Listen(Error *e) override;
    void CheckBind(Error *e) override;
    bool IsOtherPort(const char *address) override;
    void StopListening() override;
    NetTransport *Connect(Error *e) override;
    NetTransport *Accept(KeepAlive *keepAlive, Error *e) override;
    bool ServesOnce() override { return false; }
    bool IsSsl() override { return false; }
    int ListenSocket() override { return sock; }

    // The resolver used from now on; null puts the system's back.  Not
    // owned.
    void SetResolver(NetResolver *r);

    // Resolves host and service for the mode with the family and flags the
    // port asks for, retrying with fewer flags on the resolver's "bad flags"
    // and "host not found" answers.  False with e set.
    [[nodiscard]] bool GetAddrInfo(int mode, AddrInfoList &list, Error *e);

    // A socket bound (listen, check) or connected (connect) to the chosen
    // address, trying the other family where the port allows; -1 with e set.
    [[nodiscard]] int OpenSocket(int mode, Error *e);

protected:
    // Called on every new socket before it is bound or connected.
    virtual void SetupSocket(int /*socket*/, int /*mode*/, Error * /*e*/) {}

    // "-> " when listening, "<- " otherwise.
    const char *Prefix() const { return listening ? "-> " : "<- "; }

    int sock = -1;
    StrBuf listenAddress;
    StrBuf hostText;

private:
    // The first entry of the family (0: any), or null.
    static struct addrinfo *FirstOfFamily(struct addrinfo *list, int family);
    static struct addrinfo *FirstNotOfFamily(struct addrinfo *list, int family);
    [[nodiscard]] int CreateSocket(int mode, struct addrinfo *choice, Error *e);

    NetResolver *resolver;
    int startupResult = 0;
};
