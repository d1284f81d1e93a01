// The operations FileSys implements once for every file: the factory,
// naming, temporary and lock files, content sniffing, digests, copying and
// comparing, whole-file and line reads, and the interrupt registration that
// lets temporary files vanish when the process is cut short.

#include "support/filesys.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "support/ascii.h"
#include "support/charsetcvt.h"
#include "support/charsetvalid.h"
#include "support/clientcharset.h"
#include "support/error.h"
#include "support/fileio.h"
#include "support/hostinfo.h"
#include "support/interrupthandler.h"
#include "support/md5.h"
#include "support/msgcatalog.h"
#include "support/pathsys.h"
#include "support/platform/fileio.h"
#include "support/platform/syserror.h"
#include "support/procinfo.h"
#include "support/sha1.h"
#include "support/sha256.h"
#include "support/tunables.h"

namespace
{

// The size of the reads that feed both the git and the SHA-256 digests. It sets only how much is
// hashed at a time; the digest does not depend on it.
const int gitBlockSize = 4096;

void PauseOneSecond()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}

// A ".." component: at the start or after a separator, followed by the end
// or a separator.
bool HasDotDotComponent(const StrPtr &p)
{
    // Both separators count, and the dots must fill the whole component: "a/../b" matches at i =
    // 2, while "a..b" and "..." do not.
    const char *t = p.Text();
    unsigned n = p.Length();
    for (unsigned i = 0; i + 1 < n; ++i)
    {
        bool atStart = i == 0 || t[i - 1] == '/' || t[i - 1] == '\\';
        if (atStart && t[i] == '.' && t[i + 1] == '.' &&
            (i + 2 == n || t[i + 2] == '/' || t[i + 2] == '\\'))
            return true;
    }
    return false;
}

