// Directories named by path, under the directory operations of the file
// objects: listing, creating, removing, and the process's current
// directory.
//
// opendir/readdir, mkdir, rmdir, getcwd and pathconf.  Every call returns 0 on success
// and -1 on failure with errno describing the failure.

#pragma once

#include <string>
#include <vector>

namespace Platform
{

// The longest file name the file system of the directory takes
// (pathconf), or the system's usual limit (NAME_MAX) when it cannot say.
// Never fails.
long LongestNameIn(const char *path);

// The names in the directory, "." and ".." left out, in the order the
// system gives them.  On failure names holds what was read before it.
int ReadDirectory(const char *path, std::vector<std::string> *names);

// Creates one directory with mode 0777 less the process's umask.
int MakeDirectory(const char *path);

// Removes one empty directory.
int RemoveDirectory(const char *path);

// Removes the directory at path with everything below it, never following
// a symbolic link: a link is removed as a link, wherever it points, and a
// directory swapped for a link while the walk runs is refused rather than
// entered.  Directories are given owner read, write and search permission
// before they are emptied.  A path that is not a directory is removed as a
// file; one that does not exist is not an error.  On failure failedPath
// names the entry that could not be removed, failedDirectory tells whether
// it is a directory, and errno says why.
int RemoveTreeNoFollow(const char *path, std::string *failedPath, bool *failedDirectory);

// RemoveTreeNoFollow for a private directory of the calling user only: path
// must itself be a directory (not a link to one) that the process's
// effective user owns and that grants no group or other permission.
// Anything else is left untouched: -1 with errno ENOTDIR (not a directory,
// or a link) or EPERM (another owner, or not private).
int RemovePrivateTree(const char *path, std::string *failedPath, bool *failedDirectory);

// The process's current directory as the system reports it (no PWD).
int CurrentDirectory(std::string *out);

} // namespace Platform
