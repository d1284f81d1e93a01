// The form list manager: listing, paging, row merging with kept
// identities, progress spacing and lookups (see formlistmgr.h).

#include "obj/formlistmgr.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVariant>

#include <algorithm>

#include "obj/clientlistquerypostfilter.h"
#include "obj/form.h"
#include "obj/formlist.h"
#include "obj/formlistfilter.h"
#include "obj/inlistcallbackmgr.h"
#include "obj/stash.h"
#include "obj/streamlistquerypostfilter.h"
#include "op/context.h"
#include "op/operation.h"
#include "support/msgcatalog.h"

namespace Obj
{

const char FormListMgr::formOpProperty[] = "Obj::FormListMgr::FormOp";

namespace
{

constexpr int clientListType = 2;
constexpr int groupListType = 4;
constexpr int streamListType = 11;
constexpr qint64 yieldIntervalMs = 50;

const QString repoKeyField = QStringLiteral("Repo");
const QString repoNameField = QStringLiteral("RepoName");
const QString gitSuffix = QStringLiteral(".git");

FormListMgr::FormOp fetchRecord(const Op::Operation &op)
{
    return op.property(FormListMgr::formOpProperty).value<FormListMgr::FormOp>();
}

void storeFetchRecord(const Op::Operation &op, const FormListMgr::FormOp &record)
{
    // The record travels on the operation; the slots see it as const.
    const_cast<Op::Operation &>(op).setProperty(FormListMgr::formOpProperty,
                                                QVariant::fromValue(record));
}

// The server's resource-limit errors: a listing cut short by one still
// counts, with the rows it brought.
bool isResourceLimit(const Op::Message &msg)
{
    return msg.isId(MsgDb::RequestTooLargeOverSee) || msg.isId(MsgDb::TooManyRowsScannedOver) ||
           msg.isId(MsgDm::OperationTookTooLongOver) || msg.isId(MsgDm::OpeningTooManyFilesOver);
}

// Hands control to the event loop whenever the interval has passed.
class Yielder
{
public:
    Yielder() { clock.start(); }
    void step()
    {
        if (clock.elapsed() < yieldIntervalMs) return;
        QCoreApplication::processEvents();
        clock.restart();
    }

private:
    QElapsedTimer clock;
};

} // namespace

FormListMgr::FormListMgr(FormList *owner, const QString &keyField)
    : QObject(nullptr), list(owner), key(keyField), listFilter(new FormListFilter(this))
{
    connect(listFilter, &FormListFilter::dataChanged, this, &FormListMgr::onFilterChanged);
}

FormListMgr::~FormListMgr()
{
    clearAll();
}

Stash *FormListMgr::stash() const
{
    return list ? list->stash() : nullptr;
}

QString FormListMgr::keyOf(const QString &name) const
{
    QString result = formKey(name, stash());
    if (list && list->type() == groupListType) result += groupKeySuffix;
    return result;
}

bool FormListMgr::contains(const QString &name) const
{
    return current.contains(keyOf(name));
}

void FormListMgr::fetch(Stash *stash)
{
    startFetch(stash, true, false);
}

Op::Operation *FormListMgr::createOperation()
{
    return list ? list->createListOperation() : nullptr;
}

Ptr<Form> FormListMgr::createForm(const QString &name)
{
    return list ? list->createForm(name) : Ptr<Form>();
}

void FormListMgr::markOwnerUpdating()
{
    if (list) list->markUpdateRunning();
}

void FormListMgr::fetchFinished(bool ok, bool final)
{
    if (list) list->fetchFinished(ok, final);
}

bool FormListMgr::handleRow(const Op::TagDict &)
{
    return false;
}

void FormListMgr::addFilterPaths(Op::Operation *operation)
{
    for (const Op::FileSpecArg &spec : listFilter->fileSpecs())
    {
        if (spec.isEmpty() || spec.escapedPath() == QLatin1String("//")) continue;
        operation->addArg(spec.escapedPathWithRevision());
    }
}

QStringList FormListMgr::names() const
{
    // A snapshot: rows that arrive while we yield leave it alone.
    const FormTable snapshot = current;
    QStringList result;
    result.reserve(snapshot.size());
    Yielder yielder;
    for (const Ptr<Form> &form : snapshot)
    {
        result.append(form->name());
        yielder.step();
    }
    return result;
}

Ptr<Form> FormListMgr::form(const QString &name)
{
    if (name.isEmpty()) return Ptr<Form>();
    const QString formKeyText = keyOf(name);
    bool stale = false;
    const auto hit = current.find(formKeyText);
    if (hit != current.end())
    {
        if (hit.value()->exists()) return hit.value();
        current.erase(hit);
        stale = true;
    }
    Ptr<Form> found;
    // The form of an earlier fetch comes back, so holders keep seeing the
    // same object.
    if (hasPrevious) found = previous.take(formKeyText);
    if (!found || !found->exists() || stale)
    {
        found = createForm(name);
        if (!found) return Ptr<Form>();
    }
    current.insert(formKeyText, found);
    const qsizetype half = current.capacity() / 2;
    if (half > 0 && current.size() >= half && half < reserveLimit) current.reserve(10 * half);
    return found;
}

QList<Ptr<FormListPostFilter>> FormListMgr::postFilters() const
{
    if (postFiltersMade) return postFilterCache;
    postFiltersMade = true;
    const Query query = listFilter->query();
    const auto hasCondition = [&query](const char *property)
    { return !query.subQueryForProperty(QString::fromLatin1(property)).isNull(); };
    const int type = list ? list->type() : -1;
    if (type == clientListType && hasCondition("Host"))
        postFilterCache.append(Ptr<FormListPostFilter>(new ClientListQueryPostFilter));
    else if (type == streamListType &&
             (hasCondition("firmerThanParent") || hasCondition("changeFlowsToParent")))
        postFilterCache.append(Ptr<FormListPostFilter>(new StreamListQueryPostFilter));
    return postFilterCache;
}

FormListMgr::FormTable FormListMgr::filteredForms() const
{
    if (current.isEmpty()) return FormTable();
    QList<Ptr<FormListPostFilter>> active;
    for (const Ptr<FormListPostFilter> &postFilter : postFilters())
        if (postFilter->isApplicable(stash(), listFilter)) active.append(postFilter);
    if (active.isEmpty()) return current;

    // A snapshot: rows that arrive while we yield leave it alone.
    const FormTable snapshot = current;
    FormTable accepted;
    Yielder yielder;
    for (const Ptr<Form> &form : snapshot)
    {
        bool passes = true;
        for (const Ptr<FormListPostFilter> &postFilter : active)
            passes = passes && postFilter->accept(form);
        if (passes) accepted.insert(form->key(), form);
        yielder.step();
    }
    return accepted;
}

void FormListMgr::insertForm(const Ptr<Form> &form)
{
    if (form) current.insert(form->name(), form);
}

void FormListMgr::removeForm(const QString &name)
{
    current.remove(keyOf(name));
}

void FormListMgr::checkInList(const QString &name, Stash *stash, QObject *receiver,
                              const char *slot, bool force)
{
    AbstractInListCallbackMgr::begin(
        new InListCallbackMgr(this, name, stash, receiver, slot, force));
}

QVariant FormListMgr::filterValue(const QString &property, Query::ComparisonType comparison) const
{
    const Query found = listFilter->query().subQueryForProperty(property);
    if (found.type() != Query::TypeComparison || found.negatesResult() ||
        found.comparison() != comparison)
        return QVariant();
    Query resolved = found;
    const Stash *current = stash();
    if (const Op::Context *context = current ? current->context() : nullptr)
        resolved = found.resolveVariables(context->connectionEnvironment());
    return resolved.rightExpression().value();
}

QString FormListMgr::filterUser() const
{
    static const QSet<int> ownerTypes = {0, 2, 3, 6, 9, 11};
    const bool byOwner = list && ownerTypes.contains(list->type());
    return filterValue(byOwner ? QStringLiteral("Owner") : QStringLiteral("User"),
                       Query::ComparisonTypeEqualTo)
        .toString();
}

void FormListMgr::startFetch(Stash *stash, bool replace, bool moreRows)
{
    more = moreRows;
    received = 0;
    Op::Operation *operation = createOperation();
    if (!operation)
    {
        if (replace)
        {
            retireCurrent();
            complete = true;
        }
        // Nothing to wait for: the refresh ends here rather than staying
        // requested for ever.
        fetchFinished(true, true);
        return;
    }
    operation->setTagged(true);
    Op::connectOperationSlots(operation, this, "process");
    FormOp record;
    record.replace = replace;
    operation->setProperty(formOpProperty, QVariant::fromValue(record));
    if (stash)
        stash->runOperation(operation);
    else
        delete operation;
}

void FormListMgr::appendLimit(Op::Operation *operation)
{
    const Stash *owning = stash();
    uint page = owning ? uint(std::max(0, owning->specListFetchLimit())) : 0u;
    const uint held = uint(count());
    const uint limitNow = uint(rowLimit);
    if (page == 0)
    {
        rowLimit = 0;
        return;
    }
    if (limitNow < page)
    {
        // A first fetch, or the page grew: never ask for fewer than held.
        if (held > page) page = held + 1;
        rowLimit = int(page);
    }
    else if (more)
    {
        page += limitNow;
        rowLimit = int(page);
    }
    else if (limitHit && limitNow > page)
    {
        // The server refused the last size: one page fewer.
        rowLimit = int(limitNow - page);
        page = uint(rowLimit);
    }
    else
    {
        page = limitNow;
    }
    if (page == 0) return;
    operation->addArgs({QStringLiteral("-m"), QString::number(page)});
    // Rows beyond those asked for answer nothing: a server that sends them
    // is a link that misbehaves, and they must not fill memory as they come.
    operation->boundAnswerToRecords(page);
}

void FormListMgr::clearAll()
{
    current.clear();
    previous.clear();
}

void FormListMgr::retireCurrent()
{
    previous = current;
    hasPrevious = true;
    current = FormTable();
}

void FormListMgr::processStart(const Op::Operation &op)
{
    FormOp record = fetchRecord(op);
    const int held = count();
    const int n = held > rowLimit ? held + 1 : rowLimit;
    record.rowsUntilNotify = std::max(n, firstNotifyRows);
    record.notifyCount = 0;
    storeFetchRecord(op, record);
    if (record.replace)
    {
        retireCurrent();
        complete = false;
    }
    fetching = true;
    limitHit = false;
    // A run again on a new link (a retry) starts its rows from the first.
    received = 0;
    markOwnerUpdating();
}

void FormListMgr::processTaggedData(const Op::Operation &op, const Op::TagDict &data)
{
    // A listing keeps no more rows than it asked for. Its answer is bounded
    // to them (appendLimit), past which the command is broken off with its
    // link; the few the bound leaves room for beside them are dropped here.
    if (rowLimit != 0 && received >= rowLimit)
    {
        received = rowLimit + 1;
        return;
    }
    QString keyValue = data.value(key);
    Op::TagDict row = data;
    if (key == repoKeyField)
    {
        if (keyValue.endsWith(gitSuffix)) keyValue.chop(gitSuffix.size());
        row.insert(repoKeyField, keyValue);
        row.remove(repoNameField);
    }
    if (!handleRow(row))
    {
        if (keyValue.isEmpty()) return;
        if (const Ptr<Form> found = form(keyValue)) found->applyListData(row);
    }
    FormOp record = fetchRecord(op);
    if (progressive)
    {
        if (--record.rowsUntilNotify <= 0)
        {
            fetchFinished(true, false);
            ++record.notifyCount;
            record.rowsUntilNotify = record.notifyCount * record.notifyCount * 1000;
        }
    }
    storeFetchRecord(op, record);
    ++received;
}

void FormListMgr::processMessage(const Op::Operation &, const Op::Message &msg)
{
    if (isResourceLimit(msg)) limitHit = true;
}

void FormListMgr::processDone(const Op::Operation &op)
{
    const bool ok = limitHit || op.succeeded();
    fetching = false;
    complete = rowLimit == 0 || (ok && received < rowLimit);
    // A receiver may let the list go while it is told.
    Ptr<Object> guard;
    if (list && list->refCount() > 0) guard = list;
    fetchFinished(ok, true);
    if (!ok && list) list->reportFetchFailure(op.resultMessage());
}

void FormListMgr::onFilterChanged(const QSet<QString> &)
{
    if (rowLimit != 0)
    {
        const Stash *owning = stash();
        rowLimit = owning ? owning->specListFetchLimit() : 0;
    }
    postFilterCache.clear();
    postFiltersMade = false;
}

} // namespace Obj

#include "moc_formlistmgr.cpp"