// Reads until len bytes are there or the file ends: the file classes may
// hand out less than asked before their end.
int ReadFull(FileSys *f, char *buf, int len, Error *e)
{
    // A count below len therefore means the end of the file. An error gives -1 even when some
    // bytes had already arrived.
    int done = 0;
    while (done < len)
    {
        int n = f->Read(buf + done, len - done, e);
        if (n < 0 || e->Test()) return -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

// The folder under the temporary base that only this user may enter.  A
// folder of the expected name that someone else made (or made open to
// others) is passed over for one with an unpredictable name; the choice is
// kept per base so the process does not strew folders.
bool PrivateTemporaryFolder(StrBuf &out)
{
    // The base and the folder found under it must change together, so one mutex guards both for
    // every thread of the process.
    static std::mutex lock;
    static StrBuf lastBase, lastFolder;

    StrBuf base;
    Platform::TemporaryBase(base);
    std::lock_guard<std::mutex> guard(lock);
    // The remembered folder is put through MakePrivateDirectory again on each call. When that
    // fails, or the temporary base has changed since, the search below starts over.
    if (lastFolder.Length() && lastBase == base &&
        Platform::MakePrivateDirectory(lastFolder.Text()) == 0)
    {
        out = lastFolder;
        return true;
    }
    std::unique_ptr<PathSys> folder = PathSys::CreateUnique();
    StrBuf name;
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        name.Set("quarnel-");
        name << static_cast<int64_t>(Platform::EffectiveUserId());
        // The first attempt uses the plain name, such as "quarnel-1000" for user 1000, so that
        // later processes of the user find the same folder. Further attempts add eight random hex
        // digits.
        if (attempt > 0)
        {
            char hex[16];
            unsigned r = RandomInRange(0, 0xFFFFFFFFu);
            // Filled from the last digit backwards, four bits at a time. The array gets no
            // terminator, which is why the append below states its length.
            for (int i = 7; i >= 0; --i, r >>= 4)
                hex[i] = Ascii::LowerHexDigit(r);
            name.Append("-", 1);
            name.Append(hex, 8);
        }
        folder->Join(base, name);
        if (Platform::MakePrivateDirectory(folder->Text()) == 0)
        {
            lastBase = base;
            lastFolder = *folder;
            out = lastFolder;
            return true;
        }
    }
    return false;
}

// The length is tested first, so a block shorter than the signature never matches. Signatures may
// hold zero bytes, hence memcmp with a stated length.
bool StartsWith(const unsigned char *p, int c, const char *sig, int n)
{
    return c >= n && std::memcmp(p, sig, static_cast<size_t>(n)) == 0;
}

// Content sniffing over one block: the scan of CheckType.
class TypeSniffer
{
public:
    // One pass gathers the facts that Decide weighs. The bytes 0x09 to 0x0D (tab to carriage
    // return) are ordinary text and not control; a zero byte sets both nul and control.
    TypeSniffer(const unsigned char *data, int count, int blockSize, bool exec)
        : p(data), c(count), n(blockSize), exec(exec)
    {
        for (int i = 0; i < c; ++i)
        {
            unsigned char b = p[i];
            if (b == 0) nul = true;
            if (b >= 0x80)
                high = true;
            else if ((b < 0x20 && !(b >= 0x09 && b <= 0x0D)) || b == 0x7F)
                control = true;
        }
    }

    // The charset goes in as the file's expected one. It is changed only when a UTF-16 mark is
    // found, and then even if the verdict turns out to be binary.
    FileSysType Decide(int &contentCharSet);

private:
    FileSysType Binary() const;
    FileSysType Finish(FileSysType candidate) const;
    FileSysType ConversionCheck(int charset, FileSysType candidate) const;
    bool ValidUTF8() const;
    // Low byte first, so the bytes FF FE read as 0xFEFF. It may look beyond the c bytes read,
    // which works only because CheckType pads the block with four zeros.
    unsigned Word(int offset) const { return p[offset] | (p[offset + 1] << 8); }

    const unsigned char *p; // c bytes, then zeros
    int c;
    // The size asked for, not the size read: c == n means that the scan may have stopped in the
    // middle of the file.
    int n;
    bool exec;
    bool nul = false;
    bool high = false;
    bool control = false;
    // Set by Decide, not by the constructor; it stays true even when the content then fails to be
    // valid UTF-8.
    bool utf8Bom = false;
};

bool TypeSniffer::ValidUTF8() const
{
    // With 4096 bytes asked for and read, an incomplete last character is forgiven; with only 100
    // read, the same ending makes the block invalid.
    CharSetUTF8Valid valid;
    int r = valid.Valid(reinterpret_cast<const char *>(p), c);
    // A block cut by the scan size may end inside a character.
    return r == CharSetValid::VALID || (r == CharSetValid::PARTIAL && c == n);
}

FileSysType TypeSniffer::Binary() const
{
    // The executable bit is decided first, so an executable file is never reported as
    // precompressed, whatever bytes it starts with.
    if (exec) return FTY_BINARY | FTY_M_EXEC;
    static const struct
    {
        const char *bytes;
        int length;
    } signatures[] = {
        {"\x47\x49\x46", 3},     {"\xFF\xD8\xFF\xEE", 4}, {"\xFF\xD8\xFF\xE0", 4},
        {"\xFF\xD8\xFF\xE1", 4}, {"\x1F\x8B", 2},         {"PK\x03\x04", 4},
        {"\xFF\x1F", 2},         {"\x1F\x9D", 2},
    };
    // Blocks of fewer than five bytes count as plain binary even when they start with one of the
    // signatures.
    if (c >= 5)
        for (const auto &s : signatures)
            if (StartsWith(p, c, s.bytes, s.length)) return FTY_BINARY | FTY_C_PRECOMPRESSED;
    return FTY_BINARY;
}

// Every verdict other than binary passes through here, so the tunables and the executable bit are
// applied in one place. Only the FTY_UNICODE candidate is reconsidered; FTY_TEXT, FTY_UTF16 and
// FTY_UTF8 keep their kind.
FileSysType TypeSniffer::Finish(FileSysType candidate) const
{
    if (candidate == FTY_UNICODE)
    {
        // UTF-8 is tried before the fallback to text, so switching Unicode detection off does not
        // hide a file found to be UTF-8. Only the value 1 detects UTF-8 here, without a mark;
        // Decide accepts any value above 0 when the mark is present.
        if (high && Tunables::Get(T_FILESYS_DETECTUTF8) == 1 && ValidUTF8()) candidate = FTY_UTF8;
        if (candidate == FTY_UNICODE && Tunables::Get(T_FILESYS_DETECTUNICODE) == 0)
            candidate = FTY_TEXT;
    }
    return exec ? (candidate | FTY_M_EXEC) : candidate;
}

// Tests whether the bytes make sense in the given charset by converting them and looking at the
// result, which is read as UTF-8. Without a converter nothing can be disproved, and the candidate
// stands.
FileSysType TypeSniffer::ConversionCheck(int charset, FileSysType candidate) const
{
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::CreateConverter(charset, 1));
    if (!cvt) return Finish(candidate);
    FixedBuffer out;
    // Room for the growth of the conversion: 4096 bytes of two-byte units are 2048 units of at
    // most three UTF-8 bytes, 6144 in all, against the 8200 reserved.
    out.SetSize(2 * n + 8);
    const char *source = reinterpret_cast<const char *>(p);
    char *target = out.Text();
    cvt->Convert(&source, source + c, &target, out.Text() + out.Size());
    // Only an unmappable character condemns the block. Other conversion errors are let through,
    // since a block cut by the scan size may end inside a character.
    if (cvt->LastError() == CharSetCvt::NOMAPPING) return Binary();
    long characters = 0, whiteSpace = 0;
    for (const char *q = out.Text(); q < target; ++q)
    {
        unsigned char b = static_cast<unsigned char>(*q);
        if ((b & 0xC0) == 0x80) continue; // inside a character
        ++characters;
        if (b == ' ' || (b >= 0x09 && b <= 0x0D)) ++whiteSpace;
    }
    // Text must have at least one white-space character in forty: 4000 characters with 100 of them
    // pass, with 99 they are binary. This catches binary data that happens to convert. No
    // characters at all also passes.
    return whiteSpace * 40 >= characters ? Finish(candidate) : Binary();
}

