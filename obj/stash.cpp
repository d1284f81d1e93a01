// The stash (see stash.h): construction and settings, the connection check
// and the reactions to the context, the object accessors, and the update
// announcements on every stash of an identity. Log lines go to "Obj.Stash".

#include "obj/stash.h"

#include <QList>
#include <QPointer>
#include <QScopeGuard>

#include <atomic>

#include "coreutil/debuglog.h"
#include "coreutil/pathutil.h"
#include "coreutil/prefs.h"
#include "coreutil/stringcache.h"
#include "obj/change.h"
#include "obj/client.h"
#include "obj/directory.h"
#include "obj/file.h"
#include "obj/filerevision.h"
#include "obj/form.h"
#include "obj/formdesclist.h"
#include "obj/formlist.h"
#include "obj/objectcache.h"
#include "obj/pendingchange.h"
#include "obj/registration_p.h"
#include "obj/server.h"
#include "obj/shelvedfile.h"
#include "obj/stream.h"
#include "obj/streamrevision.h"
#include "obj/typeregistry.h"
#include "obj/user.h"
#include "op/connectionchecker.h"
#include "op/context.h"
#include "op/infosniffer.h"
#include "op/operation.h"
#include "op/taskwaiter.h"

namespace Obj
{

namespace
{

// These numbers are matched against Object::type() in recordObjectUpdate, or passed to form() to
// choose a form list. One that differed from the type an object reports would land in the switch's
// default branch, and no typed signal would go out.
constexpr int clientType = 2;
constexpr int stashStreamType = 11;
constexpr int directoryType = 16;
constexpr int fileType = 17;
constexpr int revisionType = 18;
constexpr int userType = 14;
// The level from which a server offers the edge-server features.
constexpr int edgeServerLevel = 53;

const char useIpSpecificTicketsKey[] = "ApplicationSettings.xml:Connection/UseIpSpecificTickets";
const char useServerTimeZoneKey[] = "ApplicationSettings.xml:UseServerTimeZone";
const char maxChangelistFileCountKey[] = "%:Connection/MaxChangelistFileCount";
const char maxSpecListFetchCountKey[] = "%:Connection/MaxSpecListFetchCount";

quint64 nextStashSerial()
{
    // The increment comes before the return, so the first stash gets 1, the second 2, and 0 is not
    // handed out.
    static std::atomic<quint64> counter{0};
    return ++counter;
}

// The live stashes, for the announcements that go to every stash of an
// identity. Main thread only, like the stashes.
QList<Stash *> &liveStashes()
{
    static QList<Stash *> stashes;
    return stashes;
}

// The stash and the live stashes of its identity, guarded: a receiver may
// destroy a stash while an announcement goes round.
QList<QPointer<Stash>> stashesOfIdentity(Stash *stash)
{
    // Asking for the existing instance keeps an announcement from creating a cache. Without a
    // cache the key stays empty, and the list then holds at most the stash itself.
    const ObjectCache *cache = ObjectCache::existingInstance();
    const QString key = cache ? cache->storedIdentityKey(stash) : QString();
    QList<QPointer<Stash>> receivers;
    for (Stash *candidate : liveStashes())
    {
        // The test for an empty key stops stashes without a stored identity from matching one
        // another: two empty keys would compare equal and announcements would cross between
        // unrelated connections.
        if (candidate == stash || (!key.isEmpty() && cache->storedIdentityKey(candidate) == key))
            receivers.append(candidate);
    }
    return receivers;
}

DebugLog::Category *stashLog()
{
    static DebugLog::Category *const category = DebugLog::Category::get("Obj.Stash");
    return category;
}

// Turns a setting into a usable count: 250 stays 250, -5 becomes 0, and a missing value or text
// such as "abc" gives the fallback.
int nonNegative(const QVariant &value, int fallback)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? qMax(0, number) : fallback;
}

} // namespace

