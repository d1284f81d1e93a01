// The diff task and the start it shares with the reconcile task
// (taskdiff.h).

#include "op/taskdiff.h"

#include <QtGlobal>

#include <memory>

#include "coreutil/charsettextcodec.h"
#include "coreutil/localcodepage.h"
#include "op/connection.h"
#include "support/charsetapi.h"
#include "support/charsetcvt.h"
#include "support/environment.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgcatalog.h"

namespace Op
{

namespace
{

// Answers the client library's diff request inside the process. A request first passes
// diffCommonStart, which settles missing and binary files with a message; only two text files go
// on. ClientUser::Diff then writes their difference to a temporary file, working on UTF-8 copies
// where a charset has wide code units, and the bytes read back are decoded to match that choice
// and posted as one text item.
constexpr int utf8Charset = 1;
constexpr int utf16NoBomCharset = 3;

bool isTextKind(FileSysType type)
{
    // Only the low four bits count, so a type with higher bits set is still text when its base
    // kind is.
    switch (type & 0xF)
    {
    case FTY_TEXT:
    case FTY_UNICODE:
    case FTY_UTF16:
    case FTY_UTF8:
        return true;
    default:
        return false;
    }
}

const char *pathOf(FileSys *file)
{
    return file->Path()->Text();
}

// A file object of the type with a fresh temporary name, removed when the
// object goes.
std::unique_ptr<FileSys> temporaryFile(Task *task, FileSysType type)
{
    // The task may make no object for the type; a plain binary file then takes its place.
    std::unique_ptr<FileSys> file(task->File(static_cast<int>(type)));
    if (!file) file.reset(FileSys::Create(FTY_BINARY));
    file->MarkDeleteOnClose();
    file->MakeTempPath();
    return file;
}

// A UTF-8 copy of the file, as a Unicode file object that removes the copy
// when it goes; null with e set when the conversion failed.
std::unique_ptr<FileSys> utf8CopyOf(Task *task, FileSys *file, int charset, Error *e)
{
    std::unique_ptr<CharSetCvt> converter(CharSetCvt::CreateConverter(charset, utf8Charset));
    std::unique_ptr<FileSys> copy = temporaryFile(task, FTY_BINARY);
    file->SetContentConverter(converter.get());
    file->Copy(copy.get(), PERM_READWRITE, e);
    // The caller's file keeps no pointer to our converter.
    file->SetContentConverter(nullptr);
    // On failure the copy still carries its delete mark, so a partly written file goes with it.
    if (e->Test()) return nullptr;
    std::unique_ptr<FileSys> reopened(task->File(FTY_UNICODE));
    if (!reopened) reopened.reset(FileSys::Create(FTY_UNICODE));
    reopened->Set(*copy->Path());
    reopened->SetContentCharSet(utf8Charset);
    reopened->MarkDeleteOnClose();
    // The copy now belongs to the reopened object alone.
    copy->KeepOnClose();
    return reopened;
}

} // namespace

bool diffCommonStart(Task *task, Environment *environment, FileSys *f1, FileSys *f2)
{
    // The client library must find no diff program and no pager.
    if (environment)
    {
        environment->Override("ZVDIFF", "");
        environment->Override("ZVDIFFUNICODE", "");
        environment->Override("ZVPAGER", "");
    }
    // f1 is looked at first, so when both are missing only its path is reported.
    for (FileSys *file : {f1, f2})
    {
        if (!(file->Stat() & STAT_EXISTS))
        {
            Error missing;
            missing.Set(MsgFramework::DiffErrorMissingFile) << pathOf(file);
            task->Message(&missing);
            return true;
        }
    }
    // One file that is not text is enough to leave the text path; the pair then gets a message
    // instead of a difference.
    if (isTextKind(f1->GetType()) && isTextKind(f2->GetType())) return false;

    Error compared;
    // A negative result or a set error means the comparison failed, 1 means the files differ, and
    // other values count as equivalent.
    const int result = f1->Compare(f2, &compared);
    Error message;
    if (result < 0 || compared.Test())
        message.Set(MsgFramework::ErrorComparingBinaryFiles) << pathOf(f1) << pathOf(f2);
    else if (result == 1)
        message.Set(MsgFramework::BinaryFilesDiffer) << pathOf(f1) << pathOf(f2);
    else
        message.Set(MsgFramework::BinaryFilesEquivalent) << pathOf(f1) << pathOf(f2);
    task->Message(&message);
    return true;
}

TaskDiff::TaskDiff() : Task(OpTypes_h::OT_Diff, nullptr) {}

int TaskDiff::charsetOf(FileSysType type) const
{
    switch (type & FTY_MASK)
    {
    case FTY_UNICODE:
        if (!isConnectionUnicode()) return 0;
        if (outputCharset != 0) return outputCharset;
        {
            // isConnectionUnicode is also true when no connection runs, so the pointer can be null
            // here; the charset is then 0. A negative setting becomes 0 as well.
            Connection *running = connection();
            const int charset = running ? running->settings().charsetId() : 0;
            return charset > 0 ? charset : 0;
        }
    case FTY_UTF16:
        return utf16NoBomCharset;
    case FTY_UTF8:
        return utf8Charset;
    default:
        return 0;
    }
}

void TaskDiff::Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e)
{
    // The caller's e stays untouched: the failures tested below go out through Message.
    Q_UNUSED(doPage);
    Q_UNUSED(e);
    if (diffCommonStart(this, enviro, f1, f2)) return;

    std::unique_ptr<FileSys> output = temporaryFile(this, FTY_BINARY);
    const int charset1 = charsetOf(f1->GetType());
    const int charset2 = charsetOf(f2->GetType());
    // Unequal charsets are logged but do not stop the diff. UTF-8 against UTF-16, 1 against 3,
    // goes on through UTF-8 copies, which give both sides one encoding.
    if (charset1 != charset2)
        qWarning("Charsets of two files are not equal. %d vs. %d", charset1, charset2);

    const bool viaUtf8 =
        CharSetApi::CodeUnitSize(charset1) > 1 || CharSetApi::CodeUnitSize(charset2) > 1;
    Error failure;
    if (viaUtf8)
    {
        std::unique_ptr<FileSys> copy1 = utf8CopyOf(this, f1, charset1, &failure);
        std::unique_ptr<FileSys> copy2;
        if (copy1) copy2 = utf8CopyOf(this, f2, charset2, &failure);
        // copy2 stays null when either conversion failed, so this one test covers both files, and
        // failure holds the error of the one that broke.
        if (!copy2)
        {
            Message(&failure);
            return;
        }
        // The copies live until the end of this block, so their files are still there while the
        // diff reads them.
        ClientUser::Diff(copy1.get(), copy2.get(), output.get(), 0, diffFlags, &failure);
    }
    else
    {
        ClientUser::Diff(f1, f2, output.get(), 0, diffFlags, &failure);
    }
    if (failure.Test())
    {
        Message(&failure);
        return;
    }

    Error readError;
    StrBuf bytes;
    output->Open(FOM_READ, &readError);
    if (!readError.Test()) output->ReadAll(&bytes, &readError);
    if (readError.Test())
    {
        Message(&readError);
        return;
    }
    output->Close(&readError);
    const QByteArray data(bytes.Text(), static_cast<qsizetype>(bytes.Length()));
    // The output has the encoding of the compared files: UTF-8 after conversion, else the first
    // file's charset, else, for charset 0, the local code page.
    QString text;
    if (viaUtf8)
        text = QString::fromUtf8(data);
    else if (charset1 != 0)
        text = CharSetTextCodec(charset1).toUnicode(data);
    else
        text = LocalCodePage::toUnicode(data);
    postText(text);
}

} // namespace Op

#include "moc_taskdiff.cpp"
