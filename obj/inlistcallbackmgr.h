// The in-list checks: whether a form of a given name exists on the server,
// answered through a short-lived callback object. A list may not hold
// every form (listings are paged and fetched lazily), so when the list's
// manager does not hold the name (or the caller forces it), the callback
// object asks the server: by refreshing the form itself
// (InListCallbackMgr), by "groups NAME" (GroupInListCallbackMgr) or by
// "jobs -m 1 -e Job=NAME" (JobInListCallbackMgr). It emits result exactly
// once and is gone afterwards.
//
// The manager and the stash are watched, not owned: when either goes
// before the answer, the callback object goes with it and the answer is
// dropped. A name that begins with "-" would be read as an option of the
// command; it is refused (logged, answered false) and never sent. Main
// thread only. Made by Obj::FormListMgr::checkInList (obj/formlistmgr.h).

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "obj/object.h"

namespace Op
{
class Message;
class Operation;
} // namespace Op

namespace Obj
{

class Form;
class FormListMgr;
class Stash;

class AbstractInListCallbackMgr : public QObject
{
    Q_OBJECT

public:
    // Connects result to the receiver's slot (the framework's textual slot
    // form) when both are given.
    AbstractInListCallbackMgr(FormListMgr *manager, const QString &name, Stash *stash,
                              QObject *receiver, const char *slot, bool force);
    ~AbstractInListCallbackMgr() override;

    // Decides for a new callback object: asks the server when forced or
    // when the manager does not hold a non-empty name; else answers at
    // once (true for a non-empty name) and deletes the object, so a
    // directly connected receiver has its answer before this returns.
    static void begin(AbstractInListCallbackMgr *callback);

    QString name() const { return askedName; }

signals:
    void result(bool isInList, const QString &name);

protected:
    // Asks the server.
    virtual void run() = 0;
    // Emits result once, unless the manager or the stash is gone, and
    // schedules the object's deletion.
    void finish(bool isInList);

    FormListMgr *manager() const { return listManager.data(); }
    Stash *stash() const;

private:
    void managerOrStashGone();

    QPointer<FormListMgr> listManager;
    QPointer<QObject> stashObject;
    Stash *stashPointer; // valid while stashObject is set
    QString askedName;
    bool forced;
    bool answered = false;
};

// Refreshes the form of the name and answers whether it exists; a form
// that turns out not to exist leaves the list's current table.
class InListCallbackMgr : public AbstractInListCallbackMgr
{
    Q_OBJECT

public:
    using AbstractInListCallbackMgr::AbstractInListCallbackMgr;
    ~InListCallbackMgr() override;

protected:
    void run() override;

private slots:
    void onFormUpdated(Obj::Form *form, bool success);

private:
    Ptr<Form> refreshed;
};

// "groups NAME": an info line that is exactly the name answers true.
class GroupInListCallbackMgr : public AbstractInListCallbackMgr
{
    Q_OBJECT

public:
    using AbstractInListCallbackMgr::AbstractInListCallbackMgr;

protected:
    void run() override;

private slots:
    // Connected by name (Op::connectOperationSlots), prefix "groups".
    void groupsMessage(const Op::Operation &op, const Op::Message &msg);
    void groupsDone(const Op::Operation &op);

private:
    bool isInList = false;
};

// "jobs -m 1 -e Job=NAME": any output answers true.
class JobInListCallbackMgr : public AbstractInListCallbackMgr
{
    Q_OBJECT

public:
    using AbstractInListCallbackMgr::AbstractInListCallbackMgr;

protected:
    void run() override;

private slots:
    // Connected by name (Op::connectOperationSlots), prefix "jobs".
    void jobsMessage(const Op::Operation &op, const Op::Message &msg);
    void jobsText(const Op::Operation &op, const QString &text);
    void jobsDone(const Op::Operation &op);

private:
    bool isInList = false;
};

} // namespace Obj