// The order of the steps matters. The context must exist before its signals are connected and
// before the file manager is made, and the stash is registered with the cache and listed as live
// before the default change is created on it. ownsContext is worked out from the parameter, so it
// still says "own" after the body has filled the null pointer.
Stash::Stash(const QString &settingsName, Op::Context *context)
    : serialNumber(nextStashSerial()), operationsContext(context), ownsContext(!context),
      settings(settingsName)
{
    if (!operationsContext) operationsContext = new Op::Context(this);
    connect(operationsContext, &Op::Context::configurationChanging, this,
            &Stash::onContextConfigurationChanged);
    connect(operationsContext, &Op::Context::statusChanged, this, &Stash::onContextStatusChanged);
    connect(this, &Stash::pathToBeFstatted, this, &Stash::appendFstatPath);
    files = new FileManager(this);

    // The watches name their slot as text, so renaming onPrefsChanged would still compile but
    // break the notification at run time.
    Prefs::watch(Prefs::Key(useIpSpecificTicketsKey), this, SLOT(onPrefsChanged()));
    for (const char *key : {maxSpecListFetchCountKey, maxChangelistFileCountKey})
    {
        // Each count is watched under the stash's own settings name and under the empty name, so a
        // change in either place makes the stash read its settings again.
        Prefs::watch(Prefs::Key(settings, key), this, SLOT(onPrefsChanged()));
        Prefs::watch(Prefs::Key(QString(), key), this, SLOT(onPrefsChanged()));
    }
    // Loads the initial values, replacing the member defaults and giving the context its ticket
    // and time zone choices before the stash is registered.
    onPrefsChanged();

    ObjectCache::instance()->registerStash(this);
    liveStashes().append(this);
    defaultChange = Ptr<Object>(PendingChange::create(this, defaultChangeName()).get());
}

// The context pointer and ownsContext keep their member defaults, null and false, so the
// destructor has no context to delete. Registration still happens, because identity lookups and
// announcements need it.
Stash::Stash(PlaysContext) : serialNumber(nextStashSerial())
{
    ObjectCache::instance()->registerStash(this);
    liveStashes().append(this);
}

// Tears down by hand, while the object is still a complete Stash, what would otherwise go during
// member and QObject destruction. The stash leaves the live list first, so no announcement started
// by the later steps can pick it as a receiver. The file manager goes before the context it works
// with.
Stash::~Stash()
{
    if (stashLog()->isEnabled(4))
        DebugLog::write(4, "Obj.Stash", QStringLiteral("Destruct ObjStash"));
    liveStashes().removeOne(this);
    // A stash destroyed after the cache has gone must not bring a new one into being, so the
    // existing instance is asked for.
    if (ObjectCache *cache = ObjectCache::existingInstance()) cache->unregisterStash(this);
    followedStream = Ptr<Object>();
    delete files;
    files = nullptr;
    if (ownsContext)
    {
        // The member is cleared before the delete, so anything that calls context() while the
        // context is being destroyed gets null and takes the branch for a missing context.
        Op::Context *owned = operationsContext;
        operationsContext = nullptr;
        delete owned;
    }
    defaultChange = Ptr<Object>();
    settings.clear();
}

FileManager *Stash::fileManager() const
{
    // Creation on demand inside a const method is why the member is mutable and the cast is
    // needed. Code that merely wants to look should use existingFileManager() or test the member,
    // as findFileState does.
    if (!files) files = new FileManager(const_cast<Stash *>(this));
    return files;
}

// A count set here lasts until the next onPrefsChanged, which assigns both counts again from the
// settings.
void Stash::setMaxChangelistFileCount(int count)
{
    maxChangelistFiles = qMax(0, count);
}

void Stash::setMaxSpecListFetchCount(int count)
{
    maxFetchCount = qMax(0, count);
}

// With the initial mode 2 the configured maximum applies, 100 unless set otherwise. A maximum of 0
// gives the same answer as mode 0, so a negative setting, stored as 0, also means no limit.
int Stash::specListFetchLimit() const
{
    switch (fetchMode)
    {
    case 0:
        return 0;
    case 1:
        return 1;
    default:
        return maxFetchCount;
    }
}

void Stash::onPrefsChanged()
{
    if (operationsContext)
    {
        // The setting and the context's switch have opposite senses: with the setting absent, the
        // fallback false becomes true here and all-host tickets are used.
        operationsContext->setUseAllHostTicket(
            !Prefs::value(Prefs::Key(useIpSpecificTicketsKey), false).toBool());
        // The fallback comes from the table of defaults and not from a constant here, so the
        // default for this setting is kept in one place.
        const QVariant zoneDefault =
            Prefs::defaults().value(QString::fromLatin1(useServerTimeZoneKey));
        operationsContext->setUseServerTimeZone(
            Prefs::value(Prefs::Key(useServerTimeZoneKey), zoneDefault).toBool());
    }
    maxChangelistFiles = nonNegative(Prefs::value(Prefs::Key(settings, maxChangelistFileCountKey),
                                                  defaultMaxChangelistFileCount),
                                     defaultMaxChangelistFileCount);
    maxFetchCount = nonNegative(
        Prefs::value(Prefs::Key(settings, maxSpecListFetchCountKey), defaultMaxSpecListFetchCount),
        defaultMaxSpecListFetchCount);
}

