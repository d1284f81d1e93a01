// The console's Diff of two files (see clientdiff.h).

#include "client/clientdiff.h"

#include <cstdio>

#include "client/clientfilekind.h"
#include "client/clienttool.h"
#include "client/clientuser.h"
#include "support/charsetapi.h"
#include "support/charsetcvt.h"
#include "support/diff.h"
#include "support/diffflags.h"
#include "support/environment.h"
#include "support/error.h"
#include "support/filesys.h"

namespace
{

const int utf8Charset = 1;

// The result is null when neither setting exists; Run takes that as no program or no pager.
const char *FirstSetting(Environment *env, const char *name, const char *fallback)
{
    const char *v = ToolSetting(env, name);
    return v ? v : ToolSetting(env, fallback);
}

const char filesDiffer[] = "(... files differ ...)\n";

} // namespace

ClientDiff::ClientDiff(ClientUser *ui, ClientUserConsole *console, Environment *enviro,
                       int outputCharset)
    : ui(ui), console(console), enviro(enviro), outputCharset(outputCharset)
{
}

ClientDiff::~ClientDiff() = default;

// The user interface may have no file object for the type, in which case a plain binary one is
// used. The file is marked for deletion on close, so the caller must hold the object for as long
// as another program needs the path.
std::unique_ptr<FileSys> ClientDiff::TemporaryFile(unsigned type)
{
    std::unique_ptr<FileSys> f(ui->File(static_cast<int>(type)));
    if (!f) f.reset(FileSys::Create(FTY_BINARY));
    f->MarkDeleteOnClose();
    f->MakeTempPath();
    return f;
}

// Chooses one of three ways: a plain comparison unless both sides are text, an external program if
// one is set, else the built-in difference. The pager, unicode and file character set members set
// here are what BuiltIn works from.
void ClientDiff::Run(FileSys *f1, FileSys *f2, FileSys *out, int doPage, const char *diffFlags,
                     Error *e)
{
    if (!IsTextKind(f1) || !IsTextKind(f2))
    {
        CompareOnly(f1, f2, out, e);
        return;
    }

    const char *program = FirstSetting(enviro, "ZVDIFF", "DIFF");
    pager = doPage ? FirstSetting(enviro, "ZVPAGER", "PAGER") : nullptr;
    const char *unicodeProgram = nullptr;
    unicode = IsUnicodeKind(f1);
    if (unicode)
    {
        unicodeProgram = ToolSetting(enviro, "ZVDIFFUNICODE");
        fileCharset = f1->GetContentCharSet();
        // With no output character set given and both files in the same one, the output takes that
        // too, so BuiltIn reads the files directly and converts nothing.
        if (!outputCharset && f2->GetContentCharSet() == fileCharset) outputCharset = fileCharset;
    }

    if (unicodeProgram || program)
    {
        StrBuf option;
        // Flags "u" become "-u". Without flags opt is null but keeps its place in the arrays
        // below, so the counts of 4 and 3 hold either way.
        if (diffFlags && *diffFlags) option << "-" << diffFlags;
        const char *opt = option.Length() ? option.Text() : nullptr;
        const char *path1 = f1->Path()->Text();
        const char *path2 = f2->Path()->Text();
        // Text the console still buffers must come out before the external program writes, or the
        // order on the screen would be wrong.
        console->Flush(1);
        if (unicodeProgram)
        {
            const char *arguments[] = {opt, CharSetApi::Name(fileCharset), path1, path2};
            RunClientTool(unicodeProgram, arguments, 4, pager, e);
        }
        else
        {
            const char *arguments[] = {opt, path1, path2};
            RunClientTool(program, arguments, 3, pager, e);
        }
        return;
    }

    BuiltIn(f1, f2, out, diffFlags, e);
    // The caller's files keep no pointer to our converters.
    if (inputConverter)
    {
        f1->SetContentConverter(nullptr);
        f2->SetContentConverter(nullptr);
    }
    if (out && outputConverter) out->SetContentConverter(nullptr);
}

void ClientDiff::CompareOnly(FileSys *f1, FileSys *f2, FileSys *out, Error *e)
{
    // Only a result of 1 means the files differ; equal files and a failed comparison both write
    // nothing, and a failure is left in e.
    if (f1->Compare(f2, e) != 1) return;
    // The terminating zero is not part of the output.
    const int length = static_cast<int>(sizeof(filesDiffer) - 1);
    if (!out)
    {
        console->Write(1, filesDiffer, length);
        return;
    }
    out->Open(FOM_WRITE, e);
    if (e->Test()) return;
    out->Write(filesDiffer, length, e);
    out->Close(e);
}

