// Conditions on form properties that the server cannot test for a listing,
// applied to the forms of a list after it has arrived: each post filter
// accepts or rejects one form. The manager of a list (obj/formlistmgr.h)
// makes the post filters its filter's query calls for, asks each whether it
// applies before a pass, and keeps the forms every applicable one accepts
// (filteredForms). The workspace and stream lists have their own kinds
// (obj/clientlistquerypostfilter.h, obj/streamlistquerypostfilter.h).
//
// Counted objects held through Ptr; main thread only.

#pragma once

#include "coreutil/ptrutil.h"
#include "coreutil/query.h"
#include "obj/object.h"

namespace Obj
{

class Form;
class FormListFilter;
class Stash;

class FormListPostFilter : public PtrUtil::Countable
{
public:
    ~FormListPostFilter() override = default;

    // Whether the filter takes part in a pass over the list of filter.
    virtual bool isApplicable(Stash *stash, const FormListFilter *filter) = 0;
    virtual bool accept(const Ptr<Form> &form) = 0;
};

// A post filter that tests the list filter's query: each pass takes the
// query afresh with its variables resolved against the connection's values
// (user, host, port, character set, client), so it follows both.
class FormListQueryPostFilter : public FormListPostFilter
{
public:
    // Stores the resolved query of filter; true unless it is null.
    bool isApplicable(Stash *stash, const FormListFilter *filter) override;
    // False for a null form; else the query evaluated on the form.
    bool accept(const Ptr<Form> &form) override;

    // The query of the last isApplicable; null before the first.
    Query query() const { return resolved; }

protected:
    // The condition of the resolved query on the property, evaluated on
    // the form; absent conditions are reported through present.
    bool conditionHolds(const char *property, const Form *form, bool *present) const;

    Query resolved;
};

} // namespace Obj
