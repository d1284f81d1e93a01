// The list of all workspaces (object type 2): the "clients" listing
// with the row limit, each row's form named by its "Client" field.
// Made by the server object (obj/server.h); see obj/formlist.h.

#pragma once

#include "obj/formlist.h"

namespace Obj
{

class ClientFormList : public FormList
{
    Q_OBJECT

public:
    explicit ClientFormList(Stash *stash);
    ~ClientFormList() override;

    Op::Operation *createListOperation() override;
    Ptr<Form> createForm(const QString &name) override;
};

} // namespace Obj
