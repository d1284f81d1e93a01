// The list of users (object type 14): "users -a", with "-l" for a super
// user, without a row limit. Users asked for while the list does not hold
// them are kept apart as detached forms (user()). See obj/formlist.h.

#pragma once

#include "obj/formlist.h"

namespace Obj
{

class UserFormList : public FormList
{
    Q_OBJECT

public:
    explicit UserFormList(Stash *stash);
    ~UserFormList() override;

    Op::Operation *createListOperation() override;
    Ptr<Form> createForm(const QString &name) override;

    // The listed user when the complete list holds it, else a detached
    // form of the name, the same one on every call.
    Ptr<Form> user(const QString &name);

private:
    FormListMgr::FormTable detached;
};

} // namespace Obj
