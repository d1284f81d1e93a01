// The form list shell: display names, the refresh hooks and the lookups
// it forwards to its manager (see formlist.h).

#include "obj/formlist.h"

#include <QCoreApplication>

#include "obj/form.h"
#include "obj/formlistfilter.h"
#include "obj/registration_p.h"
#include "obj/stash.h"
#include "op/message.h"

namespace Obj
{

namespace
{

// Forwards lookups, fetches and filter access to the manager the list owns, and turns the
// manager's reports into update states of the base object. A refresh enters at performUpdate; the
// manager asks back for its command and its forms through the virtual create methods and ends in
// fetchFinished. The manager pointer starts null, so installManager has to run before any
// forwarding method.
constexpr int formSubmittedChangeType = 1;

struct DisplayNameRow
{
    int type;
    const char *singular;
    const char *plural;
};

// The macro only marks the texts; displayName translates them, and its context string has to match
// the one here or the English text comes back.
const DisplayNameRow displayNameRows[] = {
    {0, QT_TRANSLATE_NOOP("Obj::FormList", "Branch Mapping"),
     QT_TRANSLATE_NOOP("Obj::FormList", "Branch Mappings")},
    {1, QT_TRANSLATE_NOOP("Obj::FormList", "Submitted Changelist"),
     QT_TRANSLATE_NOOP("Obj::FormList", "Submitted Changelists")},
    {2, QT_TRANSLATE_NOOP("Obj::FormList", "Workspace"),
     QT_TRANSLATE_NOOP("Obj::FormList", "Workspaces")},
    {4, QT_TRANSLATE_NOOP("Obj::FormList", "Group"), QT_TRANSLATE_NOOP("Obj::FormList", "Groups")},
    {5, QT_TRANSLATE_NOOP("Obj::FormList", "Job"), QT_TRANSLATE_NOOP("Obj::FormList", "Jobs")},
    {6, QT_TRANSLATE_NOOP("Obj::FormList", "Label"), QT_TRANSLATE_NOOP("Obj::FormList", "Labels")},
    {7, QT_TRANSLATE_NOOP("Obj::FormList", "Pending Changelist"),
     QT_TRANSLATE_NOOP("Obj::FormList", "Pending Changelists")},
    {9, QT_TRANSLATE_NOOP("Obj::FormList", "Remote Mapping"),
     QT_TRANSLATE_NOOP("Obj::FormList", "Remote Mappings")},
    {10, QT_TRANSLATE_NOOP("Obj::FormList", "Repo"), QT_TRANSLATE_NOOP("Obj::FormList", "Repos")},
    {11, QT_TRANSLATE_NOOP("Obj::FormList", "Stream"),
     QT_TRANSLATE_NOOP("Obj::FormList", "Streams")},
    {14, QT_TRANSLATE_NOOP("Obj::FormList", "User"), QT_TRANSLATE_NOOP("Obj::FormList", "Users")},
};

} // namespace

FormList::FormList(int type, Stash *stash) : Object(type, stash) {}

FormList::~FormList()
{
    // The manager's tables hold the forms; they go with it.
    delete mgr;
}

void FormList::installManager(FormListMgr *manager)
{
    // The manager has no QObject parent, so the list must delete it; the argument must not be the
    // manager already installed.
    delete mgr;
    mgr = manager;
}

QString FormList::displayName(int type, bool plural)
{
    for (const DisplayNameRow &row : displayNameRows)
    {
        if (row.type == type)
            return QCoreApplication::translate("Obj::FormList", plural ? row.plural : row.singular);
    }
    return QString();
}

QString FormList::name() const
{
    return displayName(type(), true);
}

void FormList::performUpdate(Stash *stash)
{
    mgr->fetch(stash);
}

// The manager's lookup creates and enters a form for an unknown name, so "default" or "12x", which
// both convert to 0, are turned away first.
Ptr<Form> FormList::form(const QString &name)
{
    // Only a number names a submitted change; 0 names none.
    if (type() == formSubmittedChangeType && name.toULongLong() == 0) return Ptr<Form>();
    return mgr->form(name);
}

void FormList::fetchMore(Stash *stash)
{
    // Marked before the fetch, because a list without a command finishes inside startFetch. The
    // rows held stay in the table: with a page of 100 and a limit of 100, appendLimit asks for
    // 200.
    markUpdateRequested();
    mgr->startFetch(stash, false, true);
}

bool FormList::isComplete() const
{
    return mgr->isComplete();
}

void FormList::clear()
{
    // The forms kept from the previous fetch go too, so a later listing makes new objects.
    mgr->clearAll();
    updateFinished(false);
}

Op::Operation *FormList::createListOperation()
{
    return nullptr;
}

Ptr<Form> FormList::createForm(const QString &name)
{
    Form *form = new Form(type(), stash());
    form->setName(name);
    return Ptr<Form>(form);
}

void FormList::fetchFinished(bool ok, bool)
{
    // Progress steps end here as well, so listeners can see a partial table; isFetching is still
    // true then and false at the real end.
    updateFinished(ok);
}

FormListFilter *FormList::filter() const
{
    return mgr->filter();
}

QStringList FormList::names() const
{
    return mgr->names();
}

Ptr<Form> FormList::listedOrDetached(const QString &name, FormListMgr::FormTable &detached)
{
    // The contains check comes first, because form would add a missing name to the list's own
    // table.
    if (isComplete() && contains(name)) return form(name);
    const QString key = manager()->keyOf(name);
    const auto hit = detached.constFind(key);
    if (hit != detached.constEnd()) return hit.value();
    const Ptr<Form> created = manager()->createForm(name);
    if (created) detached.insert(key, created);
    return created;
}

bool FormList::contains(const QString &name) const
{
    return mgr->contains(name);
}

void FormList::checkInList(const QString &name, Stash *stash, QObject *receiver, const char *slot,
                           bool force)
{
    mgr->checkInList(name, stash, receiver, slot, force);
}

bool FormList::isFetching() const
{
    return mgr->isFetching();
}

FormListMgr::FormTable FormList::filteredForms() const
{
    return mgr->filteredForms();
}

void FormList::reportFetchFailure(const Op::Message &failure)
{
    emit fetchFailed(failure);
}

void FormListSelfDirtying::handleUpdate()
{
    Stash *current = stash();
    if (!current) return;
    const Ptr<Object> full = current->formList(type());
    const FormList *fullList = qobject_cast<const FormList *>(full.get());
    // The full list also reports updates at progress steps; these are passed over while it is
    // fetching, so one listing does not dirty this list at every step.
    if (fullList && !fullList->isFetching()) setDirty(current);
}

void registerFormListTypes()
{
    qRegisterMetaType<Obj::FormListMgr::FormOp>("FormOp");
    qRegisterMetaType<Obj::FormList *>("Obj::FormList*");
    qRegisterMetaType<QSet<QString>>("QSet<QString>");
}

} // namespace Obj

#include "moc_formlist.cpp"
