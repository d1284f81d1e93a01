// The annotate task (taskannotate.h).

#include "op/taskannotate.h"

#include "support/strdict.h"

namespace Op
{

// Posts each annotate record to the task's thread as one tagged-data item. The decoding carries
// over between records: once a type of utf16 or utf8 was seen, every later "data" value is read as
// UTF-8.
TaskAnnotate::TaskAnnotate() : Task(OpTypes_h::OT_Annotate, nullptr) {}

void TaskAnnotate::OutputStat(StrDict *record)
{
    ResultItem item(ResultItem::TaggedData);
    StrRef name;
    StrRef value;
    for (int i = 0; record->VarAt(i, name, value); ++i)
    {
        if (name == "func") continue;
        // Tested in variable order, so the type also affects data further on in its own record.
        if (name == "type" && (value == "utf16" || value == "utf8")) unicodeContent = true;
        const QString key = fromServerText(name.Text());
        if (unicodeContent && name == "data")
            item.tags.insert(key, QString::fromUtf8(value.Text(), value.Length()));
        else
            item.tags.insert(key, fromServerText(value.Text()));
    }
    postResult(item);
}

} // namespace Op

#include "moc_taskannotate.cpp"
