// The list of all branch mappings (object type 0): the "branches" listing
// with the row limit, each row's form named by its "Branch" field.
// Made by the server object (obj/server.h); see obj/formlist.h.

#pragma once

#include "obj/formlist.h"

namespace Obj
{

class BranchFormList : public FormList
{
    Q_OBJECT

public:
    explicit BranchFormList(Stash *stash);
    ~BranchFormList() override;

    Op::Operation *createListOperation() override;
    Ptr<Form> createForm(const QString &name) override;
};

} // namespace Obj
