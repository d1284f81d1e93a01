// A filtered list of labels (object type 6): the labels that the list's filter
// (obj/formlistfilter.h) selects, fetched with its own "labels" listing (with the
// filter's file specifications).
// Its forms are those of the full list, and it refetches itself whenever
// the stash unloads or reloads a label. Nothing in this system makes one
// yet. Main thread only.

#pragma once

#include "obj/formlist.h"

namespace Obj
{

class Form;

class LabelFilterFormList : public FormListSelfDirtying
{
    Q_OBJECT

public:
    // Follows the stash's formUnloaded and formReloaded.
    explicit LabelFilterFormList(Stash *stash);
    ~LabelFilterFormList() override;

    Op::Operation *createListOperation() override;
    // The full list's form of the name.
    Ptr<Form> createForm(const QString &name) override;

private slots:
    void handleFormUnloaded(Obj::Form *form);
    void handleFormReloaded(Obj::Form *form);
};

} // namespace Obj
