// The stream list's post filter (see streamlistquerypostfilter.h).

#include "obj/streamlistquerypostfilter.h"

#include "obj/form.h"

namespace Obj
{

bool StreamListQueryPostFilter::accept(const Ptr<Form> &form)
{
    if (!form) return false;
    bool present = false;
    if (!conditionHolds("firmerThanParent", form.get(), &present)) return false;
    return conditionHolds("changeFlowsToParent", form.get(), &present);
}

} // namespace Obj
