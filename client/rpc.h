// Rpc: one connection over which client and server call each other's
// functions.
//
// A call is a message whose variable "func" names the function.  The client
// calls "user-" commands on the server; while a command runs the server calls
// the client's functions and the built-in ones until it calls "release".
// Rpc owns the transport, the message being built (send buffer), the message
// being dispatched (receive buffer), the connection's errors, the flow
// control counters and the statistics, and it runs the dispatch loop.
//
// Rpc is itself a dictionary: reading variables reads the received message,
// writing variables writes the message being built.  Client derives from it.
//
// Used by one thread at a time.  The only exception is the interrupt
// clean-up registered while connected, which shuts the socket's sending
// direction down from the interrupt thread (a single system call on the
// descriptor, safe against the owner thread; it never touches the buffers).

#pragma once

#include <atomic>
#include <cstdint>

#include "support/error.h"
#include "support/strbuf.h"
#include "support/strbufdict.h"
#include "support/strdict.h"

class KeepAlive;
class NetSslCredentials;
class RpcFunctionRegistry;
class RpcRecvBuffer;
class RpcSendBuffer;
class RpcService;
class RpcTransport;
class StrPtrArray;
class Timer;

class Rpc : public StrDict
{
public:
    // Dispatch loop types.
    enum DispatchType
    {
        DISPATCH_UNTIL_RELEASED = 0, // wait for a command to finish
        DISPATCH_FLOW_CONTROL = 1    // after an invocation, while too much is unacknowledged
    };

    // Trace-prefix kinds (EndpointKind).
    enum
    {
        KIND_CLIENT = 0,
        KIND_UNKNOWN = 12,
        KIND_COUNT = 14
    };

    // Bytes a flush request adds to the counters: the size of the request.
    static const int flushRequestSize = 60;

    // The flow-control counters, as one record for callers that watch them.
    struct FlowCounters
    {
        int sentSinceFlush = 0;
        int unacknowledged = 0;
        int receivedSinceFlush = 0;
        int duplexBacklog = 0;
    };

    struct Statistics
    {
        int64_t messagesSent = 0;
        int64_t bytesSent = 0; // body + 5 for each message
        int64_t messagesReceived = 0;
        int64_t bytesReceived = 0; // body only
        int sendMs = 0;
        int receiveMs = 0;
    };

    // Empty buffers, marks from rpc.lowmark and rpc.himark, counters 0.
    // The service is not owned and must outlive the Rpc.
    explicit Rpc(RpcService *service);
    Rpc(const Rpc &) = delete;
    Rpc &operator=(const Rpc &) = delete;
    // Removes the interrupt clean-up, flushes and closes a connection.
    ~Rpc() override;

    // The dictionary: reads look at the received message, StoreVar appends
    // to the message being built, ClearVars empties it and ResetVars frees
    // its memory.
    StrPtr *FindVar(const StrPtr &name) override;
    void StoreVar(const StrPtr &name, const StrPtr &value) override;
    void EraseVar(const StrPtr &name) override;
    int VarAt(int i, StrPtr &name, StrPtr &value) override;
    void ClearVars() override;
    void ResetVars() override;
    int VarCount() override;

    // The transport's addresses (NetAddressFlags); empty when not connected.
    virtual StrBuf GetLocalAddress(int flags);
    virtual StrBuf GetRemoteAddress(int flags);
    // Sends the message being built as a call of the function; when the
    // peer owes flush acknowledgements (duplex backlog), runs a flow-control
    // dispatch loop afterwards.
    virtual void Invoke(const char *function);
    // Positional arguments of the received message.
    virtual int PositionalCount();
    virtual const StrPtrArray *PositionalArgs();
    // Chooses the trace prefix: 12 for a plain Rpc (a Client answers 0).
    virtual int EndpointKind();

    // Opens the connection through the service's endpoint; errors land in e
    // and in the send and receive errors.
    void Connect(Error *e);
    // The transport's handshake (TLS); nothing when not connected.
    void Handshake(Error *e);
    // Compares the server's key with the trust file.  True when the key was
    // accepted or there is nothing to check (a connection without
    // encryption); false with e set otherwise.  An encrypted connection
    // without a fingerprint is never accepted.
    [[nodiscard]] bool CheckServerKey(const StrPtr &trustFile, Error *e);
    // True after CheckServerKey accepted this connection's key (or found
    // nothing to check); cleared by Connect.
    bool ServerKeyVerified() const { return serverKeyVerified; }

