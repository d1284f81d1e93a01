// The AppleDouble file pair: a splitter and a combiner between the one
// AppleSingle stream callers see and the two files on disk.

#include "support/fileioapple.h"

#include <algorithm>
#include <vector>

#include "support/error.h"
#include "support/pathsys.h"

// Presents two files on disk, a data file and a header file, as one stream. For writing, Write
// feeds the splitter, whose handlers are the data fork and the combiner; Close then copies what
// the combiner holds into the header file. For reading, Open loads the header file and, if needed,
// the data file into the combiner, and Read serves from there. The splitter keeps pointers to its
// handlers, so it must be finished before they are freed. Status and path operations are applied
// to both files.
FileIOApple::FileIOApple() = default;

FileIOApple::~FileIOApple()
{
    // The splitter may still point at the data-fork handler.
    Error dropped;
    split.Done(&dropped);
}

// Derives both names from one: "dir/file" keeps its name for the data file and gives "dir/%file"
// for the header.
void FileIOApple::Name(const StrPtr &name)
{
    dataFile.Set(name);
    std::unique_ptr<PathSys> dir = PathSys::CreateUnique();
    dir->Set(name);
    StrBuf last;
    StrBuf header;
    if (dir->StripLast(&last) && dir->Length())
    {
        std::unique_ptr<PathSys> p = PathSys::CreateUnique();
        p->Join(*dir, StrRef("%"));
        header.Set(*p);
        header.Append(&last);
    }
    else
    {
        // With no directory part left, the prefix goes straight before the name: "file" gives
        // "%file".
        header.Set("%");
        header.Append(last.Length() ? &last : &name);
    }
    headerFile.Set(header);
}

void FileIOApple::Set(const StrPtr &name, Error *e)
{
    FileIO::Set(name, e);
    Name(name);
}

void FileIOApple::Set(const StrPtr &name)
{
    FileIO::Set(name);
    Name(name);
}

// Hands the permissions and time set on this object to one of its files, which must happen before
// that file is opened for writing.
void FileIOApple::Prepare(FileSys *f)
{
    f->SetPerm(perms);
    f->SetModTime(modTime);
}

void FileIOApple::Open(FileOpenMode m, Error *e)
{
    // Whatever an earlier stream left registered goes.
    Error dropped;
    split.Done(&dropped);
    combine = std::make_unique<AppleForkCombine>();
    // Freed only after split.Done above, as the splitter may hold a pointer to it.
    dataFork.reset();
    mode = m;

    // Writing leaves the header file unopened here; Close opens it once the whole stream has been
    // taken in.
    if (m == FOM_WRITE)
    {
        Prepare(&dataFile);
        dataFork = std::make_unique<DataFork>(&dataFile);
        split.AddHandler(dataFork.get());
        split.AddHandler(combine.get());
        return;
    }

    split.AddHandler(combine.get());
    headerFile.Open(FOM_READ, e);
    if (e->Test())
    {
        e->Set(MsgApple::UnableReadHeader);
        split.Done(&dropped);
        return;
    }
    std::vector<char> block(static_cast<size_t>(BufferSize()));
    int n;
    while (!e->Test() && (n = headerFile.Read(block.data(), static_cast<int>(block.size()), e)) > 0)
        split.Write(block.data(), n, e);
    // Ends the header stream before the combiner is asked whether it already holds a data fork.
    split.Done(e);
    // After a failure the close reports into dropped, so the first error is the one the caller
    // sees.
    headerFile.Close(e->Test() ? &dropped : e);
    // A header file that carries the data fork itself is complete, and the data file is not
    // opened.
    if (e->Test() || combine->HasDataFork()) return;

    dataFile.Open(FOM_READ, e);
    if (e->Test())
    {
        e->Set(MsgApple::UnableReadData);
        return;
    }
    combine->WriteOpen(1, e);
    while (!e->Test() && (n = dataFile.Read(block.data(), static_cast<int>(block.size()), e)) > 0)
        combine->Write(block.data(), n, e);
    combine->WriteClose(e);
    dataFile.Close(e->Test() ? &dropped : e);
}

