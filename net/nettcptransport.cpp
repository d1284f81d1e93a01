// The TCP transport: keep-alive set-up, the non-blocking transfer loop with
// its maximum wait and keep-alive interruption, address texts, and the close
// that lets the peer go first.

#include "net/nettcptransport.h"

#include "net/netutils.h"
#include "net/platform/netsocket.h"
#include "support/debug.h"
#include "support/msgcatalog.h"
#include "support/timer.h"
#include "support/tunables.h"

#include <cerrno>
#include <climits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace
{

// Carries bytes over one TCP socket that the transport owns and makes non-blocking. Send and
// Receive each describe their buffer in a TransferWindow and pass it to SendOrReceive, which
// polls, moves what the socket takes and advances the window's pointers. The same loop applies the
// maximum wait, the minimum rate and the caller's keep-alive. It notes in lastRead whether input
// came last, and Close uses that to decide whether to wait for the peer. After a close sock is -1
// and the select set is told so too, which later calls rely on.
const char *ClassLabel = "NetTcpTransport";

bool PeerAddress(int socket, struct sockaddr_storage &address, bool trace)
{
    socklen_t length = sizeof address;
    if (getpeername(socket, reinterpret_cast<struct sockaddr *>(&address), &length) != 0)
    {
        if (trace && NetTraceLevel(1))
        {
            StrBuf text;
            Error::LastNetErrorText(text);
            Debug::Printf("Unable to get peer address: %s\n", text.Text());
        }
        return false;
    }
    // The system reports the full length of the address even when it had to cut it to fit, so a
    // larger value means the content is incomplete.
    if (length > sizeof address)
    {
        if (trace && NetTraceLevel(1))
            Debug::Printf("Unable to get peer address since addrlen > sizeof addr.\n");
        return false;
    }
    return true;
}

bool LocalAddress(int socket, struct sockaddr_storage &address)
{
    socklen_t length = sizeof address;
    if (getsockname(socket, reinterpret_cast<struct sockaddr *>(&address), &length) != 0)
    {
        if (NetTraceLevel(1))
        {
            StrBuf text;
            Error::LastNetErrorText(text);
            Debug::Printf("Unable to get sockname: %s\n", text.Text());
        }
        return false;
    }
    // A cut address counts as a failure here too, as in PeerAddress.
    return length <= sizeof address;
}

} // namespace

NetTcpTransport::NetTcpTransport(int socket, bool accepted)
    : sock(socket), selectSet(socket), accepted(accepted)
{
    SetupKeepAlives();
    // Off, as on the TLS transport: the last short message of a batch would
    // otherwise wait for the peer's delayed acknowledgement.
    SetSocketOption(ClassLabel, sock, IPPROTO_TCP, TCP_NODELAY, 1, "TCP_NODELAY");
    // The transfer loop depends on this: a send larger than the free buffer space must return with
    // a part done rather than hold the caller past its time limits.
    SetSockBlocking(sock, false);
    if (NetTraceLevel(1))
    {
        // These texts are filled here only for the trace; the address getters work them out again
        // when asked.
        PeerText(NSA_PORT, peerText, true);
        SocketNameText(sock, NSA_PORT, localText);
        Debug::Printf("%s NetTcpTransport %s connected to %s\n", Prefix(), localText.Text(),
                      peerText.Text());
    }
}

NetTcpTransport::~NetTcpTransport()
{
    // Named with its class because the derived part of the object is already gone when this runs.
    NetTcpTransport::Close();
}

