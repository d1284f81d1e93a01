// The submitted and pending change lists (see changeformlist.h).

#include "obj/changeformlist.h"

#include <algorithm>

#include "obj/change.h"
#include "obj/form.h"
#include "obj/pendingchange.h"
#include "obj/stash.h"
#include "obj/unsigneddecimal.h"
#include "op/operation.h"

namespace Obj
{

namespace
{

// Serves the submitted and the pending change list from one class, with the type given to the
// constructor choosing the behaviour in each method. The submitted list builds a "changes"
// operation and makes Change forms, while the pending list returns no operation and makes
// PendingChange forms. The name "default" is special in the pending list only: the manager reports
// it as contained, and form() takes the object from the stash instead of the base class's lookup.
// The two must agree, or a name reported as present would not lead to that object.
constexpr int submittedType = 1;
constexpr int pendingType = 7;

} // namespace

bool ChangeFormListMgr::contains(const QString &name) const
{
    if (owner() && owner()->type() == pendingType && name == defaultChangeName()) return true;
    return FormListMgr::contains(name);
}

QStringList ChangeFormListMgr::names() const
{
    QStringList result = FormListMgr::names();
    if (owner() && owner()->type() == submittedType)
    {
        // The names are compared as numbers, because text order would put "999" before "1000" in a
        // descending list. A name that is not a number counts as 0 and sorts to the end.
        std::sort(result.begin(), result.end(),
                  [](const QString &a, const QString &b)
                  { return a.toULongLong() > b.toULongLong(); });
    }
    return result;
}

ChangeFormList::ChangeFormList(Stash *stash, int type) : FormList(type, stash)
{
    installManager(new ChangeFormListMgr(this, QStringLiteral("Change")));
    updateFinished(true);
}

ChangeFormList::~ChangeFormList() = default;

Ptr<Form> ChangeFormList::form(const QString &name)
{
    if (type() == pendingType && name == defaultChangeName())
    {
        Stash *current = stash();
        const Ptr<Object> change = current ? current->defaultPendingChange() : Ptr<Object>();
        // Without a stash, or if the object is not a Form, the result is a null pointer.
        return Ptr<Form>(qobject_cast<Form *>(change.get()));
    }
    return FormList::form(name);
}

Op::Operation *ChangeFormList::createListOperation()
{
    if (type() != submittedType) return nullptr;
    Op::Operation *operation = Op::createOperation(*this, Op::OpTypes_h::OT_Changes);
    if (!operation) return nullptr;
    operation->addArgs({QStringLiteral("-s"), QStringLiteral("submitted"), QStringLiteral("-l")});
    manager()->appendLimit(operation);
    return operation;
}

quint64 ChangeFormList::newestChange() const
{
    quint64 newest = 0;
    quint64 number = 0;
    // A name that readChangeNumber() rejects is passed over and leaves the maximum as it was.
    for (const Ptr<Form> &form : filteredForms())
        if (readChangeNumber(form->name(), &number)) newest = std::max(newest, number);
    return newest;
}

Ptr<Form> ChangeFormList::createForm(const QString &name)
{
    // The temporary pointer from create() lives until the end of the full expression, so it still
    // holds the object while the new Ptr<Form> takes its own reference.
    if (type() == pendingType) return Ptr<Form>(PendingChange::create(stash(), name).get());
    return Ptr<Form>(new Change(stash(), name));
}

} // namespace Obj

#include "moc_changeformlist.cpp"
