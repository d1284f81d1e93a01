// Symbolic links named by path, under FileIOSymlink and the link tests of
// the file objects: readlink and symlink.
//
// Links are always available on this system, so there is no probe.  Link
// texts are bytes, stored and returned exactly.  0 on success, -1 on
// failure with errno describing it.

#pragma once

#include <string>

namespace Platform
{

// The text of the link at path.
int ReadLink(const char *path, std::string *target);

// Makes a link at link whose text is target; fails when link exists.
int MakeLink(const char *target, const char *link);

// A second name (a hard link) for the file at path, never following a link
// at path. 0, or -1 with errno set.
int MakeHardLink(const char *path, const char *newPath);

// A name at newPath for the file open at fd (through /proc/self/fd, which
// needs no privilege). 0, or -1 with errno set.
int MakeHardLinkOfOpenFile(int fd, const char *newPath);

} // namespace Platform