// The order of the tests matters: fixed signatures and byte order marks come first, and only then
// does the expected charset choose how the rest is judged.
FileSysType TypeSniffer::Decide(int &contentCharSet)
{
    // Tested ahead of everything else because the start of a PDF can look like plain text.
    if (StartsWith(p, c, "%PDF-", 5)) return Binary();

    FileSysType candidate = FTY_TEXT;
    if (StartsWith(p, c, "\xEF\xBB\xBF", 3))
    {
        utf8Bom = true;
        if (control) return Binary();
        if (Tunables::Get(T_FILESYS_DETECTUTF8) > 0 && ValidUTF8()) candidate = FTY_UTF8;
    }

    // The word after the mark must not be zero, because FF FE 00 00 is the UTF-32 mark and only
    // begins like the UTF-16 one. A file holding nothing but the two-byte mark also fails this
    // test, thanks to the zero padding.
    if (c >= 2 && (StartsWith(p, c, "\xFF\xFE", 2) || StartsWith(p, c, "\xFE\xFF", 2)) &&
        Word(2) != 0)
    {
        contentCharSet = 3; // "utf16-nobom"
        return ConversionCheck(3, FTY_UTF16);
    }

    int charset = contentCharSet;
    if (charset == 1 || charset == 18)
    {
        if (control) return Binary();
        // The check for FTY_TEXT keeps a file already recognised by its mark as FTY_UTF8. High
        // bytes that are not valid UTF-8 leave the file as text, not binary.
        if (high && candidate == FTY_TEXT && ValidUTF8()) candidate = FTY_UNICODE;
        return Finish(candidate);
    }
    if (charset == 3 || (charset >= 13 && charset <= 17))
    {
        // Bytes that are all plain ASCII, or that carry a UTF-8 mark, are evidently not stored in
        // this wide charset, so the conversion is not tried.
        if (!(nul || high || control) || utf8Bom) return Finish(candidate);
        unsigned first = Word(0);
        if (first == 0xFEFF || first == 0xFFFE)
            return Word(2) != 0 ? Finish(FTY_UNICODE) : Binary();
        if (first == 0) return Binary();
        return ConversionCheck(charset, FTY_UNICODE);
    }
    if (charset >= 19 && charset <= 24)
    {
        if (!(nul || high || control) || utf8Bom) return Finish(candidate);
        // The four-byte marks must be tested before the two-byte ones below, because FF FE 00 00
        // also starts with FF FE.
        if (StartsWith(p, c, "\xFF\xFE\x00\x00", 4) || StartsWith(p, c, "\x00\x00\xFE\xFF", 4))
            return Finish(FTY_UNICODE);
        if (StartsWith(p, c, "\xFF\xFE", 2) || StartsWith(p, c, "\xFE\xFF", 2)) return Binary();
        return ConversionCheck(charset, FTY_UNICODE);
    }
    // With charset 0 high bytes have no influence: unless a mark was found above, a file without
    // control characters is text.
    if (charset == 0) return control ? Binary() : Finish(candidate);

    if (control) return Binary();
    // Pure ASCII reads the same whether or not it is converted, so only blocks with high bytes are
    // worth a conversion.
    if (utf8Bom || !high) return Finish(candidate);
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::CreateConverter(charset, 1));
    if (!cvt) return Finish(candidate);
    FixedBuffer out;
    // Three output bytes are allowed for each input byte, since one byte of a legacy charset can
    // become a three-byte UTF-8 character.
    out.SetSize(3 * n + 8);
    const char *source = reinterpret_cast<const char *>(p);
    char *target = out.Text();
    cvt->Convert(&source, source + c, &target, out.Text() + out.Size());
    // Unlike ConversionCheck, an unmappable character here only denies the Unicode verdict; the
    // file remains text.
    if (cvt->LastError() != CharSetCvt::NOMAPPING) candidate = FTY_UNICODE;
    return Finish(candidate);
}

} // namespace

// The factory and class-level operations.

FileSys *FileSys::Create(FileSysType type)
{
    FileSys *f = nullptr;
    // Only the kind and the Apple bit choose the class. Other modifiers, such as FTY_M_EXCL, reach
    // the object through its type word, and kinds that are only results of CheckType fall to the
    // default and give null.
    switch (type & (FTY_MASK | FTY_M_APPLE))
    {
    case FTY_BINARY:
        // Any non-zero compression field selects the compressing class, FTY_C_PRECOMPRESSED
        // included.
        if (type & FTY_C_MASK)
            f = new FileIOCompress;
        else
            f = new FileIOBinary;
        break;
    case FTY_DIRECTORY:
        f = new FileIODir;
        break;
    case FTY_RESOURCE:
        f = new FileIOResource;
        break;
    case FTY_EMPTY:
        f = new FileIOEmpty;
        break;
    case FTY_TEXT:
    case FTY_SYMLINK:
    case FTY_UNICODE:
    case FTY_UTF16:
    case FTY_UTF8:
    case FTY_APPEND:
    case FTY_TEXT | FTY_M_APPLE:
    case FTY_BINARY | FTY_M_APPLE:
        f = CreateExtended(type, LineTypeOf(type));
        break;
    default:
        break;
    }
    if (!f) return nullptr;
    // Set after construction, so a constructor cannot read the type word from the object; what it
    // needs, like the line type, is passed as an argument. Registration comes last, when the type
    // is in place.
    f->type = type;
    f->RegisterCleanup();
    return f;
}

