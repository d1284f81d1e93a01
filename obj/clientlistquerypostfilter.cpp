// The workspace list's post filter (see clientlistquerypostfilter.h).

#include "obj/clientlistquerypostfilter.h"

#include <QStringList>

#include "obj/form.h"
#include "op/rootutil.h"

namespace Obj
{

bool ClientListQueryPostFilter::accept(const Ptr<Form> &form)
{
    if (!form) return false;
    bool hasHostCondition = false;
    if (!conditionHolds("Host", form.get(), &hasHostCondition)) return false;
    if (!hasHostCondition) return true;
    if (!form->field(QStringLiteral("Host")).toString().isEmpty()) return true;
    // A workspace bound to no host is of use where one of its roots is.
    const Op::RootUtil roots(form->field(QStringLiteral("Root")).toString(),
                             form->field(QStringLiteral("AltRoots")).toStringList());
    return !roots.selectedRoot().isEmpty();
}

} // namespace Obj
