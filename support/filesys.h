// The client library's one abstraction of a local file.
//
// Everything that touches a local file makes a FileSys through the factory
// FileSys::Create with a type word, names it with Set, and then opens, reads,
// writes, closes, stats, renames, deletes and changes permissions through the
// virtual interface below.  The class the type word chooses decides what
// happens to the bytes on their way to the disk (raw copy, line-ending or
// charset translation, gzip, a link, nothing at all).  The base class holds
// the operations written once for every file: temporary and lock files,
// content sniffing, digests, copying, comparing and whole-file reads.
//
// The classes themselves are in fileio.h; the handle layer under them in
// filehandle.h.
#pragma once

#include <cstdint>
#include <memory>

#include "support/datetime.h"
#include "support/strbuf.h"

class CharSetCvt;
class Error;
class MD5;
class StrArray;
class StrDict;
struct HandleRecord;

// The file-type word: kind (bits 0 to 4), modifiers, compression (bits 10
// and 11) and line ending (bits 12 to 15).
using FileSysType = uint32_t;

enum : FileSysType
{
    // Kinds.
    FTY_TEXT = 0x0001,
    FTY_BINARY = 0x0002,
    FTY_DIRECTORY = 0x0005,
    FTY_SYMLINK = 0x0006,
    FTY_RESOURCE = 0x0007,
    FTY_SPECIAL = 0x0008,  // only ever a result of CheckType
    FTY_MISSING = 0x0009,  // only ever a result of CheckType
    FTY_CANTTELL = 0x000A, // only ever a result of CheckType
    FTY_EMPTY = 0x000B,
    FTY_UNICODE = 0x000C,
    FTY_UTF16 = 0x000E,
    FTY_UTF8 = 0x000F,
    FTY_APPEND = 0x0011,
    FTY_MASK = 0x001F,

    // Modifiers.
    FTY_M_EXCL = 0x0020,
    FTY_M_SYNC = 0x0040,
    FTY_M_EXEC = 0x0100,
    FTY_M_APPLE = 0x0200,

    // Compression.
    FTY_C_PRECOMPRESSED = 0x0400,
    FTY_C_GZIP_FILE = 0x0800,
    FTY_C_GZIP_STREAM = 0x0C00,
    FTY_C_MASK = 0x0C00,

    // Line endings.
    FTY_L_LOCAL = 0x0000,
    FTY_L_LF = 0x1000,
    FTY_L_CR = 0x2000,
    FTY_L_CRLF = 0x3000,
    FTY_L_LF_ANYREAD = 0x4000,
    FTY_L_MASK = 0xF000
};

// Line types of the text classes, read from the line-ending field.
enum LineType : int
{
    LT_LF = 0,        // unchanged both ways
    LT_CR = 1,        // CR on disk, LF in memory
    LT_CRLF = 2,      // CR LF on disk, LF in memory
    LT_LF_ANYREAD = 3 // any line end read as LF, LF written
};

enum FileOpenMode : int
{
    FOM_READ = 0,
    FOM_WRITE = 1, // create or truncate
    FOM_RW = 2,    // read and write, create when missing
    FOM_UWRITE = 3 // write without text-mode translation
};

enum FilePermission : int
{
    PERM_READONLY = 0,
    PERM_READWRITE = 1,
    PERM_OWNER_READ = 2,
    PERM_OWNER_READEXEC = 3,
    PERM_OWNER_READWRITE = 4,
    PERM_OWNER_ALL = 5
};

// Status flags returned by Stat.
enum : int
{
    STAT_EXISTS = 0x01,
    STAT_WRITABLE = 0x02,
    STAT_DIRECTORY = 0x04,
    STAT_SYMLINK = 0x08, // the other bits then describe the link's target
    STAT_SPECIAL = 0x10, // not a regular file (directories included)
    STAT_EXECUTABLE = 0x20,
    STAT_EMPTY = 0x40
};

// Path flags, set by CheckLongPath.
enum : int
{
    PATHF_LONG = 0x1,
    PATHF_UNC = 0x2,
    PATHF_UTF8 = 0x4,
    PATHF_POSIX = 0x8 // never set
};

