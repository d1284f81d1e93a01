// The agent's local pipe (see pipestream.h).

#include "client/pipestream.h"

#include <cerrno>
#include <cstring>

#include "support/error.h"
#include "support/platform/clock.h"
#include "support/platform/localpipe.h"
#include "support/platform/readwithin.h"
#include "support/platform/syserror.h"

// Works on one descriptor, where a negative fd means closed and makes reads, writes and Close
// return at once, so Open must succeed first. ReadLine leaves bytes beyond a line in the caller's
// pending buffer, which has to be passed again on the next call.
PipeStream::PipeStream(const StrPtr &name) : name(name) {}

PipeStream::~PipeStream()
{
    Error ignored;
    Close(&ignored);
}

void PipeStream::Open(Error *e)
{
    if (IsOpen()) return;
    fd = Platform::ConnectLocalPipe(name.Text());
    if (fd < 0) e->SetSysError("open for read/write", name.Text());
}

void PipeStream::Close(Error *e)
{
    if (!IsOpen()) return;
    int was = fd;
    // Cleared before the close, so even a failed close is not tried again by the destructor.
    fd = -1;
    if (Platform::CloseLocalPipe(was) < 0) e->SetSysError("close", name.Text());
}

int PipeStream::Available(Error *e)
{
    if (!IsOpen()) return 0;
    int waiting = Platform::LocalPipeWaiting(fd);
    if (waiting >= 0) return waiting;
    if (!Platform::LocalPipeGone(Platform::LastError())) e->SetSysError("PeekNamedPipe", "stdio");
    return 0;
}

int PipeStream::ReadLine(StrBuf *line, StrBuf *pending, Error *)
{
    if (!IsOpen()) return 0;
    uint32_t start = Platform::TickCountMs();
    for (;;)
    {
        const char *nl =
            static_cast<const char *>(std::memchr(pending->Text(), '\n', pending->Length()));
        if (nl)
        {
            unsigned length = static_cast<unsigned>(nl - pending->Text());
            line->Set(pending->Text(), length);
            // nl points into pending's own text, so the tail is copied out first: "ab\ncd" gives
            // line "ab", returns 2 and leaves "cd".
            StrBuf rest;
            rest.Set(nl + 1, pending->Length() - length - 1);
            pending->Set(rest);
            return static_cast<int>(length);
        }
        // One limit covers all reads of the line; the unsigned difference stays right when the
        // tick count wraps.
        int left = readLimitMs - static_cast<int>(Platform::TickCountMs() - start);
        if (left <= 0) return -2;
        char block[4096];
        int got = Platform::ReadWithin(fd, block, sizeof block, left);
        if (got == -2) return -2;
        // The added line feed makes the next pass return any partial text as a line.
        if (got <= 0)
            pending->Append("\n");
        else
            pending->Append(block, got);
    }
}

void PipeStream::Write(const StrPtr &text, Error *e)
{
    if (!IsOpen()) return;
    int done =
        Platform::WriteLocalPipe(fd, text.Text(), static_cast<int>(text.Length()), writeLimitMs);
    // A timeout is given an error code for SetSysError to report.
    if (done == -2) Platform::SetLastError(ETIMEDOUT);
    if (done != 0) e->SetSysError("write", name.Text());
}
