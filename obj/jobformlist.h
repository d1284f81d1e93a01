// The list of jobs (object type 5): "jobs -r" with the row limit, each
// row's form named by the field with code 101 of the job form's definition
// (the name varies with the server's job form). It starts up to date.
// When the definition is not loaded at construction the manager reads
// the key field just before the first listing. See obj/formlist.h.

#pragma once

#include "obj/formlist.h"
#include "obj/formlistmgr.h"

namespace Obj
{

class Job;

class JobFormListMgr : public FormListMgr
{
    Q_OBJECT

public:
    using FormListMgr::FormListMgr;

    // Asks the server with its own listing; never forced.
    void checkInList(const QString &name, Stash *stash, QObject *receiver, const char *slot,
                     bool force) override;

    Op::Operation *createOperation() override;
};

class JobFormList : public FormList
{
    Q_OBJECT

public:
    // The code of the job specification field that names a job.
    static constexpr int jobNameFieldCode = 101;

    explicit JobFormList(Stash *stash);
    ~JobFormList() override;

    Op::Operation *createListOperation() override;
    Ptr<Form> createForm(const QString &name) override;

    // The manager's form of the name as a job; null for an empty name.
    Ptr<Job> job(const QString &name);
};

} // namespace Obj