std::unique_ptr<FileSys> FileSys::CreateUnique(FileSysType type)
{
    return std::unique_ptr<FileSys>(Create(type));
}

int FileSys::BufferSize()
{
    return Tunables::Get(T_FILESYS_BUFSIZE);
}

int FileSys::FileExists(const char *name)
{
    // Built directly, not through Create, so this short-lived object is not registered for
    // clean-up on interrupt.
    FileIOBinary f;
    f.Set(StrRef(name));
    return (f.Stat() & STAT_EXISTS) ? 1 : 0;
}

int FileSys::IsWritablePerm(const char *perm)
{
    // Only exactly "rw" counts as writable; every other string gives 0.
    return std::strcmp(perm, "rw") == 0 ? 1 : 0;
}

int FileSys::IsRelativePath(const char *name)
{
    // Backslashes and drive letters count as absolute too: "/a", "\a" and "C:a" all give 0. An
    // empty name is relative, and its second character is then not looked at.
    if (name[0] == '/' || name[0] == '\\') return 0;
    if (name[0] && name[1] == ':') return 0;
    return 1;
}

void FileSys::TempName(char *out)
{
    // 64 bits from the system's cryptographic generator: nobody can guess
    // the next name and plant something under it.
    char hex[17];
    // Each half supplies 32 random bits as eight hex digits, written from the right end of its own
    // half.
    for (int half = 0; half < 2; ++half)
    {
        unsigned r = RandomInRange(0, 0xFFFFFFFFu);
        for (int i = 7; i >= 0; --i, r >>= 4)
            hex[half * 8 + i] = Ascii::LowerHexDigit(r);
    }
    hex[16] = 0;
    StrBuf name;
    // Process 1234 gets "t1234t", sixteen hex digits and ".tmp", 26 characters in all, well within
    // the 64 bytes a caller must provide.
    name << "t" << CurrentProcessId() << "t" << hex << ".tmp";
    std::memcpy(out, name.Text(), name.Length() + 1);
}

int FileSys::LineTypeOf(FileSysType type)
{
    switch (type & FTY_L_MASK)
    {
    case FTY_L_LOCAL:
        return LT_LF; // the local line end of this platform
    case FTY_L_LF:
        return LT_LF;
    case FTY_L_CR:
        return LT_CR;
    case FTY_L_CRLF:
        return LT_CRLF;
    case FTY_L_LF_ANYREAD:
        return LT_LF_ANYREAD;
    // Field values without a name of their own are treated as CRLF.
    default:
        return LT_CRLF;
    }
}

// Construction, destruction and the interrupt registration.

FileSys::FileSys() : pathCharSet(ClientCharSet()), contentCharSet(ClientCharSet()) {}

FileSys::~FileSys()
{
    // The handler holds a bare pointer to this object, so it must be withdrawn before the memory
    // goes. Objects not made by Create were never registered.
    if (registered) InterruptHandler::RemoveCleanup(this);
}

void FileSys::RegisterCleanup()
{
    InterruptHandler::AddCleanup(&FileSys::InterruptCleanup, this);
    registered = 1;
}

void FileSys::InterruptCleanup(void *data)
{
    FileSys *f = static_cast<FileSys *>(data);
    // Runs for every registered object when the process is interrupted, but acts only on files
    // marked for deletion; the others are left as they are.
    if (f->deleteOnClose) f->CloseAndDiscard();
}

// Virtual operations with a base behaviour.

void FileSys::ResizeBuffer(int) {}

void FileSys::SetMarked()
{
    marked = 1;
}

void FileSys::AttachDigest(MD5 *d)
{
    // Only the pointer is kept and the destructor does not delete it: the digest belongs to the
    // caller and must outlive its use here.
    digest = d;
}

MD5 *FileSys::AttachedDigest()
{
    return digest;
}

int FileSys::PathFlags()
{
    return pathFlags;
}

void FileSys::CheckPosixRename()
{
    // rename(2) replaces its target atomically on this platform, so there
    // is no switch to check and nothing to report.
}

void FileSys::Set(const StrPtr &name, Error *e)
{
    if (!(name.Length() && name.Text()[0] == '-')) CheckLongPath(name);
    const int limit = Platform::MaxPathLength() - 1; // the terminator takes one byte
    // An overlong name is reported only when the caller gave an Error and no path flag is set. The
    // limit excludes the terminator, so a maximum of 4096 allows 4095 characters. The name is
    // stored below even after the error.
    if (!pathFlags && e && static_cast<int>(name.Length()) > limit)
        e->Set(MsgOs::FilenameLengthWhichExceedsInternal)
            << name << static_cast<int>(name.Length()) << limit;
    // A caller may pass this object's own path, as returned by Path; copying it onto itself is
    // avoided.
    if (&name != &path) path.Set(name);
    // A name given from outside loses the exclusive creation, so MakeTempName must raise the flag
    // after its call to Set.
    createExclusive = 0;
}