// The connection ------------------------------------------------------

Op::CheckConnectionStatus Stash::checkConnection()
{
    // The check delivers events while it blocks, so a slot can call back into this method. The
    // flag turns such a nested call away before it can start a second checker on the same context.
    if (checkRunning) return Op::OpTypes_h::CCS_GeneralError;
    const bool wasRunning = checkRunning;
    const bool wasInCheck = inCheck;
    checkRunning = true;
    inCheck = true;
    // Covers the early returns below. Were a flag left set, every later check would be refused and
    // status changes would no longer be announced.
    auto restore = qScopeGuard(
        [&]
        {
            checkRunning = wasRunning;
            inCheck = wasInCheck;
        });
    Op::Context *runner = context();
    if (!runner) return Op::OpTypes_h::CCS_GeneralError;

    // The same test decides what is checked and, after success, whether the client, its stream and
    // the default change are brought up to date.
    const bool withClient = !configuration().client().isEmpty();
    // The context is the checker's parent; the guard notices a context that
    // went while events were delivered.
    QPointer<Op::ConnectionChecker> checker(new Op::ConnectionChecker(runner));
    const Op::CheckConnectionStatus result = checker->check(
        withClient ? Op::OpTypes_h::CCR_CheckClient : Op::OpTypes_h::CCR_CheckPassword);
    // If the context was destroyed during the check, the checker went with it as its child. The
    // record is then empty, and deleting the null pointer below does nothing.
    const Op::TagDict clientRecord = checker ? checker->clientTaggedData() : Op::TagDict();
    delete checker.data();

    if (result == Op::OpTypes_h::CCS_Ok)
    {
        ObjectCache::instance()->refreshServer(this);
        if (withClient)
        {
            // currentClient() gives null when the context has no usable client root, even though a
            // client name is configured, and that case gets its own result.
            const Ptr<Client> client = currentClient();
            if (!client) return Op::OpTypes_h::CCS_ClientNoValidRoot;
            // Reuses the client record the check has already brought back. A client that is up to
            // date keeps its data.
            if (!client->isUpToDate()) client->applyListData(clientRecord);
            const Ptr<Stream> clientStream = findStreamObject(client.get());
            if (clientStream && !clientStream->isUpToDate()) clientStream->setDirty(this);
            // The default change is held as a plain Object, so it is cast back here. A stash made
            // with PlaysContext has none, and the cast then yields null.
            if (auto *change = qobject_cast<PendingChange *>(defaultChange.get()))
                change->adoptConfiguredIdentity(this);
        }
    }
    // The flags are put back by hand before the announcement: the test below needs inCheck to be
    // false, and a receiver of the signal may start a new check. Dismissing the guard keeps it
    // from writing the old values a second time after such a receiver has run.
    restore.dismiss();
    checkRunning = wasRunning;
    inCheck = wasInCheck;

    // Status changes that arrived during the check were held back by onContextStatusChanged. They
    // are summed up here in one signal, sent when the final status differs from the last one
    // announced.
    const Op::ConnectionStatus now = status();
    if (!inCheck && now != lastConnectionStatus)
    {
        lastConnectionStatus = now;
        emit connectionStatusChanged(now, Op::Message());
    }
    return result;
}

// The check runs first, so receivers of both signals find its outcome in place. If a check is
// already running, the result passed on is CCS_GeneralError and both signals still go out.
void Stash::onContextConfigurationChanged(Op::Configuration newC, Op::Configuration oldC)
{
    const Op::CheckConnectionStatus result = checkConnection();
    emit configurationChangedStat(newC, oldC, result);
    emit configurationChanged(newC, oldC);
}

