// The group list, its rows and its detached groups (see groupformlist.h).

#include "obj/groupformlist.h"

#include "obj/form.h"
#include "obj/group.h"
#include "obj/inlistcallbackmgr.h"
#include "op/task.h"

namespace Obj
{

// Fetches groups with a single command and passes its rows straight to the forms they name. The
// list builds the operation, the manager finds a row's form by its group name, and that form takes
// in the row, so two rows naming the same group add to one form. A membership check runs apart
// from this, in a callback object of its own.
void GroupFormListMgr::checkInList(const QString &name, Stash *stash, QObject *receiver,
                                   const char *slot, bool)
{
    AbstractInListCallbackMgr::begin(
        new GroupInListCallbackMgr(this, name, stash, receiver, slot, false));
}

bool GroupFormListMgr::handleRow(const Op::TagDict &row)
{
    const QString name = row.value(QStringLiteral("Group"));
    // A row that names no group is turned down. A named row counts as handled even when no form
    // was found to take it.
    if (name.isEmpty()) return false;
    if (const Ptr<Form> found = form(name)) found->applyListData(row);
    return true;
}

GroupFormList::GroupFormList(Stash *stash) : FormList(4, stash)
{
    installManager(new GroupFormListMgr(this, QStringLiteral("Group")));
}

GroupFormList::~GroupFormList() = default;

Op::Operation *GroupFormList::createListOperation()
{
    // Progress is worth showing only while the first listing fills an
    // empty list.
    if (manager()->count() > 0) manager()->setProgressive(false);
    Op::Operation *operation = Op::Task::create(Op::OpTypes_h::OT_Groups, QString());
    if (operation) operation->addArg(QStringLiteral("-v"));
    return operation;
}

Ptr<Form> GroupFormList::group(const QString &name)
{
    return listedOrDetached(name, detached);
}

Ptr<Form> GroupFormList::createForm(const QString &name)
{
    return Ptr<Form>(new Group(stash(), name));
}

} // namespace Obj

#include "moc_groupformlist.cpp"
