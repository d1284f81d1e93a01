// A filtered list of workspaces (object type 2): the workspaces that the list's filter
// (obj/formlistfilter.h) selects, fetched with its own "clients" listing.
// Its forms are those of the full list, and it refetches itself whenever
// the stash unloads or reloads a workspace. Nothing in this system makes one
// yet. Main thread only.

#pragma once

#include "obj/formlist.h"

namespace Obj
{

class Form;

class ClientFilterFormList : public FormListSelfDirtying
{
    Q_OBJECT

public:
    // Follows the stash's formUnloaded and formReloaded.
    explicit ClientFilterFormList(Stash *stash);
    ~ClientFilterFormList() override;

    Op::Operation *createListOperation() override;
    // The full list's form of the name.
    Ptr<Form> createForm(const QString &name) override;

private slots:
    void handleFormUnloaded(Obj::Form *form);
    void handleFormReloaded(Obj::Form *form);
};

} // namespace Obj
