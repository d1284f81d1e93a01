// AppleSingle and AppleDouble streams (format version 2, big-endian).
//
// AppleForkSplit reads such a stream in pieces of any size and hands each
// entry's bytes to the first registered AppleFork that accepts the entry id.
// AppleForkCombine is an AppleFork that collects entries and gives them back
// as one stream: AppleSingle when a data fork (id 1) was among them,
// AppleDouble otherwise.  Large entries spill to a temporary file.

#pragma once

#include <cstdint>
#include <memory>

#include "support/errorid.h"
#include "support/strbuf.h"

class Error;
class FileSys;

// The messages of the stream processors.
struct MsgApple
{
    static const ErrorId BadHeader;
    static const ErrorId Corrupted;
    static const ErrorId MissingHandler;
    static const ErrorId PrematureEnd;
    static const ErrorId UnableReadHeader;
    static const ErrorId UnableReadData;
    static const ErrorId UnableWriteHeader;
};

// A receiver of entries: WriteOpen, any number of Writes, WriteClose.
class AppleFork
{
public:
    virtual ~AppleFork() = default;
    virtual bool IsAccepted(uint32_t id) = 0;
    virtual void WriteOpen(uint32_t id, Error *e) = 0;
    virtual void Write(const char *buf, int len, Error *e) = 0;
    virtual void WriteClose(Error *e) = 0;
};

class AppleForkSplit
{
public:
    static const int maxHandlers = 5;
    static const uint32_t maxEntries = 1000;

    AppleForkSplit();

    // Appends a handler (not owned); false, and nothing added, when five
    // are registered already.
    bool AddHandler(AppleFork *handler);
    // Consumes stream bytes; nothing happens when e already holds an error.
    void Write(const char *buf, int len, Error *e);
    // Ends the stream and drops the handlers, ready for the next stream.
    void Done(Error *e);

private:
    void Reset();

    AppleFork *handlers[maxHandlers] = {};
    int handlerCount = 0;
    StrBuf header;        // the header, then the descriptors
    uint32_t needed = 26; // bytes still wanted by the current part
    uint32_t entryCount = 0;
    uint32_t entryIndex = 0;
    AppleFork *current = nullptr;
    int step = 0; // 0 header, 1 descriptors, 2 next entry, 3 in an entry
};

class AppleForkCombine : public AppleFork
{
public:
    // Past this many buffered data bytes the data goes to a temporary file.
    static const int spillThreshold = 102400;

    AppleForkCombine();
    ~AppleForkCombine() override;

    bool IsAccepted(uint32_t id) override { return true; }
    void WriteOpen(uint32_t id, Error *e) override;
    void Write(const char *buf, int len, Error *e) override;
    void WriteClose(Error *e) override;

    // The next bytes of the combined stream; 0 at its end or on error.
    int Read(char *buf, int len, Error *e);

    bool HasDataFork() const { return dataFork != 0; }
    // The temporary file in use, or null (for tests and diagnostics).
    const FileSys *SpillFile() const { return spill.get(); }

private:
    void Finish(Error *e);

    StrBuf header;
    StrBuf data;
    uint32_t entries = 0;     // completed entries
    uint64_t entryLength = 0; // of the open entry
    int entryOpen = 0;
    uint64_t totalData = 0;
    int dataFork = 0;
    std::unique_ptr<FileSys> spill;
    int readStep = 0; // 0 not started, 1 header, 2 data, 3 done
    uint32_t readPos = 0;
};
