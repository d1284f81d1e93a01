// The list of depots (object type 3): the "depots" listing without a row
// limit. It answers which kinds of depot exist and which depot a depot path
// lies in, and after each successful listing tells the context whether
// stream, graph and unload depots exist. The type bits are the depot
// form's (obj/depot.h). See obj/formlist.h.

#pragma once

#include "obj/formlist.h"

namespace Obj
{

class DepotFormList : public FormList
{
    Q_OBJECT

public:
    explicit DepotFormList(Stash *stash);
    ~DepotFormList() override;

    Op::Operation *createListOperation() override;
    Ptr<Form> createForm(const QString &name) override;
    void fetchFinished(bool ok, bool final) override;

    // A listed depot has exactly this type bit.
    bool hasDepotOfType(int typeBit) const;
    // The type bit of the depot that a depot path ("//name" or
    // "//name/...") lies in; 0 for another path or an unknown depot.
    int depotTypeOfPath(const QString &path) const;
};

} // namespace Obj
