// FileIOCompress: gzip between the caller and the disk.  A FTY_C_GZIP_FILE
// holds gzip data on disk and reads and writes plain bytes; a
// FTY_C_GZIP_STREAM holds the plain file and reads and writes a gzip
// stream of it.  One block of the buffer size carries the disk's side of
// the stream.

#include <algorithm>

#include "support/error.h"
#include "support/fileio.h"
#include "support/gzip.h"

namespace
{

// gzip data that ends before its stream does.
const ErrorId UnexpectedEndOfFile = {ErrorId::Make(E_FAILED, 0, EV_FAULT, 1, 1023),
                                     "Unexpected end of file"};

// Chooses the direction of the stream. Mode 1 uncompresses in Read and compresses in Write, mode 2
// does the reverse, and mode 0 hands both on to FileIOBinary. Open keeps the result in
// compressMode for the calls that follow, while StreamSize asks again and so works without an open
// file.
int CompressModeOf(FileSysType type)
{
    switch (type & FTY_C_MASK)
    {
    case FTY_C_GZIP_FILE:
        return 1;
    case FTY_C_GZIP_STREAM:
        return 2;
    default:
        return 0;
    }
}

} // namespace

FileIOCompress::FileIOCompress() = default;

FileIOCompress::~FileIOCompress()
{
    // The gzip trailer must be written while this class is still whole;
    // the binary destructor then deletes a file marked for it.
    Error dropped;
    Close(&dropped);
    FreeStream();
}

void FileIOCompress::FreeStream()
{
    delete gzip;
    gzip = nullptr;
    block.SetSize(0);
}

void FileIOCompress::Open(FileOpenMode m, Error *e)
{
    FreeStream();
    compressMode = CompressModeOf(type);
    if (compressMode)
    {
        gzip = new Gzip;
        block.SetSize(BufferSize());
        // Equal input pointers mean that no input is waiting. The output side starts as the whole
        // empty block, as Write needs it; Read points it at the caller's buffer instead.
        gzip->inputPosition = gzip->inputEnd = block.Text();
        gzip->outputPosition = block.Text();
        gzip->outputEnd = block.Text() + block.Size();
    }
    delivered = 0;
    streamSize = -1;
    streamDone = 0;
    inputAtEnd = 0;
    FileIOBinary::Open(m, e);
    if (!handle) FreeStream();
}

// The count returned covers what was produced before a failure too, so a caller has to test e and
// not just look for a negative result.
int FileIOCompress::Read(char *buf, int len, Error *e)
{
    if (!compressMode) return FileIOBinary::Read(buf, len, e);
    if (!gzip || streamDone || len <= 0) return 0;

    gzip->outputPosition = buf;
    gzip->outputEnd = buf + len;
    for (;;)
    {
        // After the end of the input both pointers are null and therefore equal, so inputAtEnd is
        // what prevents another read.
        if (compressMode == 2 && gzip->inputPosition == gzip->inputEnd && !inputAtEnd)
        {
            int n = FileIOBinary::Read(block.Text(), block.Size(), e);
            if (n < 0) break;
            if (n == 0)
            {
                // No data pointer tells the compressor the input has ended.
                inputAtEnd = 1;
                gzip->inputPosition = gzip->inputEnd = nullptr;
            }
            else
            {
                gzip->inputPosition = block.Text();
                gzip->inputEnd = block.Text() + n;
            }
        }
        int more = compressMode == 1 ? gzip->Uncompress(e) : gzip->Compress(e);
        if (e->Test()) break;
        if (!more)
        {
            streamDone = 1;
            break;
        }
        if (gzip->outputPosition == gzip->outputEnd) break;
        // The file is read only after the decompressor has said that it is not finished. A stream
        // that ends exactly at the end of a block has thus left the loop already, instead of
        // failing for want of more data.
        if (compressMode == 1 && gzip->inputPosition == gzip->inputEnd)
        {
            // The decompressor wants more, so the file must have more.
            int n = FileIOBinary::Read(block.Text(), block.Size(), e);
            if (n < 0) break;
            if (n == 0)
            {
                e->Set(UnexpectedEndOfFile);
                break;
            }
            gzip->inputPosition = block.Text();
            gzip->inputEnd = block.Text() + n;
        }
    }
    int produced = static_cast<int>(gzip->outputPosition - buf);
    gzip->outputPosition = gzip->outputEnd = nullptr;
    delivered += produced;
    return produced;
}

void FileIOCompress::FlushBlock(Error *e)
{
    int fill = static_cast<int>(gzip->outputPosition - block.Text());
    if (fill > 0)
    {
        // The qualified call bypasses the virtual Write, which would put these compressed bytes
        // through the compressor again.
        if (compressMode == 1)
            FileIOBinary::Write(block.Text(), fill, e);
        else
            (bufferOwner ? bufferOwner : this)->WriteTranslated(block.Text(), fill, 0, e);
    }
    gzip->outputPosition = block.Text();
    gzip->outputEnd = block.Text() + block.Size();
}

