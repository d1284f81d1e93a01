// The info task (taskinfo.h).

#include "op/taskinfo.h"

#include "op/connection.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbufdict.h"

namespace Op
{

// Gathers the records of one command in a dictionary and posts them as a single item at the end.
// OutputStat adds to the dictionary as records arrive, and Finished converts it to tags, so
// nothing is delivered before the command ends.
TaskInfo::TaskInfo() : Task(OpTypes_h::OT_Info, nullptr) {}

TaskInfo::~TaskInfo() = default;

void TaskInfo::OutputStat(StrDict *record)
{
    if (!collected) collected = std::make_unique<StrBufDict>();
    const Connection *running = connection();
    const bool serverUnicode = running && running->settings().serverProtocol().isUnicode();
    StrRef name;
    StrRef value;
    for (int i = 0; record->VarAt(i, name, value); ++i)
    {
        if (name == "func") continue;
        // Any spelling of a null client root, such as "NULL", is stored as "null", so readers need
        // compare with one form only.
        if (StrPtr::CompareCaseMode(name.Text(), "clientRoot") == 0 &&
            StrPtr::CompareNoCase(value.Text(), "null") == 0)
            collected->SetVar(name, StrRef("null"));
        else
            collected->SetVar(name, value);
        // Without a running connection serverUnicode is false, so an "enabled" server is reported
        // then too. The loop goes on after the error and collects the remaining fields.
        if (!serverUnicode && name == "unicode" &&
            StrPtr::CompareCaseMode(value.Text(), "enabled") == 0)
        {
            Error e;
            e.Set(MsgServer::UnicodeServerPermitsOnlyUnicode);
            Message(&e);
        }
    }
}

void TaskInfo::Finished()
{
    ResultItem item(ResultItem::TaggedData);
    if (collected)
    {
        StrRef name;
        StrRef value;
        for (int i = 0; collected->VarAt(i, name, value); ++i)
            item.tags.insert(fromServerText(name.Text()), fromServerText(value.Text()));
        if (item.tags.contains(QStringLiteral("unicode")))
        {
            const Connection *running = connection();
            item.tags.insert(QStringLiteral("charset"),
                             running ? running->settings().configuration().charset() : QString());
        }
    }
    postResult(item);
}

} // namespace Op

#include "moc_taskinfo.cpp"
