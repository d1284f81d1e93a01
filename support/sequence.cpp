// Token sequences of files and their six readers (see sequence.h).
//
// Every reader walks its file once, hashing h = h * 293 + byte (wrapping)
// over the bytes its rule counts and storing a token where its rule ends
// one.  The token array grows by a prediction from the average token length
// seen so far, so a file usually costs one or two allocations.

#include "support/sequence.h"

#include <new>

#include "support/ascii.h"
#include "support/diffflags.h"
#include "support/filesys.h"
#include "support/tunables.h"

namespace
{

// Bounds both the stack buffer of CopyLines and the bytes one CopyText call may consume there.
const int copyChunk = 1024;

// The arithmetic is unsigned because overflow must wrap, which signed arithmetic does not
// guarantee. From 0, "a" (97) gives 97, and "b" (98) then gives 97 * 293 + 98 = 28519.
inline int32_t Step(int32_t h, int byte)
{
    return static_cast<int32_t>(static_cast<uint32_t>(h) * 293u + static_cast<uint32_t>(byte));
}

// White space as the line comparisons see it.
inline bool IsLineWhite(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// FileReadBuffer

FileReadBuffer::FileReadBuffer(char *external, int externalSize)
    : pointer(external), buffer(external), end(external), supplied(true), bufferSize(externalSize)
{
}

// Close uses the FileSys given to Open, so that object must live at least as long as this buffer
// unless Close was called before.
FileReadBuffer::~FileReadBuffer()
{
    Close();
}

// Attaches the file without taking ownership of the object. After a failed open, file is null
// again, so Fill yields nothing and Close does not try to close it.
void FileReadBuffer::Open(FileSys *f, Error *e)
{
    file = f;
    file->Open(FOM_READ, e);
    if (e->Test())
    {
        file = nullptr;
        return;
    }
    size = file->FileSize();
    // -1 stands for an unknown size: Fill then reads until the file gives no more bytes.
    if (size < 0) size = -1;
    if (!supplied)
    {
        bufferSize = Tunables::Get(T_FILESYS_BUFSIZE);
        if (bufferSize < 4096) bufferSize = 4096;
        buffer = new char[static_cast<size_t>(bufferSize)];
    }
    // pointer == end means "nothing buffered", so the first access fills. endPosition is the file
    // offset that belongs to end, and Seek and Fill must keep it so.
    pointer = end = buffer;
    endPosition = 0;
}

// Overwrites the buffer from its start, so it may be called only when pointer has reached end;
// unread bytes would be lost otherwise. Returns the number of bytes read, 0 at the end of the
// file.
int FileReadBuffer::Fill()
{
    if (!file || (size >= 0 && endPosition >= size)) return 0;
    int want = bufferSize;
    // Never reads past the size taken at Open, even if the file has grown since. With size 5000
    // and endPosition 4096 it asks for at most 904 bytes.
    if (size >= 0 && size - endPosition < want) want = static_cast<int>(size - endPosition);
    Error e;
    int n = file->Read(buffer, want, &e);
    if (e.Test() || n <= 0)
    {
        // An error or an early end: the file ends where we are.
        size = endPosition;
        pointer = end = buffer;
        return 0;
    }
    pointer = buffer;
    end = buffer + n;
    endPosition += n;
    return n;
}

// Returns 0 only when no further byte can be had; otherwise it is the count readable at pointer
// without another fill.
int FileReadBuffer::Available()
{
    if (pointer == end) Fill();
    return static_cast<int>(end - pointer);
}

// Moves within the buffered bytes if it can, else repositions the file. With bytes 4096 to 8191
// buffered, Seek(5000) only sets pointer to buffer + 904. An offset equal to endPosition also
// counts as buffered and leaves pointer at end.
void FileReadBuffer::Seek(int64_t offset)
{
    const int64_t startPosition = endPosition - (end - buffer);
    if (offset >= startPosition && offset <= endPosition)
    {
        pointer = buffer + (offset - startPosition);
        return;
    }
    if (!file) return;
    Error e;
    file->Seek(offset, &e);
    // Drops the buffered bytes and moves endPosition along with the file, since Fill reads on from
    // the file's own position.
    pointer = end = buffer;
    endPosition = offset;
}

// The stop byte is copied as well, and no terminating null is added. A result below n means the
// byte was found or the file ended.
int FileReadBuffer::CopyUpTo(char *destination, char byte, int n)
{
    int copied = 0;
    while (copied < n)
    {
        if (pointer == end && Fill() == 0) break;
        char c = *pointer++;
        destination[copied++] = c;
        if (c == byte) break;
    }
    return copied;
}

// Compares n bytes from both current positions, unsigned, so bytes from 128 up sort after ASCII.
// Both positions advance with the bytes found equal. If either file ends early the result is 0, so
// callers have to check lengths themselves.
int FileReadBuffer::Compare(FileReadBuffer *other, int64_t n)
{
    while (n > 0)
    {
        if (Available() == 0 || other->Available() == 0) return 0;
        // Each round covers what both buffers hold: with 100 bytes here, 30 there and n at 50,
        // step is 30, and the next round refills the other side.
        int64_t step = end - pointer;
        if (other->end - other->pointer < step) step = other->end - other->pointer;
        if (n < step) step = n;
        for (int64_t k = 0; k < step; ++k)
        {
            int d = static_cast<unsigned char>(pointer[k]) -
                    static_cast<unsigned char>(other->pointer[k]);
            if (d) return d;
        }
        pointer += step;
        other->pointer += step;
        n -= step;
    }
    return 0;
}

// Copies while translating line ends: mode 1 turns each CR into LF, modes 2 and 3 turn CR LF into
// LF, other modes change nothing. n limits the bytes consumed and capacity the bytes written, so
// the result can be smaller than the distance moved in the file.
int FileReadBuffer::CopyText(char *destination, int capacity, int n, int lineEndMode)
{
    int written = 0;
    int consumed = 0;
    while (written < capacity && consumed < n)
    {
        if (pointer == end && Fill() == 0) break;
        char c = *pointer++;
        ++consumed;
        if (c == '\r' && lineEndMode == 1)
            c = '\n';
        else if (c == '\r' && (lineEndMode == 2 || lineEndMode == 3) && Peek() == '\n')
        {
            if (consumed < n)
            {
                ++pointer;
                ++consumed;
                c = '\n';
            }
            else if (consumed > 1)
            {
                // The LF lies beyond this call's share: leave the pair
                // whole for the next call.
                Seek(Tell() - 1);
                break;
            }
        }
        destination[written++] = c;
    }
    return written;
}

// Calling it again does nothing, as buffer and file are null by then; the destructor relies on
// this after an explicit Close. A supplied buffer stays with the caller.
void FileReadBuffer::Close()
{
    if (!supplied) delete[] buffer;
    buffer = pointer = end = nullptr;
    if (file)
    {
        file->Close(&closeError);
        file = nullptr;
    }
}

// Sequence

Sequence::Sequence(FileSys *file, const DiffFlags &flags, Error *e)
{
    // The reader chosen here decides both where tokens end and when two are equal, so its Load and
    // Equal must follow the same rule.
    switch (flags.compareMode)
    {
    case DiffFlags::COMPARE_WORDS:
        reader = new WordReader(this, &buffer);
        break;
    case DiffFlags::COMPARE_IGNORE_LINE_ENDS:
        reader = new DifflReader(this, &buffer);
        break;
    case DiffFlags::COMPARE_IGNORE_SPACE_CHANGE:
        reader = new DiffbReader(this, &buffer);
        break;
    case DiffFlags::COMPARE_IGNORE_ALL_SPACE:
        reader = new DiffwReader(this, &buffer);
        break;
    case DiffFlags::COMPARE_CHARACTER_CLASSES:
        reader = new WClassReader(this, &buffer);
        break;
    default:
        reader = new LineReader(this, &buffer);
        break;
    }
    // The first array holds the one record every sequence has.
    capacity = 1;
    // Made before the file is opened, so that tokens[0] exists even when opening fails and the
    // constructor returns early.
    tokens = new Token[1];
    tokens[0] = Token{0, 0};
    buffer.Open(file, e);
    if (e->Test()) return;
    const int64_t known = buffer.Size() > 0 ? buffer.Size() : 0;
    // Guesses one token per 32 bytes plus 200 spare: a file of 6400 bytes starts with 400 records.
    // Grow corrects a guess that is too low.
    const int64_t first = known / 32 + 200;
    Token *initial = new (std::nothrow) Token[static_cast<size_t>(first)];
    if (!initial)
    {
        e->SetSysError("new", "out of memory");
        return;
    }
    initial[0] = tokens[0];
    delete[] tokens;
    tokens = initial;
    capacity = static_cast<int>(first);
    reader->Load(e);
}

// The file object itself is not deleted, but it must still exist here because closing the buffer
// uses it.
Sequence::~Sequence()
{
    delete reader;
    buffer.Close();
    delete[] tokens;
}

// The stored hashes rule out most unequal pairs cheaply; only a hash match makes the reader go
// back to the files. other must really be a Sequence, built with the same compare mode, since this
// side's reader judges both tokens.
bool Sequence::Equal(int i, VSequence *other, int j)
{
    Sequence *o = static_cast<Sequence *>(other);
    return HashEqual(i, other, j) && reader->Equal(i, o, j);
}

// Enlarges the token array. On failure the old array and count stay as they were and e is set.
bool Sequence::Grow(Error *e)
{
    int64_t next;
    if (growths == 0 && count > 0 && tokens[count].offset > 0)
    {
        // About 130 % of the count the average token length predicts.
        const int64_t known = buffer.Size() > 0 ? buffer.Size() : tokens[count].offset;
        const int64_t average = tokens[count].offset / count > 0 ? tokens[count].offset / count : 1;
        // Example: 100000 bytes start with 3325 records. If those run out at count 3324 and offset
        // 66480, the average is 20 and next becomes 130000 / 20 = 6500.
        next = (known / 10 * 13) / average;
    }
    else
    {
        next = static_cast<int64_t>(capacity) * 2;
    }
    // A prediction that adds fewer than two records is replaced by doubling, so that the array
    // does not grow in tiny steps.
    if (next < static_cast<int64_t>(capacity) + 2) next = static_cast<int64_t>(capacity) * 2 + 2;
    // Capacity is an int, so the count is capped below its limit. Once capacity has reached the
    // cap, the test below reports failure.
    if (next > 0x7ffffff0) next = 0x7ffffff0;
    if (next <= capacity)
    {
        e->SetSysError("new", "out of memory");
        return false;
    }
    Token *grown = new (std::nothrow) Token[static_cast<size_t>(next)];
    if (!grown)
    {
        e->SetSysError("new", "out of memory");
        return false;
    }
    // Copies count + 1 records: the one past the last token holds the offset where the next token
    // begins.
    for (int k = 0; k <= count; ++k)
        grown[k] = tokens[k];
    delete[] tokens;
    tokens = grown;
    capacity = static_cast<int>(next);
    ++growths;
    return true;
}

// Closes the current token at the buffer's position, so a reader must have consumed exactly the
// token's bytes before calling. Offsets are thus shared borders: "ab", LF, "cd", LF gives the
// offsets 0, 3, 6 and a count of 2.
bool Sequence::StoreToken(int32_t h, Error *e)
{
    // Two records are touched, count and count + 1, hence the + 1.
    if (count + 1 >= capacity && !Grow(e)) return false;
    tokens[count].hash = h;
    tokens[count + 1].offset = buffer.Tell();
    tokens[count + 1].hash = 0;
    ++count;
    return true;
}

// Copies from the buffer's current position up to the start of token end. first serves only to
// detect an empty range, so the caller must already have moved the buffer to that token. Returns
// false when the last byte copied was not LF, which tells the caller that the text ended without a
// line end.
bool Sequence::CopyLines(std::FILE *out, int first, int end, int lineEndMode, bool escapeMarkup)
{
    if (end > count) end = count;
    if (first >= end) return true;
    char chunk[copyChunk];
    char last = '\n';
    bool wrote = false;
    const int64_t stop = tokens[end].offset;
    for (;;)
    {
        // Measured afresh from the file position each round, since CopyText may consume more bytes
        // than it returns.
        const int64_t left = stop - buffer.Tell();
        if (left <= 0) break;
        const int n = buffer.CopyText(
            chunk, copyChunk, left > copyChunk ? copyChunk : static_cast<int>(left), lineEndMode);
        if (n <= 0) break;
        if (escapeMarkup)
        {
            // from marks the first byte not yet written, so plain stretches go out in one piece
            // between the entities.
            int from = 0;
            for (int k = 0; k < n; ++k)
            {
                const char *entity = chunk[k] == '&'   ? "&amp;"
                                     : chunk[k] == '<' ? "&lt;"
                                     : chunk[k] == '>' ? "&gt;"
                                                       : nullptr;
                if (!entity) continue;
                std::fwrite(chunk + from, 1, static_cast<size_t>(k - from), out);
                std::fputs(entity, out);
                from = k + 1;
            }
            std::fwrite(chunk + from, 1, static_cast<size_t>(n - from), out);
        }
        else
        {
            std::fwrite(chunk, 1, static_cast<size_t>(n), out);
        }
        last = chunk[n - 1];
        wrote = true;
    }
    return !wrote || last == '\n';
}

// Readers

bool Sequencer::Equal(int i, Sequence *other, int j)
{
    // Only byte-identical tokens are equal under this rule, so differing lengths settle it without
    // reading.
    if (sequence->TokenLength(i) != other->TokenLength(j)) return false;
    FileReadBuffer *mine = sequence->Buffer();
    FileReadBuffer *theirs = other->Buffer();
    mine->Seek(sequence->Offset(i));
    theirs->Seek(other->Offset(j));
    // Compare stops with 0 when a file ended early; the lengths were equal,
    // so both tokens were read whole unless a file shrank underneath us.
    return mine->Compare(theirs, sequence->TokenLength(i)) == 0;
}

// The LF is hashed with its line and a CR counts as content, so "a" with LF, with CR LF and
// without a line end are three different tokens.
void LineReader::Load(Error *e)
{
    int32_t h = 0;
    for (;;)
    {
        const int c = buffer->Get();
        if (c < 0) break;
        h = Step(h, c);
        if (c == '\n')
        {
            if (!sequence->StoreToken(h, e)) return;
            h = 0;
        }
    }
    if (sequence->TokenPending()) sequence->StoreToken(h, e);
}

// Each white space byte ends a token and belongs to it: "a", two spaces, "b" gives "a" with a
// space, a lone space, and "b".
void WordReader::Load(Error *e)
{
    int32_t h = 0;
    for (;;)
    {
        const int c = buffer->Get();
        if (c < 0) break;
        h = Step(h, c);
        if (Ascii::IsSpace(c))
        {
            if (!sequence->StoreToken(h, e)) return;
            h = 0;
        }
    }
    if (sequence->TokenPending()) sequence->StoreToken(h, e);
}

namespace
{

enum ByteClass
{
    CLASS_CR,
    CLASS_LF,
    CLASS_WORD,
    CLASS_BLANK,
    CLASS_OTHER
};

inline ByteClass ClassOf(int c)
{
    if (c == '\r') return CLASS_CR;
    if (c == '\n') return CLASS_LF;
    // Bytes from 128 up count as word bytes, which keeps the parts of a UTF-8 character in one
    // run.
    if (Ascii::IsAlnum(static_cast<unsigned char>(c)) || c >= 128) return CLASS_WORD;
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f') return CLASS_BLANK;
    return CLASS_OTHER;
}

} // namespace

// Splits into runs of one byte class. "ab, c" with CR LF becomes "ab", ",", a space, "c" and the
// CR LF pair.
void WClassReader::Load(Error *e)
{
    int32_t h = 0;
    ByteClass run = CLASS_OTHER;
    bool inRun = false;
    for (;;)
    {
        // Looks without consuming, because a change of class shows only at the first byte of the
        // next run, and StoreToken must see the position before that byte.
        const int c = buffer->Peek();
        if (c < 0) break;
        const ByteClass k = ClassOf(c);
        if (k == CLASS_LF)
        {
            // A line feed joins a run of carriage returns, else stands
            // alone; either way the token ends with it.
            if (inRun && run != CLASS_CR)
            {
                if (!sequence->StoreToken(h, e)) return;
                h = 0;
            }
            buffer->Get();
            // h holds the hash of the carriage returns waiting in front, or 0 when the LF stands
            // alone.
            if (!sequence->StoreToken(Step(h, c), e)) return;
            h = 0;
            inRun = false;
            continue;
        }
        if (inRun && k != run)
        {
            if (!sequence->StoreToken(h, e)) return;
            h = 0;
        }
        buffer->Get();
        h = Step(h, c);
        run = k;
        inRun = true;
    }
    if (sequence->TokenPending()) sequence->StoreToken(h, e);
}

// Moves the sequence's buffer to the token and copies it into text. If the file has become
// shorter, text holds just the bytes that could be read.
void DifflReader::ReadToken(Sequence *s, int i, StrBuf &text)
{
    const int64_t length = s->TokenLength(i);
    text.Clear();
    FileReadBuffer *b = s->Buffer();
    b->Seek(s->Offset(i));
    char *room = text.Alloc(static_cast<unsigned>(length));
    int got = 0;
    while (got < length)
    {
        const int c = b->Get();
        if (c < 0) break;
        room[got++] = static_cast<char>(c);
    }
    text.SetLength(static_cast<unsigned>(got));
    text.Terminate();
}

namespace
{

// What follows a line's last content byte: nothing, or exactly one line end.
bool IsLineEndOnly(const char *p, const char *end)
{
    // Rejects anything longer than one line end, so two LFs or an LF followed by a CR do not pass.
    const long n = end - p;
    if (n == 0) return true;
    if (n == 1) return *p == '\n' || *p == '\r';
    return n == 2 && p[0] == '\r' && p[1] == '\n';
}

// An empty range passes, which the callers need when one side is used up completely.
bool IsWhiteOnly(const char *p, const char *end)
{
    for (; p < end; ++p)
        if (!IsLineWhite(static_cast<unsigned char>(*p))) return false;
    return true;
}

} // namespace

// Accepts lines whose text agrees and whose line ends differ in kind, as with "ab" CR LF against
// "ab" LF. Unless acceptMissingLineEnd is set, the rest after the common part must be present on
// both sides or on neither.
bool DifflReader::Equal(int i, Sequence *other, int j)
{
    const int64_t la = sequence->TokenLength(i);
    const int64_t lb = other->TokenLength(j);
    // CR LF is one byte longer than LF; a greater difference is refused without reading the files.
    if (la - lb > 1 || lb - la > 1) return false;
    StrBuf &a = scratchA;
    StrBuf &b = scratchB;
    ReadToken(sequence, i, a);
    ReadToken(other, j, b);
    const char *p = a.Text();
    const char *q = b.Text();
    const char *pe = a.End();
    const char *qe = b.End();
    while (p < pe && q < qe && *p == *q)
    {
        ++p;
        ++q;
    }
    // The lines agree up to here; what is left on each side may only be a
    // line end (or nothing, for a last line without one).  A difference in
    // the content itself never counts as a line end.
    return IsLineEndOnly(p, pe) && IsLineEndOnly(q, qe) &&
           (acceptMissingLineEnd || (p < pe) == (q < qe));
}

// Line ends are hashed as LF whatever their form, because Sequence::Equal compares hashes first
// and would otherwise never reach the more lenient Equal of this reader.
void DifflReader::Load(Error *e)
{
    int32_t h = 0;
    for (;;)
    {
        int c = buffer->Get();
        if (c < 0) break;
        if (c == '\r' || c == '\n')
        {
            if (c == '\r' && buffer->Peek() == '\n') buffer->Get();
            if (!sequence->StoreToken(Step(h, '\n'), e)) return;
            h = 0;
            continue;
        }
        h = Step(h, c);
    }
    // A last line without a line end hashes as if it had one.
    if (sequence->TokenPending()) sequence->StoreToken(Step(h, '\n'), e);
}

// A run of blanks matches a run of any other length but not its absence: "a b" equals "a", three
// spaces, "b", yet differs from "ab".
bool DiffbReader::Equal(int i, Sequence *other, int j)
{
    StrBuf &a = scratchA;
    StrBuf &b = scratchB;
    ReadToken(sequence, i, a);
    ReadToken(other, j, b);
    const char *p = a.Text();
    const char *q = b.Text();
    const char *pe = a.End();
    const char *qe = b.End();
    while (p < pe && q < qe)
    {
        if (IsLineWhite(static_cast<unsigned char>(*p)) &&
            IsLineWhite(static_cast<unsigned char>(*q)))
        {
            while (p < pe && Ascii::IsBlank(static_cast<unsigned char>(*p)))
                ++p;
            while (q < qe && Ascii::IsBlank(static_cast<unsigned char>(*q)))
                ++q;
            // Must come before the next comparison, since skipping blanks may have used up a side
            // and *p or *q would lie past its text.
            if (p == pe || q == qe) break;
        }
        if (*p != *q) break;
        ++p;
        ++q;
    }
    // White space left at the end counts for nothing, so "a" followed by a space and LF equals a
    // bare "a". Load leaves the same bytes out of the hash.
    return IsWhiteOnly(p, pe) && IsWhiteOnly(q, qe);
}

// Hashes what Equal compares: a run of blanks as one space, and trailing blanks and line ends not
// at all.
void DiffbReader::Load(Error *e)
{
    int32_t h = 0;
    bool blanks = false;
    for (;;)
    {
        int c = buffer->Get();
        if (c < 0) break;
        if (c == '\r' || c == '\n')
        {
            // Trailing blanks count as nothing.
            if (c == '\r' && buffer->Peek() == '\n') buffer->Get();
            if (!sequence->StoreToken(h, e)) return;
            h = 0;
            blanks = false;
            continue;
        }
        if (Ascii::IsBlank(c))
        {
            blanks = true;
            continue;
        }
        // The space is added only once another byte follows the run, which is how trailing blanks
        // drop out. Leading blanks do count, so " a" and "a" hash differently.
        if (blanks) h = Step(h, ' ');
        blanks = false;
        h = Step(h, c);
    }
    if (sequence->TokenPending()) sequence->StoreToken(h, e);
}

// Blanks are skipped on both sides before each comparison, so "a b" equals "ab" and blanks at the
// start of a line do not matter either.
bool DiffwReader::Equal(int i, Sequence *other, int j)
{
    StrBuf &a = scratchA;
    StrBuf &b = scratchB;
    ReadToken(sequence, i, a);
    ReadToken(other, j, b);
    const char *p = a.Text();
    const char *q = b.Text();
    const char *pe = a.End();
    const char *qe = b.End();
    for (;;)
    {
        while (p < pe && Ascii::IsBlank(static_cast<unsigned char>(*p)))
            ++p;
        while (q < qe && Ascii::IsBlank(static_cast<unsigned char>(*q)))
            ++q;
        // The end tests come first because skipping may have reached the end of either text.
        if (p == pe || q == qe || *p != *q) break;
        ++p;
        ++q;
    }
    return IsWhiteOnly(p, pe) && IsWhiteOnly(q, qe);
}

// Neither blanks nor line ends enter the hash, so a line of blanks hashes to 0 just like an empty
// one, in step with Equal.
void DiffwReader::Load(Error *e)
{
    int32_t h = 0;
    for (;;)
    {
        int c = buffer->Get();
        if (c < 0) break;
        if (c == '\r' || c == '\n')
        {
            if (c == '\r' && buffer->Peek() == '\n') buffer->Get();
            if (!sequence->StoreToken(h, e)) return;
            h = 0;
            continue;
        }
        if (Ascii::IsBlank(c)) continue;
        h = Step(h, c);
    }
    if (sequence->TokenPending()) sequence->StoreToken(h, e);
}