enum DigestKind : int
{
    DIGEST_MD5 = 1,
    DIGEST_GIT_COUNTED = 2,
    DIGEST_GIT_SIZED = 3,
    DIGEST_SHA256 = 4
};

class FileSys
{
public:
    // Factory: an object of the class that the kind (with bit 9, and the
    // compression field for binary files) chooses, with `type` set to the
    // whole word and registered for clean-up on interrupt; null for a word
    // no class handles.  The caller owns the object.
    static FileSys *Create(FileSysType type);
    static std::unique_ptr<FileSys> CreateUnique(FileSysType type);

    // The tunable "filesys.bufsize": the block of every copy and read loop.
    static int BufferSize();

    static int FileExists(const char *path);
    static int IsWritablePerm(const char *perm);
    static int IsRelativePath(const char *path);

    // Writes a new, unpredictable temporary file name (no directory) into
    // out, which holds at least 64 bytes.
    static void TempName(char *out);

    // The line type that the line-ending field of a type word gives.
    static int LineTypeOf(FileSysType type);

    FileSys();
    FileSys(const FileSys &) = delete;
    FileSys &operator=(const FileSys &) = delete;

    // Virtual operations, in their slot order.
    virtual void ResizeBuffer(int size);
    virtual void SetMarked();
    virtual void AttachDigest(MD5 *d);
    virtual MD5 *AttachedDigest();
    virtual ~FileSys();
    virtual void CheckLongPath(const StrPtr &path);
    virtual int PathFlags();
    virtual void CheckPosixRename();
    virtual void Set(const StrPtr &name, Error *e);
    virtual void Set(const StrPtr &name);
    virtual StrBuf *Path();
    virtual int IsLocal();
    virtual void SetContentConverter(CharSetCvt *cvt);
    virtual void Open(FileOpenMode mode, Error *e) = 0;
    virtual void Write(const char *buf, int len, Error *e) = 0;
    virtual int Read(char *buf, int len, Error *e) = 0;
    virtual void Close(Error *e) = 0;
    virtual int Stat() = 0;
    virtual int Descriptor();
    virtual int64_t StatModeTime() = 0;
    virtual int64_t StatAccessTime() = 0;
    virtual PreciseDateTime StatModeTimePrecise();
    virtual void Truncate(int64_t offset, Error *e) = 0;
    virtual void Truncate(Error *e) = 0;
    virtual void Unlink(Error *e = nullptr) = 0;
    virtual void Rename(FileSys *target, Error *e) = 0;
    virtual void Chmod(FilePermission perm, Error *e) = 0;
    virtual void ChmodTime(Error *e) = 0;
    virtual void ChmodTime(const PreciseDateTime &t, Error *e);
    virtual void SetAttributes(int attrs, Error *e);
    virtual void SetExtendedAttribute(const StrPtr &name, const StrPtr *value, Error *e);
    virtual void GetExtendedAttribute(const StrPtr &name, StrBuf *value, Error *e);
    virtual void GetExtendedAttributes(StrDict *attrs, Error *e);
    virtual void Sync(Error *e);
    // Level 2 and 4 are asked by the TLS credential check: the file (and
    // for 4 its directory as well) belongs to the effective user and has no
    // group or other permission bits.
    virtual bool IsPrivate(int level);
    virtual HandleRecord *Handle();
    virtual int OwnerId();
    virtual int64_t FileSize();
    virtual int64_t SharedSize();
    virtual void Seek(int64_t offset, Error *e);
    virtual int64_t Position();
    virtual void QuerySize(int64_t *size);
    // Names this object with a new temporary name beside path; the first
    // open that creates it then does so exclusively.
    virtual void MakeTempPathBeside(const char *path);
    virtual void MarkDeleteOnClose();
    virtual void KeepOnClose();
    virtual int OpenWasRefused();
    virtual StrArray *ListDirectory(Error *e);
    virtual void MakeParentDirs(const StrPtr &path, Error *e);
    virtual void RemoveTree(const char *dir, Error *e);
    virtual void RemoveEmptyParents(const StrPtr &path, Error *e);
    virtual int ReadLine(StrBuf *line, Error *e);
    // The MD5 text goes to hex only when the whole file was read: on a
    // failure hex is left empty and e says why.
    virtual void Md5Digest(StrBuf *hex, Error *e);
    virtual void CloseAndDiscard();
    // As Md5Digest: hex is set only when no error occurred.
    virtual void Digest(DigestKind kind, StrBuf *hex, Error *e);
    // Gives the file the modification time `time`; nothing in the base.
    virtual void ChmodTime(int64_t time, Error *e);

