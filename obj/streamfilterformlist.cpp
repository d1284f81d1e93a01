// The filtered stream list (see streamfilterformlist.h).

#include "obj/streamfilterformlist.h"

#include "obj/form.h"
#include "obj/formlistmgr.h"
#include "obj/stash.h"
#include "op/message.h"
#include "op/operation.h"
#include "op/task.h"
#include "support/msgcatalog.h"

namespace Obj
{

namespace
{

constexpr int listedType = 11;

} // namespace

StreamFilterFormList::StreamFilterFormList(Stash *stash) : FormListSelfDirtying(listedType, stash)
{
    installManager(new FormListMgr(this, QStringLiteral("Stream")));
    if (stash)
    {
        // The list depends on these two signals to notice changed streams; without a stash it is
        // built unconnected.
        connect(stash, &Stash::formUnloaded, this, &StreamFilterFormList::handleFormUnloaded);
        connect(stash, &Stash::formReloaded, this, &StreamFilterFormList::handleFormReloaded);
    }
}

StreamFilterFormList::~StreamFilterFormList() = default;

// The filter's paths are added before the row limit, and the slots are connected before the
// operation is handed back, so a rejection cannot arrive unheard. Null means that no operation
// could be made.
Op::Operation *StreamFilterFormList::createListOperation()
{
    Op::Operation *operation = Op::Task::create(Op::OpTypes_h::OT_Streams, QString());
    if (!operation) return nullptr;
    manager()->addFilterPaths(operation);
    // The rejected filter is reported on the list; the manager takes the
    // rest of the listing.
    Op::connectOperationSlots(operation, this, "process");
    manager()->appendLimit(operation);
    return operation;
}

// Asks the stash for the form instead of constructing one, so both lists share one object per
// stream and a refresh shows in each. The result is null without a stash or when the found object
// is not a form.
Ptr<Form> StreamFilterFormList::createForm(const QString &name)
{
    Stash *current = stash();
    if (!current) return Ptr<Form>();
    const Ptr<Object> found = current->form(listedType, name);
    return Ptr<Form>(qobject_cast<Form *>(found.get()));
}

void StreamFilterFormList::processMessage(const Op::Operation &, const Op::Message &msg)
{
    // Other messages are passed over here; only this code means that the filter itself was
    // rejected.
    if (msg.code() == MsgDm::MustReferClientDepot.code) emit filterFailed();
}

void StreamFilterFormList::handleFormUnloaded(Obj::Form *form)
{
    // The stash announces forms of every type, so without the type test any reloaded form would
    // make this list refetch.
    if (form && form->type() == listedType) setDirty(stash());
}

void StreamFilterFormList::handleFormReloaded(Obj::Form *form)
{
    if (form && form->type() == listedType) setDirty(stash());
}

} // namespace Obj

#include "moc_streamfilterformlist.cpp"