void Stash::onContextStatusChanged(Op::ConnectionStatus, Op::ConnectionStatus newStatus,
                                   Op::Message message)
{
    // A connection that becomes normal outside a check is checked at once. That call may announce
    // the new status itself, and the signal below follows with the context's message, so receivers
    // must accept the same status twice.
    if (!checkRunning && newStatus == Op::CS_Normal) checkConnection();
    if (inCheck) return;
    // The status is read again and not taken from the argument, because the check just above may
    // have changed it.
    lastConnectionStatus = status();
    emit connectionStatusChanged(lastConnectionStatus, message);
}

Op::Configuration Stash::configuration() const
{
    return operationsContext ? operationsContext->configuration() : Op::Configuration();
}

void Stash::setConfiguration(const Op::Configuration &configuration)
{
    // The caches are emptied first because the context's change signal starts a blocking check
    // that delivers events, and slots run then should not meet file states of the old
    // configuration.
    fileManager()->reset();
    if (operationsContext) operationsContext->setConfiguration(configuration);
}

Op::ServerProtocol Stash::serverVersion() const
{
    const Op::Context *runner = context();
    return runner ? runner->serverProtocol() : Op::ServerProtocol();
}

Op::ConnectionStatus Stash::status() const
{
    const Op::Context *runner = context();
    return runner ? runner->status() : Op::CS_Unavailable;
}

bool Stash::isConnected() const
{
    return status() == Op::CS_Normal;
}

bool Stash::isCaseSensitive() const
{
    const Op::Context *runner = context();
    // Both early answers are true, so until the handling is known two paths that differ in case
    // count as two paths.
    if (!runner) return true;
    // Until a server has said otherwise, paths compare as the platform's.
    if (runner->infoSniffer()->caseHandling() == 0 && runner->serverProtocol().isUnknown())
        return true;
    return runner->isServerCaseSensitive();
}

bool Stash::hasClientRoot() const
{
    const Op::Context *runner = context();
    return runner && runner->hasValidClientRoot();
}

QString Stash::clientRoot() const
{
    const Op::Context *runner = context();
    return runner ? runner->clientInfo().root() : QString();
}

QString Stash::clientPathPrefix() const
{
    const QString client = configuration().client();
    if (client.isEmpty()) return QString();
    StringCache *pool = ObjectCache::stringPool();
    // Memo keys of other texts (file suffixes among them) never begin with
    // "//", so a client named like one cannot take its value.
    const QString key = QStringLiteral("//") + client;
    // For a client "ws" the memo key is "//ws" and the value "//ws/". A stored prefix has at least
    // those slashes, so an empty result can stand for "not stored yet".
    QString prefix = pool->lookup(key);
    if (prefix.isEmpty())
    {
        prefix = key + QLatin1Char('/');
        pool->store(key, prefix);
    }
    return prefix;
}

bool Stash::isEdgeServerFeatureOn() const
{
    // All four conditions must hold, and the level test is inclusive: 53 passes, 52 does not.
    const Op::Context *runner = context();
    return edgeServerFeature && runner && runner->isEdgeServer() &&
           serverVersion().level() >= edgeServerLevel;
}

QString Stash::reportedServerName() const
{
    return Op::InfoSniffer::serverNameForPort(configuration().port());
}

QString Stash::reportedServerAddress() const
{
    return Op::InfoSniffer::serverAddressForPort(configuration().port());
}

// Takes the operation over in either case, so the caller must not delete it, and must not use it
// after the call unless it knows there is a context.
void Stash::runOperation(Op::Operation *operation)
{
    if (Op::Context *runner = context())
        runner->runOperation(operation);
    else
        delete operation;
}

void Stash::runOperationAndWait(Op::Operation *operation)
{
    Op::Context *runner = context();
    if (!runner)
    {
        delete operation;
        return;
    }
    const Op::TaskWaiter waiter(operation, runner);
}

int Stash::serverTimeZoneOffset() const
{
    const Op::Context *runner = context();
    return runner ? runner->serverTimeZoneOffset() : 0;
}

bool Stash::useServerTimeZone() const
{
    const Op::Context *runner = context();
    return runner && runner->useServerTimeZone();
}

Op::MaxPerm Stash::maximumPermission() const
{
    const Op::Context *runner = context();
    return runner ? runner->maximumPermission() : Op::OpTypes_h::MP_Unknown;
}