    // Sends one message; its size on the wire (body + 5), 0 when nothing
    // was sent.
    int SendFunctionMessage(const char *function);
    // Receives and dispatches until the end-dispatch flag is set (or the
    // connection fails).  Nested at most two deep.
    void DispatchLoop(int type, RpcFunctionRegistry *registry);
    // Receives and dispatches one message.
    void DispatchMessage(RpcFunctionRegistry *registry);
    // Flushes, closes and deletes the transport.
    void Disconnect();
    bool IsConnected() const { return transport != nullptr; }
    // The connection cannot carry further calls: a receive error, or a send
    // error with nothing awaiting acknowledgement, or Drop.
    bool Dropped() const;
    // The peer has closed a connection that is idle (its end of input is
    // waiting); false while not connected.
    bool PeerClosed();
    // Marks the connection unusable: the error becomes the receive error
    // (unless one is already held), no further message is sent and dispatch
    // loops stop at once, even with input still buffered, so that replies
    // meant for an abandoned call are never read as another call's.
    void Drop(const Error &why);

    // Bounds the answer dispatched from now on: once it has brought more
    // than messages messages (flow control and the protocol exchange
    // aside) or more than bytes bytes (frames included), the link is
    // dropped with AnswerOverBound naming the command, what came and the
    // last function; the message past the bound is not dispatched. -1: no
    // bound; the counts start again at each call.
    void BoundAnswer(int64_t messages, int64_t bytes, const StrPtr &command);

    // Starts a variable in the message being built; the caller appends the
    // value bytes to the returned buffer (the length is written when the
    // next variable starts or the message is sent).
    RpcSendBuffer *NewSendVar(const char *name);
    // Replaces a variable of this connection's protocol dictionary (sent
    // with the first message of the next connection).
    void SetProtocolVar(const char *name, const StrPtr &value);
    // Copies the received named variables but "func" and "data" into the
    // message being built.
    void EchoVars();
    // Makes the message being built the received message and empties the
    // former, to run a function locally with the parameters set.
    void LoopBack(Error *e);

    void StartRecvCompression(Error *e);
    void StartSendCompression(Error *e);
    // Empty and null when not connected.
    void GetServerFingerprint(StrBuf &out);
    NetSslCredentials *GetCredentials();

    // Ends the dispatch loop that is running (release, release2, the
    // client's error handler).
    void SetEndDispatch() { endDispatch = 1; }
    bool EndDispatchSet() const { return endDispatch != 0; }

    int GetServerProtocol() const { return serverProtocol; }
    void SetServerProtocol(int level) { serverProtocol = level; }

    // A flush2 from the peer: fseq bytes acknowledged, rseq subtracted from
    // the duplex backlog.
    void Acknowledge(int fseq, int rseq);

    RpcService *GetService() { return service; }
    RpcTransport *GetTransport() { return transport; }
    // Not owned; handed to each transport Connect makes.
    void SetKeepAlive(KeepAlive *keepAlive) { this->keepAlive = keepAlive; }
    KeepAlive *GetKeepAlive() const { return keepAlive; }

    const Error &GetSendError() const { return sendError; }
    const Error &GetRecvError() const { return recvError; }
    const Error &GetCallError() const { return callError; }
    const Error &GetLastDispatchError() const { return lastDispatchError; }

    FlowCounters GetFlowCounters() const
    {
        return FlowCounters{sentSinceFlush, unacknowledged, receivedSinceFlush, duplexBacklog};
    }
    int GetDispatchDepth() const { return dispatchDepth; }
    int GetLowMark() const { return lowMark; }
    int GetHighMark() const { return highMark; }
    const Statistics &GetStatistics() const { return statistics; }

    // The trace-line prefix of this endpoint kind ("" for none).
    const char *TracePrefix();
    static const char *TracePrefixOf(int kind);

private:
    void SendProtocolMessage();
    void ApplySendDelay();
    void SendFlushRequest(int mark, int type);
    bool HasBufferedInput();
    void TraceDispatch(const char *direction, int type);
    void RegisterInterruptCleanup();
    void RemoveInterruptCleanup();
    static void InterruptCleanup(void *data);

    int serverProtocol = 0;
    RpcService *service;
    RpcTransport *transport = nullptr;
    RpcSendBuffer *sendBuffer;
    RpcRecvBuffer *recvBuffer;
    StrBufDict *protocolDict;

    int sentSinceFlush = 0;
    int unacknowledged = 0;
    int receivedSinceFlush = 0;
    int duplexBacklog = 0;

    int dispatchDepth = 0;
    int endDispatch = 0;
    int protocolSent = 0;
    bool dropped = false;
    bool serverKeyVerified = false;

    Error sendError;
    Error recvError;
    Error callError;
    Error lastDispatchError;

    int lowMark;
    int highMark;
    int duplexHighMark;

    Statistics statistics;
    Timer *timer;

    // The answer's bound and what it has brought (BoundAnswer).
    int64_t answerMessageBound = -1;
    int64_t answerByteBound = -1;
    int64_t answerMessages = 0;
    int64_t answerBytes = 0;
    StrBuf answerCommand;
    KeepAlive *keepAlive = nullptr;

    // The socket the interrupt clean-up shuts down; -1 while none is
    // registered.
    std::atomic<int> interruptDescriptor{-1};
    bool cleanupRegistered = false;
};
