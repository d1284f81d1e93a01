// The list of all streams (object type 11): the "streams" listing with the
// row limit, each row's form an Obj::Stream (obj/stream.h) named by its
// "Stream" field. The listing hides the server's stream-hierarchy and path
// errors from the error prompter; they still arrive as messages. Made by
// the server object (obj/server.h); see obj/formlist.h.

#pragma once

#include "obj/formlist.h"
#include "obj/formlistmgr.h"

namespace Obj
{

class StreamFormListMgr : public FormListMgr
{
    Q_OBJECT

public:
    explicit StreamFormListMgr(FormList *owner);
    ~StreamFormListMgr() override;
};

class StreamFormList : public FormList
{
    Q_OBJECT

public:
    explicit StreamFormList(Stash *stash);
    ~StreamFormList() override;

    Ptr<Form> createForm(const QString &name) override;
    Op::Operation *createListOperation() override;
};

} // namespace Obj
