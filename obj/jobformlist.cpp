// The job list and its key field from the job specification (see
// jobformlist.h).

#include "obj/jobformlist.h"

#include "obj/form.h"
#include "obj/inlistcallbackmgr.h"
#include "obj/job.h"
#include "obj/stash.h"
#include "op/task.h"

namespace Obj
{

// Lists jobs under a key field whose name is not fixed but looked up in the stash's job
// definition. The list hands that name to its manager on construction, and the manager looks again
// before making an operation if the name is still empty. Forms are created as jobs, so the typed
// lookup only has to cast what the manager returns.
void JobFormListMgr::checkInList(const QString &name, Stash *stash, QObject *receiver,
                                 const char *slot, bool)
{
    AbstractInListCallbackMgr::begin(
        new JobInListCallbackMgr(this, name, stash, receiver, slot, false));
}

namespace
{

constexpr int jobType = 5;

QString jobKeyField(Stash *stash)
{
    if (!stash) return QString();
    return stash->formDesc(jobType).fieldByCode(JobFormList::jobNameFieldCode).name();
}

} // namespace

Op::Operation *JobFormListMgr::createOperation()
{
    // The key must be set before the base class makes the operation. A name found once is kept and
    // not looked up again.
    if (keyField().isEmpty()) setKeyField(jobKeyField(stash()));
    return FormListMgr::createOperation();
}

JobFormList::JobFormList(Stash *stash) : FormList(jobType, stash)
{
    installManager(new JobFormListMgr(this, jobKeyField(stash)));
    manager()->setLimit(stash ? stash->specListFetchLimit() : 0);
    // No listing has run yet, so the list counts as current while it is still empty.
    updateFinished(true);
}

JobFormList::~JobFormList() = default;

Op::Operation *JobFormList::createListOperation()
{
    Op::Operation *operation = Op::Task::create(Op::OpTypes_h::OT_Jobs, QString());
    if (!operation) return nullptr;
    operation->addArg(QStringLiteral("-r"));
    manager()->appendLimit(operation);
    return operation;
}

Ptr<Job> JobFormList::job(const QString &name)
{
    const Ptr<Form> found = manager()->form(name);
    // The cast passes null through, so a missing form needs no test of its own.
    return Ptr<Job>(qobject_cast<Job *>(found.get()));
}

Ptr<Form> JobFormList::createForm(const QString &name)
{
    return Ptr<Form>(new Job(stash(), name));
}

} // namespace Obj

#include "moc_jobformlist.cpp"