void FileSys::Set(const StrPtr &name)
{
    Set(name, nullptr);
}

StrBuf *FileSys::Path()
{
    return &path;
}

int FileSys::IsLocal()
{
    return 1;
}

void FileSys::SetContentConverter(CharSetCvt *) {}

int FileSys::Descriptor()
{
    return -1;
}

PreciseDateTime FileSys::StatModeTimePrecise()
{
    return PreciseDateTime(0, 0);
}

void FileSys::ChmodTime(const PreciseDateTime &, Error *) {}

void FileSys::SetAttributes(int, Error *) {}

void FileSys::SetExtendedAttribute(const StrPtr &, const StrPtr *, Error *) {}

void FileSys::GetExtendedAttribute(const StrPtr &, StrBuf *, Error *) {}

void FileSys::GetExtendedAttributes(StrDict *, Error *) {}

void FileSys::Sync(Error *) {}

bool FileSys::IsPrivate(int)
{
    // The level makes no difference in the base: only the path itself is examined, not its
    // directory.
    return Platform::IsOwnerOnly(path.Text());
}

HandleRecord *FileSys::Handle()
{
    return nullptr;
}

int FileSys::OwnerId()
{
    return 0;
}

int64_t FileSys::FileSize()
{
    return 0;
}

int64_t FileSys::SharedSize()
{
    return 0;
}

void FileSys::Seek(int64_t, Error *) {}

int64_t FileSys::Position()
{
    return 0;
}

// Answers -1, which cannot be taken for the size of an empty file, whereas FileSize in the base
// answers 0.
void FileSys::QuerySize(int64_t *size)
{
    *size = -1;
}

void FileSys::ChmodTime(int64_t, Error *) {}

void FileSys::MarkDeleteOnClose()
{
    // Only a flag is raised here. CloseAndDiscard, which the interrupt clean-up also uses, acts on
    // it later, and KeepOnClose can still withdraw it.
    deleteOnClose = 1;
}

void FileSys::KeepOnClose()
{
    deleteOnClose = 0;
}

int FileSys::OpenWasRefused()
{
    return 0;
}

void FileSys::CloseAndDiscard()
{
    // An error in closing is dropped so that it cannot keep the file from being deleted.
    Error dropped;
    Close(&dropped);
    if (deleteOnClose) Unlink(nullptr);
}

int FileSys::PermissionMode(FilePermission perm) const
{
    // The executable modifier widens the base from 0600 to 0700, so PERM_READONLY gives 0400 for
    // an ordinary file and 0500 for an executable one. No case grants group or other bits, and the
    // read-execute, read-write and all cases ignore the modifier.
    int base = (type & FTY_M_EXEC) ? 0700 : 0600;
    switch (perm)
    {
    case PERM_READONLY:
    case PERM_OWNER_READ:
        return base & ~0200;
    case PERM_READWRITE:
        return base;
    case PERM_OWNER_READEXEC:
        return 0500;
    case PERM_OWNER_READWRITE:
        return 0600;
    case PERM_OWNER_ALL:
        return 0700;
    default:
        return base;
    }
}

// Temporary and lock files.

void FileSys::MakeTempName(const StrPtr &directory, int tries)
{
    std::unique_ptr<PathSys> p = PathSys::CreateUnique();
    p->SetCharSet(pathCharSet);
    char name[64];
    for (int i = 0; i < tries; ++i)
    {
        TempName(name);
        p->Join(directory, StrRef(name));
        // This test only skips names visibly in use. Another process may still take the name
        // before the open, which is why that open is made exclusive.
        if (!Platform::PathEntryExists(p->Text()))
        {
            // Set must come first, because it lowers createExclusive.
            Set(*p);
            createExclusive = 1;
            return;
        }
    }
    // Every name was taken: none is ever reused, so nothing gets named.
    Set(StrRef(""));
}

void FileSys::MakeTempPath()
{
    StrBuf folder;
    if (!PrivateTemporaryFolder(folder))
    {
        Set(StrRef(""));
        return;
    }
    MakeTempName(folder, 10);
}

void FileSys::MakeTempPathBeside(const char *beside)
{
    std::unique_ptr<PathSys> p = PathSys::CreateUnique();
    p->SetCharSet(pathCharSet);
    p->Set(beside);
    // Leaves the directory of the given file, "/a" for "/a/b.txt". A temporary file there shares
    // the directory with the file it is to replace, as the rename in ChmodByCopy needs.
    p->StripLast(nullptr);
    StrBuf directory(*p);
    MakeTempName(directory, Tunables::Get(T_FILESYS_MAKETMP));
}

