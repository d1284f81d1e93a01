// Internals of the file type parser shared with its tests (not a private
// class): a look at the process-wide memo table.

#pragma once

namespace Obj
{

// The number of texts the memo table holds (it is filled on first use).
int fileTypeMemoSizeForTesting();

} // namespace Obj
