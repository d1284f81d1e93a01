// A file read once as a sequence of tokens for the diff engine.
//
// A Sequence splits its file with one of six readers (lines, words,
// character classes, and lines compared without line ends, without changes
// in white space or without any white space) and keeps, for every token, a
// 32-bit hash and its byte offset.  Comparisons test the hashes first and
// confirm a match by re-reading both tokens under the reader's rule; output
// copies token text back out of the file.  All reading goes through one
// FileReadBuffer per file, which keeps the file open for the sequence's
// lifetime.

#pragma once

#include <cstdint>
#include <cstdio>

#include "support/error.h"
#include "support/strbuf.h"

class DiffFlags;
class FileSys;
class Sequence;

// Buffered reading of one open file, with the positioning, comparing and
// copying the readers and the output need.
class FileReadBuffer
{
public:
    FileReadBuffer() = default;
    // A buffer supplied by the caller, which keeps owning it.
    FileReadBuffer(char *buffer, int size);
    FileReadBuffer(const FileReadBuffer &) = delete;
    FileReadBuffer &operator=(const FileReadBuffer &) = delete;
    ~FileReadBuffer();

    // Opens file for reading and records its size; the buffer (of the
    // tunable "filesys.bufsize" unless supplied) starts empty at 0.
    void Open(FileSys *file, Error *e);

    // Reads the next block when the position has not reached the file
    // size; a read error ends the file at the position reached.  Returns
    // the number of bytes now buffered.
    int Fill();
    // Unconsumed bytes, filling first when none are left.
    int Available();
    // Moves the read pointer inside the buffered data, or repositions the
    // file and empties the buffer.
    void Seek(int64_t offset);
    // At most n bytes up to and including the first copy of byte.
    int CopyUpTo(char *destination, char byte, int n);
    // The first non-zero byte difference of the next n bytes of both, or 0
    // (also when either file ends first).
    int Compare(FileReadBuffer *other, int64_t n);
    // Up to n bytes of input into at most capacity bytes with line-end
    // conversion (1: CR to LF; 2 and 3: CR LF to LF; else unchanged).
    // Returns the number of bytes written.
    int CopyText(char *destination, int capacity, int n, int lineEndMode);
    void Close();

    // The next byte, or -1 at the end of the file.
    int Get()
    {
        if (pointer == end && Fill() == 0) return -1;
        return static_cast<unsigned char>(*pointer++);
    }
    int Peek()
    {
        if (pointer == end && Fill() == 0) return -1;
        return static_cast<unsigned char>(*pointer);
    }
    // The file offset of the next byte.
    int64_t Tell() const { return endPosition - (end - pointer); }
    int64_t Size() const { return size; }

private:
    char *pointer = nullptr;
    char *buffer = nullptr;
    char *end = nullptr;
    int64_t size = 0;        // -1 while unknown: read to the end
    int64_t endPosition = 0; // file offset of end
    bool supplied = false;
    int bufferSize = 0;
    FileSys *file = nullptr;
    Error closeError;
};

// The abstract sequence the analysis compares.
class VSequence
{
public:
    virtual ~VSequence() = default;
    virtual int Lines() = 0;
    // Token i of this sequence equals token j of other.
    virtual bool Equal(int i, VSequence *other, int j) = 0;
    virtual bool HashEqual(int i, VSequence *other, int j) = 0;
};

// A reader: splits the file into tokens and confirms matches.
class Sequencer
{
public:
    Sequencer(Sequence *sequence, FileReadBuffer *buffer) : sequence(sequence), buffer(buffer) {}
    virtual ~Sequencer() = default;
    virtual bool Equal(int i, Sequence *other, int j);
    virtual void Load(Error *e) = 0;

protected:
    Sequence *sequence;
    FileReadBuffer *buffer;
};

// Lines ended by "\n", compared byte for byte.
class LineReader : public Sequencer
{
public:
    using Sequencer::Sequencer;
    void Load(Error *e) override;
};

// Runs of bytes each ended by one white-space byte.
class WordReader : public LineReader
{
public:
    using LineReader::LineReader;
    void Load(Error *e) override;
};

// Runs of one character class; "\r\n" and a lone "\n" are tokens.
class WClassReader : public LineReader
{
public:
    using LineReader::LineReader;
    void Load(Error *e) override;
};

// Lines ended by "\r\n", "\r" or "\n", equal whatever their line end.
class DifflReader : public Sequencer
{
public:
    using Sequencer::Sequencer;
    bool Equal(int i, Sequence *other, int j) override;
    void Load(Error *e) override;

protected:
    // Reads token i of s into text.
    static void ReadToken(Sequence *s, int i, StrBuf &text);
    int acceptMissingLineEnd = 1;
    // The two tokens of a comparison, kept between calls so that comparing
    // costs no allocation once they have grown.
    StrBuf scratchA;
    StrBuf scratchB;
};

// Lines equal after collapsing runs of spaces and tabs and ignoring
// trailing white space.
class DiffbReader : public DifflReader
{
public:
    using DifflReader::DifflReader;
    bool Equal(int i, Sequence *other, int j) override;
    void Load(Error *e) override;
};

// Lines equal after removing all spaces and tabs.
class DiffwReader : public DiffbReader
{
public:
    using DiffbReader::DiffbReader;
    bool Equal(int i, Sequence *other, int j) override;
    void Load(Error *e) override;
};

class Sequence : public VSequence
{
public:
    // Opens file (already named) for reading and loads its tokens with the
    // reader of the flags' compare mode.  On failure e is set and the
    // sequence has no tokens.
    Sequence(FileSys *file, const DiffFlags &flags, Error *e);
    Sequence(const Sequence &) = delete;
    Sequence &operator=(const Sequence &) = delete;
    ~Sequence() override;

    int Lines() override { return count; }
    bool Equal(int i, VSequence *other, int j) override;
    bool HashEqual(int i, VSequence *other, int j) override
    {
        return tokens[i].hash == static_cast<Sequence *>(other)->tokens[j].hash;
    }

    // Token bounds in the file.
    int64_t Offset(int i) const { return tokens[i].offset; }
    int64_t TokenLength(int i) const { return tokens[i + 1].offset - tokens[i].offset; }

    // Positions the reader at token i for CopyLines.
    void SeekLine(int i) { buffer.Seek(tokens[i].offset); }
    // Writes the text from the reader's position up to the start of token
    // end (capped at Lines) in chunks converted with lineEndMode.  With
    // escapeMarkup, "&", "<" and ">" are written as HTML entities.  True
    // when nothing was written or the last byte written was "\n".
    bool CopyLines(std::FILE *out, int first, int end, int lineEndMode, bool escapeMarkup = false);

    FileReadBuffer *Buffer() { return &buffer; }

    // For the readers: records the token that ends at the current position
    // with hash h.  False (and e set) when memory ran out.
    bool StoreToken(int32_t h, Error *e);
    // True when bytes were read since the last stored token.
    bool TokenPending() const { return buffer.Tell() > tokens[count].offset; }

private:
    struct Token
    {
        int32_t hash;
        int64_t offset;
    };

    bool Grow(Error *e);

    Token *tokens = nullptr;
    int count = 0;
    int capacity = 0;
    int growths = 0;
    Sequencer *reader = nullptr;
    FileReadBuffer buffer;
};