// A null buf finishes the stream; a zero length does nothing. Finishing matters in mode 1 only,
// since gzip data being unpacked carries its own end. Output may stay in the block after the call,
// until the block is full or Close writes it.
void FileIOCompress::Write(const char *buf, int len, Error *e)
{
    if (!compressMode)
    {
        FileIOBinary::Write(buf, len, e);
        return;
    }
    if (!gzip) return;
    if (buf && len <= 0) return;

    bool finish = !buf;
    if (finish && compressMode != 1) return;
    gzip->inputPosition = buf;
    gzip->inputEnd = buf ? buf + len : nullptr;
    for (;;)
    {
        if (gzip->outputPosition == gzip->outputEnd)
        {
            FlushBlock(e);
            if (e->Test()) break;
        }
        int more = compressMode == 1 ? gzip->Compress(e) : gzip->Uncompress(e);
        if (e->Test() || !more) break;
        if (!finish && gzip->inputPosition == gzip->inputEnd) break;
    }
    delivered += finish ? 0 : len;
    gzip->inputPosition = gzip->inputEnd = nullptr;
}

void FileIOCompress::Close(Error *e)
{
    if (compressMode && gzip && handle && mode != FOM_READ)
    {
        // Write gives up after one step when its Error is already set, so an earlier failure in e
        // would cut the end of the gzip data short. The local Error keeps the two apart.
        Error local;
        if (compressMode == 1) Write(nullptr, 0, &local);
        // Measured after the finishing Write, which leaves the last part of the stream in the
        // block. In mode 2 the call below is made even for a fill of zero, because its flush
        // argument empties the text buffer of a FileIOBuffer.
        int fill = static_cast<int>(gzip->outputPosition - block.Text());
        if (!local.Test())
        {
            if (compressMode == 1)
                FileIOBinary::Write(block.Text(), fill, &local);
            else
                (bufferOwner ? bufferOwner : this)->WriteTranslated(block.Text(), fill, 1, &local);
        }
        if (local.GetSeverity() != E_EMPTY) e->Merge(local);
    }
    FreeStream();
    FileIOBinary::Close(e);
}

void FileIOCompress::Seek(int64_t offset, Error *e)
{
    if (!compressMode)
    {
        FileIOBinary::Seek(offset, e);
        return;
    }
    // Only forward: read and drop what lies before the target, so that
    // the next read starts exactly there.
    if (offset <= delivered) return;
    FixedBuffer scratch;
    scratch.SetSize(BufferSize());
    while (delivered < offset)
    {
        // The distance left caps the request: with a scratch size of 4096, 5000 bytes to go asks
        // for 4096, and 904 to go asks for 904.
        int want = static_cast<int>(std::min<int64_t>(scratch.Size(), offset - delivered));
        int n = Read(scratch.Text(), want, e);
        if (n <= 0 || e->Test()) break;
    }
}

int64_t FileIOCompress::Position()
{
    return compressMode ? delivered : FileIOBinary::Position();
}

// Finds the size by running the whole file through a separate reader and stream, so the object's
// own handle and position stay as they are. The result is kept until the next Open, which spares
// repeated passes; a failure gives -1 and is not kept.
int64_t FileIOCompress::StreamSize()
{
    int streamMode = CompressModeOf(type);
    if (!streamMode) return FileSize();
    if (streamSize >= 0) return streamSize;
    if (FileSize() < 0) return -1;

    FileIOBinary reader; // private: not registered for interrupts
    reader.Set(path);
    reader.SetPathCharSet(pathCharSet);
    Error e;
    reader.Open(FOM_READ, &e);
    if (e.Test()) return -1;

    Gzip stream;
    FixedBuffer in, out;
    in.SetSize(BufferSize());
    out.SetSize(BufferSize());
    int64_t total = 0;
    bool inputEnded = false;
    stream.inputPosition = stream.inputEnd = in.Text();
    for (;;)
    {
        if (stream.inputPosition == stream.inputEnd && !inputEnded)
        {
            int n = reader.Read(in.Text(), in.Size(), &e);
            if (n < 0) break;
            if (n == 0)
            {
                inputEnded = true;
                if (streamMode == 1)
                {
                    e.Set(UnexpectedEndOfFile);
                    break;
                }
                stream.inputPosition = stream.inputEnd = nullptr;
            }
            else
            {
                stream.inputPosition = in.Text();
                stream.inputEnd = in.Text() + n;
            }
        }
        // The output is only counted, so each pass may overwrite the one before: passes of 4096,
        // 4096 and 100 bytes add up to 8292.
        stream.outputPosition = out.Text();
        stream.outputEnd = out.Text() + out.Size();
        int more = streamMode == 1 ? stream.Uncompress(&e) : stream.Compress(&e);
        total += stream.outputPosition - out.Text();
        if (e.Test() || !more) break;
    }
    reader.Close(&e);
    if (e.Test()) return -1;
    streamSize = total;
    return total;
}

void FileIOCompress::WriteDirect(const char *buf, int len, Error *e)
{
    FileIOBinary::Write(buf, len, e);
}

// No text buffer exists at this level, so the flush argument has no effect; FileIOBuffer overrides
// this to translate the unpacked bytes.
void FileIOCompress::WriteTranslated(const char *buf, int len, int, Error *e)
{
    FileIOBinary::Write(buf, len, e);
}
