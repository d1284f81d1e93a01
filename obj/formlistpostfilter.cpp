// The post filters' base and the one that tests the list filter's query
// (see formlistpostfilter.h).

#include "obj/formlistpostfilter.h"

#include "obj/form.h"
#include "obj/formlistfilter.h"
#include "obj/stash.h"
#include "op/context.h"

namespace Obj
{

// Takes the query from the list filter, resolves its variables when a stash supplies a context,
// and keeps the result in resolved for accept and conditionHolds to test forms against.
// isApplicable must therefore run before each pass, or forms are judged by the previous pass's
// query.
bool FormListQueryPostFilter::isApplicable(Stash *stash, const FormListFilter *filter)
{
    Query query = filter ? filter->query() : Query();
    const Op::Context *context = stash ? stash->context() : nullptr;
    if (context) query = query.resolveVariables(context->connectionEnvironment());
    resolved = query;
    return !resolved.isNull();
}

bool FormListQueryPostFilter::accept(const Ptr<Form> &form)
{
    if (!form) return false;
    return resolved.evaluate(form.get());
}

bool FormListQueryPostFilter::conditionHolds(const char *property, const Form *form,
                                             bool *present) const
{
    const Query condition = resolved.subQueryForProperty(QString::fromLatin1(property));
    *present = !condition.isNull();
    // An absent condition counts as holding, so a caller needs present to tell it from a real
    // match.
    return !*present || condition.evaluate(form);
}

} // namespace Obj
