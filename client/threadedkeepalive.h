// ThreadedKeepAlive: the KeepAlive of the parallel-transfer connections.
// A connection waiting for the network goes on while the process has not
// been interrupted, and breaks off within one poll step once it has.

#pragma once

#include "net/keepalive.h"

class ThreadedKeepAlive : public KeepAlive
{
public:
    bool IsAlive() override;
};
