// The reconcile task (taskreconcile.h): the diff engine writes the difference
// in the style the options select into a temporary file of the left file's
// type, whose bytes then take the plain task's text decoding.

#include "op/taskreconcile.h"

#include <QtGlobal>

#include <memory>

#include "support/diff.h"
#include "support/diffflags.h"
#include "support/error.h"
#include "support/filesys.h"

namespace Op
{

TaskReconcile::TaskReconcile() : Task(OpTypes_h::OT_Reconcile, nullptr) {}

void TaskReconcile::Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e)
{
    Q_UNUSED(doPage);
    Q_UNUSED(e);
    if (diffCommonStart(this, enviro, f1, f2)) return;

    std::unique_ptr<FileSys> output(File(static_cast<int>(f1->GetType())));
    if (!output) output.reset(FileSys::Create(FTY_BINARY));
    output->MarkDeleteOnClose();
    output->MakeTempPath();

    Error failure;
    {
        DiffFlags flags(diffFlags);
        ::Diff diff;
        diff.SetInput(f1, f2, flags, &failure);
        if (!failure.Test()) diff.SetOutput(output->Path()->Text(), &failure);
        if (!failure.Test()) diff.DiffWithFlags(DiffFlags(diffFlags));
        Error closing;
        diff.CloseOutput(&closing);
        if (!failure.Test() && closing.Test()) failure = closing;
    }

    if (!failure.Test()) output->Open(FOM_READ, &failure);
    if (failure.Test())
    {
        Message(&failure);
        return;
    }
    StrBuf bytes;
    output->ReadAll(&bytes, &failure);
    if (failure.Test())
    {
        Message(&failure);
        return;
    }
    output->Close(&failure);
    OutputText(bytes.Text(), static_cast<int>(bytes.Length()));
}

} // namespace Op

#include "moc_taskreconcile.cpp"
