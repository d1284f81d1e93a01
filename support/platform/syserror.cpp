// errno, strerror_r and the errno symbol table for the error code above.

#include "support/platform/syserror.h"

#include <cerrno>
#include <cstring>

namespace Platform
{

int LastError()
{
    return errno;
}

void SetLastError(int code)
{
    errno = code;
}

int TooManyOpenFilesCode()
{
    return EMFILE;
}

bool IsNoRoomFault(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

bool IsStorageFault(int code)
{
    switch (code)
    {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EACCES:
    case EPERM:
    case ENOENT:
        return true;
    default:
        return false;
    }
}

namespace
{

// strerror_r comes in two shapes; overloading on the result picks the one
// the C library declares.  The GNU one may return a static text instead of
// filling buf.
[[maybe_unused]] const char *FromStrerror(int result, char *buf)
{
    return result == 0 ? buf : nullptr;
}

[[maybe_unused]] const char *FromStrerror(const char *result, char *)
{
    return result;
}

struct ErrorNameRow
{
    int code;
    const char *name;
};

#define ERRNO_NAME(symbol) {symbol, #symbol},
const ErrorNameRow errorNames[] = {
#include "support/platform/errnonames.inc"
};
#undef ERRNO_NAME

} // namespace

int ErrorText(int code, char *buf, int size)
{
    if (size <= 0) return 0;
    buf[0] = 0;
    const int saved = errno;
    char work[256];
    work[0] = 0;
    const char *text = FromStrerror(strerror_r(code, work, sizeof(work)), work);
    errno = saved;
    if (!text) return 0;
    const size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(size)) return 0;
    std::memcpy(buf, text, length + 1);
    return static_cast<int>(length);
}

const char *ErrorName(int code)
{
    for (const ErrorNameRow &row : errorNames)
        if (row.code == code) return row.name;
    return nullptr;
}

} // namespace Platform
