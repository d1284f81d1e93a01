// The list of all labels (object type 6): the "labels" listing
// with the row limit, each row's form named by its "Label" field.
// Made by the server object (obj/server.h); see obj/formlist.h.

#pragma once

#include "obj/formlist.h"

namespace Obj
{

class LabelFormList : public FormList
{
    Q_OBJECT

public:
    explicit LabelFormList(Stash *stash);
    ~LabelFormList() override;

    Op::Operation *createListOperation() override;
    Ptr<Form> createForm(const QString &name) override;
};

} // namespace Obj
