// Extended attributes of files named by path, in the "user." namespace.
//
// Callers name attributes without the namespace: "colour" is stored as
// "user.colour", and reading gives back "colour".  Attributes of other
// namespaces are neither read nor touched.  Links are followed, as the
// file objects' other path operations follow them.  0 on success, -1 on
// failure with errno describing it.

#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Platform
{

using ExtendedAttributes = std::vector<std::pair<std::string, std::string>>;

// Every user attribute of the file, names without "user.".
int GetUserAttributes(const char *path, ExtendedAttributes *out);

// Sets one attribute to the bytes value[0..length).
int SetUserAttribute(const char *path, const char *name, const char *value, size_t length);

// Removes one attribute; removing one that is not there succeeds.
int RemoveUserAttribute(const char *path, const char *name);

// The file system keeps no user attributes (ENOTSUP).
bool IsAttributesUnsupported(int code);

} // namespace Platform
