// The worker behind every form list: it builds and runs the listing
// command, turns each tagged row into a form object (handing back the form
// objects of earlier fetches, so a refetch keeps every form's identity),
// pages through long lists with a row limit that grows by one page at a
// time and backs off after a server resource limit, spaces its progress
// notifications further apart as a listing grows, and answers lookups by
// name. Each Obj::FormList (obj/formlist.h) owns one; the change, group and
// job lists use subclasses. Main thread only: the listing runs on a pool
// thread, but its signals arrive here.

#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "coreutil/query.h"
#include "obj/object.h"
#include "op/message.h"
#include "op/tagdict.h"

namespace Op
{
class Operation;
}

namespace Obj
{

class Form;
class FormList;
class FormListFilter;
class FormListPostFilter;
class Stash;

class FormListMgr : public QObject
{
    Q_OBJECT

public:
    // The fetch record each listing operation carries as its dynamic
    // property formOpProperty.
    struct FormOp
    {
        bool replace = false;
        int rowsUntilNotify = 0;
        int notifyCount = 0;
    };
    static const char formOpProperty[];

    using FormTable = QHash<QString, Ptr<Form>>;

    // The first progress notification comes after at least this many rows.
    static constexpr int firstNotifyRows = 100;
    // The table reserves ahead of growth until half its capacity is this.
    static constexpr qsizetype reserveLimit = 60000;

    FormListMgr(FormList *owner, const QString &keyField);
    ~FormListMgr() override;

    virtual bool contains(const QString &name) const;
    // Answers on the receiver's slot (textual form, taking the isInList
    // bool and the name) whether the form of the name exists: at once when
    // the current table holds it (unless forced), else after asking the
    // server (obj/inlistcallbackmgr.h).
    virtual void checkInList(const QString &name, Stash *stash, QObject *receiver, const char *slot,
                             bool force);
    // A replacing fetch.
    virtual void fetch(Stash *stash);
    // The listing operation (not started), or null.
    virtual Op::Operation *createOperation();
    virtual Ptr<Form> createForm(const QString &name);
    virtual void markOwnerUpdating();
    virtual void fetchFinished(bool ok, bool final);
    // True when the subclass has taken the row itself.
    virtual bool handleRow(const Op::TagDict &row);
    // The filter's file specifications as path arguments.
    virtual void addFilterPaths(Op::Operation *operation);
    // The names of the forms in the current table, in the table's order;
    // yields to the event loop every 50 ms.
    virtual QStringList names() const;

    // Finds or creates the form of the name; null for an empty name.
    Ptr<Form> form(const QString &name);
    // The forms that pass every applicable post filter, under their keys;
    // the current table itself when none applies, empty when it is.
    // Yields to the event loop every 50 ms.
    FormTable filteredForms() const;
    // The post filters the filter's query calls for: one for a workspace
    // list with a condition on "Host", one for a stream list with one on
    // "firmerThanParent" or "changeFlowsToParent"; made on first use and
    // kept until the filter changes.
    QList<Ptr<FormListPostFilter>> postFilters() const;
    // Enters the form under its unchanged name, replacing what was there.
    void insertForm(const Ptr<Form> &form);
    // Removes the form of the name (under its key) from the current table.
    void removeForm(const QString &name);

    // The value the filter's query compares the property with: a
    // comparison of that type, not negated, its right-hand side resolved
    // against the connection's environment; invalid otherwise.
    QVariant filterValue(const QString &property, Query::ComparisonType comparison) const;
    // The equal-to value of "Owner" (branch, client, depot, label, remote
    // and stream lists) or "User" (the others), as text.
    QString filterUser() const;

    void startFetch(Stash *stash, bool replace, bool more);
    // Puts the row limit of the current paging state on the operation.
    void appendLimit(Op::Operation *operation);
    void clearAll();
    void retireCurrent();

    int count() const { return int(current.size()); }
    bool isComplete() const { return complete; }
    bool isFetching() const { return fetching; }
    int limit() const { return rowLimit; }
    void setLimit(int limit) { rowLimit = limit; }
    void setProgressive(bool on) { progressive = on; }
    bool isProgressive() const { return progressive; }
    QString keyField() const { return key; }
    void setKeyField(const QString &field) { key = field; }
    FormList *owner() const { return list; }
    Stash *stash() const;
    FormListFilter *filter() const { return listFilter; }
    // The table key of a name: the form key, for groups followed by
    // "#Group".
    QString keyOf(const QString &name) const;

private slots:
    // Connected by name (Op::connectOperationSlots), prefix "process".
    void processStart(const Op::Operation &op);
    void processTaggedData(const Op::Operation &op, const Op::TagDict &data);
    void processMessage(const Op::Operation &op, const Op::Message &msg);
    void processDone(const Op::Operation &op);
    void onFilterChanged(const QSet<QString> &changedProperties);

private:
    FormList *list; // the owner; not owned
    FormTable current;
    FormTable previous;
    bool hasPrevious = false;
    int rowLimit = 0;
    int received = 0;
    bool complete = true;
    bool more = false;
    bool progressive = true;
    bool fetching = false;
    bool limitHit = false;
    QString key;
    FormListFilter *listFilter; // a child
    mutable QList<Ptr<FormListPostFilter>> postFilterCache;
    mutable bool postFiltersMade = false;
};

} // namespace Obj

Q_DECLARE_METATYPE(Obj::FormListMgr::FormOp)
