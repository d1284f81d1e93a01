// The message frame: a check byte, four length bytes and the body.  The
// header is checked before any of the body is read, against the receiver's
// own bound as well as the frame's, and a long body is read in pieces with
// its buffer grown only as the bytes arrive, so a peer that merely
// announces a large message costs no more than one piece, and one that
// sends it no more than the bound.

#include "net/rpctransport.h"

#include "support/msgcatalog.h"
#include "support/tunables.h"

#include <algorithm>
#include <cstdint>

RpcTransport::~RpcTransport() = default;

void RpcTransport::MakeHeader(unsigned length, unsigned char header[headerSize])
{
    header[1] = static_cast<unsigned char>(length);
    header[2] = static_cast<unsigned char>(length >> 8);
    header[3] = static_cast<unsigned char>(length >> 16);
    header[4] = static_cast<unsigned char>(length >> 24);
    header[0] = header[1] ^ header[2] ^ header[3] ^ header[4];
}

void RpcTransport::SendMessage(const StrPtr &body, Error *sendError, Error *recvError)
{
    if (body.Length() > maxBodyLength)
    {
        sendError->Set(MsgRpc::RpcBufferTooBigSend);
        return;
    }
    unsigned char header[headerSize];
    MakeHeader(body.Length(), header);
    SendBuffered(reinterpret_cast<const char *>(header), headerSize, sendError, recvError);
    if (!sendError->Test())
        SendBuffered(body.Text(), static_cast<int>(body.Length()), sendError, recvError);
}

unsigned RpcTransport::MessageLimit()
{
    return static_cast<unsigned>(
        std::clamp<int64_t>(Tunables::Get(T_RPC_MESSAGE_MAXSIZE), minBodyLength, maxBodyLength));
}

unsigned RpcTransport::FileDataLimit()
{
    return static_cast<unsigned>(
        std::clamp<int64_t>(Tunables::Get(T_RPC_FILEDATA_MAXSIZE), minBodyLength, maxBodyLength));
}

unsigned RpcTransport::ReceiveLimit()
{
    return std::max(MessageLimit(), FileDataLimit());
}

void RpcTransport::SetOverLimit(Error *e, uint64_t length, bool fileData)
{
    const unsigned limit = fileData ? FileDataLimit() : MessageLimit();
    e->Set(MsgRpc::RpcTransportMessageOverLimit)
        << static_cast<long long>(length) << static_cast<long long>(limit)
        << (fileData ? "rpc.filedata.maxsize" : "rpc.message.maxsize");
}

int RpcTransport::ReceiveMessage(StrBuf &body, Error *sendError, Error *recvError)
{
    unsigned char header[headerSize];
    if (!ReceiveBuffered(reinterpret_cast<char *>(header), headerSize, sendError, recvError))
        return 0;

    uint32_t length = uint32_t(header[1]) | uint32_t(header[2]) << 8 | uint32_t(header[3]) << 16 |
                      uint32_t(header[4]) << 24;
    unsigned char check = header[1] ^ header[2] ^ header[3] ^ header[4];
    if (header[0] != check || length < minBodyLength || length > maxBodyLength)
    {
        recvError->Set(MsgRpc::RpcTransportPartnerNotQuarnelClient);
        return -1;
    }
    // Refused before a byte of the body is read: the stream is out of step
    // from here on, and the caller drops the link.
    // Which of the two limits applies depends on the function, which is not
    // known before the body: the refusal names both, since it passes both.
    if (length > ReceiveLimit())
    {
        recvError->Set(MsgRpc::RpcTransportMessageOverLimits)
            << static_cast<long long>(length) << static_cast<long long>(MessageLimit())
            << static_cast<long long>(FileDataLimit());
        return -1;
    }

    const uint64_t start = body.Length();
    const uint64_t whole = start + length + 1; // the body and its terminator
    const uint32_t piece = static_cast<uint32_t>(std::max(1, Tunables::Get(T_NET_RCVBUFSIZE)));
    uint32_t remaining = length;
    while (remaining > 0)
    {
        uint32_t n = std::min(remaining, piece);
        uint64_t need = uint64_t(body.Length()) + n + 1;
        if (need > body.Size())
        {
            // Grow by half again, but never past what this message needs.
            uint64_t size = std::min(std::max(need, uint64_t(body.Size()) * 3 / 2), whole);
            unsigned keep = body.Length();
            body.SetLength(static_cast<unsigned>(size));
            body.GrowExact(keep);
            body.SetLength(keep);
        }
        char *into = body.Alloc(n);
        if (!ReceiveBuffered(into, static_cast<int>(n), sendError, recvError))
        {
            body.SetLength(body.Length() - n);
            body.Terminate();
            recvError->Set(MsgRpc::RpcTransportPartialMessageRead);
            return -1;
        }
        remaining -= n;
    }
    body.Terminate();
    return 1;
}
