// The buffering transport: gathers small writes, serves small reads from a
// receive buffer, and compresses each direction with raw deflate once it is
// switched on.  The pointers of the transfer window are the state: pending
// sends lie between its send start and end, unread input between the read
// position and its receive end.

#include "net/netbuffer.h"

#include "support/debug.h"
#include "support/msgcatalog.h"
#include "support/strutil.h"
#include "support/tunables.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{

// zlib is C: an exception must not cross it, so a failed allocation is
// handed back as null and zlib reports it as its own error.
void *ZlibAlloc(void *, unsigned items, unsigned size)
{
    if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
    return new (std::nothrow) unsigned char[size_t(items) * size];
}

void ZlibFree(void *, void *address)
{
    delete[] static_cast<unsigned char *>(address);
}

z_stream *NewStream()
{
    z_stream *z = new z_stream;
    std::memset(z, 0, sizeof *z);
    z->zalloc = ZlibAlloc;
    z->zfree = ZlibFree;
    z->opaque = Z_NULL;
    return z;
}

void TraceBytes(const char *what, const char *data, int count)
{
    Debug::Printf("NetBuffer %s %d: ", what, count);
    StrUtil::DumpBytes(StrPtr(data, static_cast<unsigned>(count)));
}

// The receive buffer's length: net.rcvbufsize, kept within net.rcvbufmaxsize
// so that no setting lets the buffer pass the largest size allowed.
// A read of this many bytes or more skips the receive buffer even when the
// buffer is longer: a message body would otherwise be copied once more on
// its way to the caller (a whole copy per byte of a bulk transfer).
constexpr int directReadBytes = 64 * 1024;

int64_t RecvLengthBound()
{
    return std::max(1, Tunables::Get(T_NET_RCVBUFMAXSIZE));
}

} // namespace

NetBuffer::NetBuffer(NetTransport *inner) : transport(inner)
{
    int64_t recvLength =
        std::min<int64_t>(std::max(1, Tunables::Get(T_NET_RCVBUFSIZE)), RecvLengthBound());
    int sendLength = std::max(1, Tunables::Get(T_NET_BUFSIZE));
    sendBuffer.AllocExact(static_cast<unsigned>(sendLength));
    recvBuffer.AllocExact(static_cast<unsigned>(recvLength));
    window.sendStart = window.sendEnd = SendStart();
    ResetRecv();
}

NetBuffer::~NetBuffer()
{
    if (inflater)
    {
        inflateEnd(inflater);
        delete inflater;
    }
    if (deflater)
    {
        deflateEnd(deflater);
        delete deflater;
    }
    delete transport;
}

// ---------------------------------------------------------------------------
// The interface, mostly forwarded

bool NetBuffer::IsAlive()
{
    bool alive = transport && transport->IsAlive();
    if (!alive) ResetRecv();
    return alive;
}

int NetBuffer::GetPollInterval()
{
    return transport ? transport->GetPollInterval() : NetTransport::GetPollInterval();
}

void NetBuffer::CheckPeerProtocol(Error *e)
{
    if (transport) transport->CheckPeerProtocol(e);
}

void NetBuffer::SetMaxWait(int milliseconds)
{
    if (transport) transport->SetMaxWait(milliseconds);
}

void NetBuffer::DoHandshake(Error *e)
{
    if (transport) transport->DoHandshake(e);
}

bool NetBuffer::IsSocketTransport()
{
    return transport && transport->IsSocketTransport();
}

StrBuf NetBuffer::GetLocalAddress(int flags)
{
    return transport ? transport->GetLocalAddress(flags) : StrBuf("unknown");
}

StrBuf NetBuffer::GetRemoteAddress(int flags)
{
    return transport ? transport->GetRemoteAddress(flags) : StrBuf("unknown");
}

int NetBuffer::GetLocalPort()
{
    return transport ? transport->GetLocalPort() : -1;
}

bool NetBuffer::IsLocalIPv6()
{
    return transport && transport->IsLocalIPv6();
}

bool NetBuffer::IsServerSide()
{
    return transport && transport->IsServerSide();
}

