// Rpc: the conversation over one connection: connect, the first "protocol"
// message, sending calls, the dispatch loop with its flow control, and the
// server key check against the trust file.

#include "client/rpc.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <thread>

#include "client/rpcfunctionregistry.h"
#include "client/rpcservice.h"
#include "client/ticketstore.h"
#include "net/netendpoint.h"
#include "net/netsslcredentials.h"
#include "net/nettransport.h"
#include "net/platform/netsocket.h"
#include "net/rpcrecvbuffer.h"
#include "net/rpcsendbuffer.h"
#include "net/rpctransport.h"
#include "support/debug.h"
#include "support/errorlog.h"
#include "support/interrupthandler.h"
#include "support/msgcatalog.h"
#include "support/strarray.h"
#include "support/timer.h"
#include "support/tunables.h"

namespace
{

const char *const tracePrefixes[Rpc::KIND_COUNT] = {
    "",     "rmt: ", "px: ",    "",      "bgd: ", "pxc: ", "rpl: ",
    "bs: ", "bc: ",  "rauth: ", "sbx: ", "x3: ",  "ukn: ", "dmrpc: ",
};

void SleepMs(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The peer chooses the numbers a flush2 takes off the counters, so a counter
// stops at the end of its range rather than wrapping.
void AddSaturating(int &counter, int64_t delta)
{
    int64_t sum = static_cast<int64_t>(counter) + delta;
    if (sum > INT_MAX) sum = INT_MAX;
    if (sum < INT_MIN) sum = INT_MIN;
    counter = static_cast<int>(sum);
}

} // namespace

Rpc::Rpc(RpcService *service)
    : service(service), sendBuffer(new RpcSendBuffer), recvBuffer(new RpcRecvBuffer),
      protocolDict(new StrBufDict), lowMark(Tunables::Get(T_RPC_LOWMARK)),
      highMark(Tunables::Get(T_RPC_HIMARK)), duplexHighMark(Tunables::Get(T_RPC_HIMARK)),
      timer(new Timer)
{
}

Rpc::~Rpc()
{
    RemoveInterruptCleanup();
    if (transport)
    {
        transport->Flush(&sendError, &sendError);
        transport->Close();
        delete transport;
    }
    delete sendBuffer;
    delete recvBuffer;
    delete protocolDict;
    delete timer;
}

// The dictionary -----------------------------------------------------------

StrPtr *Rpc::FindVar(const StrPtr &name)
{
    return recvBuffer ? recvBuffer->GetVar(name) : nullptr;
}

void Rpc::StoreVar(const StrPtr &name, const StrPtr &value)
{
    sendBuffer->SetVar(name, value);
}

void Rpc::EraseVar(const StrPtr &name)
{
    if (recvBuffer) recvBuffer->GetVars()->EraseVar(name);
}

int Rpc::VarAt(int i, StrPtr &name, StrPtr &value)
{
    return recvBuffer ? recvBuffer->GetVars()->VarAt(i, name, value) : 0;
}

void Rpc::ClearVars()
{
    sendBuffer->Clear();
}

void Rpc::ResetVars()
{
    sendBuffer->Reset();
}

int Rpc::VarCount()
{
    return recvBuffer ? recvBuffer->VarCount() : 0;
}

// Virtual operations ------------------------------------------------------

StrBuf Rpc::GetLocalAddress(int flags)
{
    return transport ? transport->GetLocalAddress(flags) : StrBuf();
}

StrBuf Rpc::GetRemoteAddress(int flags)
{
    return transport ? transport->GetRemoteAddress(flags) : StrBuf();
}

int Rpc::PositionalCount()
{
    return recvBuffer ? recvBuffer->ArgCount() : 0;
}

const StrPtrArray *Rpc::PositionalArgs()
{
    return recvBuffer ? recvBuffer->GetArgs() : nullptr;
}

int Rpc::EndpointKind()
{
    return KIND_UNKNOWN;
}

const char *Rpc::TracePrefixOf(int kind)
{
    return kind >= 0 && kind < KIND_COUNT ? tracePrefixes[kind] : "";
}

const char *Rpc::TracePrefix()
{
    return TracePrefixOf(EndpointKind());
}

// Connecting --------------------------------------------------------------

void Rpc::Connect(Error *e)
{
    if (transport)
    {
        e->Set(MsgRpc::CantConnectExistingConnection);
        return;
    }

    sendBuffer->Clear();
    sentSinceFlush = unacknowledged = receivedSinceFlush = duplexBacklog = 0;
    dispatchDepth = 0;
    endDispatch = 0;
    protocolSent = 0;
    dropped = false;
    serverKeyVerified = false;
    recvError.Clear();
    sendError.Clear();

    NetEndPoint *endpoint = service->GetEndpoint();
    NetTransport *connected = nullptr;
    if (!endpoint)
        e->Set(MsgRpc::ConnectionAttemptUnopenedRpc);
    else
    {
        endpoint->SetKeepAlive(keepAlive);
        connected = endpoint->Connect(e);
    }
    if (!e->Test() && !connected) e->Set(MsgRpc::ConnectionAttemptUnopenedRpc);
    if (e->Test())
    {
        delete connected;
        recvError = *e;
        sendError = *e;
        return;
    }

    transport = new RpcTransport(connected);
    if (keepAlive) transport->SetKeepAlive(keepAlive);
    transport->ReserveBuffers(highMark, duplexHighMark);

    if (service->GetMode() == RpcService::connectMode) RegisterInterruptCleanup();
}

void Rpc::Handshake(Error *e)
{
    if (transport) transport->DoHandshake(e);
}

void Rpc::Disconnect()
{
    if (!transport) return;
    // The descriptor is about to be closed and may be reused: the clean-up
    // must not be able to reach it any more.
    RemoveInterruptCleanup();
    transport->Flush(&sendError, &sendError);
    transport->Close();
    delete transport;
    transport = nullptr;
}

bool Rpc::Dropped() const
{
    return dropped || recvError.Test() || (sendError.Test() && unacknowledged == 0);
}

bool Rpc::PeerClosed()
{
    return transport && !transport->IsAlive();
}

void Rpc::Drop(const Error &why)
{
    if (!recvError.Test())
    {
        if (why.Test())
            recvError = why;
        else
            recvError.Set(MsgRpc::PartnerExitedUnexpectedly);
    }
    dropped = true;
}

// The interrupt clean-up runs on the interrupt thread while the owner may be
// inside a send or receive.  Flushing from there would race on the buffers
// (and on a TLS session), so it only half-closes the socket: the peer sees
// the end of our input, and the owner's next wait ends with an error.
void Rpc::InterruptCleanup(void *data)
{
    auto *rpc = static_cast<Rpc *>(data);
    int descriptor = rpc->interruptDescriptor.load();
    if (descriptor >= 0) NetSocket::ShutdownSend(descriptor);
}

void Rpc::RegisterInterruptCleanup()
{
    int descriptor = transport ? transport->GetDescriptor() : -1;
    if (descriptor < 0) return;
    interruptDescriptor.store(descriptor);
    InterruptHandler::AddCleanup(InterruptCleanup, this);
    cleanupRegistered = true;
}

void Rpc::RemoveInterruptCleanup()
{
    if (!cleanupRegistered) return;
    // Removal takes the handler's lock, so a clean-up already running has
    // finished with the descriptor when this returns.
    InterruptHandler::RemoveCleanup(this);
    interruptDescriptor.store(-1);
    cleanupRegistered = false;
}

// Sending -----------------------------------------------------------------

void Rpc::ApplySendDelay()
{
    int delay = Tunables::Get(T_RPC_DELAY);
    if (!delay) return;
    Debug::PrintPrefix();
    Debug::Printf("Delaying RPC send by %dms configured with 'rpc.delay'\n", delay);
    SleepMs(delay);
}

void Rpc::SendProtocolMessage()
{
    RpcSendBuffer message;
    StrPtr name, value;

    StrDict &announced = service->GetProtocolVars();
    for (int i = 0; announced.VarAt(i, name, value); ++i)
        message.SetVar(name, value);
    for (int i = 0; protocolDict->VarAt(i, name, value); ++i)
        message.SetVar(name, value);

    StrBuf number;
    number << transport->GetSendBufferSize();
    message.SetVar("sndbuf", number);
    number.Clear();
    number << transport->GetRecvBufferSize();
    message.SetVar("rcvbuf", number);
    if (Tunables::Get(T_NET_AUTOTUNE)) message.SetVar("autoTune", StrRef("1"));
    message.SetVar("func", StrRef("protocol"));

    if (Tunables::Get(DT_RPC) >= 2) Debug::Printf("%sRpc invoking protocol\n", TracePrefix());
    ApplySendDelay();
    timer->Start();
    transport->SendMessage(message.GetBody(), &sendError, &recvError);
    statistics.sendMs += timer->ElapsedMs();
}

int Rpc::SendFunctionMessage(const char *function)
{
    if (sendError.Test() || recvError.Test() || dropped || !transport)
    {
        sendBuffer->Clear();
        return 0;
    }

    if (!protocolSent && std::strcmp(function, "protocol") != 0) SendProtocolMessage();
    protocolSent = 1;
    if (sendError.Test())
    {
        sendBuffer->Clear();
        return 0;
    }

    sendBuffer->SetVar("func", StrRef(function));
    if (Tunables::Get(DT_RPC) >= 2) Debug::Printf("%sRpc invoking %s\n", TracePrefix(), function);

    ApplySendDelay();
    timer->Start();
    unsigned sent = sendBuffer->GetBody().Length();
    transport->SendMessage(sendBuffer->GetBody(), &sendError, &recvError);

    if (sendError.CheckId(MsgRpc::RpcBufferTooBigSend))
    {
        // Tell the peer why the call never came instead of leaving it
        // waiting.
        errorLog.Report(sendError, ErrorLog::ER_DEFAULT);
        sendBuffer->Clear();
        StrBufDict marshalled;
        sendError.Marshall1(marshalled);
        sendError.Clear();
        StrPtr name, value;
        for (int i = 0; marshalled.VarAt(i, name, value); ++i)
            sendBuffer->SetVar(name, value);
        sendBuffer->SetVar("func", StrRef("client-Message"));
        sent = sendBuffer->GetBody().Length();
        transport->SendMessage(sendBuffer->GetBody(), &sendError, &recvError);
    }

    statistics.sendMs += timer->ElapsedMs();
    if (sendError.Test()) return 0;

    sendBuffer->Clear();
    statistics.messagesSent += 1;
    statistics.bytesSent += sent + RpcTransport::headerSize;
    return static_cast<int>(sent) + RpcTransport::headerSize;
}

void Rpc::Invoke(const char *function)
{
    if (duplexBacklog == 0)
    {
        SendFunctionMessage(function);
        return;
    }
    int sent = SendFunctionMessage(function);
    AddSaturating(unacknowledged, sent);
    AddSaturating(sentSinceFlush, sent);
    DispatchLoop(DISPATCH_FLOW_CONTROL, service->GetRegistry());
}

void Rpc::BoundAnswer(int64_t messages, int64_t bytes, const StrPtr &command)
{
    answerMessageBound = messages;
    answerByteBound = bytes;
    answerMessages = 0;
    answerBytes = 0;
    answerCommand.Set(command);
}

RpcSendBuffer *Rpc::NewSendVar(const char *name)
{
    sendBuffer->StartVar(name);
    return sendBuffer;
}

void Rpc::SetProtocolVar(const char *name, const StrPtr &value)
{
    ReplaceKeepingOrder(*protocolDict, StrRef(name), value);
}

void Rpc::EchoVars()
{
    if (recvBuffer) sendBuffer->CopyVars(*recvBuffer);
}

void Rpc::LoopBack(Error *e)
{
    const StrPtr &body = sendBuffer->GetBody();
    if (!recvBuffer) recvBuffer = new RpcRecvBuffer;
    recvBuffer->Clear();
    recvBuffer->GetBuffer()->Set(body);
    recvBuffer->Parse(e);
    sendBuffer->Clear();
}

void Rpc::StartRecvCompression(Error *e)
{
    if (transport) transport->StartRecvCompression(e);
}

void Rpc::StartSendCompression(Error *e)
{
    if (transport) transport->StartSendCompression(e);
}

void Rpc::GetServerFingerprint(StrBuf &out)
{
    if (transport)
        transport->GetServerFingerprint(out);
    else
        out.Clear();
}

NetSslCredentials *Rpc::GetCredentials()
{
    return transport ? transport->GetCredentials() : nullptr;
}

void Rpc::Acknowledge(int fseq, int rseq)
{
    AddSaturating(unacknowledged, -static_cast<int64_t>(fseq));
    AddSaturating(duplexBacklog, -static_cast<int64_t>(rseq));
}

// Dispatching -------------------------------------------------------------

bool Rpc::HasBufferedInput()
{
    return transport && transport->RecvBuffered() > 0;
}

void Rpc::TraceDispatch(const char *direction, int type)
{
    if (Tunables::Get(DT_RPC) >= 5)
        Debug::Printf("%s%s Dispatch(%d%s) %d/%d %d/%d %d\n", TracePrefix(), direction,
                      dispatchDepth, "", sentSinceFlush, unacknowledged, receivedSinceFlush,
                      duplexBacklog, type);
}

void Rpc::SendFlushRequest(int mark, int type)
{
    if (Tunables::Get(DT_RPC) >= 5)
        Debug::Printf("%sRpc flush %d bytes\n", TracePrefix(), sentSinceFlush);
    StrBuf number;
    number << (type == DISPATCH_FLOW_CONTROL ? mark : 0);
    sendBuffer->SetVar("himark", number);
    AddSaturating(unacknowledged, flushRequestSize);
    AddSaturating(sentSinceFlush, flushRequestSize);
    if (sentSinceFlush)
    {
        number.Clear();
        number << sentSinceFlush;
        sendBuffer->SetVar("fseq", number);
    }
    if (receivedSinceFlush)
    {
        number.Clear();
        number << receivedSinceFlush;
        sendBuffer->SetVar("rseq", number);
    }
    sentSinceFlush = 0;
    receivedSinceFlush = 0;
    SendFunctionMessage("flush1");
}

void Rpc::DispatchLoop(int type, RpcFunctionRegistry *registry)
{
    if (dispatchDepth >= 2) return;
    ++dispatchDepth;
    TraceDispatch(">>>", type);

    int mark = duplexBacklog ? duplexHighMark : highMark;
    int floor = type == DISPATCH_FLOW_CONTROL ? lowMark : 0;

    // An outer loop's handler may still read its message after this loop.
    // It is put back however this loop ends: a user callback may throw
    // through it, and the message must then be neither lost nor leaked.
    struct RestoreOuter
    {
        Rpc *rpc;
        RpcRecvBuffer *outer;
        ~RestoreOuter()
        {
            delete rpc->recvBuffer;
            rpc->recvBuffer = outer;
            if (--rpc->dispatchDepth == 0) rpc->endDispatch = 0;
        }
    } restore{this, recvBuffer};
    recvBuffer = nullptr;

    while (!endDispatch && !dropped)
    {
        if (recvError.Test() && !HasBufferedInput()) break;
        if (sentSinceFlush > floor && !sendError.Test())
        {
            SendFlushRequest(mark, type);
            continue;
        }
        bool receive = type == DISPATCH_UNTIL_RELEASED ||
                       (unacknowledged > mark && transport && transport->FlowControlActive());
        if (!receive && !sendError.Test()) break;
        DispatchMessage(registry);
        if (Tunables::Get(T_NET_AUTOTUNE) && transport) transport->AutoTune();
    }

    TraceDispatch("<<<", type);
}

void Rpc::DispatchMessage(RpcFunctionRegistry *registry)
{
    if (!recvBuffer) recvBuffer = new RpcRecvBuffer;

    timer->Start();
    int delay = Tunables::Get(T_RPC_DELAY);
    if (delay)
    {
        Debug::PrintPrefix();
        Debug::Printf("Delaying RPC receive by %dms configured with 'rpc.delay'\n", delay);
        SleepMs(delay);
    }

    recvBuffer->Clear();
    int received =
        transport ? transport->ReceiveMessage(*recvBuffer->GetBuffer(), &sendError, &recvError) : 0;
    statistics.receiveMs += timer->ElapsedMs();

    if (received <= 0)
    {
        if (!recvError.Test()) recvError.Set(MsgRpc::PartnerExitedUnexpectedly);
        // After a bad frame the stream is out of step: what follows is not
        // a message boundary, and waiting for a "body" that never comes
        // would hang.
        if (received < 0) dropped = true;
        return;
    }

    statistics.messagesReceived += 1;
    statistics.bytesReceived += recvBuffer->GetBuffer()->Length();

    Error parseError;
    recvBuffer->Parse(&parseError);
    if (parseError.Test())
    {
        recvError = parseError;
        dropped = true;
        return;
    }

    StrPtr *func = recvBuffer->GetVar("func");
    if (!func)
    {
        recvError.Set(MsgSupp::RequiredParameterNotSet) << "func";
        return;
    }
    // The frame passed the larger of the two bounds; now that its function
    // is known it is held to its own, before any handler copies its values.
    const unsigned length = recvBuffer->GetBuffer()->Length();
    const bool fileData = RpcRecvBuffer::CarriesFileData(func);
    if (length > (fileData ? RpcTransport::FileDataLimit() : RpcTransport::MessageLimit()))
    {
        RpcTransport::SetOverLimit(&recvError, length, fileData);
        dropped = true;
        return;
    }
    if (Tunables::Get(DT_RPC) >= 2)
        Debug::Printf("%sRpc dispatch %s\n", TracePrefix(), func->Text());
    // The protocol exchange and flow control are no answer.
    const bool answer = std::strcmp(func->Text(), "protocol") != 0 &&
                        std::strcmp(func->Text(), "flush1") != 0 &&
                        std::strcmp(func->Text(), "flush2") != 0;
    // What a question can yield is bounded by whoever asked it: past that,
    // the answer is a link that misbehaves, and it ends here, before the
    // message reaches a handler.
    if (answerMessageBound >= 0 || answerByteBound >= 0)
    {
        if (answer) ++answerMessages;
        answerBytes += length + RpcTransport::headerSize;
        const bool overMessages = answerMessageBound >= 0 && answerMessages > answerMessageBound;
        if (overMessages || (answerByteBound >= 0 && answerBytes > answerByteBound))
        {
            StrBuf bound;
            if (overMessages)
                bound << answerMessageBound << " messages";
            else
                bound << answerByteBound << " bytes";
            recvError.Set(MsgRpc::AnswerOverBound)
                << answerCommand << bound << static_cast<long long>(answerMessages)
                << static_cast<long long>(answerBytes) << *func;
            dropped = true;
            return;
        }
    }
    // The partner's answer has begun: the keep-alive hears of it, so that a
    // caller can tell a command under way from one still waiting.
    if (keepAlive && answer) keepAlive->Pulse();

    callError.Clear();
    const RpcFunction *function = registry->Find(*func);
    if (!function) function = registry->Find("funcHandler");
    if (!function)
        callError.Set(MsgRpc::InternalFunctionUnregistered) << *func;
    else
    {
        function->handler(this, &callError);
        lastDispatchError = callError;
        if (!callError.Test()) return;
        if (callError.IsFatal()) callError.Set(MsgRpc::OperationFailed) << function->name;
    }

    const RpcFunction *errorHandler = registry->Find("errorHandler");
    if (errorHandler)
        errorHandler->handler(this, &callError);
    else
        errorLog.Report(callError, ErrorLog::ER_DEFAULT);
}

// The server key check ----------------------------------------------------

bool Rpc::CheckServerKey(const StrPtr &trustFile, Error *e)
{
    StrBuf fingerprint;
    GetServerFingerprint(fingerprint);
    if (!fingerprint.Length())
    {
        // Without a fingerprint there is nothing to compare, which is only
        // acceptable when the connection is not encrypted at all.
        StrBuf encryption;
        if (transport) transport->DescribeEncryption(encryption);
        if (encryption.Length()) // "encrypted"; plain transports say nothing
        {
            e->Set(MsgRpc::SSLCredentialsDoNotExist);
            return false;
        }
        serverKeyVerified = true;
        return true;
    }

    NetSslCredentials *credentials = GetCredentials();
    int level = Tunables::Get(T_SSL_CLIENT_CERT_VALIDATE);
    StrBuf numeric = GetRemoteAddress(NAF_PORT);
    StrBuf written = GetRemoteAddress(NAF_PORT | NAF_AS_WRITTEN);
    if (Tunables::Get(DT_RPC) >= 1)
        Debug::Printf("%sChecking host %s pubkey %s\n", TracePrefix(), numeric.Text(),
                      fingerprint.Text());

    const StrRef trusted(TicketStore::trustedMarker);
    const StrRef replacement(TicketStore::replacementMarker);
    // The numeric form first; the address as written only when the numeric
    // one has no entry at all.  The wildcard user never stands for a marker
    // in these lookups (TicketStore), so a wildcard line trusts nothing.
    bool anyEntry = false;
    const StrBuf *forms[] = {&numeric, &written};
    for (const StrBuf *address : forms)
    {
        StrBuf trustedKey;
        bool hasTrusted = false;
        {
            TicketStore store(&trustFile);
            if (const char *value = store.Lookup(*address, trusted))
            {
                trustedKey.Set(value);
                hasTrusted = true;
            }
        }
        if (hasTrusted && trustedKey == fingerprint)
        {
            serverKeyVerified = true;
            return true;
        }

        bool hasPending = false;
        bool pendingMatches = false;
        {
            TicketStore store(&trustFile);
            if (const char *value = store.Lookup(*address, replacement))
            {
                hasPending = true;
                pendingMatches = fingerprint == value;
            }
        }
        if (pendingMatches)
        {
            // A scheduled key change: the replacement becomes the trusted
            // key.  A failed rewrite does not undo the match.
            Error updateError;
            {
                TicketStore store(&trustFile);
                store.Update(*address, trusted, fingerprint, 0, &updateError);
            }
            if (!updateError.Test())
            {
                TicketStore store(&trustFile);
                store.Update(*address, replacement, fingerprint, 1, &updateError);
            }
            serverKeyVerified = true;
            return true;
        }

        if (hasTrusted)
        {
            e->Set(MsgRpc::WARNINGZVPORTIDENTIFICATIONHASCHANGED) << *address << fingerprint;
            return false;
        }
        if (hasPending)
        {
            anyEntry = true;
            break;
        }
    }

    if (!anyEntry && credentials && level != 0 && !credentials->IsSelfSigned())
    {
        StrBuf numericHost = GetRemoteAddress(0);
        StrBuf writtenHost = GetRemoteAddress(NAF_AS_WRITTEN);
        if (Tunables::Get(DT_RPC) >= 1)
            Debug::Printf("%sChecking host %s/%s cert chain\n", TracePrefix(), numericHost.Text(),
                          writtenHost.Text());
        credentials->ValidateChain(level == 2, e);
        if (e->IsFatal()) return false;
        credentials->ValidateSubject(&writtenHost, &numericHost, e);
        if (!e->Test())
        {
            serverKeyVerified = true;
            return true;
        }
    }

    e->Set(MsgRpc::AuthenticityHostCantEstablishedMay) << numeric << fingerprint;
    return false;
}