void Stash::appendFstatPath(QString localPpath)
{
    const QString root = clientRoot();
    if (root.isEmpty() ||
        !isPathUnder(localPpath, root, isCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive))
        return;
    if (FileManager *files = fileManager())
        files->queueFstat(Op::FileSpecArg::fromPlain(localPpath));
}

// The objects ---------------------------------------------------------

Server *Stash::serverObject()
{
    // The server object is shared by the stashes of an identity, so each access stores the asking
    // stash in it anew. The counted pointer ends with this method, so the raw result relies on the
    // cache's hold on the object: use it at once and do not keep it.
    const Ptr<Object> found = ObjectCache::instance()->server(this);
    auto *depotSide = qobject_cast<Server *>(found.get());
    if (depotSide) depotSide->setStash(this);
    return depotSide;
}

Ptr<Object> Stash::server()
{
    // The count lives in the object itself, so a raw pointer can be wrapped again here and in the
    // accessors below without creating a second, competing count.
    return Ptr<Object>(serverObject());
}

Ptr<Object> Stash::formList(int objectType)
{
    Server *depotSide = serverObject();
    if (!depotSide) return Ptr<Object>();
    Ptr<Object> list(depotSide->formList(objectType).get());
    if (list) list->setStash(this);
    return list;
}

Ptr<Object> Stash::form(int objectType, const QString &name)
{
    // The local counted pointer keeps the list alive while it looks up or makes the form.
    const Ptr<Object> listObject = formList(objectType);
    auto *list = qobject_cast<FormList *>(listObject.get());
    if (!list) return Ptr<Object>();
    Ptr<Object> found(list->form(name).get());
    if (found) found->setStash(this);
    return found;
}

Op::FormDesc Stash::formDesc(int objectType)
{
    // A negative number marks an object type that has no form type, so it must not reach the cast
    // to Op::FormType below.
    const int type = formTypeOf(objectType);
    if (type < 0) return Op::FormDesc();
    Server *depotSide = serverObject();
    if (!depotSide || !depotSide->formDescList()) return Op::FormDesc();
    return depotSide->formDescList()->formDesc(this, Op::FormType(type));
}

Ptr<Client> Stash::currentClient()
{
    // A configured client without a usable root counts as no client. The stream methods and
    // checkConnection build on this null.
    if (!hasClientRoot()) return Ptr<Client>();
    const QString client = configuration().client();
    if (client.isEmpty()) return Ptr<Client>();
    const Ptr<Object> found = form(clientType, client);
    return Ptr<Client>(qobject_cast<Client *>(found.get()));
}

Ptr<User> Stash::currentUser()
{
    const Ptr<Object> found = form(userType, configuration().user());
    return Ptr<User>(qobject_cast<User *>(found.get()));
}

Ptr<Stream> Stash::currentClientStream()
{
    const Ptr<Client> client = currentClient();
    return client ? findStreamObject(client.get()) : Ptr<Stream>();
}

void Stash::refreshClientStream()
{
    const Ptr<Stream> clientStream = currentClientStream();
    if (!clientStream) return;
    // When the client has moved to another stream, the old connection is cut first. Otherwise an
    // update of the old stream would end the watch on the new one.
    if (followedStream && followedStream.get() != clientStream.get())
        disconnect(followedStream.get(), qOverload<>(&Object::updated), this,
                   qOverload<>(&Stash::streamUpdated));
    followedStream = Ptr<Object>(clientStream.get());
    // The unique connection makes repeated calls harmless while a refresh is pending. It is made
    // before setDirty, so an update that comes quickly is not missed. qOverload is needed because
    // streamUpdated is both this private slot and a signal with arguments.
    connect(clientStream.get(), qOverload<>(&Object::updated), this,
            qOverload<>(&Stash::streamUpdated), Qt::UniqueConnection);
    clientStream->setDirty(this);
}

// Ends the watch after one update: the connection is cut and the counted reference, which kept the
// stream alive until then, is released.
void Stash::streamUpdated()
{
    if (!followedStream) return;
    disconnect(followedStream.get(), qOverload<>(&Object::updated), this,
               qOverload<>(&Stash::streamUpdated));
    followedStream = Ptr<Object>();
}

Ptr<Object> Stash::defaultPendingChange()
{
    if (defaultChange) defaultChange->setStash(this);
    return defaultChange;
}