void NetBuffer::Send(const char *data, int length, Error *e)
{
    SendBuffered(data, length, e, e);
}

int NetBuffer::Receive(char *buffer, int size, Error *e)
{
    return ReceiveBuffered(buffer, size, e, e);
}

void NetBuffer::Close()
{
    if (transport) transport->Close();
}

void NetBuffer::SetKeepAlive(KeepAlive *keepAlive)
{
    if (transport) transport->SetKeepAlive(keepAlive);
}

int NetBuffer::GetSendBufferSize()
{
    return transport ? transport->GetSendBufferSize() : 0;
}

int NetBuffer::GetRecvBufferSize()
{
    return transport ? transport->GetRecvBufferSize() : 0;
}

void NetBuffer::Shutdown()
{
    if (transport) transport->Shutdown();
}

void NetBuffer::DescribeEncryption(StrBuf &out)
{
    if (transport)
        transport->DescribeEncryption(out);
    else
        out.Clear();
}

void NetBuffer::GetServerFingerprint(StrBuf &out)
{
    if (transport)
        transport->GetServerFingerprint(out);
    else
        out.Clear();
}

NetSslCredentials *NetBuffer::GetCredentials()
{
    return transport ? transport->GetCredentials() : nullptr;
}

bool NetBuffer::FlowControlActive()
{
    if (RecvBuffered() > 0) return true;
    return transport ? transport->FlowControlActive() : NetTransport::FlowControlActive();
}

bool NetBuffer::GetConnectionInfo(StrBuf &out)
{
    return transport && transport->GetConnectionInfo(out);
}

int NetBuffer::GetDescriptor()
{
    return transport ? transport->GetDescriptor() : -1;
}

int NetBuffer::PeekBlocking(int, char *, int)
{
    return -1;
}

// ---------------------------------------------------------------------------
// Buffer housekeeping

void NetBuffer::ResetRecv()
{
    recvPosition = window.recvEnd = RecvStart();
    window.recvLimit = RecvBufferEnd();
}

void NetBuffer::CompactSend()
{
    if (window.sendStart == window.sendEnd)
    {
        window.sendStart = window.sendEnd = SendStart();
    }
    else if (window.sendEnd == SendBufferEnd() && window.sendStart != SendStart())
    {
        size_t pending = static_cast<size_t>(window.sendEnd - window.sendStart);
        std::memmove(SendStart(), window.sendStart, pending);
        window.sendStart = SendStart();
        window.sendEnd = SendStart() + pending;
    }
}

void NetBuffer::CompactRecv()
{
    if (recvPosition == window.recvEnd)
    {
        ResetRecv();
    }
    else if (window.recvEnd >= window.recvLimit && recvPosition != RecvStart())
    {
        size_t unread = static_cast<size_t>(window.recvEnd - recvPosition);
        std::memmove(RecvStart(), recvPosition, unread);
        recvPosition = RecvStart();
        window.recvEnd = RecvStart() + unread;
        window.recvLimit = RecvBufferEnd();
    }
}

// One step of the inner transport over the window.
bool NetBuffer::Push(Error *sendError, Error *recvError)
{
    return transport && transport->SendOrReceive(window, sendError, recvError);
}

// ---------------------------------------------------------------------------
// Sending

