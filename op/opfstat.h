// The vocabulary of file states that fstat and filelog results carry: the
// open actions with their words, and the disposition of a file with
// respect to the depot. The namespace is known to the meta-object system,
// so the enumerators print by name.

#pragma once

#include <QObject>
#include <QString>

#include "coreutil/stringtable.h"

namespace Op
{

namespace OpFstat_h
{
Q_NAMESPACE

enum FileOpenAction
{
    FileOpen_None = 0,
    FileOpen_Add = 1,
    FileOpen_Archive = 2,
    FileOpen_Branch = 3,
    FileOpen_Copy = 4,
    FileOpen_Delete = 5,
    FileOpen_Edit = 6,
    FileOpen_Ignore = 7,
    FileOpen_Undid = 8,
    FileOpen_Import = 9,
    FileOpen_Integrate = 10,
    FileOpen_Merge = 11,
    FileOpen_MoveAdd = 12,
    FileOpen_MoveDelete = 13,
    FileOpen_Purge = 14,
};
Q_ENUM_NS(FileOpenAction)

enum FileDisposition
{
    FileDisp_Unknown = 0,
    FileDisp_InDepot = 1,
    FileDisp_InGraphDepot = 2,
    FileDisp_NotInDepot = 3,
    FileDisp_NotMapped = 4,
};
Q_ENUM_NS(FileDisposition)

} // namespace OpFstat_h

// The open-action words ("edit", "move/add", ...); misses give
// FileOpen_None and "none".
class OpenActionStringTable : public StringTableT<OpFstat_h::FileOpenAction>
{
public:
    // The one table of the process.
    static OpenActionStringTable &instance();

protected:
    void fill() override;
};

// The action of a word (exact); FileOpen_None for any other word.
OpFstat_h::FileOpenAction fileOpenActionFromString(const QString &name);
// True for the actions whose revisions have no content (archive, delete,
// move/delete, purge).
bool isDeletedAction(OpFstat_h::FileOpenAction action);

} // namespace Op