FileSys *FileSys::CreateLock(Error *e)
{
    // The exclusive modifier is what makes the file a lock: of several processes creating it, only
    // one can succeed.
    FileSys *lock = Create(FTY_BINARY | FTY_M_EXCL);
    StrBuf name(path);
    name.Append(".lck");
    lock->Set(name);

    // The loop runs one time fewer than the tunable says: 5 gives four rounds, and 1 goes straight
    // to the error at the end. Waiting, clearing a stale lock and a refused open each use up a
    // round.
    for (int tries = Tunables::Get(T_FILESYS_LOCKTRY) - 1; tries > 0; --tries)
    {
        // A modification time of 1 or more is taken to mean that the lock file exists; otherwise
        // the round goes on to create it.
        int64_t t = lock->StatModeTime();
        if (t >= 1)
        {
            // A lock no older than the tunable allows is respected. A time in the future gives a
            // negative age and so counts as fresh.
            if (DateTime::Now() - t <= Tunables::Get(T_FILESYS_LOCKDELAY))
            {
                PauseOneSecond();
                continue;
            }
            // A stale lock, left by a process that is gone.
            Error removal;
            lock->Unlink(&removal);
            if (removal.GetSeverity() > E_INFO)
            {
                e->Merge(removal);
                delete lock;
                return nullptr;
            }
            // Removing the stale file does not yet give the lock: the next round has to create it,
            // in competition with every other waiting process.
            continue;
        }
        Error open;
        lock->Open(FOM_WRITE, &open);
        if (!open.Test())
        {
            // Marked only once the open has succeeded. Marked earlier, an object that failed to
            // get the lock could delete the file of the process that holds it.
            lock->MarkDeleteOnClose();
            return lock;
        }
        // Another process created the file between the time check and the open, so this is
        // contention to wait out and not a failure.
        if (lock->OpenWasRefused())
        {
            PauseOneSecond();
            continue;
        }
        StrBuf text;
        // Any other failure would repeat on every try, so it ends the loop at once, its text
        // wrapped in the lock error.
        open.Fmt(&text);
        text.TrimLineEnd();
        e->Set(MsgSupp::UnrecoverableLockError) << name << text;
        delete lock;
        return nullptr;
    }
    e->Set(MsgSupp::TooManyTrysGetLock) << name;
    delete lock;
    return nullptr;
}

int FileSys::IsInsidePaths(const StrPtr &list)
{
    // An empty list means no restriction, so every path is inside.
    if (!list.Length()) return 1;
    // A path with ".." is refused outright, wherever it would lead, before anything is compared.
    if (HasDotDotComponent(path)) return 0;

    StrBuf cwd;
    HostInfo::GetCwd(cwd);
    std::unique_ptr<PathSys> p = PathSys::CreateUnique();
    p->SetCharSet(pathCharSet);
    if (IsRelativePath(path.Text()))
        p->Join(cwd, path);
    else
        p->Set(path);

    const char *t = list.Text();
    const char *end = list.End();
    while (t < end)
    {
        // Elements are separated by semicolons and the last one needs none. Empty elements, as in
        // "a;;b", are skipped below and match nothing.
        const char *stop = static_cast<const char *>(std::memchr(t, ';', end - t));
        if (!stop) stop = end;
        StrBuf element;
        element.Set(t, static_cast<unsigned>(stop - t));
        t = stop + 1;
        if (!element.Length()) continue;
        StrBuf directory;
        if (element.Text()[0] == '.')
        {
            directory = cwd;
            // The leading dot gives way to the current directory: in "/w", the element "./src"
            // becomes "/w/src" and "." becomes "/w".
            directory.Append(element.Text() + 1, static_cast<int>(element.Length() - 1));
        }
        else
            directory = element;
        if (p->LiesUnder(directory)) return 1;
    }
    return 0;
}

FileSysType FileSys::CheckType(int scanSize)
{
    int n = scanSize;
    // A tunable set explicitly overrides even the size the caller asked for; otherwise it serves
    // only as the default for a negative size.
    if (scanSize < 0 || Tunables::IsSet(T_FILESYS_BINARYSCAN))
        n = Tunables::Get(T_FILESYS_BINARYSCAN);

    int s = Stat();
    // The order of these tests matters. For a link the other bits describe its target, so the link
    // comes first; a directory also carries STAT_SPECIAL, so it must be tested before that.
    if (s & STAT_SYMLINK) return FTY_SYMLINK;
    if (!(s & STAT_EXISTS)) return FTY_MISSING;
    if (s & STAT_DIRECTORY) return FTY_DIRECTORY;
    if (s & STAT_SPECIAL) return FTY_SPECIAL;
    bool exec = (s & STAT_EXECUTABLE) != 0;
    if (s & STAT_EMPTY) return FTY_EMPTY;

    Error e;
    Open(FOM_READ, &e);
    if (e.Test()) return FTY_CANTTELL;
    // Zeros past what was read: the tests look up to four bytes ahead.
    FixedBuffer block;
    block.SetSize(n + 4);
    std::memset(block.Text(), 0, static_cast<size_t>(block.Size()));
    int c = n > 0 ? Read(block.Text(), n, &e) : 0;
    // The block is already in memory, so an error in closing cannot change the verdict and is
    // dropped.
    Error closing;
    Close(&closing);
    if (e.Test() || c <= 0) return FTY_EMPTY;

    TypeSniffer sniffer(reinterpret_cast<const unsigned char *>(block.Text()), c, n, exec);
    // Passes this object's own content charset, which Decide may change to UTF-16, so a later open
    // of the same object can see the new value.
    return sniffer.Decide(contentCharSet);
}

