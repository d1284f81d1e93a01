// The open-action table and its look-ups (opfstat.h).

#include "op/opfstat.h"

namespace Op
{

// Word look-ups go through one table shared by the whole process, while isDeletedAction judges the
// enumerator alone and needs no table.
OpenActionStringTable &OpenActionStringTable::instance()
{
    // Built on the first call; the language makes that initialisation happen once even when
    // threads race.
    static OpenActionStringTable table;
    return table;
}

void OpenActionStringTable::fill()
{
    using namespace OpFstat_h;
    add(FileOpen_None, "none");
    add(FileOpen_Add, "add");
    add(FileOpen_Archive, "archive");
    add(FileOpen_Branch, "branch");
    add(FileOpen_Copy, "copy");
    add(FileOpen_Delete, "delete");
    add(FileOpen_Edit, "edit");
    add(FileOpen_Ignore, "ignore");
    add(FileOpen_Undid, "undid");
    add(FileOpen_Import, "import");
    add(FileOpen_Integrate, "integrate");
    add(FileOpen_Merge, "merge");
    add(FileOpen_MoveAdd, "move/add");
    add(FileOpen_MoveDelete, "move/delete");
    add(FileOpen_Purge, "purge");
    // An unknown word therefore gives the same result as "none", so callers cannot tell the two
    // apart.
    setDefaultId(FileOpen_None);
    setDefaultText("none");
}

OpFstat_h::FileOpenAction fileOpenActionFromString(const QString &name)
{
    return OpenActionStringTable::instance().id(name);
}

bool isDeletedAction(OpFstat_h::FileOpenAction action)
{
    switch (action)
    {
    case OpFstat_h::FileOpen_Archive:
    case OpFstat_h::FileOpen_Delete:
    case OpFstat_h::FileOpen_MoveDelete:
    case OpFstat_h::FileOpen_Purge:
        return true;
    // An enumerator added later lands here and counts as having content until it is listed above.
    default:
        return false;
    }
}

} // namespace Op

#include "moc_opfstat.cpp"
