// Name-to-address lookups through getaddrinfo.

#include "net/platform/addrinfolist.h"

#include "support/msgcatalog.h"
#include "support/platform/syserror.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/types.h>

// Holds one lookup query and the address list it yields. Resolve stores the list in result, which
// stays valid until the next Resolve, Release or destruction.
AddrInfoList::AddrInfoList(const StrPtr &host, const StrPtr &service) : host(host), service(service)
{
    std::memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
}

bool AddrInfoList::Resolve(Error *e)
{
    // Frees the list of an earlier lookup, so that Resolve can be called again without leaking it.
    Release();
    const char *h = host.Length() ? host.Text() : nullptr;
    const char *s = service.Length() ? service.Text() : nullptr;
    lastError = getaddrinfo(h, s, &hints, &result);
    if (lastError == 0) return true;
    // Keeps Release from freeing a pointer that a failed lookup may have left undefined.
    result = nullptr;
    // Resolver codes are not errno values, so errno is left alone; callers
    // branch on lastError.
    char buf[1024];
    const char *text = buf;
    // EAI_SYSTEM means that the actual reason is in errno.
    if (lastError == EAI_SYSTEM)
        Platform::ErrorText(errno, buf, sizeof buf);
    else
        text = gai_strerror(lastError);
    StrBuf message;
    message.Set(text, static_cast<unsigned>(strnlen(text, 1023)));
    e->Set(MsgRpc::Errortext) << message;
    return false;
}

void AddrInfoList::Release()
{
    if (result)
    {
        freeaddrinfo(result);
        result = nullptr;
    }
}