    // Shared operations.

    // Names this object with a new temporary name in the process's private
    // temporary folder (made 0700 under $TMPDIR, else /tmp); the first
    // open that creates it then does so exclusively, never following a
    // link.  Leaves the path empty when no private folder can be had.
    void MakeTempPath();
    // A lock file "<path>.lck", created exclusively and opened; null with
    // e set when it cannot be had.  Deleting the object releases it.
    FileSys *CreateLock(Error *e);
    int IsInsidePaths(const StrPtr &list);
    FileSysType CheckType(int scanSize = -1);
    void Copy(FileSys *target, FilePermission perm, Error *e);
    // 1 when the contents differ, 0 when they are equal, -1 when an error
    // (in e) stopped the comparison.
    int Compare(FileSys *other, Error *e);
    void ChmodByCopy(FilePermission perm, Error *e);
    void ReadWhole(StrBuf *buf, Error *e);
    void ReadAll(StrBuf *buf, Error *e);
    void WriteWhole(const StrPtr &data, Error *e);

    // Plain accessors.
    FileOpenMode GetMode() const { return mode; }
    void SetMode(FileOpenMode m) { mode = m; }
    FilePermission GetPerm() const { return perms; }
    void SetPerm(FilePermission p) { perms = p; }
    int64_t GetModTime() const { return modTime; }
    void SetModTime(int64_t t) { modTime = t; }
    int64_t GetSizeHint() const { return sizeHint; }
    void SetSizeHint(int64_t s) { sizeHint = s; }
    FileSysType GetType() const { return type; }
    void SetPreserveCwd(int p) { preserveCwd = p; }
    void SetRmdirStop(const StrPtr &dir) { rmdirStop = dir; }
    void SetPathCharSet(int c) { pathCharSet = c; }
    int GetPathCharSet() const { return pathCharSet; }
    void SetContentCharSet(int c) { contentCharSet = c; }
    int GetContentCharSet() const { return contentCharSet; }
    int IsDeleteOnClose() const { return deleteOnClose; }
    int IsMarked() const { return marked; }

protected:
    // The mode bits a permission gives under this object's type (before
    // the process umask is removed).
    int PermissionMode(FilePermission perm) const;

    FileOpenMode mode = FOM_READ;
    FilePermission perms = PERM_READONLY;
    int64_t modTime = 0;
    int64_t sizeHint = 0;
    StrBuf path;
    FileSysType type = 0;
    MD5 *digest = nullptr;
    int marked = 0;
    int pathFlags = 0;
    int deleteOnClose = 0;
    int preserveCwd = 0;
    StrBuf rmdirStop;
    int pathCharSet = 0;
    int contentCharSet = 0;
    // Raised by MakeTempPath and MakeTempPathBeside, lowered by Set and by
    // the first open that creates the file: that open is exclusive.
    int createExclusive = 0;

private:
    // The classes of text files, links and AppleDouble pairs, made by their
    // own work; null for a kind that has no class yet.
    static FileSys *CreateExtended(FileSysType type, int lineType);
    static void InterruptCleanup(void *data);
    void RegisterCleanup();
    int registered = 0;
    void MakeTempName(const StrPtr &directory, int tries);
    void DigestGit(int counted, StrBuf *hex, Error *e);
    void DigestSha256(StrBuf *hex, Error *e);
};
