// The fstat task (taskfstat.h).

#include "op/taskfstat.h"

#include "op/connection.h"
#include "op/fstatreader.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strdict.h"

namespace Op
{

// Turns each tagged record into result items: a directory record passes through as tags, any other
// goes through FstatReader and comes out as Fstat items. The -O arguments are scanned at the first
// file record and the answer is kept for the later ones. Errors take a separate path through
// Message, which may silence the dialog before the base task handles them.
TaskFstat::TaskFstat() : Task(OpTypes_h::OT_Fstat, nullptr) {}

void TaskFstat::OutputStat(StrDict *record)
{
    // Directory records return early, so they do not advance recordCount.
    if (record->GetVar("dir"))
    {
        ResultItem item(ResultItem::TaggedData);
        StrRef name;
        StrRef value;
        for (int i = 0; record->VarAt(i, name, value); ++i)
        {
            if (name == "func") continue;
            item.tags.insert(fromServerText(name.Text()), fromServerText(value.Text()));
        }
        postResult(item);
        return;
    }

    if (!argumentsScanned)
    {
        // "-Oae" (in any order and company) asks for attribute values in hex.
        for (const QString &arg : args())
            if (arg.startsWith(QLatin1String("-O")) && arg.contains(u'a') && arg.contains(u'e'))
                hexAttributes = true;
        argumentsScanned = true;
    }

    FstatReader reader(isConnectionUnicode(), serverTimeZoneOffset());
    reader.setHexAttributes(hexAttributes);
    QList<Fstat> records;
    reader.read(record, records);
    for (Fstat &fstat : records)
    {
        // Done before the copy into the item, so the receiver gets the worked-out dispositions.
        fstat.resolveDispositions();
        ResultItem item(ResultItem::FstatData);
        item.fstat = fstat;
        postResult(item);
    }

    ++recordCount;
    // Counts server records, not the Fstat items made from them; total 0 stands for unknown.
    if (recordCount % 100 == 0)
    {
        ResultItem item(ResultItem::Progress);
        item.current = recordCount;
        item.total = 0;
        postResult(item);
    }
}

void TaskFstat::Message(Error *err)
{
    // Compared by subsystem and sub-code, so either severity matches.
    if (const ErrorId *first = err->GetId(0))
        if (first->UniqueCode() == MsgDb::PathNotUnderClientS.UniqueCode() ||
            first->UniqueCode() == MsgDm::MustReferClientDepot.UniqueCode())
            setSuppressErrorDialog(true);
    Task::Message(err);
}

} // namespace Op

#include "moc_taskfstat.cpp"
