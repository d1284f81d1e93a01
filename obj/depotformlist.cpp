// The depot list and its depot types (see depotformlist.h).

#include "obj/depotformlist.h"

#include "obj/depot.h"
#include "obj/form.h"
#include "obj/stash.h"
#include "op/context.h"
#include "op/task.h"

namespace Obj
{

namespace
{

// Lists the depots and answers questions about their types from the filtered forms. When a final
// listing succeeds, fetchFinished puts three of these answers into the context and then hands over
// to the base class. The bits here must equal those in Depot::typeBitOf, because hasDepotOfType
// compares for equality.
constexpr int streamBit = 8;
constexpr int unloadBit = 32;
constexpr int graphBit = 64;

int typeBitOf(const Form &form)
{
    const Depot *depot = qobject_cast<const Depot *>(&form);
    return depot ? depot->depotTypeBit()
                 : Depot::typeBitOf(form.formValues().value(QStringLiteral("Type")).toString());
}

} // namespace

DepotFormList::DepotFormList(Stash *stash) : FormList(3, stash)
{
    installManager(new FormListMgr(this, QStringLiteral("Depot")));
}

DepotFormList::~DepotFormList() = default;

Op::Operation *DepotFormList::createListOperation()
{
    return Op::Task::create(Op::OpTypes_h::OT_Depots, QString());
}

void DepotFormList::fetchFinished(bool ok, bool final)
{
    // A failed or unfinished listing leaves the context's flags as they were, so a depot not read
    // yet doesn't count as absent.
    if (ok && final)
    {
        Stash *current = stash();
        if (Op::Context *context = current ? current->context() : nullptr)
        {
            context->setHasStreamDepots(hasDepotOfType(streamBit));
            context->setHasGraphDepots(hasDepotOfType(graphBit));
            context->setHasUnloadDepot(hasDepotOfType(unloadBit));
        }
    }
    FormList::fetchFinished(ok, final);
}

bool DepotFormList::hasDepotOfType(int typeBit) const
{
    for (const Ptr<Form> &depot : filteredForms())
    {
        if (typeBitOf(*depot) == typeBit) return true;
    }
    return false;
}

int DepotFormList::depotTypeOfPath(const QString &path) const
{
    if (!path.startsWith(QLatin1String("//"))) return 0;
    for (const Ptr<Form> &depot : filteredForms())
    {
        const QString name = depot->name();
        if (name.isEmpty() || QStringView(path).mid(2, name.size()) != name) continue;
        const qsizetype end = 2 + name.size();
        // The character after the name must end it. For "//depot2/a" the depot "depot" matches at
        // index 2, but index 7 holds "2", so the search goes on to the next depot.
        if (end == path.size() || path.at(end) == QLatin1Char('/')) return typeBitOf(*depot);
    }
    return 0;
}

Ptr<Form> DepotFormList::createForm(const QString &name)
{
    return Ptr<Form>(new Depot(stash(), name));
}

} // namespace Obj

#include "moc_depotformlist.cpp"