void NetBuffer::SendBuffered(const char *data, int count, Error *sendError, Error *recvError)
{
    if (Tunables::Get(DT_NET) >= 5) TraceBytes("snd", data, count);

    const int threshold = std::max(1, std::min(SendBufferLength(), Tunables::Get(T_NET_SENDLIMIT)));

    while (count > 0)
    {
        // Nothing goes out through an Error that already holds a failure.
        if (sendError->Test()) return;

        int pending = SendPending();
        if (pending == 0 && count >= threshold && !deflater)
        {
            // Large and uncompressed: straight from the caller's bytes.
            char *from = const_cast<char *>(data);
            window.sendStart = from;
            window.sendEnd = from + count;
            AutoTune();
            bool progress = Push(sendError, recvError);
            int sent = static_cast<int>(window.sendStart - from);
            window.sendStart = window.sendEnd = SendStart();
            if (!progress) return;
            data += sent;
            count -= sent;
        }
        else if (pending >= threshold)
        {
            AutoTune();
            if (!Push(sendError, recvError)) return;
        }
        else
        {
            CompactSend();
            int room = static_cast<int>(SendBufferEnd() - window.sendEnd);
            if (deflater)
            {
                deflater->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
                deflater->avail_in = static_cast<uInt>(count);
                deflater->next_out = reinterpret_cast<Bytef *>(window.sendEnd);
                deflater->avail_out = static_cast<uInt>(room);
                int status = deflate(deflater, Z_NO_FLUSH);
                if (status != Z_OK)
                {
                    sendError->Set(MsgSupp::DeflateFailed);
                    return;
                }
                int consumed = count - static_cast<int>(deflater->avail_in);
                window.sendEnd += room - static_cast<int>(deflater->avail_out);
                data += consumed;
                count -= consumed;
                flushPending = 1;
            }
            else
            {
                int n = std::min(count, room);
                std::memcpy(window.sendEnd, data, static_cast<size_t>(n));
                window.sendEnd += n;
                data += n;
                count -= n;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Receiving

int NetBuffer::ReceiveBuffered(char *data, int count, Error *sendError, Error *recvError)
{
    char *out = data;
    int wanted = count;

    while (wanted > 0)
    {
        int buffered = RecvBuffered();
        if (!inflater)
        {
            if (buffered > 0)
            {
                int n = std::min(wanted, buffered);
                std::memcpy(out, recvPosition, static_cast<size_t>(n));
                recvPosition += n;
                out += n;
                wanted -= n;
                continue;
            }
            if (wanted >= std::min(RecvBufferLength(), directReadBytes))
            {
                // Large read: straight into the caller's memory, and never
                // past the bytes wanted, so the next message stays behind.
                window.recvEnd = out;
                window.recvLimit = out + std::min(wanted, RecvBufferLength());
                bool progress = Push(sendError, recvError);
                int got = static_cast<int>(window.recvEnd - out);
                ResetRecv();
                if (!progress) return 0;
                out += got;
                wanted -= got;
                continue;
            }
        }
        else if (buffered > 0)
        {
            inflater->next_in = reinterpret_cast<Bytef *>(recvPosition);
            inflater->avail_in = static_cast<uInt>(buffered);
            inflater->next_out = reinterpret_cast<Bytef *>(out);
            inflater->avail_out = static_cast<uInt>(wanted);
            int status = inflate(inflater, Z_NO_FLUSH);
            recvPosition += buffered - static_cast<int>(inflater->avail_in);
            int produced = wanted - static_cast<int>(inflater->avail_out);
            out += produced;
            wanted -= produced;
            // The peer never ends its stream: an end before the bytes wanted
            // means they will never come, and a broken stream cannot be
            // resumed.  Either way the connection is done, and the input left
            // over is dropped so that nobody tries to read on from it.  (An
            // end just as the read is complete loses nothing; the next read
            // meets the end again and fails.)
            if (status != Z_OK && !(status == Z_STREAM_END && wanted == 0))
            {
                recvError->Set(MsgSupp::InflateFailed);
                ResetRecv();
                return 0;
            }
            continue;
        }

        // Nothing buffered.  Compressed output must be closed off before we
        // wait, or the peer could not decode the request it is to answer.
        if (deflater)
        {
            Flush(sendError, recvError);
            if (RecvBuffered() > 0) continue;
        }
        ResetRecv();
        if (!Push(sendError, recvError)) return 0;
    }

    if (Tunables::Get(DT_NET) >= 5) TraceBytes("rcv", data, count);
    return count;
}

// ---------------------------------------------------------------------------
// Flush, compression, buffer sizes

void NetBuffer::Flush(Error *sendError, Error *recvError)
{
    if (Tunables::Get(DT_NET) >= 1) Debug::Printf("NetBuffer flush\n");

    for (;;)
    {
        if (!flushPending && SendPending() == 0) return;
        if (sendError->Test()) return;

        CompactSend();
        int room = static_cast<int>(SendBufferEnd() - window.sendEnd);
        if (flushPending && room > 0)
        {
            deflater->next_in = Z_NULL;
            deflater->avail_in = 0;
            deflater->next_out = reinterpret_cast<Bytef *>(window.sendEnd);
            deflater->avail_out = static_cast<uInt>(room);
            int status = deflate(deflater, Z_FULL_FLUSH);
            // Z_BUF_ERROR only says there was nothing left to flush.
            if (status != Z_OK && status != Z_BUF_ERROR)
            {
                sendError->Set(MsgSupp::DeflateFailed);
                return;
            }
            window.sendEnd += room - static_cast<int>(deflater->avail_out);
            flushPending = status == Z_OK && deflater->avail_out == 0;
        }

        CompactRecv();
        if (!Push(sendError, recvError)) return;
    }
}

void NetBuffer::StartRecvCompression(Error *e)
{
    if (inflater) return;
    if (Tunables::Get(DT_NET) >= 4) Debug::Printf("NetBuffer recv compressing\n");
    z_stream *z = NewStream();
    if (inflateInit2(z, -15) != Z_OK)
    {
        delete z;
        e->Set(MsgSupp::InflateInitFailed);
        return;
    }
    inflater = z;
}

void NetBuffer::StartSendCompression(Error *e)
{
    if (deflater) return;
    if (Tunables::Get(DT_NET) >= 4) Debug::Printf("NetBuffer send compressing\n");
    z_stream *z = NewStream();
    if (deflateInit2(z, Tunables::Get(T_ZLIB_COMPRESSION_LEVEL), Z_DEFLATED, -15, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
    {
        delete z;
        e->Set(MsgSupp::DeflateInitFailed);
        return;
    }
    deflater = z;
}

void NetBuffer::AutoTune()
{
    if (recvPosition != RecvStart())
    {
        CompactRecv();
        return;
    }
    if (Tunables::Get(T_NET_AUTOTUNE) == 0) return;
    if (window.recvLimit - window.recvEnd > Tunables::Get(T_NET_RCVBUFLOWMARK)) return;

    int64_t length = RecvBufferLength();
    int64_t grow = Tunables::Get(T_NET_RCVBUFSIZE);
    grow = std::min(grow, RecvLengthBound() - length);
    if (grow < 1) return;

    unsigned unread = static_cast<unsigned>(window.recvEnd - recvPosition);
    recvBuffer.SetLength(static_cast<unsigned>(length + grow));
    recvBuffer.GrowExact(unread);
    recvPosition = RecvStart();
    window.recvEnd = RecvStart() + unread;
    window.recvLimit = RecvBufferEnd();
    if (Tunables::Get(DT_NET) >= 2) Debug::Printf("NetBuffer grow to %d\n", RecvBufferLength());
}

void NetBuffer::ReserveBuffers(int recvMinimum, int sendMinimum)
{
    int64_t recvWanted = std::min<int64_t>(recvMinimum, RecvLengthBound());
    if (recvWanted > RecvBufferLength())
    {
        ptrdiff_t position = recvPosition - RecvStart();
        ptrdiff_t end = window.recvEnd - RecvStart();
        recvBuffer.SetLength(static_cast<unsigned>(recvWanted));
        recvBuffer.GrowExact(static_cast<unsigned>(end));
        recvPosition = RecvStart() + position;
        window.recvEnd = RecvStart() + end;
        window.recvLimit = RecvBufferEnd();
    }
    if (sendMinimum > SendBufferLength())
    {
        ptrdiff_t start = window.sendStart - SendStart();
        ptrdiff_t end = window.sendEnd - SendStart();
        sendBuffer.SetLength(static_cast<unsigned>(sendMinimum));
        sendBuffer.GrowExact(static_cast<unsigned>(end));
        window.sendStart = SendStart() + start;
        window.sendEnd = SendStart() + end;
    }
}
