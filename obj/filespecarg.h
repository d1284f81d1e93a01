// Op::FileSpecArg moved to op/filespecarg.h with the other descriptions of
// the operations layer; this header forwards to it only until the daemon's
// sources include the new place.

#pragma once

#include "op/filespecarg.h"