// Digests.

void FileSys::Md5Digest(StrBuf *hex, Error *e)
{
    hex->Clear();
    Open(FOM_READ, e);
    if (e->Test()) return;
    MD5 md5;
    FixedBuffer block;
    block.SetSize(BufferSize());
    while (!e->Test())
    {
        int n = Read(block.Text(), block.Size(), e);
        if (n <= 0) break;
        md5.Update(block.Text(), static_cast<size_t>(n));
    }
    // Closed after a failed read as well. An error from the close also withholds the digest,
    // because it is tested only afterwards.
    Close(e);
    // A digest of part of the file would pass for the file's own.
    if (!e->Test()) md5.Final(*hex, e);
}

void FileSys::Digest(DigestKind kind, StrBuf *hex, Error *e)
{
    switch (kind)
    {
    case DIGEST_MD5:
        Md5Digest(hex, e);
        break;
    case DIGEST_GIT_COUNTED:
        DigestGit(1, hex, e);
        break;
    case DIGEST_GIT_SIZED:
        DigestGit(0, hex, e);
        break;
    case DIGEST_SHA256:
        DigestSha256(hex, e);
        break;
    default:
        // An unknown kind leaves hex as it was and reports no error.
        break;
    }
}

// A git blob digest starts with the size of the content, which must be known before the first byte
// is hashed. The counted form reads the file twice and counts what Read delivers, so translated
// line ends are included; the other form trusts FileSize and reads once.
void FileSys::DigestGit(int counted, StrBuf *hex, Error *e)
{
    hex->Clear();
    char block[gitBlockSize];
    int64_t size = 0;
    StrBuf linkText;
    bool isLink = type == FTY_SYMLINK;
    if (counted)
    {
        Open(FOM_READ, e);
        if (e->Test()) return;
        for (;;)
        {
            int n = Read(block, gitBlockSize, e);
            if (n <= 0 || e->Test()) break;
            size += n;
            if (isLink) linkText.Append(block, n);
        }
        Close(e);
        if (e->Test()) return;
        // The newline that ends the link text as read is not part of the blob: a link to "abc"
        // read as "abc\n" is hashed as three bytes. The text was kept during counting, so a link
        // needs no second read.
        if (isLink && linkText.Length() && linkText.Text()[linkText.Length() - 1] == '\n')
        {
            linkText.SetLength(linkText.Length() - 1);
            linkText.Terminate();
            --size;
        }
    }
    else
    {
        // In this form a link is hashed like any other file, just as Read delivers it.
        isLink = false;
        size = FileSize();
    }

    SHA1 sha;
    StrBuf header;
    header << "blob " << size;
    sha.Update(header.Text(), header.Length());
    // Hashes the terminator of the empty literal, the single zero byte that git puts between the
    // header and the content, as in "blob 3" followed by zero.
    sha.Update("", 1);
    if (isLink)
        sha.Update(linkText);
    else
    {
        Open(FOM_READ, e);
        if (e->Test()) return;
        int64_t hashed = 0;
        for (;;)
        {
            int n = Read(block, gitBlockSize, e);
            if (n <= 0 || e->Test()) break;
            sha.Update(block, static_cast<size_t>(n));
            hashed += n;
        }
        Close(e);
        if (e->Test()) return;
        // The header promised a size; a file that changed meanwhile would
        // give a digest of nothing that ever existed.
        if (hashed != size)
        {
            // No system call has failed here, so an error code is put in place for SetSysError to
            // report.
            Platform::SetLastError(Platform::FileInvalidArgumentCode());
            e->SetSysError("read", path.Text());
            return;
        }
    }
    unsigned char bytes[SHA1::digestSize];
    sha.Final(bytes, e);
    if (!e->Test()) SHA1::Hex(bytes, *hex);
}

void FileSys::DigestSha256(StrBuf *hex, Error *e)
{
    hex->Clear();
    Open(FOM_READ, e);
    if (e->Test()) return;
    // Unlike the git form, this hashes the bytes from Read alone, with no header, so one pass is
    // enough.
    SHA256 sha;
    char block[gitBlockSize];
    for (;;)
    {
        int n = Read(block, gitBlockSize, e);
        if (n <= 0 || e->Test()) break;
        sha.Update(block, static_cast<size_t>(n));
    }
    Close(e);
    if (e->Test()) return;
    unsigned char bytes[SHA256::digestSize];
    sha.Final(bytes, e);
    if (!e->Test()) SHA256::Hex(bytes, *hex);
}

// Whole-file and block operations.

