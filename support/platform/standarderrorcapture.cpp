// StandardErrorCapture (see standarderrorcapture.h), with memfd_create for
// the holding file and dup2 to swap it in and out. stdio's standard error
// is unbuffered, but a program may have changed that: it is flushed at each
// swap, so nothing written before lands in the holder or after it is lost.

#include "support/platform/standarderrorcapture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace Platform
{

StandardErrorCapture::StandardErrorCapture()
{
    holder = memfd_create("standard-error", MFD_CLOEXEC);
    if (holder < 0) return;
    saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    std::fflush(stderr);
    if (saved < 0 || dup2(holder, 2) < 0)
    {
        if (saved >= 0) close(saved);
        close(holder);
        saved = holder = -1;
    }
}

StandardErrorCapture::~StandardErrorCapture()
{
    restore();
    if (holder >= 0) close(holder);
}

void StandardErrorCapture::restore()
{
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    saved = -1;
}

std::string StandardErrorCapture::take(size_t mostBytes)
{
    restore();
    std::string text;
    if (holder < 0) return text;
    char buffer[4096];
    for (off_t offset = 0; text.size() < mostBytes;)
    {
        const ssize_t got = pread(holder, buffer, sizeof buffer, offset);
        if (got <= 0) break;
        text.append(buffer, std::min(size_t(got), mostBytes - text.size()));
        offset += got;
    }
    close(holder);
    holder = -1;
    return text;
}

} // namespace Platform