Ptr<Object> Stash::directory(const QString &path)
{
    Ptr<Object> found = ObjectCache::instance()->directory(this, path);
    if (found) found->setStash(this);
    return found;
}

Ptr<Object> Stash::file(const QString &path)
{
    Ptr<Object> found = ObjectCache::instance()->file(this, path);
    if (found) found->setStash(this);
    return found;
}

Ptr<Object> Stash::findFile(const QString &path)
{
    if (path.isEmpty()) return Ptr<Object>();
    Ptr<Object> found = ObjectCache::instance()->findFile(this, path);
    if (found) found->setStash(this);
    return found;
}

Ptr<Object> Stash::clientRootDirectory()
{
    return directory(clientRoot());
}

Ptr<Object> Stash::fileRevision(const QString &depotPath, const QString &revision)
{
    Server *depotSide = serverObject();
    if (!depotSide) return Ptr<Object>();
    // Builds the key findFileRevision expects: "//depot/a.txt" and "3" give "//depot/a.txt#3".
    Ptr<Object> found = depotSide->fileRevision(depotPath + QLatin1Char('#') + revision);
    if (found) found->setStash(this);
    return found;
}

Ptr<Object> Stash::findFileRevision(const QString &key)
{
    Server *depotSide = serverObject();
    Ptr<Object> found = depotSide ? depotSide->findFileRevision(key) : Ptr<Object>();
    if (found) found->setStash(this);
    return found;
}

Ptr<Object> Stash::shelvedFile(const QString &depotPath, const QString &change)
{
    Server *depotSide = serverObject();
    Ptr<Object> found = depotSide ? depotSide->shelvedFile(depotPath, change) : Ptr<Object>();
    if (found) found->setStash(this);
    return found;
}

Ptr<Object> Stash::findShelvedFile(const QString &depotPath, const QString &change)
{
    Server *depotSide = serverObject();
    Ptr<Object> found = depotSide ? depotSide->findShelvedFile(depotPath, change) : Ptr<Object>();
    if (found) found->setStash(this);
    return found;
}

// Goes through the server object, which files the revision under its stream. createStreamRevision
// below merely constructs one, so calling it directly would leave the revision unfiled.
Ptr<Object> Stash::newStreamRevision(const QStringList &row)
{
    Server *depotSide = serverObject();
    return depotSide ? depotSide->newStreamRevision(row) : Ptr<Object>();
}

Ptr<Object> Stash::streamRevision(const QString &stream, uint change)
{
    Server *depotSide = serverObject();
    return depotSide ? depotSide->streamRevision(stream, change) : Ptr<Object>();
}

// This and the following factories construct a fresh object on each call and look nothing up. Code
// that wants the shared object for a path must use the accessors above, or it ends up with a
// second object for the same thing.
Ptr<Object> Stash::newServerObject(const QString &identityKey)
{
    return Ptr<Object>(new Server(this, identityKey));
}

Ptr<Object> Stash::newLocalFile(const QString &key)
{
    return Ptr<Object>(File::create(this, key).get());
}

Ptr<Object> Stash::newLocalDirectory(const QString &path)
{
    return Ptr<Object>(new Directory(this, path));
}

Ptr<Object> Stash::newDepotFile(const QString &key)
{
    return Ptr<Object>(File::create(this, key).get());
}

Ptr<Object> Stash::newDepotDirectory(const QString &path)
{
    return Ptr<Object>(new Directory(this, path));
}

Ptr<Object> Stash::newFileRevision(const QString &text)
{
    return Ptr<Object>(new FileRevision(this, text));
}

Ptr<Object> Stash::newShelvedFile(const QString &depotPath, const QString &change)
{
    return Ptr<Object>(new ShelvedFile(this, depotPath, change));
}

Ptr<Object> Stash::createStreamRevision(const QStringList &row)
{
    return Ptr<Object>(new StreamRevision(this, row));
}

bool Stash::findFileState(const QString &path, FileStateFacts *facts) const
{
    // Tests the member and not fileManager(), so a query does not create a file manager.
    if (!files) return false;
    const FileState *state = files->findFileState(files->stateKey(path));
    if (!state) return false;
    // Callers that just want to know whether a state exists may pass null. On a false return the
    // facts are left untouched.
    if (facts)
    {
        facts->openAction = int(state->action);
        // The counterpart lies on the other side of the path asked for: a depot path yields the
        // local path, any other path the depot path.
        facts->counterpartPath = isDepotPath(path) ? state->localPath : state->depotPath;
    }
    return true;
}