void NetTcpTransport::SetupKeepAlives()
{
    if (Tunables::Get(T_NET_KEEPALIVE_DISABLE))
    {
        if (NetTraceLevel(1))
            Debug::Printf("%s NetTcpTransport: disabling TCP keepalives\n", Prefix());
        // Turned off explicitly rather than left alone, so the result does not hang on what the
        // socket came with.
        SetSocketOption(ClassLabel, sock, SOL_SOCKET, SO_KEEPALIVE, 0, "SO_KEEPALIVE");
        return;
    }
    if (NetTraceLevel(1)) Debug::Printf("%s NetTcpTransport: enabling TCP keepalives\n", Prefix());
    SetSocketOption(ClassLabel, sock, SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE");

    // This platform can bound the probes too; 0 keeps the system's count.
    const int count = Tunables::Get(T_NET_KEEPALIVE_COUNT);
    if (count > 0 && !NetSocket::SetKeepAliveCount(sock, count) && NetTraceLevel(1))
    {
        StrBuf text;
        Error::LastNetErrorText(text);
        Debug::Printf("NetTcpTransport setsockopt(TCP_KEEPCNT, %d) failed, error = %s\n", count,
                      text.Text());
    }

    const int idle = Tunables::Get(T_NET_KEEPALIVE_IDLE);
    const int interval = Tunables::Get(T_NET_KEEPALIVE_INTERVAL);
    // Both at 0 means the system's timing is wanted, so nothing is set or traced.
    if (idle == 0 && interval == 0) return;
    // The two values are used as a pair. An idle time of 60 with an interval of 0 changes neither,
    // and the system's timing stays in force with only a trace line to show it.
    if (idle > 0 && interval > 0)
    {
        if (NetTraceLevel(1))
            Debug::Printf("%s NetTcpTransport: setting TCP keepalive idle = %d secs, interval = %d "
                          "secs\n",
                          Prefix(), idle, interval);
        if (!NetSocket::SetKeepAliveTiming(sock, idle, interval))
        {
            StrBuf text;
            Error::LastNetErrorText(text);
            Debug::Printf("NetTcpTransport setsockopt(idle=%d, interval=%d) failed, error = %s\n",
                          idle, interval, text.Text());
        }
        return;
    }
    if (NetTraceLevel(1))
        Debug::Printf("%s NetTcpTransport: not setting TCP keepalive idle = %d secs, interval = %d "
                      "secs because both must be positive\n",
                      Prefix(), idle, interval);
}

// A failure is printed but not returned, so callers go on either way. The code is saved first
// because building the text may change errno.
void NetTcpTransport::SetSockBlocking(int socket, bool blocking)
{
    if (!NetSocket::SetBlocking(socket, blocking))
    {
        const int code = errno;
        StrBuf text;
        Error::LastNetErrorText(text);
        Debug::Printf("NetTcpTransport::SetSockBlocking: O_NONBLOCK failed, error=\"%s\" (%d)\n",
                      text.Text(), code);
    }
}

bool NetTcpTransport::InputWaiting()
{
    char c;
    // The peek leaves the byte in place for the next real read. On a non-blocking socket it
    // returns at once; end of stream, an error and an empty buffer all give false.
    return sock >= 0 && NetSocket::Receive(sock, &c, 1, MSG_PEEK) >= 1;
}

bool NetTcpTransport::IsAlive()
{
    if (sock < 0) return false;
    int readable = 1, writable = 0;
    // A wait of 0 only looks at the present state and does not hold up the caller.
    const int rc = selectSet.Wait(readable, writable, 0);
    if (rc < 0) return false;
    // Readable with nothing to peek: the peer has closed.
    if (rc > 0 && readable && !InputWaiting()) return false;
    return true;
}

// Turns away a client that opens with TLS on this plain port. Only accepted connections are looked
// at, and on a refusal the transport is left closed with the error set.
void NetTcpTransport::CheckPeerProtocol(Error *e)
{
    if (!accepted || sock < 0) return;
    if (CheckHandshakePeek() != NPR_TLS) return;
    e->SetNetError("accept", "socket");
    e->Set(MsgRpc::FailedClientSSLConnectionSetup);
    // On an accepted socket Shutdown only traces, so it is the close below that ends the
    // connection.
    Shutdown();
    NetSocket::Close(sock);
    sock = -1;
    // The select set holds its own copy of the descriptor and must not go on polling a number that
    // the system may give to another file.
    selectSet.SetSocket(-1);
}

int NetTcpTransport::GetMaxWaitMs()
{
    // A negative value means not worked out yet. Once known, the limit is kept, so a later change
    // of the tunable does not reach this transport.
    if (maxWaitMs < 0)
    {
        // net.maxwait may be large enough to overflow as milliseconds.
        const long long ms = static_cast<long long>(Tunables::Get(T_NET_MAXWAIT)) * 1000;
        // 3000000 seconds would be 3000000000 ms, beyond an int, and becomes INT_MAX; 30 seconds
        // gives 30000.
        maxWaitMs = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }
    return maxWaitMs;
}

StrBuf NetTcpTransport::GetLocalAddress(int flags)
{
    SocketNameText(sock, flags & (NSA_HOSTNAME | NSA_PORT), localText);
    return localText;
}

// The trace argument only decides whether a failed lookup is reported. Close and Shutdown pass
// false, as the peer may well be gone by then.
void NetTcpTransport::PeerText(int flags, StrBuf &out, bool trace)
{
    struct sockaddr_storage address;
    if (sock < 0 || !PeerAddress(sock, address, trace))
    {
        out.Set("unknown");
        return;
    }
    FormatSockAddr(address.ss_family, reinterpret_cast<struct sockaddr *>(&address),
                   flags & (NSA_HOSTNAME | NSA_PORT), out);
}

StrBuf NetTcpTransport::GetRemoteAddress(int flags)
{
    if (flags & NAF_AS_WRITTEN)
    {
        // This text comes from the stored port and not from the socket, so it can be given after
        // the connection is closed.
        peerText.Set((flags & NAF_PORT) ? port.HostPort() : port.Host());
        return peerText;
    }
    PeerText(flags, peerText, true);
    return peerText;
}

int NetTcpTransport::GetLocalPort()
{
    struct sockaddr_storage address;
    // -1 stands for a closed socket or an address that could not be read, which sets it apart from
    // a port number.
    if (sock < 0 || !LocalAddress(sock, address)) return -1;
    return SockAddrPort(reinterpret_cast<struct sockaddr *>(&address));
}

bool NetTcpTransport::IsLocalIPv6()
{
    struct sockaddr_storage address;
    if (sock < 0 || !LocalAddress(sock, address)) return false;
    return IsIPv6SockAddr(reinterpret_cast<struct sockaddr *>(&address));
}

void NetTcpTransport::Send(const char *data, int length, Error *e)
{
    if (length <= 0) return;
    TransferWindow w;
    // The window's pointers are not const because it also describes receive buffers; the sending
    // side only reads through this one.
    w.sendStart = const_cast<char *>(data);
    w.sendEnd = w.sendStart + length;
    // One call may send only a part. If 6000 of 10000 bytes go out, sendStart moves on by 6000 and
    // the next call offers the remaining 4000.
    while (SendOrReceive(w, e, e) && w.sendStart < w.sendEnd)
    {
    }
    // A closed socket moves nothing and records nothing; unsent bytes must
    // not pass as sent.
    if (w.sendStart < w.sendEnd && !e->Test()) e->Set(MsgRpc::TCPSendFailed);
}

int NetTcpTransport::Receive(char *buffer, int size, Error *e)
{
    TransferWindow w;
    w.recvEnd = buffer;
    // A size of 0 or less makes an empty window, so nothing is read and the result is 0, or -1 if
    // the error was already set.
    w.recvLimit = buffer + (size > 0 ? size : 0);
    // Returns as soon as some bytes have come, without waiting for the buffer to fill; callers
    // that need a full message must call again.
    if (SendOrReceive(w, e, e)) return static_cast<int>(w.recvEnd - buffer);
    // 0 means the end of the stream or a closed socket, neither of which sets an error.
    return e->Test() ? -1 : 0;
}

// Polls until something moves, a limit is broken or an error occurs. True means that bytes moved,
// even if an error was set in the same call, so callers have to look at both. The window shows how
// far each direction got.
bool NetTcpTransport::SendOrReceive(TransferWindow &w, Error *sendError, Error *recvError)
{
    const bool recvErrorSet = recvError->Test();
    // Input already waiting is still taken after a receive error.
    const bool doRead = w.recvLimit > w.recvEnd && (!recvErrorSet || InputWaiting());
    // Send passes one Error for both directions, so an error left in it from before stops the call
    // before a byte is written.
    bool doWrite = w.sendEnd > w.sendStart && !sendError->Test();
    const int maxWait = GetMaxWaitMs();
    const int autotune = Tunables::Get(T_NET_AUTOTUNE);

    if (sock < 0) return false;
    Timer timer;
    if (maxWait) timer.Start();
    if (!doRead && !doWrite) return false;

    // The rate of an answer under way is judged after every poll, as a
    // trickle never lets a poll come back empty.
    struct RateCall
    {
        NetMinRate &rate;
        const TransferWindow &w;
        const char *recvStart;
        const char *sendStart;
        // Runs on each return from here on. The window is held by reference while the start
        // pointers are copies, so the differences are the bytes moved in this call: 300 bytes read
        // and none sent gives EndCall(300, 0).
        ~RateCall() { rate.EndCall(w.recvEnd - recvStart, w.sendStart - sendStart); }
    } rateCall{minRate, w, w.recvEnd, w.sendStart};
    minRate.BeginCall(doRead, doWrite);
    // A rate that is already too low ends the call before it waits at all.
    if (!minRate.Check(recvError))
    {
        lastRead = 0;
        return false;
    }

    const int step = (maxWait && maxWait <= 500) ? maxWait : 500;
    bool progress = false;
    for (;;)
    {
        // -1 waits without a limit, which is used only when nothing needs checking in the
        // meantime.
        int waitMs = -1;
        if ((doRead && keepAlive) || maxWait || minRate.IsOn())
        {
            const int interval = keepAlive ? keepAlive->GetPollInterval() : 0;
            // The caller's own interval comes before the step: an interval of 200 polls every 200
            // ms, while 0 or no keepAlive falls back to the step, normally 500.
            waitMs = interval >= 1 ? interval : step;
        }
        // Built anew on each pass, as Wait overwrites them with its answer and doWrite can be
        // switched off along the way.
        int readable = doRead ? 1 : 0;
        int writable = doWrite ? 1 : 0;
        const int rc = selectSet.Wait(readable, writable, waitMs);
        if (rc < 0)
        {
            recvError->SetSysError("select", "socket");
            return false;
        }
        if (rc == 0)
        {
            // With both cleared, a poll that ran out passes the checks below and then goes round
            // again.
            readable = writable = 0;
            // Checked only after a poll step that saw nothing, unlike the
            // TLS transport's check after every poll, on purpose: a plain
            // socket that polls ready always moves bytes and the call
            // returns with them, so only silence can outlast the limit,
            // and a busy transfer reads no clock.
            if (maxWait && timer.ElapsedMs() >= maxWait)
            {
                lastRead = 0;
                // When both directions were wanted, the message speaks of the receive. The limit
                // is turned back into seconds, so 30000 is shown as 30.
                recvError->Set(MsgRpc::TCPExceededMaximumConfiguredDuration)
                    << (doRead ? "receive" : "send") << maxWait / 1000;
                return false;
            }
        }
        if (!minRate.Check(recvError))
        {
            lastRead = 0;
            return progress;
        }
        // Asked after each poll, ready or not, but only when reading; a call that only sends is
        // not interrupted this way.
        if (doRead && keepAlive && !keepAlive->IsAlive())
        {
            lastRead = 0;
            recvError->Set(MsgRpc::TCPReceiveInterruptedClient);
            return false;
        }
        if (!readable && !writable) continue;

        // With autotuning a socket ready both ways reads first, so a peer
        // blocked on its own send is drained before we add to its input.
        bool writeAfterRead = autotune && readable && writable;
        // Without autotuning, a writable socket is written first and then read if it is also
        // readable. A socket that is only readable goes straight to the read.
        enum
        {
            READ,
            WRITE,
            NEXT_PASS
        } action = (writeAfterRead || !writable) ? READ : WRITE;
        while (action != NEXT_PASS)
        {
            if (action == READ)
            {
                const ssize_t n = NetSocket::Receive(sock, w.recvEnd,
                                                     static_cast<size_t>(w.recvLimit - w.recvEnd));
                if (n >= 1)
                {
                    if (NetTraceLevel(4))
                        Debug::Printf("%s NetTcpTransport recv %d bytes\n", Prefix(),
                                      static_cast<int>(n));
                    // After an earlier receive error the flag stays 1 only while more input is
                    // waiting, so Close does not wait for a peer that has nothing more to deliver.
                    lastRead = recvErrorSet ? (InputWaiting() ? 1 : 0) : 1;
                    w.recvEnd += n;
                    progress = true;
                    if (!writeAfterRead) return true;
                    writeAfterRead = false;
                    // Clearing this makes the write step end the call instead of coming back for a
                    // second read.
                    readable = 0;
                    action = WRITE;
                    continue;
                }
                if (n == 0) return progress; // the peer closed
                // The write still gets its turn after a failed read. The read error is not
                // recorded here; if it lasts, a later read meets it again.
                if (writeAfterRead)
                {
                    writeAfterRead = false;
                    readable = 0;
                    action = WRITE;
                    continue;
                }
                if (NetSocket::IsRetryable(errno))
                {
                    // A socket can poll ready and still have nothing to give. Bytes already sent
                    // in this call are reported now; otherwise the loop polls again.
                    if (progress) return true;
                    action = NEXT_PASS;
                    continue;
                }
                // Reads errno, so it has to come before other calls that could change it; the
                // general message is then added on top.
                recvError->SetNetError("read", "socket");
                recvError->Set(MsgRpc::TCPReceiveFailed);
                return progress;
            }

            // WRITE
            const ssize_t n =
                NetSocket::Send(sock, w.sendStart, static_cast<size_t>(w.sendEnd - w.sendStart));
            if (n > 0)
            {
                if (NetTraceLevel(4))
                    Debug::Printf("%s NetTcpTransport send %d bytes\n", Prefix(),
                                  static_cast<int>(n));
                // Output came last, so Close will not wait for the peer unless another read
                // follows.
                lastRead = 0;
                w.sendStart += n;
                // With autotuning a call ends after one write, and Send calls again for the rest,
                // so each round polls afresh and checks the limits.
                if (autotune && !readable) return true;
                progress = true;
                if (w.sendStart >= w.sendEnd) doWrite = false;
            }
            else if (NetSocket::IsRetryable(errno))
            {
                // A full send buffer is no error: bytes read earlier in this call are reported,
                // and without any the loop waits for room.
                if (progress) return true;
                action = NEXT_PASS;
                continue;
            }
            else
            {
                sendError->SetNetError("write", "socket");
                sendError->Set(MsgRpc::TCPSendFailed);
                doWrite = false; // never send through a set error again
            }
            // After a failed write, waiting input is still read, since the peer may have sent its
            // reason before it closed.
            if (!readable) return progress;
            action = READ;
        }
        if (!doRead && !doWrite) return progress;
    }
}

void NetTcpTransport::DrainBeforeClose()
{
    if (sock < 0) return;
    int readable = 1, writable = 0;
    // Ready means either that the peer closed or that it sent more. Both end the wait, which
    // otherwise lasts as long as net.maxclosewait allows.
    if (selectSet.Wait(readable, writable, Tunables::Get(T_NET_MAXCLOSEWAIT)) > 0 && readable)
    {
        char c;
        NetSocket::Receive(sock, &c, 1);
    }
}

// The order matters: the wait for the peer and the query for connection details both need an open
// socket, so CloseSocket comes last. A second call does nothing.
void NetTcpTransport::Close()
{
    if (sock < 0) return;
    if (NetTraceLevel(1))
    {
        StrBuf local, peer;
        SocketNameText(sock, NSA_PORT, local);
        PeerText(NSA_PORT, peer, false);
        Debug::Printf("%s NetTcpTransport %s closing %s\n", Prefix(), local.Text(), peer.Text());
        Debug::Printf("%s NetTcpTransport lastRead=%d\n", Prefix(), lastRead);
    }
    // After a read the peer usually closes first; giving it the chance keeps
    // our side out of TIME_WAIT and its last reply from being reset.
    if (lastRead == 1) DrainBeforeClose();
    StrBuf info;
    if (NetTraceLevel(2) && GetConnectionInfo(info)) Debug::Printf("tcp info: %s", info.Text());
    CloseSocket();
}

// Closes at once, without the wait that Close may make, and can be called repeatedly.
void NetTcpTransport::CloseSocket()
{
    if (sock < 0) return;
    // Has to run while the descriptor is still open, as it both traces its addresses and sends the
    // half-close.
    Shutdown();
    NetSocket::Close(sock);
    sock = -1;
    selectSet.SetSocket(-1);
}

int NetTcpTransport::GetSendBufferSize()
{
    int size = 4096;
    socklen_t length = sizeof size;
    // The size is set again after a failure, so a closed socket or a failed query gives 4096
    // whatever the call left behind.
    if (sock < 0 || getsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0) size = 4096;
    int low = 0;
    length = sizeof low;
    // The low-water mark is taken off the size: a buffer of 87040 with a mark of 1 gives 87039. If
    // the mark cannot be read, the size stays whole.
    if (sock >= 0 && getsockopt(sock, SOL_SOCKET, SO_SNDLOWAT, &low, &length) == 0) size -= low;
    return size;
}

int NetTcpTransport::GetRecvBufferSize()
{
    int size = 4096;
    socklen_t length = sizeof size;
    if (sock < 0 || getsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0) size = 4096;
    return size;
}

void NetTcpTransport::Shutdown()
{
    if (NetTraceLevel(1))
    {
        StrBuf local, peer;
        SocketNameText(sock, NSA_PORT, local);
        PeerText(NSA_PORT, peer, false);
        Debug::Printf("%s *** NetTcpTransport::Shutdown(): t=%d, shutdownCalled=%d, %s <--> %s\n",
                      Prefix(), sock, shutdownCalled ? 1 : 0, local.Text(), peer.Text());
    }
    // Only the connecting side sends the half-close, and only once; an accepted socket leaves here
    // and is simply closed later.
    if (shutdownCalled || sock < 0 || accepted) return;
    if (NetTraceLevel(1))
    {
        StrBuf local, peer;
        SocketNameText(sock, NSA_PORT, local);
        PeerText(NSA_PORT, peer, false);
        Debug::Printf("%s NetTcpTransport shutting down connection: %s <--> %s\n", Prefix(),
                      local.Text(), peer.Text());
    }
    shutdownCalled = true;
    // Ends the sending direction alone, so the peer sees the end of the stream while its own last
    // bytes can still arrive.
    shutdown(sock, SHUT_WR);
}

bool NetTcpTransport::FlowControlActive()
{
    // Levels 0 and 1 of the tunable keep flow control on; from 2 upwards it is off.
    return Tunables::Get(T_NET_AUTOTUNE) < 2;
}

// Looks at the first bytes without taking them, waiting until some arrive. The descriptor is made
// blocking for the call and non-blocking again afterwards, as the transfer loop needs it.
int NetTcpTransport::PeekBlocking(int descriptor, char *buffer, int size)
{
    SetSockBlocking(descriptor, true);
    ssize_t n;
    do
    {
        // May return fewer bytes than asked, since a peek takes what is there; 0 means that the
        // peer closed or that size was not positive.
        n = NetSocket::Receive(descriptor, buffer, static_cast<size_t>(size > 0 ? size : 0),
                               MSG_PEEK);
    } while (n < 0 && errno == EINTR);
    const int code = errno;
    SetSockBlocking(descriptor, false);
    if (n < 0 && Tunables::Get(DT_SSL) >= 1)
        Debug::Printf("%s Peek error is: %d\n", Prefix(), code);
    // Restoring the mode and printing may both change errno, so the caller gets back the value
    // left by the peek.
    errno = code;
    return static_cast<int>(n);
}
