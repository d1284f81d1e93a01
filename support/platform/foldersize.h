// The bytes a folder holds, everything below it counted: for the guard of a
// converter program (guardedprocess.h), which holds the folder the program
// writes in to a size. Async-signal-safe (plain system calls, buffers on
// the stack), so that a fork that never execs may call it.

#pragma once

namespace Platform
{

// How deep FolderBytes goes; a tree deeper than this counts as over any
// bound.
constexpr int mostFolderDepth = 16;

// The sum over every file below path (links not followed, folders not
// entered through links) of the larger of its size and its allocated
// blocks, so that a sparse file counts at the size it claims; -1 when path
// cannot be opened as a folder or the tree is deeper than mostFolderDepth.
long long FolderBytes(const char *path);

} // namespace Platform
