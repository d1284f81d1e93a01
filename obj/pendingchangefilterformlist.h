// A filtered list of pending changes (object type 7): the changes the
// list's filter (obj/formlistfilter.h) selects, fetched with its own
// "changes -s pending" listing; its forms are those of the full pending
// change list. It keeps itself current: it refetches after a change,
// submit, shelve or sync command (a sync only when the opened-files
// sniffer saw it leave files opened) and when the workspace's root or
// view changes; after each listing it adds the workspace's default
// pending change when the filter selects the current user and workspace,
// and, when asked to, probes every listed change for opened files.
// Nothing in this system makes one yet. Main thread only.

#pragma once

#include <QPointer>

#include "obj/formlist.h"
#include "obj/formlistmgr.h"
#include "op/sniffer.h"

namespace Op
{
class Context;
}

namespace Obj
{

class PendingChangeFilterFormListMgr : public FormListMgr
{
    Q_OBJECT

public:
    using FormListMgr::FormListMgr;
};

class PendingChangeFilterFormListOpenedFilesSniffer;

class PendingChangeFilterFormList : public FormList
{
    Q_OBJECT

public:
    // The list's opened-files sniffer (declared below: the meta-object
    // compiler takes no nested classes).
    using OpenedFilesSniffer = PendingChangeFilterFormListOpenedFilesSniffer;

    // Follows the context's clientChanged and makes the sniffer.
    explicit PendingChangeFilterFormList(Stash *stash);
    ~PendingChangeFilterFormList() override;

    Op::Operation *createListOperation() override;
    // The full pending change list's form of the name.
    Ptr<Form> createForm(const QString &name) override;
    // After a complete successful listing, handleUpdate.
    void fetchFinished(bool ok, bool final) override;

    // Who asked for the opened-files probes (not owned); set, handleUpdate
    // probes. probeListed enables the walk over the listed changes.
    void setProbeHandle(const void *handle) { probeHandle = handle; }
    void setProbeListed(bool on) { probeListed = on; }

    // Puts the default pending change into the list, and refreshes it,
    // when the filter selects the current user and workspace.
    void includeDefaultChange();

    OpenedFilesSniffer *sniffer() const;

private slots:
    void handleClientChanged(bool differentClient, bool rootChanged, bool viewChanged);
    void handleUpdate();
    void checkRefresh(const Op::Operation &op);

private:
    friend class PendingChangeFilterFormListOpenedFilesSniffer;
    void probe(const QString &name);

    const void *probeHandle = nullptr;
    bool probeListed = false;
    QPointer<OpenedFilesSniffer> openedFiles; // a child of the context; deleted with the list
};

// Watches the operations of the stash's context for files that stayed
// opened: the first such message of an operation connects the operation's
// end to the owning list's checkRefresh, once. Lives as long as its list.
class PendingChangeFilterFormListOpenedFilesSniffer : public Op::Sniffer
{
    Q_OBJECT

public:
    PendingChangeFilterFormListOpenedFilesSniffer(Op::Context *context,
                                                  PendingChangeFilterFormList *list);
    ~PendingChangeFilterFormListOpenedFilesSniffer() override;

    void connectOperation(Op::Operation *op) override;

private slots:
    void testSyncMessage(const Op::Operation &op, const Op::Message &msg);

private:
    QPointer<PendingChangeFilterFormList> owner;
};

} // namespace Obj
