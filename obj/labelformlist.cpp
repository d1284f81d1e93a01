// The labels list's listing (see labelformlist.h).

#include "obj/labelformlist.h"

#include "obj/label.h"
#include "op/task.h"

namespace Obj
{

// Pairs a labels command, capped by the manager's row limit, with a factory that makes a new label
// form for a given name. A failed operation is passed on as null, without a limit.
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

Ptr<Form> LabelFormList::createForm(const QString &name)
{
    return Ptr<Form>(new Label(stash(), name));
}

} // namespace Obj

#include "moc_labelformlist.cpp"
