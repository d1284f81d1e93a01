// The line stream to an alternative-sync agent that is already running
// and listens on a named local pipe (settings of the form "pipe:NAME").
//
// On this system the name is the path of a Unix-domain stream socket: a
// single named FIFO opened for both directions would read back our own
// requests.  Reads and writes wait at most their time limits, so an agent
// that hangs cannot hold the command.

#pragma once

#include "support/strbuf.h"

class Error;

class PipeStream
{
public:
    explicit PipeStream(const StrPtr &name);
    ~PipeStream(); // closes, discarding the close's errors
    PipeStream(const PipeStream &) = delete;
    PipeStream &operator=(const PipeStream &) = delete;

    // Connects; on failure the system error of "open for read/write" with
    // the pipe's name.
    void Open(Error *e);
    // Closes when open; not open afterwards in any case.
    void Close(Error *e);
    bool IsOpen() const { return fd >= 0; }

    // Bytes waiting; 0 when closed, and 0 without an error when the other
    // end is gone (the next write then fails and says so).
    int Available(Error *e);

    // One line without its line feed into line, what followed it kept in
    // pending: the line's length.  A read that ends the data or fails ends
    // the line as a line feed would, so an agent gone gives 0.  -2 when
    // nothing ended the line within the read limit (pending keeps what
    // came); 0 when closed.
    int ReadLine(StrBuf *line, StrBuf *pending, Error *e);

    // Writes the whole text within the write limit; nothing when closed.
    void Write(const StrPtr &text, Error *e);

    // Time limits in milliseconds.
    void SetTimeLimits(int readMs, int writeMs)
    {
        readLimitMs = readMs;
        writeLimitMs = writeMs;
    }

private:
    StrBuf name;
    int fd = -1;
    int readLimitMs = 60000;
    int writeLimitMs = 5000;
};
