// Starting the command of an "rsh" or "jsh" address and serving standard
// input and output.

#include "net/netstdioendpoint.h"

#include "net/netstdiotransport.h"
#include "net/netutils.h"
#include "support/debug.h"
#include "support/pipedcommand.h"
#include "support/platform/signals.h"

NetStdioEndPoint::NetStdioEndPoint(bool isJsh, Error *e) : rsh(!isJsh)
{
    const int rc = NetStartup();
    if (rc != 0 && e)
    {
        StrBuf number;
        number << rc;
        e->SetNetError("Network initialization failure", number.Text());
    }
}

NetStdioEndPoint::~NetStdioEndPoint()
{
    NetCleanup();
    delete runner; // waits for the child
}

void NetStdioEndPoint::Listen(Error *)
{
    listening = true;
    // The serving process lives as long as its client's connection; an
    // interrupt meant for the terminal must not end it.
    Platform::InterruptsIgnore();
}

NetTransport *NetStdioEndPoint::Connect(Error *e)
{
    // The command is a user's own setting: it runs from its words, never
    // through a shell.
    const StrBuf &command = parser.Host();
    if (NetTraceLevel(1)) Debug::Printf("NetStdioEndPoint: cmd='%s'\n", command.Text());
    delete runner;
    auto *piped = new PipedCommand;
    runner = piped;
    int fds[2] = {-1, -1};
    // The child's standard error stays ours, so its complaints reach the
    // user rather than the protocol stream.
    piped->Start(command.Text(), PipedCommand::START_ERROR_TO_US, fds, e);
    if (e->Test()) return nullptr;
    return new NetStdioTransport(fds[0], fds[1], false);
}

NetTransport *NetStdioEndPoint::Accept(KeepAlive *, Error *)
{
    return new NetStdioTransport(0, 1, true);
}
