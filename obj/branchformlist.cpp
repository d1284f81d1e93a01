// The branch mappings list's listing (see branchformlist.h).

#include "obj/branchformlist.h"

#include "obj/branch.h"
#include "op/operation.h"

namespace Obj
{

BranchFormList::BranchFormList(Stash *stash) : FormList(0, stash)
{
    installManager(new FormListMgr(this, QStringLiteral("Branch")));
}

BranchFormList::~BranchFormList() = default;

Op::Operation *BranchFormList::createListOperation()
{
    // The listing runs in the list's own command group.
    Op::Operation *operation = Op::createOperation(*this, Op::OpTypes_h::OT_Branches);
    if (operation) manager()->appendLimit(operation);
    return operation;
}

Ptr<Form> BranchFormList::createForm(const QString &name)
{
    return Ptr<Form>(new Branch(stash(), name));
}

} // namespace Obj

#include "moc_branchformlist.cpp"
