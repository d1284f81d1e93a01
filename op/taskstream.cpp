// The stream task (taskstream.h).

#include "op/taskstream.h"

#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strdict.h"

namespace Op
{

// Checks server messages before the form task sees them and turns one kind into a tagged result.
TaskStream::TaskStream(OperationType type) : TaskForm(type) {}

void TaskStream::Message(Error *err)
{
    const ErrorId *first = err->GetId(0);
    // Only the first id is compared; a message without one goes to the form task.
    if (!first || !first->Matches(MsgDm::HasBeenUnloadedMustReloaded))
    {
        TaskForm::Message(err);
        return;
    }
    StrDict *dict = err->GetDict();
    // With no dictionary or no domain the record still goes out, its name empty.
    const StrPtr *domain = dict ? dict->GetVar("domain") : nullptr;
    ResultItem item(ResultItem::TaggedData);
    item.tags.insert(QStringLiteral("Stream"),
                     domain ? QString::fromUtf8(domain->Text(), domain->Length()) : QString());
    item.tags.insert(QStringLiteral("IsUnloaded"), QStringLiteral("1"));
    postResult(item);
}

} // namespace Op

#include "moc_taskstream.cpp"