void FileSys::Copy(FileSys *target, FilePermission perm, Error *e)
{
    Open(FOM_READ, e);
    if (e->Test()) return;
    // Given before the open so that it is known when the file is created, then applied again by
    // Chmod at the end, since the umask may take bits away at creation.
    target->SetPerm(perm);
    target->Open(FOM_WRITE, e);
    if (e->Test())
    {
        // The source is closed into a separate Error, so e keeps the reason why the target would
        // not open.
        Error dropped;
        Close(&dropped);
        return;
    }
    FixedBuffer block;
    block.SetSize(BufferSize());
    for (;;)
    {
        // The bytes pass through the Read of one class and the Write of the other, so files of
        // different types are translated on the way, not copied byte for byte.
        int n = Read(block.Text(), block.Size(), e);
        if (n <= 0 || e->Test()) break;
        target->Write(block.Text(), n, e);
        if (e->Test()) break;
    }
    Close(e);
    target->Close(e);
    target->Chmod(perm, e);
}

int FileSys::Compare(FileSys *other, Error *e)
{
    Open(FOM_READ, e);
    if (e->Test()) return -1;
    other->Open(FOM_READ, e);
    if (e->Test())
    {
        Error dropped;
        Close(&dropped);
        return -1;
    }
    FixedBuffer mine, theirs;
    mine.SetSize(BufferSize());
    theirs.SetSize(BufferSize());
    int result = 0;
    for (;;)
    {
        // Full blocks are needed because the two classes may return short reads at different
        // points, which would look like a difference. What is compared is the content after
        // translation, not the bytes on disk.
        int n1 = ReadFull(this, mine.Text(), mine.Size(), e);
        if (n1 < 0) break;
        int n2 = ReadFull(other, theirs.Text(), theirs.Size(), e);
        if (n2 < 0) break;
        if (n1 != n2 || std::memcmp(mine.Text(), theirs.Text(), static_cast<size_t>(n1)) != 0)
        {
            result = 1;
            break;
        }
        // Both files ended together, since the counts were just found equal. Files of the same
        // length always need this last, empty round.
        if (n1 == 0) break;
    }
    Close(e);
    other->Close(e);
    // An error overrides a difference already found, and an error in closing counts too.
    return e->Test() ? -1 : result;
}

void FileSys::ChmodByCopy(FilePermission perm, Error *e)
{
    // The plain change of mode is tried first; replacing the file by a copy with the wanted
    // permission is the fallback.
    Chmod(perm, e);
    if (!e->Test()) return;

    Error local;
    FileSys *temporary = Create(type);
    if (!temporary) return;
    // Marked before it has a name, so a copy that fails or is interrupted halfway does not stay
    // behind.
    temporary->MarkDeleteOnClose();
    temporary->MakeTempPathBeside(path.Text());
    Copy(temporary, perm, &local);
    if (!local.Test()) temporary->Chmod(perm, &local);
    if (!local.Test()) temporary->Rename(this, &local);
    // The first error is cleared only when copy, mode and rename all succeeded. Otherwise the
    // caller sees why Chmod failed, not what went wrong in the fallback.
    if (!local.Test()) e->Clear();
    delete temporary;
}

void FileSys::ReadWhole(StrBuf *buf, Error *e)
{
    Open(FOM_READ, e);
    if (e->Test()) return;
    ReadAll(buf, e);
    // Closed only after a read without error, so e always holds the first failure.
    if (!e->Test()) Close(e);
}

void FileSys::ReadAll(StrBuf *buf, Error *e)
{
    buf->Clear();
    const unsigned size = static_cast<unsigned>(BufferSize());
    for (;;)
    {
        // The length before the block is remembered because Alloc reserves a whole block: with
        // 4096 bytes there and 100 more read, the length is set to 4196. After an error or at the
        // end it falls back to the old length.
        unsigned had = buf->Length();
        char *room = buf->Alloc(size);
        int n = Read(room, static_cast<int>(size), e);
        buf->SetLength(had + (n > 0 ? static_cast<unsigned>(n) : 0));
        if (e->Test() || n <= 0) break;
    }
    buf->Terminate();
}

void FileSys::WriteWhole(const StrPtr &data, Error *e)
{
    Open(FOM_WRITE, e);
    if (!e->Test()) Write(data.Text(), static_cast<int>(data.Length()), e);
    if (!e->Test()) Close(e);
}

// Returns 1 for a line that ended in a newline, which is not stored, -1 for text without one and 0
// when nothing was read. "ab\ncd" gives 1 with "ab", -1 with "cd", then 0; an empty line gives 1
// with an empty buffer.
int FileSys::ReadLine(StrBuf *line, Error *e)
{
    line->Clear();
    const unsigned limit = static_cast<unsigned>(BufferSize());
    bool any = false;
    // A line longer than the buffer size is handed out in pieces, each returning -1 until the one
    // that reaches the newline. A caller cannot tell such a piece from an unfinished last line by
    // the result alone.
    while (line->Length() < limit)
    {
        char c;
        // Reading one byte at a time leaves the file positioned just after the newline, so the
        // next call or another read continues there.
        int n = Read(&c, 1, e);
        if (n <= 0 || e->Test()) break;
        any = true;
        if (c == '\n')
        {
            line->Terminate();
            return 1;
        }
        line->Extend(c);
    }
    line->Terminate();
    return any ? -1 : 0;
}
