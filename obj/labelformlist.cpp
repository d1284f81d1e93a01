// The labels list's listing (see labelformlist.h).

#include "obj/labelformlist.h"

#include "op/task.h"

namespace Obj
{

LabelFormList::LabelFormList(Stash *stash) : FormList(6, stash)
{
    installManager(new FormListMgr(this, QStringLiteral("Label")));
}

LabelFormList::~LabelFormList() = default;

Op::Operation *LabelFormList::createListOperation()
{
    Op::Operation *operation = Op::Task::create(Op::OpTypes_h::OT_Labels, QString());
    if (operation) manager()->appendLimit(operation);
    return operation;
}

} // namespace Obj

#include "moc_labelformlist.cpp"
