// The stream form (see stream.h): derived properties, the refresh record,
// and the refreshes that a successful refresh passes on.

#include "obj/stream.h"

#include "coreutil/pathutil.h"
#include "obj/client.h"
#include "obj/formlist.h"
#include "obj/stash.h"

namespace Obj
{

namespace
{

// Protocol levels that gate what a stream shows.
constexpr int unloadedTaskLevel = 34;
constexpr int openStreamLevel = 47;
constexpr int parentViewLevel = 51;

const QString depotProperty = QStringLiteral("Depot");

QString fieldText(const Form &form, const char *name)
{
    return form.field(name).toString();
}

} // namespace

// A null object or one that is not a client fails the cast and gives null, as does a client
// without a stash or without a stream name, so callers need no checks of their own.
Ptr<Stream> findStreamObject(Object *object)
{
    auto *client = qobject_cast<Client *>(object);
    if (!client) return Ptr<Stream>();
    Stash *current = client->stash();
    const QString name = client->clientStreamName();
    if (!current || name.isEmpty()) return Ptr<Stream>();
    const Ptr<Object> found = current->form(Stream::objectType, name);
    return Ptr<Stream>(qobject_cast<Stream *>(found.get()));
}

// The view map takes its Unicode mode from the server once, here. Without a stash the mode is
// false, and the null test must come first.
Stream::Stream(Stash *stash, const QString &name)
    : Form(objectType, stash), viewMap(stash && stash->serverVersion().isUnicode())
{
    setName(name);
}

Stream::~Stream() = default;

// Without a stash the level is 0, which is below every gate in this file, so the gated properties
// then read as they would on an old server.
int Stream::serverLevel() const
{
    const Stash *current = const_cast<Stream *>(this)->stash();
    return current ? current->serverVersion().level() : 0;
}

// Both an empty parent and the word "none" give null here, while mainline() accepts the word
// alone: a stream whose "Parent" field is still empty has no parent object, yet is not a mainline.
Ptr<Stream> Stream::parentStream()
{
    const QString parent = parentName();
    if (parent.isEmpty() || parent == QLatin1String("none")) return Ptr<Stream>();
    Stash *current = stash();
    if (!current) return Ptr<Stream>();
    const Ptr<Object> found = current->form(objectType, parent);
    return Ptr<Stream>(qobject_cast<Stream *>(found.get()));
}

QString Stream::streamType() const
{
    return fieldText(*this, "Type");
}

QString Stream::parentName() const
{
    return fieldText(*this, "Parent");
}

bool Stream::mainline() const
{
    return parentName() == QLatin1String("none");
}

QString Stream::nickname() const
{
    return fieldText(*this, "Name");
}

QString Stream::parentNickname() const
{
    const Ptr<Stream> parent = const_cast<Stream *>(this)->parentStream();
    return parent ? fieldText(*parent, "Name") : QString();
}

QString Stream::options() const
{
    return fieldText(*this, "Options");
}

QString Stream::depotName() const
{
    // The test is for null, not for empty, so an empty result that is not null is kept as well.
    // Nothing here resets the cache, so it relies on the stream keeping its name.
    if (cachedDepotName.isNull()) cachedDepotName = depotNameOf(name());
    return cachedDepotName;
}

QString Stream::workChange() const
{
    return streamOpen() ? fieldText(*this, "workChange") : QString();
}

bool Stream::firmerThanParent() const
{
    return streamType() == QLatin1String("release");
}

// A substring test for the negated word: "unlocked notoparent" gives false, "unlocked toparent"
// gives true, and so do options that have not been filled in.
bool Stream::changeFlowsToParent() const
{
    return !options().contains(QLatin1String("notoparent"));
}

bool Stream::changeFlowsFromParent() const
{
    return !options().contains(QLatin1String("nofromparent"));
}

// The "open" field counts only after the level and the current workspace's stream have been
// checked. For any other stream the answer is false whatever its field says, and workChange() and
// unresolved() inherit that rule.
bool Stream::streamOpen() const
{
    if (serverLevel() < openStreamLevel) return false;
    Stash *current = const_cast<Stream *>(this)->stash();
    if (!current) return false;
    const Ptr<Client> client = current->currentClient();
    if (!client) return false;
    const Ptr<Stream> clientStream = findStreamObject(client.get());
    if (!clientStream || clientStream->name() != name()) return false;
    return fieldText(*this, "open") == QLatin1String("1");
}

bool Stream::unresolved() const
{
    return streamOpen() && fieldText(*this, "unresolved") == QLatin1String("1");
}

bool Stream::isSparse() const
{
    const QString type = streamType();
    return type == QLatin1String("sparserel") || type == QLatin1String("sparsedev");
}

// Below the gate the field is hidden even if the form holds a value: level 50 gives a null string,
// level 51 the field's text.
QString Stream::parentView() const
{
    if (serverLevel() < parentViewLevel) return QString();
    return fieldText(*this, "ParentView");
}

void Stream::workInfoToParent(bool on)
{
    workToParent = on ? 1 : 2;
}

void Stream::workInfoFromParent(bool on)
{
    workFromParent = on ? 1 : 2;
}

QVariant Stream::readProperty(const char *name) const
{
    // "Depot" is computed from the name and must be caught before the base lookup. propertyNames()
    // adds the same name, so the two have to change together.
    if (depotProperty == QLatin1String(name)) return QVariant(depotName());
    return Form::readProperty(name);
}

QList<QByteArray> Stream::propertyNames() const
{
    QList<QByteArray> names = Form::propertyNames();
    names.append(depotProperty.toUtf8());
    return names;
}

void Stream::updateTaggedData(const Op::Operation &op, const Op::TagDict &data)
{
    // An empty record goes straight to the base class. Taking it further would overwrite the open,
    // unresolved and workChange values with the fallbacks below.
    if (data.isEmpty())
    {
        Form::updateTaggedData(op, data);
        return;
    }
    // The type tested is the one the form already holds, because this record has not been applied
    // yet.
    if (streamType() == QLatin1String("task") && serverLevel() >= unloadedTaskLevel &&
        data.value(QStringLiteral("IsUnloaded")) == QLatin1String("1"))
    {
        // An unloaded task stream: its earlier fields stay as they were.
        setField(QStringLiteral("IsUnloaded"), QStringLiteral("1"));
        // This path returns without calling the base handler, so the form is marked as loaded
        // here.
        markFullyLoaded();
        return;
    }
    // A missing field and an empty one are treated alike: both give the fallback.
    auto valueOr = [&](const char *name, const char *fallback)
    {
        const QString value = data.value(QString::fromLatin1(name));
        return value.isEmpty() ? QString::fromLatin1(fallback) : value;
    };
    // Writing a fallback replaces the value of an earlier record when the server stops sending the
    // field. streamOpen() and unresolved() accept only "1", so "999" reads as false in both.
    setField(QStringLiteral("open"), valueOr("open", "999"));
    setField(QStringLiteral("unresolved"), valueOr("unresolved", "999"));
    setField(QStringLiteral("workChange"), valueOr("workChange", "default"));
    Form::updateTaggedData(op, data);
}

void Stream::updateFinished(bool ok)
{
    // The climb this refresh belongs to ends with it.
    QSet<QString> refreshed;
    // Taken out before the result is looked at, so a failed refresh leaves no keys behind to cut a
    // later climb short.
    refreshed.swap(climb);
    if (ok)
    {
        // Receivers below may let the last outside owner go.
        Ptr<Object> guard;
        // With no owners yet, the guard would be the first and also the last one to let go, so it
        // is taken only when somebody else holds the stream.
        if (refCount() > 0) guard = this;
        Stash *current = stash();
        if (current)
        {
            if (const Ptr<Client> client = current->currentClient())
            {
                const Ptr<Stream> clientStream = findStreamObject(client.get());
                // Compares the object itself, not the name, so only the form that the stash hands
                // out for the workspace's stream refreshes the workspace.
                if (clientStream.get() == this) client->update(current, 0, true);
            }
        }
        // Rebuilt only on success; after a failure the map keeps its former lines.
        viewMap.clear();
        viewMap.setLines(field("View").toStringList());
        // The stream's own key goes in before the parent is looked at, so a stream that names
        // itself as parent stops here. With A and B as each other's parents, A hands {A} to B, B
        // makes it {A, B}, finds its parent A in the set and stops.
        refreshed.insert(key());
        const Ptr<Object> listObject = current ? current->formList(objectType) : Ptr<Object>();
        const auto *streams = qobject_cast<const FormList *>(listObject.get());
        // parentStream() can make a form that the list lacks, so the climb goes on only to parents
        // already listed.
        if (streams && streams->contains(parentName()))
        {
            const Ptr<Stream> parent = parentStream();
            // A parent this climb has refreshed already would start the
            // climb again: a cycle in the server's parents.
            if (parent && !refreshed.contains(parent->key()))
            {
                // The set must be in place before the update starts, because the parent's
                // updateFinished() takes it from there. If the update is refused, the set is
                // removed again, or the parent's next unrelated refresh would inherit it.
                parent->climb = refreshed;
                if (!parent->update(current, 0, true)) parent->climb.clear();
            }
        }
    }
    Form::updateFinished(ok);
}

} // namespace Obj

#include "moc_stream.cpp"