// The announcements ---------------------------------------------------

void Stash::recordObjectUpdate(SignalStatus status, Object *object, const UpdateData &changes)
{
    if (!object) return;
    // Holds a reference through all the signals, since a receiver may drop the last one. An object
    // whose count is 0 is left uncounted: taking and releasing a reference would bring it back to
    // 0 and destroy it under its owner.
    const Ptr<Object> guard(object->refCount() > 0 ? object : nullptr);
    if (ObjectCache::isShared(object->type()))
        ObjectCache::instance()->broadcastObjectUpdated(this, object);
    else
        emit objectUpdated(object);

    // Collected after the general announcement, so a stash destroyed by one of its receivers is no
    // longer in the list. The guarded pointers cover those that go during the typed signals.
    const QList<QPointer<Stash>> receivers = stashesOfIdentity(this);
    switch (object->type())
    {
    case stashStreamType:
        if (auto *stream = qobject_cast<Stream *>(object))
        {
            for (const QPointer<Stash> &receiver : receivers)
                if (receiver) emit receiver->streamUpdated(status, stream);
        }
        break;
    case fileType:
        if (auto *file = qobject_cast<File *>(object))
        {
            for (const QPointer<Stash> &receiver : receivers)
                if (receiver) emit receiver->fileUpdated(status, file);
        }
        break;
    case revisionType:
        if (auto *revision = qobject_cast<FileRevision *>(object))
        {
            for (const QPointer<Stash> &receiver : receivers)
                if (receiver) emit receiver->revisionUpdated(status, revision);
        }
        break;
    case directoryType:
        if (auto *directory = qobject_cast<Directory *>(object))
        {
            // Of the typed signals, this is the one that passes the changed values on; for the
            // other types they are dropped.
            for (const QPointer<Stash> &receiver : receivers)
                if (receiver) emit receiver->directoryUpdated(status, directory, changes);
        }
        break;
    default:
        break;
    }
}

void Stash::notifyFormUpdated(Form *form, bool ok)
{
    if (!form) return;
    // The stash itself is among the receivers even when it has no stored identity, so the signal
    // still reaches its own listeners.
    for (const QPointer<Stash> &receiver : stashesOfIdentity(this))
    {
        if (receiver) emit receiver->formUpdated(form, ok);
    }
}

void registerStashTypes()
{
    // Called for its side effect: the log category exists from registration on, before the first
    // message is written.
    stashLog();
    registerType(typeRegistry(), ShelvedFile::objectType, &ShelvedFile::staticMetaObject);
    registerType(typeRegistry(), StreamRevision::objectType, &StreamRevision::staticMetaObject);
    // The names are spelled with their namespaces exactly as in the signal signatures. Queued
    // connections look argument types up by that text, so a shorter spelling would not be found.
    qRegisterMetaType<Obj::Stash *>("Obj::Stash*");
    qRegisterMetaType<Obj::Stash::SignalStatus>("Obj::Stash::SignalStatus");
    qRegisterMetaType<Obj::Stash::UpdateData>("Obj::Stash::UpdateData");
    qRegisterMetaType<Op::ConnectionStatus>("Op::ConnectionStatus");
    qRegisterMetaType<Op::CheckConnectionStatus>("Op::CheckConnectionStatus");
    qRegisterMetaType<Obj::Client *>("Obj::Client*");
    qRegisterMetaType<Obj::Stream *>("Obj::Stream*");
    qRegisterMetaType<Obj::File *>("Obj::File*");
    qRegisterMetaType<Obj::FileRevision *>("Obj::FileRevision*");
    qRegisterMetaType<Obj::PendingChange *>("Obj::PendingChange*");
    TypeRegistry &registry = typeRegistry();
    registerType(registry, Change::objectType, &Change::staticMetaObject);
    registerType(registry, Client::objectType, &Client::staticMetaObject);
    registerType(registry, PendingChange::objectType, &PendingChange::staticMetaObject);
    registerType(registry, Stream::objectType, &Stream::staticMetaObject);
    registerType(registry, FileRevision::objectType, &FileRevision::staticMetaObject);
}

} // namespace Obj

#include "moc_stash.cpp"
