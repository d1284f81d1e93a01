// NetStdioEndPoint: the endpoint of "rsh" and "jsh" addresses.  Connect runs
// the text after the prefix as a command (split into words, no shell) and
// talks over its standard input and output; Accept serves this process's own
// standard input and output, once.

#pragma once

#include "net/netendpoint.h"

class CommandRunner;

class NetStdioEndPoint : public NetEndPoint
{
public:
    NetStdioEndPoint(bool isJsh, Error *e);
    ~NetStdioEndPoint() override;

    StrBuf GetListenAddress(int) override { return StrBuf("unknown"); }
    StrBuf HostText() override { return StrBuf(); }
    void Listen(Error *e) override;
    void CheckBind(Error *) override {}
    bool IsOtherPort(const char *) override { return false; }
    void StopListening() override {}
    NetTransport *Connect(Error *e) override;
    NetTransport *Accept(KeepAlive *keepAlive, Error *e) override;
    bool ServesOnce() override { return true; }

    // True for "rsh", false for "jsh"; both start the command alike.
    bool IsRsh() const { return rsh; }

private:
    bool rsh;
    CommandRunner *runner = nullptr; // the child of Connect; waited for on delete
};
