// The lists of changelists: the submitted changes (object type 1), listed
// by "changes -s submitted -l" with the row limit, and the pending changes
// (type 7), which have no listing of their own (the filtered pending change
// list lists them) but know the stash's "default" pending change. Both
// start up to date, so connecting to them fetches nothing.
//
// The daemon's question "what is the newest submitted change" is answered
// here: newestChange() is the largest change number in the list, and
// names() of the submitted list runs from the newest change down, so the
// first name is the newest whatever the table's hash order.

#pragma once

#include "obj/formlist.h"
#include "obj/formlistmgr.h"

namespace Obj
{

class ChangeFormListMgr : public FormListMgr
{
    Q_OBJECT

public:
    using FormListMgr::FormListMgr;

    // "default" is in a pending change list.
    bool contains(const QString &name) const override;
    // The submitted list's names by change number, newest first.
    QStringList names() const override;
};

class ChangeFormList : public FormList
{
    Q_OBJECT

public:
    // type: 1 (submitted) or 7 (pending).
    ChangeFormList(Stash *stash, int type);
    ~ChangeFormList() override;

    // In a pending list "default" is the stash's default pending change.
    Ptr<Form> form(const QString &name) override;
    Op::Operation *createListOperation() override;
    // A submitted change, or the pending change of that name.
    Ptr<Form> createForm(const QString &name) override;

    // The largest change number among the listed names; 0 when none.
    quint64 newestChange() const;
};

} // namespace Obj
