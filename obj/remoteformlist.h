// The list of all remote mappings (object type 9): the "remotes" listing
// with the row limit, each row's form named by its "RemoteID" field.
// Made by the server object (obj/server.h); see obj/formlist.h.

#pragma once

#include "obj/formlist.h"

namespace Obj
{

class RemoteFormList : public FormList
{
    Q_OBJECT

public:
    explicit RemoteFormList(Stash *stash);
    ~RemoteFormList() override;

    Op::Operation *createListOperation() override;
    Ptr<Form> createForm(const QString &name) override;
};

} // namespace Obj
