// NetEndPoint: the abstract endpoint made from one parsed server address.
// It listens, accepts and connects and hands back a transport; the TCP, TLS
// and standard-input/output endpoints implement it.

#pragma once

#include "net/keepalive.h"
#include "net/netportparser.h"
#include "support/error.h"
#include "support/strbuf.h"

class NetTransport;

class NetEndPoint
{
public:
    NetEndPoint() = default;
    explicit NetEndPoint(const NetPortParser &parser) : parser(parser) {}
    NetEndPoint(const NetEndPoint &) = delete;
    NetEndPoint &operator=(const NetEndPoint &) = delete;

    // The endpoint for the address's type, owned by the caller, with the
    // parsed address copied into it.  Start-up errors stay in e and the
    // endpoint is returned all the same; null only when no endpoint class
    // serves the type.
    static NetEndPoint *Create(const char *address, Error *e);

    // Expiry text of the endpoint's certificate; empty without one.
    virtual void GetExpiration(StrBuf &out) { out.Clear(); }
    virtual ~NetEndPoint() = default;
    // flags: 1 host name wanted, 2 append ":" and the port number.
    virtual StrBuf GetListenAddress(int flags) = 0;
    virtual StrBuf HostText() = 0;
    virtual StrBuf DisplayHost() { return HostText(); }
    virtual void GetFingerprint(StrBuf &out) { out.Clear(); }
    virtual void SetCipherList(const StrPtr &list) {}
    virtual void SetCipherSuites(const StrPtr &suites) {}
    virtual bool IsListening() { return listening; }
    virtual void Listen(Error *e) = 0;
    virtual void CheckBind(Error *e) = 0;
    virtual bool IsOtherPort(const char *address) = 0;
    virtual void StopListening() = 0;
    // A new transport owned by the caller, or null with e set.
    virtual NetTransport *Connect(Error *e) = 0;
    virtual NetTransport *Accept(KeepAlive *keepAlive, Error *e) = 0;
    virtual bool ServesOnce() { return false; }
    virtual bool IsSsl() { return false; }
    virtual int ListenSocket() { return -1; }

    // A connect asks it whether to go on while the peer has not answered,
    // so that a caller that gives the link up is not held by an address
    // that never answers. Not owned; null waits as the system does.
    void SetKeepAlive(KeepAlive *keepAlive) { this->keepAlive = keepAlive; }

    NetPortParser &GetPortParser() { return parser; }
    const NetPortParser &GetPortParser() const { return parser; }

protected:
    NetPortParser parser;
    bool listening = false; // set by a successful Listen
    KeepAlive *keepAlive = nullptr;
};