void ClientDiff::BuiltIn(FileSys *f1, FileSys *f2, FileSys *out, const char *diffFlags, Error *e)
{
    std::unique_ptr<FileSys> side1;
    std::unique_ptr<FileSys> side2;
    bool convert;
    // The files are read in place when there is no Unicode, when file and output share a character
    // set, or when the file is UTF-8 already. Otherwise both are copied to UTF-8 first. For
    // example, file set 5 and output set 5 need no copies, while file set 5 and output set 3 are
    // compared as UTF-8 copies and the result is converted to 3.
    if (!unicode || fileCharset == outputCharset || fileCharset == utf8Charset)
    {
        side1.reset(ui->File(FTY_BINARY));
        side2.reset(ui->File(FTY_BINARY));
        side1->Set(*f1->Path());
        side2->Set(*f2->Path());
        convert = unicode && fileCharset == utf8Charset && outputCharset != fileCharset;
    }
    else
    {
        // Both sides compared in UTF-8, from copies made through one
        // converter started afresh for each file.
        side1 = TemporaryFile(FTY_BINARY);
        side2 = TemporaryFile(FTY_BINARY);
        inputConverter.reset(CharSetCvt::CreateConverter(fileCharset, utf8Charset));
        f1->SetContentConverter(inputConverter.get());
        f1->Copy(side1.get(), PERM_READWRITE, e);
        if (!e->Test())
        {
            if (inputConverter) inputConverter->ResetError();
            f2->SetContentConverter(inputConverter.get());
            f2->Copy(side2.get(), PERM_READWRITE, e);
        }
        convert = outputCharset > utf8Charset;
    }
    if (e->Test()) return;

    DiffFlags flags;
    flags.Init(diffFlags);
    ::Diff diff;
    diff.SetInput(side1.get(), side2.get(), flags, e);
    // Kept apart because e is also used further on: a unified difference still goes on to show the
    // side that can be read, while other styles stop.
    const bool inputFailed = e->Test();
    const bool unified = flags.style == DiffFlags::STYLE_UNIFIED;

    FileSys *output = nullptr;
    std::unique_ptr<FileSys> ownedOutput;
    bool toStream = false;
    bool copyToConsole = false;
    if (inputFailed && !unified)
    {
        return;
    }
    else if (out)
    {
        // A file given by the caller takes the output even if a pager is set; the pager is then
        // started on that file.
        diff.SetOutput(out->Path()->Text(), e);
        output = out;
    }
    else if (pager || convert)
    {
        ownedOutput = TemporaryFile((f1->GetType() & ~FTY_MASK) | FTY_UNICODE);
        diff.SetOutput(ownedOutput->Path()->Text(), e);
        output = ownedOutput.get();
    }
    else if (console == ClientUserConsole::Standard())
    {
        // The difference goes straight to stdout past the console's buffer, so what is buffered
        // has to be written first.
        console->Flush(1);
        diff.SetOutputStream(stdout);
        toStream = true;
    }
    else
    {
        // A console of the caller's own: the difference goes through a
        // temporary file to it, byte for byte as a stream would get it.
        ownedOutput = TemporaryFile(FTY_BINARY);
        diff.SetOutput(ownedOutput->Path()->Text(), e);
        output = ownedOutput.get();
        copyToConsole = true;
    }
    if (!toStream && !output) return;

    if (inputFailed)
    {
        // The side that could be read is shown as deleted whole; the
        // failure stays in e.
        std::unique_ptr<FileSys> deleted(ui->File(FTY_BINARY));
        deleted->Set(*side1->Path());
        Error ignored;
        // Everything in this branch reports into the ignored error, so that the input failure in e
        // is not replaced by a later one.
        deleted->Open(FOM_READ, &ignored);
        if (!ignored.Test())
        {
            diff.WriteDeletedFile(deleted.get(), &ignored);
            deleted->Close(&ignored);
        }
        diff.CloseOutput(&ignored);
        if (toStream) console->Flush(1);
        if (copyToConsole) ToConsole(output, &ignored);
        return;
    }

    diff.DiffWithFlags(flags);
    // The output must be closed before it is read back below for conversion, the console or the
    // pager.
    diff.CloseOutput(e);
    if (toStream) console->Flush(1);
    if (e->Test()) return;

    if (convert)
    {
        outputConverter.reset(CharSetCvt::CreateConverter(utf8Charset, outputCharset));
        // From here on reading the output yields the target character set, which both the copy for
        // the pager and ToConsole make use of.
        output->SetContentConverter(outputConverter.get());
        if (pager)
        {
            // The pager opens the file by its path and would not see our converter, so the
            // converted text has to be on disk.
            std::unique_ptr<FileSys> paged = TemporaryFile(f1->GetType());
            output->Copy(paged.get(), PERM_READWRITE, e);
            // The copy replaces the first output (which goes unless it is
            // the caller's out).
            ownedOutput = std::move(paged);
            output = ownedOutput.get();
        }
        else if (!out)
        {
            ToConsole(output, e);
        }
    }
    else if (copyToConsole)
    {
        ToConsole(output, e);
    }

    if (pager && !e->Test())
    {
        const char *arguments[] = {output->Path()->Text()};
        console->Flush(1);
        // The temporary file is still held by ownedOutput during this call, and is released only
        // when the method returns.
        RunClientTool(pager, arguments, 1, nullptr, e);
    }
}

// Passes blocks on by their length, so zero bytes in the text survive. A read error ends the loop
// but the file is still closed, and what was read before has already been written.
void ClientDiff::ToConsole(FileSys *file, Error *e)
{
    file->Open(FOM_READ, e);
    if (e->Test()) return;
    char block[2048];
    for (;;)
    {
        const int n = file->Read(block, sizeof(block), e);
        if (n <= 0 || e->Test()) break;
        console->Write(1, block, n);
    }
    file->Close(e);
}
