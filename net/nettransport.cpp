// The default SendOrReceive for transports without a select loop, and the
// peek that tells a TLS client from a plain one.

#include "net/nettransport.h"

#include "support/debug.h"
#include "support/tunables.h"

bool NetTransport::SendOrReceive(TransferWindow &w, Error *sendError, Error *recvError)
{
    if (w.sendEnd > w.sendStart && !sendError->Test())
    {
        Send(w.sendStart, static_cast<int>(w.sendEnd - w.sendStart), sendError);
        // Sending is progress enough for one step; receiving waits for the next.
        if (!sendError->Test())
        {
            w.sendStart = w.sendEnd;
            return true;
        }
    }
    if (w.recvLimit <= w.recvEnd || recvError->Test()) return false;
    int n = Receive(w.recvEnd, static_cast<int>(w.recvLimit - w.recvEnd), recvError);
    if (n <= 0) return false;
    w.recvEnd += n;
    return true;
}

int NetTransport::CheckHandshakePeek()
{
    unsigned char peek[3] = {0, 0, 0};
    int n = PeekBlocking(GetDescriptor(), reinterpret_cast<char *>(peek), 3);
    if (n < 3)
    {
        if (Tunables::Get(DT_SSL) >= 1) Debug::Printf("Peek return %d bytes.\n", n);
        return NPR_UNKNOWN;
    }
    // A TLS handshake record of protocol major 3, minor 1 to 4.
    if (peek[0] == 22 && peek[1] == 3 && peek[2] >= 1 && peek[2] <= 4) return NPR_TLS;
    if (Tunables::Get(DT_SSL) >= 1) Debug::Printf("Peek signature not SSL.\n");
    return NPR_NOT_TLS;
}
