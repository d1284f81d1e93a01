// Op::KeepAlive is now Op::CommandStopFlag (op/commandstopflag.h), named
// apart from the interface it implements (net/keepalive.h). This header and
// its alias stay only until op/connection.h includes the new one.

#pragma once

#include "op/commandstopflag.h"

namespace Op
{
using KeepAlive = CommandStopFlag;
} // namespace Op
