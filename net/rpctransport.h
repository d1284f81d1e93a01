// RpcTransport: the message frame over a NetBuffer.
//
// Every message travels as a 5-byte header (a check byte, the XOR of the
// four length bytes, then the body length least significant byte first) and
// the body.  A received header is accepted only with a matching check byte
// and a length from 11 up to 0x1FFFFFFE; larger bodies are never sent.
// A receiver also holds the peer to a bound of its own, far below that, so
// that a header alone never makes it allocate more than a message can need:
// rpc.message.maxsize for a message and rpc.filedata.maxsize for one that
// carries a block of file data (the larger of the two is checked against
// the header, and a refusal there names both, since the function is not
// known yet; the RPC layer checks the one that applies once it knows the
// function).

#pragma once

#include "net/netbuffer.h"

#include <cstdint>

class RpcTransport : public NetBuffer
{
public:
    static constexpr int headerSize = 5;
    static constexpr unsigned minBodyLength = 11;
    static constexpr unsigned maxBodyLength = 0x1FFFFFFE;

    explicit RpcTransport(NetTransport *transport) : NetBuffer(transport) {}
    ~RpcTransport() override;

    // Frames body into the send buffer; it leaves with the next push.  A body
    // over maxBodyLength is refused with "Rpc buffer too big to send!" in
    // sendError.
    void SendMessage(const StrPtr &body, Error *sendError, Error *recvError);

    // Appends one whole message body to body (the caller empties it first):
    // 1 on success; 0 when no whole header came (end of input or a transport
    // failure already in the Errors); -1 for a bad or cut-short message, or
    // one announcing more than ReceiveLimit (nothing of its body is read or
    // allocated then), with the reason in recvError.
    [[nodiscard]] int ReceiveMessage(StrBuf &body, Error *sendError, Error *recvError);

    // The longest body a peer may send: the larger of the two tunables.
    static unsigned ReceiveLimit();
    // The longest body of a message that carries no file data.
    static unsigned MessageLimit();
    // The longest body of one that does.
    static unsigned FileDataLimit();
    // Sets "RpcTransport: partner sent a message of ... over the limit" in
    // e for a body of length over the file data or the message limit,
    // naming the tunable that sets it.
    static void SetOverLimit(Error *e, uint64_t length, bool fileData);

    // The header for a body of this length.
    static void MakeHeader(unsigned length, unsigned char header[headerSize]);
};
