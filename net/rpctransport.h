// RpcTransport: the message frame over a NetBuffer.
//
// Every message travels as a 5-byte header (a check byte, the XOR of the
// four length bytes, then the body length least significant byte first) and
// the body.  A received header is accepted only with a matching check byte
// and a length from 11 up to 0x1FFFFFFE; larger bodies are never sent.

#pragma once

#include "net/netbuffer.h"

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
    // failure already in the Errors); -1 for a bad or cut-short message,
    // with the reason in recvError.
    [[nodiscard]] int ReceiveMessage(StrBuf &body, Error *sendError, Error *recvError);

    // The header for a body of this length.
    static void MakeHeader(unsigned length, unsigned char header[headerSize]);
};
