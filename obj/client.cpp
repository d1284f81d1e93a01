// The workspace form (see client.h): the stream it follows.

#include "obj/client.h"

#include "coreutil/stringcache.h"
#include "obj/formlist.h"
#include "obj/objectcache.h"
#include "obj/stash.h"
#include "obj/stream.h"
#include "op/operation.h"
#include "op/optypes.h"
#include "support/msgcatalog.h"

namespace Obj
{

namespace
{

// Keeps a workspace tied to the stream its spec names. A successful spec update and a loaded list
// both lead to refreshStream, which compares the name in the spec with the one followed last. On a
// change it drops the old connection, then either connects to the stream object from the loaded
// list or runs a stream command. Updates of a connected stream come back through streamUpdated as
// updates of the workspace.
constexpr int clientStreamType = 11;
const QString streamField = QStringLiteral("Stream");

} // namespace

Client::Client(Stash *stash, const QString &name) : Form(objectType, stash)
{
    setName(ObjectCache::stringPool()->intern(name));
}

Client::~Client()
{
    // Disconnecting a default-constructed connection does nothing, so a workspace that never
    // followed a stream needs no test here.
    QObject::disconnect(watch);
}

QString Client::clientStreamName() const
{
    Stash *current = const_cast<Client *>(this)->stash();
    if (!current) return QString();
    // Comparing the returned name with the one asked for is how a spec without this field is
    // recognised.
    if (current->formDesc(objectType).field(streamField).name() != streamField) return QString();
    return field(streamField).toString();
}

QString Client::streamTitle() const
{
    const Ptr<Stream> found = findStreamObject(const_cast<Client *>(this));
    return found ? found->field("Name").toString() : QString();
}

Stream *Client::watchedStreamObject() const
{
    // The cast holds because refreshStream, the one place that fills the pointer, takes it from a
    // Ptr<Stream>.
    return static_cast<Stream *>(watchedStream.get());
}

void Client::updateFinished(bool ok)
{
    Form::updateFinished(ok);
    if (ok) refreshStream();
}

void Client::markListLoaded()
{
    Form::markListLoaded();
    refreshStream();
}

void Client::streamUpdated(Obj::Object *)
{
    notifyUpdated();
}

void Client::refreshStream()
{
    const QString named = clientStreamName();
    // An unchanged name ends here, so repeated calls neither connect twice nor send the command
    // again.
    if (named == streamName) return;
    if (watchedStream)
    {
        // Without this the former stream would go on triggering updates of this workspace.
        QObject::disconnect(watch);
        watchedStream = Ptr<Object>();
    }
    streamName = named;
    // A client without a stream has nothing to follow.
    if (streamName.isEmpty()) return;
    Stash *current = stash();
    if (!current) return;
    const Ptr<Object> listObject = current->formList(clientStreamType);
    const auto *streams = qobject_cast<const FormList *>(listObject.get());
    if (streams && streams->contains(streamName))
    {
        const Ptr<Stream> found = findStreamObject(this);
        if (!found) return;
        watchedStream = Ptr<Object>(found.get());
        watch = connect(found.get(), qOverload<Obj::Object *>(&Object::updated), this,
                        &Client::streamUpdated);
        current->refreshClientStream();
        return;
    }
    if (streamName.startsWith(QLatin1Char('-')))
    {
        // The name would be read as an option of the command.
        qWarning("Obj::Client: refused to ask for the stream named \"%s\": a name cannot begin "
                 "with \"-\"",
                 qPrintable(streamName));
        return;
    }
    Op::Operation *operation = Op::createOperation(*this, Op::OpTypes_h::OT_Stream);
    if (!operation) return;
    operation->addIgnoredErrorCode(int(MsgDm::DontHavePermissionOperation.code));
    operation->setTagged(true);
    operation->addArgs({QStringLiteral("-o"), streamName});
    current->runOperation(operation);
}

} // namespace Obj

#include "moc_client.cpp"
