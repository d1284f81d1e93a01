// The in-memory transport of the fuzz targets of the frame reader: it
// serves their input in pieces, as a peer's link would.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "net/nettransport.h"

// Serves the input in pieces of at most piece bytes; collects what is sent.
class MemoryTransport : public NetTransport
{
public:
    MemoryTransport(const std::vector<char> &input, int piece) : input(input), piece(piece) {}

    bool IsAlive() override { return true; }
    StrBuf GetLocalAddress(int) override { return StrBuf("memory"); }
    StrBuf GetRemoteAddress(int) override { return StrBuf("memory"); }
    bool IsServerSide() override { return false; }
    void Send(const char *data, int length, Error *) override { sent.append(data, length); }
    int Receive(char *buffer, int size, Error *) override
    {
        int n = std::min({size, piece, static_cast<int>(input.size() - position)});
        if (n > 0) std::memcpy(buffer, input.data() + position, static_cast<size_t>(n));
        position += static_cast<size_t>(n);
        return n;
    }
    void Close() override {}
    void SetKeepAlive(KeepAlive *) override {}
    int GetSendBufferSize() override { return 2048; }
    int GetRecvBufferSize() override { return 2048; }

    // How many input bytes were taken so far.
    size_t position = 0;
    std::string sent;

private:
    const std::vector<char> &input;
    int piece;
};
