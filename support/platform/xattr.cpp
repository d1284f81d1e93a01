// User extended attributes over listxattr, getxattr, setxattr and
// removexattr (see xattr.h).

#include "support/platform/xattr.h"

#include <errno.h>
#include <string.h>
#include <sys/xattr.h>

namespace Platform
{

namespace
{

const char userPrefix[] = "user.";
const size_t userPrefixLength = sizeof(userPrefix) - 1;

std::string UserName(const char *name)
{
    std::string full(userPrefix);
    full += name;
    return full;
}

// The size query and the read are two calls, so another process may grow
// the list or value between them: ERANGE means ask again.
int ReadNames(const char *path, std::string *names)
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        ssize_t size = listxattr(path, nullptr, 0);
        if (size < 0) return -1;
        names->assign(static_cast<size_t>(size), '\0');
        if (size == 0) return 0;
        ssize_t n = listxattr(path, names->data(), names->size());
        if (n >= 0)
        {
            names->resize(static_cast<size_t>(n));
            return 0;
        }
        if (errno != ERANGE) return -1;
    }
    errno = ERANGE;
    return -1;
}

int ReadValue(const char *path, const char *fullName, std::string *value)
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        ssize_t size = getxattr(path, fullName, nullptr, 0);
        if (size < 0) return -1;
        value->assign(static_cast<size_t>(size), '\0');
        if (size == 0) return 0;
        ssize_t n = getxattr(path, fullName, value->data(), value->size());
        if (n >= 0)
        {
            value->resize(static_cast<size_t>(n));
            return 0;
        }
        if (errno != ERANGE) return -1;
    }
    errno = ERANGE;
    return -1;
}

} // namespace

int GetUserAttributes(const char *path, ExtendedAttributes *out)
{
    std::string names;
    if (ReadNames(path, &names) != 0) return -1;
    // The list is NUL-terminated names one after another.
    size_t at = 0;
    while (at < names.size())
    {
        const char *full = names.c_str() + at;
        const size_t length = strlen(full);
        at += length + 1;
        if (length <= userPrefixLength || strncmp(full, userPrefix, userPrefixLength) != 0)
            continue;
        std::string value;
        if (ReadValue(path, full, &value) != 0)
        {
            // Removed since the list was read: it is simply not there.
            if (errno == ENODATA) continue;
            return -1;
        }
        out->emplace_back(std::string(full + userPrefixLength, length - userPrefixLength),
                          std::move(value));
    }
    return 0;
}

int SetUserAttribute(const char *path, const char *name, const char *value, size_t length)
{
    return setxattr(path, UserName(name).c_str(), value, length, 0);
}

int RemoveUserAttribute(const char *path, const char *name)
{
    if (removexattr(path, UserName(name).c_str()) == 0) return 0;
    return errno == ENODATA ? 0 : -1;
}

bool IsAttributesUnsupported(int code)
{
    return code == ENOTSUP || code == EOPNOTSUPP;
}

} // namespace Platform
