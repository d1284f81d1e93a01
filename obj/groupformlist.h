// The list of groups (object type 4): "groups -v" without a row limit,
// keyed by the group name followed by "#Group". Only the first listing
// sends progress notifications. Groups asked for while the list does not
// hold them are kept apart as detached forms (group()). See
// obj/formlist.h.

#pragma once

#include "obj/formlist.h"
#include "obj/formlistmgr.h"

namespace Obj
{

class GroupFormListMgr : public FormListMgr
{
    Q_OBJECT

public:
    using FormListMgr::FormListMgr;

    // Asks the server with its own listing; never forced.
    void checkInList(const QString &name, Stash *stash, QObject *receiver, const char *slot,
                     bool force) override;

    // A row with a "Group" value fills that group's form.
    bool handleRow(const Op::TagDict &row) override;
};

class GroupFormList : public FormList
{
    Q_OBJECT

public:
    explicit GroupFormList(Stash *stash);
    ~GroupFormList() override;

    Op::Operation *createListOperation() override;
    Ptr<Form> createForm(const QString &name) override;

    // The listed group when the complete list holds it, else a detached
    // form of the name, the same one on every call.
    Ptr<Form> group(const QString &name);

private:
    FormListMgr::FormTable detached;
};

} // namespace Obj
