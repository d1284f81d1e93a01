// The server object that stands for all forms of one spec type: all branch
// mappings, all submitted changelists, all workspaces and so on. A list is
// an Obj::Object (its update states and its updated() signals are the
// base's) whose content is a table of forms by name; the work is done by
// the Obj::FormListMgr it owns. The per-type subclasses fix the listing
// command, the key field and the form class. Lists are made by the server
// object of an identity (obj/server.h), one per type, and shared by
// everybody who asks a stash of that identity for the type.
//
// The daemon learns the newest submitted change through the submitted
// change list under fetch mode 1 (one row per listing).

#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include "obj/formlistmgr.h"
#include "obj/object.h"

namespace Op
{
class Message;
class Operation;
} // namespace Op

namespace Obj
{

class Form;
class FormListFilter;

class FormList : public Object
{
    Q_OBJECT

public:
    // The manager is installed by the subclass constructor
    // (installManager), once this base exists.
    FormList(int type, Stash *stash);
    ~FormList() override;

    // The display name of a list type ("Workspaces" for 2 in the plural);
    // empty for the types without one, the depots' 3 among them.
    static QString displayName(int type, bool plural);
    QString name() const override;

    virtual Ptr<Form> form(const QString &name);
    // One more page of rows into the current table.
    virtual void fetchMore(Stash *stash);
    // The last fetch brought every form (true for a list never fetched).
    virtual bool isComplete() const;
    // Empties the list and leaves it dirty, so the next request fetches.
    virtual void clear();
    virtual Op::Operation *createListOperation();
    // A plain form of the list's type; the lists with a form class of
    // their own override it. Never through the stash's form lookup, which
    // would come back here.
    virtual Ptr<Form> createForm(const QString &name);
    // The end of a fetch (final) or one of its progress steps.
    virtual void fetchFinished(bool ok, bool final);

    FormListMgr *manager() const { return mgr; }
    FormListFilter *filter() const;
    QStringList names() const;
    bool contains(const QString &name) const;
    // The manager's in-list check (obj/formlistmgr.h).
    void checkInList(const QString &name, Stash *stash, QObject *receiver, const char *slot,
                     bool force);
    bool isFetching() const;
    FormListMgr::FormTable filteredForms() const;

    // Called by the manager at the end of a failed listing.
    void reportFetchFailure(const Op::Message &failure);

signals:
    void filterFailed();
    // A listing ended in failure: those who wait for the list to be
    // updated learn that this refresh will not bring it.
    void fetchFailed(const Op::Message &failure);

protected:
    void installManager(FormListMgr *manager);
    // The listed form when the complete list holds it, else the form of the
    // name in detached, made there on the first call.
    Ptr<Form> listedOrDetached(const QString &name, FormListMgr::FormTable &detached);
    void performUpdate(Stash *stash) override;

private:
    FormListMgr *mgr = nullptr; // owned
};

// The base of the filtered lists: they refresh themselves once the full
// list of their type has been fetched.
class FormListSelfDirtying : public FormList
{
    Q_OBJECT

public:
    using FormList::FormList;

public slots:
    void handleUpdate();
};

} // namespace Obj
