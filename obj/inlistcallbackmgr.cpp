// The in-list callback objects (see inlistcallbackmgr.h).

#include "obj/inlistcallbackmgr.h"

#include <QtGlobal>

#include "obj/form.h"
#include "obj/formlistmgr.h"
#include "obj/stash.h"
#include "op/commandgroupref.h"
#include "op/message.h"
#include "op/operation.h"
#include "op/task.h"

namespace Obj
{

// Answers whether a name exists, using heap objects that delete themselves. begin either answers
// at once or calls run, which starts a request and returns; the answer then comes in through slots
// that end in finish. The group and job variants gather a flag while output arrives and hand it
// over when the operation is done, whereas the form variant waits for the stash to report its form
// as updated. The answered flag, shared by finish and managerOrStashGone, keeps a late call from
// emitting again.
AbstractInListCallbackMgr::AbstractInListCallbackMgr(FormListMgr *manager, const QString &name,
                                                     Stash *stash, QObject *receiver,
                                                     const char *slot, bool force)
    : listManager(manager), stashObject(stash), stashPointer(stash), askedName(name), forced(force)
{
    if (receiver && slot) connect(this, SIGNAL(result(bool, QString)), receiver, slot);
    // An answer must never reach through a pointer to either once it is
    // gone: the check goes with them.
    if (manager)
        connect(manager, &QObject::destroyed, this, &AbstractInListCallbackMgr::managerOrStashGone);
    if (stash)
        connect(stash, &QObject::destroyed, this, &AbstractInListCallbackMgr::managerOrStashGone);
}

AbstractInListCallbackMgr::~AbstractInListCallbackMgr() = default;

Stash *AbstractInListCallbackMgr::stash() const
{
    return stashObject ? stashPointer : nullptr;
}

void AbstractInListCallbackMgr::begin(AbstractInListCallbackMgr *callback)
{
    if (!callback) return;
    // This refers to the callback's own string, so each branch below must emit before it deletes
    // the callback.
    const QString &name = callback->askedName;
    FormListMgr *manager = callback->manager();
    // Without force, a name the manager holds makes this false and is answered true at once, an
    // empty name makes it false and is answered false, and an unknown name makes it true. With
    // force it is true even for an empty name or a missing manager, so the code further down must
    // cope with both.
    const bool ask = callback->forced || (!name.isEmpty() && manager && !manager->contains(name));
    if (!ask)
    {
        const bool inList = !name.isEmpty() && manager;
        emit callback->result(inList, name);
        delete callback;
        return;
    }
    // This comes after the early answer, so a listed name that begins with a dash is still
    // answered true unless the check is forced, as no command is needed for it.
    if (name.startsWith(QLatin1Char('-')))
    {
        qWarning("Obj::AbstractInListCallbackMgr: refused to ask the server about \"%s\": a name "
                 "cannot begin with \"-\"",
                 qPrintable(name));
        emit callback->result(false, name);
        delete callback;
        return;
    }
    // The run methods use the manager and the stash without testing them, so both must exist
    // before run is called.
    if (!manager || !callback->stash())
    {
        emit callback->result(false, name);
        delete callback;
        return;
    }
    callback->run();
}

void AbstractInListCallbackMgr::finish(bool isInList)
{
    if (answered) return;
    answered = true;
    if (listManager && stashObject) emit result(isInList, askedName);
    // Deletion is deferred because finish is reached from slots of this same object, which must
    // survive until they return.
    deleteLater();
}

void AbstractInListCallbackMgr::managerOrStashGone()
{
    // Nothing is answered for a list or a stash that is gone.
    answered = true;
    deleteLater();
}

InListCallbackMgr::~InListCallbackMgr() = default;

void InListCallbackMgr::run()
{
    FormListMgr *list = manager();
    Stash *current = stash();
    // The form is held in a member so that it stays alive until its update is reported, and so
    // that the slot can recognise it.
    refreshed = list->form(name());
    if (!refreshed)
    {
        // Nothing to refresh (an empty name): nothing can be in the list.
        finish(false);
        return;
    }
    // Connecting before the update starts means a report sent during that call is not missed.
    connect(current, &Stash::formUpdated, this, &InListCallbackMgr::onFormUpdated);
    refreshed->update(current, 0, true);
}

void InListCallbackMgr::onFormUpdated(Obj::Form *form, bool success)
{
    Q_UNUSED(success);
    // The stash reports updates of other forms through the same signal, and those must not settle
    // this check.
    if (!refreshed || form != refreshed.get()) return;
    // The answer is read from the form's own state after the refresh, not from the success flag.
    const bool exists = form->exists();
    if (!exists)
    {
        if (FormListMgr *list = manager()) list->removeForm(form->name());
    }
    if (Stash *current = stash())
        disconnect(current, &Stash::formUpdated, this, &InListCallbackMgr::onFormUpdated);
    finish(exists);
}

void GroupInListCallbackMgr::run()
{
    Op::Operation *operation = Op::Task::create(Op::OpTypes_h::OT_Groups, QString());
    if (!operation)
    {
        finish(false);
        return;
    }
    operation->addArg(name());
    operation->setCommandGroup(Op::CommandGroupRef());
    Op::connectOperationSlots(operation, this, "groups");
    stash()->runOperation(operation);
}

void GroupInListCallbackMgr::groupsMessage(const Op::Operation &, const Op::Message &msg)
{
    // The comparison is exact: when asked about "dev", a line "dev" sets the flag and a line
    // "dev-ops" leaves it alone. Later lines cannot clear it again.
    if (msg.isInfo() && msg.text() == name()) isInList = true;
}

void GroupInListCallbackMgr::groupsDone(const Op::Operation &)
{
    finish(isInList);
}

void JobInListCallbackMgr::run()
{
    Op::Operation *operation = Op::Task::create(Op::OpTypes_h::OT_Jobs, QString());
    if (!operation)
    {
        finish(false);
        return;
    }
    operation->addArg(QStringLiteral("-m"));
    // One matching row is enough to prove that the job exists, so no more are requested.
    operation->addArg(QStringLiteral("1"));
    operation->addArg(QStringLiteral("-e"));
    operation->addArg(QStringLiteral("Job=") + name());
    Op::connectOperationSlots(operation, this, "jobs");
    stash()->runOperation(operation);
}

void JobInListCallbackMgr::jobsMessage(const Op::Operation &, const Op::Message &msg)
{
    // The text is not compared here, unlike in the groups check, because the expression sent with
    // the command has already done the matching.
    if (msg.isInfo()) isInList = true;
}

void JobInListCallbackMgr::jobsText(const Op::Operation &, const QString &)
{
    isInList = true;
}

void JobInListCallbackMgr::jobsDone(const Op::Operation &)
{
    // When no info line or text has arrived, the flag still has its initial false, and that is the
    // answer.
    finish(isInList);
}

} // namespace Obj

#include "moc_inlistcallbackmgr.cpp"
