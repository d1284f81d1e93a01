// The filtered label list (see labelfilterformlist.h).

#include "obj/labelfilterformlist.h"

#include "obj/form.h"
#include "obj/formlistmgr.h"
#include "obj/stash.h"
#include "op/operation.h"
#include "op/task.h"

namespace Obj
{

namespace
{

// Shows a selection of labels without creating label forms of its own. The listing takes its paths
// and row limit from the manager, and createForm borrows the stash's form for a name, so a change
// to that form is seen here too. Two stash signals mark the list dirty when a label is unloaded or
// reloaded.
constexpr int listedType = 6;

} // namespace

LabelFilterFormList::LabelFilterFormList(Stash *stash) : FormListSelfDirtying(listedType, stash)
{
    installManager(new FormListMgr(this, QStringLiteral("Label")));
    if (stash)
    {
        connect(stash, &Stash::formUnloaded, this, &LabelFilterFormList::handleFormUnloaded);
        connect(stash, &Stash::formReloaded, this, &LabelFilterFormList::handleFormReloaded);
    }
}

LabelFilterFormList::~LabelFilterFormList() = default;

Op::Operation *LabelFilterFormList::createListOperation()
{
    Op::Operation *operation = Op::Task::create(Op::OpTypes_h::OT_Labels, QString());
    if (!operation) return nullptr;
    manager()->addFilterPaths(operation);
    manager()->appendLimit(operation);
    return operation;
}

Ptr<Form> LabelFilterFormList::createForm(const QString &name)
{
    Stash *current = stash();
    // Forms come only from the stash, so without one there is nothing to return.
    if (!current) return Ptr<Form>();
    const Ptr<Object> found = current->form(listedType, name);
    return Ptr<Form>(qobject_cast<Form *>(found.get()));
}

void LabelFilterFormList::handleFormUnloaded(Obj::Form *form)
{
    // The signal can carry forms of other types. A job, type 5, is ignored here, while a label,
    // type 6, makes the list stale.
    if (form && form->type() == listedType) setDirty(stash());
}

void LabelFilterFormList::handleFormReloaded(Obj::Form *form)
{
    if (form && form->type() == listedType) setDirty(stash());
}

} // namespace Obj

#include "moc_labelfilterformlist.cpp"