void FileIOApple::Write(const char *buf, int len, Error *e)
{
    split.Write(buf, len, e);
}

int FileIOApple::Read(char *buf, int len, Error *e)
{
    // Without a combiner, before Open or after a read has been closed, this reads as end of file.
    return combine ? combine->Read(buf, len, e) : 0;
}

void FileIOApple::Close(Error *e)
{
    // Open already closed both files after loading them, so only the combiner is left to free. A
    // second Close after a write also ends here, since mode is reset below.
    if (mode != FOM_WRITE)
    {
        combine.reset();
        return;
    }
    mode = FOM_READ;
    // An incomplete stream writes no header file.
    split.Done(e);
    dataFork.reset();
    if (e->Test() || !combine) return;
    Prepare(&headerFile);
    headerFile.Open(FOM_WRITE, e);
    if (e->Test())
    {
        e->Set(MsgApple::UnableWriteHeader);
        return;
    }
    std::vector<char> block(static_cast<size_t>(BufferSize()));
    int n;
    while (!e->Test() && (n = combine->Read(block.data(), static_cast<int>(block.size()), e)) > 0)
        headerFile.Write(block.data(), n, e);
    Error dropped;
    headerFile.Close(e->Test() ? &dropped : e);
    combine.reset();
}

int FileIOApple::Stat()
{
    // The flags of both files are merged, so a bit set for either one shows in the result.
    return dataFile.Stat() | headerFile.Stat();
}

int64_t FileIOApple::StatModeTime()
{
    // The pair counts as changed when its newer file changed.
    return std::max(dataFile.StatModeTime(), headerFile.StatModeTime());
}

int64_t FileIOApple::StatAccessTime()
{
    return std::max(dataFile.StatAccessTime(), headerFile.StatAccessTime());
}

PreciseDateTime FileIOApple::StatModeTimePrecise()
{
    PreciseDateTime d = dataFile.StatModeTimePrecise();
    PreciseDateTime h = headerFile.StatModeTimePrecise();
    return h.IsLaterThan(d) ? h : d;
}

void FileIOApple::Truncate(Error *e)
{
    headerFile.Truncate(e);
    dataFile.Truncate(e);
}

void FileIOApple::Unlink(Error *e)
{
    headerFile.Unlink(e);
    dataFile.Unlink(e);
}

void FileIOApple::Chmod(FilePermission perm, Error *e)
{
    headerFile.Chmod(perm, e);
    dataFile.Chmod(perm, e);
}

void FileIOApple::ChmodTime(const PreciseDateTime &t, Error *e)
{
    headerFile.ChmodTime(t, e);
    dataFile.ChmodTime(t, e);
}

void FileIOApple::ChmodTime(int64_t time, Error *e)
{
    headerFile.ChmodTime(time, e);
    dataFile.ChmodTime(time, e);
}

bool FileIOApple::IsPrivate(int level)
{
    // Both files must pass; one that does not is enough to make the pair fail.
    return headerFile.IsPrivate(level) && dataFile.IsPrivate(level);
}

void FileIOApple::Rename(FileSys *target, Error *e)
{
    FileIOApple *other = nullptr;
    std::unique_ptr<FileIOApple> own;
    if (target->GetType() & FTY_M_APPLE) other = dynamic_cast<FileIOApple *>(target);
    if (!other)
    {
        // A target that is no pair gets a temporary one built on its path, so that the header file
        // has a name to move to.
        own = std::make_unique<FileIOApple>();
        own->Set(*target->Path());
        other = own.get();
    }
    headerFile.Rename(&other->headerFile, e);
    // A failed header rename leaves the data file under its old name.
    if (e->Test()) return;
    dataFile.Rename(&other->dataFile, e);
    if (e->Test()) return;
    // Reached only when both files have moved.
    KeepOnClose();
}
