// A filtered list of streams (object type 11): the streams that the list's filter
// (obj/formlistfilter.h) selects, fetched with its own "streams" listing (with the
// filter's file specifications). A listing the server rejects because a
// path is neither in the client nor in a depot emits filterFailed.
// Its forms are those of the full list, and it refetches itself whenever
// the stash unloads or reloads a stream. Nothing in this system makes one
// yet. Main thread only.

#pragma once

#include "obj/formlist.h"

namespace Obj
{

class Form;

class StreamFilterFormList : public FormListSelfDirtying
{
    Q_OBJECT

public:
    // Follows the stash's formUnloaded and formReloaded.
    explicit StreamFilterFormList(Stash *stash);
    ~StreamFilterFormList() override;

    Op::Operation *createListOperation() override;
    // The full list's form of the name.
    Ptr<Form> createForm(const QString &name) override;

private slots:
    // Connected by name to the listing (prefix "process").
    void processMessage(const Op::Operation &op, const Op::Message &msg);
    void handleFormUnloaded(Obj::Form *form);
    void handleFormReloaded(Obj::Form *form);
};

} // namespace Obj
