// The form base (see form.h): keys, field reads with their full-load
// request, list records, the own fetch and its stamp.

#include "obj/form.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtGlobal>

#include "coreutil/stringcache.h"
#include "obj/objectcache.h"
#include "obj/registration_p.h"
#include "obj/stash.h"
#include "op/message.h"
#include "op/operation.h"

namespace Obj
{

// Fills a form's values from a listing record or from its own fetch, and tracks how complete they
// are. A listing leaves needsFullLoad set; the first read of a missing field then posts dirtySelf,
// which marks the form dirty. performUpdate builds the fetch command, whose replies arrive in the
// update slots, and updateDone settles from a stamp field whether the form exists. The set of
// deleted spec keys is shared by the whole process and lets performUpdate skip a fetch.
const QString groupKeySuffix = QStringLiteral("#Group");
const QString newFormName = QStringLiteral("new");

namespace
{

// These values index formTypeRows directly, so a type that is added or moved needs its row at the
// same position.
enum ObjectType
{
    BranchType = 0,
    SubmittedChangeType = 1,
    ClientType = 2,
    DepotType = 3,
    GroupType = 4,
    JobType = 5,
    LabelType = 6,
    PendingChangeType = 7,
    ProtectionsType = 8,
    RemoteType = 9,
    RepoType = 10,
    StreamType = 11,
    TriggersType = 12,
    TypeMapType = 13,
    UserType = 14
};

// Submitted and pending changes share a command and a form type; only specKeyName separates them,
// so number 12 is keyed "Change::12" or "Pending Change::12".
struct FormTypeRow
{
    Op::OperationType command;
    int formType;
    const char *specKeyName;
};

// By object type 0 to 14.
const FormTypeRow formTypeRows[] = {
    {Op::OpTypes_h::OT_Branch, Op::FT_Branch, "Branch"},
    {Op::OpTypes_h::OT_Change, Op::FT_Change, "Change"},
    {Op::OpTypes_h::OT_Client, Op::FT_Client, "Client"},
    {Op::OpTypes_h::OT_Depot, Op::FT_Depot, "Depot"},
    {Op::OpTypes_h::OT_Group, Op::FT_Group, "Group"},
    {Op::OpTypes_h::OT_Job, Op::FT_Job, "Job"},
    {Op::OpTypes_h::OT_Label, Op::FT_Label, "Label"},
    {Op::OpTypes_h::OT_Change, Op::FT_Change, "Pending Change"},
    {Op::OpTypes_h::OT_Protect, Op::FT_Protect, "Protect"},
    {Op::OpTypes_h::OT_Remote, Op::FT_Remote, "RemoteID"},
    {Op::OpTypes_h::OT_Repo, Op::FT_Repo, "Repo"},
    {Op::OpTypes_h::OT_Stream, Op::FT_Stream, "Stream"},
    {Op::OpTypes_h::OT_Triggers, Op::FT_Triggers, "Triggers"},
    {Op::OpTypes_h::OT_Typemap, Op::FT_Typemap, "TypeMap"},
    {Op::OpTypes_h::OT_User, Op::FT_User, "User"},
};

// Fields that come from other commands: a missing one never asks for a
// full load.
bool isExtraName(const QString &name)
{
    static const QSet<QString> names = {
        QStringLiteral("IsUnloaded"),
        QStringLiteral("IsUnloadedStream"),
        QStringLiteral("StreamName"),
        QStringLiteral("ParentStreamName"),
        QStringLiteral("StreamOptionName"),
        QStringLiteral("RequiredReviewer"),
        QStringLiteral("ReviewState"),
        QStringLiteral("ReviewId"),
        QStringLiteral("FullName"),
        QStringLiteral("AuthMethod"),
        QStringLiteral("depth"),
        QStringLiteral("ResubmitStatus"),
        QStringLiteral("changeIdentity"),
        QStringLiteral("changeImportedBy"),
        QStringLiteral("streamStatus"),
        QStringLiteral("Stream"),
        QStringLiteral("unresolved"),
        QStringLiteral("workChange"),
        QStringLiteral("ViewDepotType"),
        QStringLiteral("CurrentBranch"),
        QStringLiteral("TagList"),
        QStringLiteral("HeadCommit"),
        QStringLiteral("HaveCommit"),
        QStringLiteral("open"),
    };
    return names.contains(name);
}

// Spec keys of forms a list reported as deleted; shared by all stashes.
QSet<QString> &deletedForms()
{
    static QSet<QString> keys;
    return keys;
}

// Chooses the field applyListData takes while a fetch is running: "Owner" for these types, "User"
// for the rest.
bool hasOwnerField(int type)
{
    switch (type)
    {
    case BranchType:
    case ClientType:
    case DepotType:
    case LabelType:
    case RemoteType:
    case RepoType:
    case StreamType:
        return true;
    default:
        return false;
    }
}

// Types whose "Update" field tells applyListData whether the values it holds are still current. A
// type with neither this stamp nor a date, such as a group, has nothing to compare and takes each
// listed record it gets outside a running fetch.
bool stampIsUpdate(int type)
{
    switch (type)
    {
    case BranchType:
    case ClientType:
    case LabelType:
    case RemoteType:
    case StreamType:
    case UserType:
        return true;
    default:
        return false;
    }
}

bool stampIsDate(int type)
{
    return type == SubmittedChangeType || type == PendingChangeType || type == DepotType;
}

bool isChange(int type)
{
    return type == SubmittedChangeType || type == PendingChangeType;
}

// A description the list cut short: the changes listing gives at most 250
// characters, under the name its task renames "desc" to.
constexpr int listedDescriptionLength = 250;

} // namespace

int formTypeOf(int objectType)
{
    return isFormType(objectType) ? formTypeRows[objectType].formType : -1;
}

Op::OperationType formCommandOf(int objectType)
{
    return isFormType(objectType) ? formTypeRows[objectType].command : Op::OpTypes_h::OT_Invalid;
}

QString specKeyTypeName(int objectType)
{
    return QString::fromLatin1(isFormType(objectType) ? formTypeRows[objectType].specKeyName
                                                      : "Unknown");
}

// Without a stash the server counts as case-insensitive, so "Main" becomes "main".
QString formKey(const QString &name, const Stash *stash)
{
    if (stash && stash->isCaseSensitive()) return name;
    return name.toLower();
}

Form::Form(int type, Stash *stash) : Object(type, stash) {}

Form::~Form() = default;

QString Form::key() const
{
    return formKey(formName, const_cast<Form *>(this)->stash());
}

QString Form::specKey() const
{
    return specKeyTypeName(type()) + QLatin1String("::") + key();
}

bool Form::isKnownDeleted() const
{
    return deletedForms().contains(specKey());
}

void Form::clearDeletedFormsForTesting()
{
    deletedForms().clear();
}

void Form::markFullyLoaded()
{
    needsFullLoad = false;
    fullyLoaded = true;
}

void Form::ensureFullyLoaded()
{
    if (!needsFullLoad) return;
    needsFullLoad = false;
    // The flag is cleared before posting, so repeated calls post one load. The zero timer defers
    // it to the event loop and is dropped if the form is destroyed first.
    QTimer::singleShot(0, this, &Form::dirtySelf);
}

void Form::dirtySelf()
{
    setDirty(stash());
}

QVariant Form::field(const QString &name) const
{
    const QVariant result = values.value(name);
    // Reads of a job's missing field never post a load, and neither do the extra names, which a
    // full fetch would not bring.
    if (type() != JobType && !result.isValid() && needsFullLoad && !isExtraName(name))
    {
        needsFullLoad = false;
        QTimer::singleShot(0, const_cast<Form *>(this), &Form::dirtySelf);
    }
    return result;
}

QString Form::internedField(const char *name) const
{
    return ObjectCache::stringPool()->intern(field(name).toString());
}

QString Form::owner() const
{
    return internedField("Owner");
}

QString Form::user() const
{
    return internedField("User");
}

// Reads the stored values directly instead of through field(), so asking a form that has no Owner
// does not post a full load.
QString Form::ownerOrUser() const
{
    QVariant stored = values.value(QStringLiteral("Owner"));
    if (!stored.isValid()) stored = values.value(QStringLiteral("User"));
    if (!stored.isValid()) return QString();
    return ObjectCache::stringPool()->intern(stored.toString());
}

QString Form::updateStamp() const
{
    return field("Update").toString();
}

QString Form::description() const
{
    return field("Description").toString();
}

Op::FormDesc Form::formDescription(Stash *stash) const
{
    return stash ? stash->formDesc(type()) : Op::FormDesc();
}

// Merges one listing record. While a fetch runs only the owner is taken; otherwise the deleted
// mark is recorded, and then the record is either skipped as unchanged, replaced by a request for
// a full fetch, or copied into the values.
void Form::applyListData(const Op::TagDict &record)
{
    Stash *current = stash();
    if (isUpdating())
    {
        // The own fetch will bring everything; only the owner is taken now.
        const QString ownerKey =
            hasOwnerField(type()) ? QStringLiteral("Owner") : QStringLiteral("User");
        QString owner = record.value(ownerKey);
        if (owner.isEmpty()) owner = record.value(ownerKey.toLower());
        if (!owner.isEmpty()) setField(ownerKey, owner);
        return;
    }

    // Only the presence of the tag counts, not its value. The set is brought up to date before the
    // stamp check, which may return early.
    const bool deleted = record.contains(QStringLiteral("deleted"));
    if (deleted)
        deletedForms().insert(specKey());
    else
        deletedForms().remove(specKey());

    // A form that is not up to date skips the comparison and takes the record as it is.
    if (isUpToDate() || (type() == StreamType && deleted))
    {
        QString ownStamp;
        QString recordStamp;
        if (stampIsUpdate(type()))
        {
            ownStamp = updateStamp();
            recordStamp = record.value(QStringLiteral("Update"));
        }
        else if (stampIsDate(type()))
        {
            ownStamp = field("Date").toString();
            recordStamp = record.value(QStringLiteral("Date"));
        }
        if (type() == SubmittedChangeType)
        {
            // Type is taken before the stamps are compared, because an equal Date returns without
            // copying the rest of the record.
            const QString listedType = record.value(QStringLiteral("Type"));
            if (!listedType.isEmpty() && listedType != field("Type").toString())
                setField(QStringLiteral("Type"), listedType);
        }
        if (!ownStamp.isEmpty())
        {
            // The listed date is converted with the server's time zone settings first, since the
            // stamps are compared as text and must be in the same notation.
            if (!recordStamp.isEmpty() && current)
                recordStamp = dateFieldToEpochSeconds(recordStamp, current->serverTimeZoneOffset(),
                                                      current->useServerTimeZone());
            // Equal stamps leave values and load flags untouched, so a fully loaded form is not
            // reduced to its listed fields.
            if (ownStamp == recordStamp) return;
            // A description of exactly 250 characters may have been cut, so the form asks for its
            // own fetch instead of storing it; one of 249 is complete and is copied below.
            if (isChange(type()) &&
                record.value(QStringLiteral("Description")).size() == listedDescriptionLength)
            {
                setDirty(current);
                return;
            }
        }
    }

    if (current)
        values.setFromTaggedData(record, formDescription(current), current->serverTimeZoneOffset(),
                                 current->useServerTimeZone());
    markListLoaded();
}

void Form::markListLoaded()
{
    // A form that was once loaded in full does not ask for another full load because of a listing.
    // The base method is called directly, so Form::updateFinished does not announce each listed
    // record to the stash.
    if (!fullyLoaded) needsFullLoad = true;
    Object::updateFinished(true);
}

// Each early return calls updateFinished first, and a started operation does so through
// updateDone. A new exit must do the same, or the update stays pending.
void Form::performUpdate(Stash *stash)
{
    if (!existsFlag || isKnownDeleted())
    {
        // Nothing on the server to fetch; the update must not stay requested.
        updateFinished(true);
        return;
    }
    // These names have nothing to fetch, so the update ends as a success without running a
    // command.
    if (formName == QLatin1String("none") ||
        (type() == JobType && (formName.isEmpty() || formName == newFormName)))
    {
        updateFinished(true);
        return;
    }
    // The protections, triggers and type map forms are single tables, so their command takes no
    // name.
    const bool takesName =
        type() != ProtectionsType && type() != TriggersType && type() != TypeMapType;
    if (takesName && formName.startsWith(QLatin1Char('-')))
    {
        // The name would be read as an option of the command.
        qWarning("Obj::Form: refused to fetch the %s form named \"%s\": a name cannot begin "
                 "with \"-\"",
                 qPrintable(specKeyTypeName(type())), qPrintable(formName));
        updateFinished(false);
        return;
    }
    if (!stash)
    {
        updateFinished(false);
        return;
    }
    Op::Operation *operation = Op::createOperation(*this, formCommandOf(type()));
    if (!operation)
    {
        updateFinished(false);
        return;
    }
    // A client ws1 is fetched with the arguments "-o ws1", a stream with "-o -v" and its name, the
    // triggers table with "-o" alone.
    operation->addArg(QStringLiteral("-o"));
    if (type() == StreamType) operation->addArg(QStringLiteral("-v"));
    if (takesName) operation->addArg(formName);
    // The slots are found by name from the prefix "update", so renaming updateDone or its siblings
    // would break the link without a compile error.
    Op::connectOperationSlots(operation, this, "update");
    operation->setTagged(true);
    stash->runOperation(operation);
}

void Form::updateFinished(bool ok)
{
    // The base settles its state first, so whoever the stash notifies sees a form whose update has
    // ended.
    Object::updateFinished(ok);
    if (Stash *current = stash()) current->notifyFormUpdated(this, ok);
}

void Form::updateStart(const Op::Operation &)
{
    // Clears the result of the previous fetch, which would otherwise make updateDone report this
    // one as failed.
    updateFailedFlag = false;
    markUpdateRunning();
}

void Form::updateTaggedData(const Op::Operation &, const Op::TagDict &data)
{
    if (!data.isEmpty())
    {
        if (Stash *current = stash())
            values.setFromTaggedData(data, formDescription(current),
                                     current->serverTimeZoneOffset(), current->useServerTimeZone());
        needsFullLoad = false;
        fullyLoaded = true;
        return;
    }
    // An empty record is a failed fetch, yet the form counts as loaded: otherwise each later read
    // of a missing field could post the same fetch again.
    fullyLoaded = true;
    updateFailedFlag = true;
    needsFullLoad = false;
}

void Form::updateMessage(const Op::Operation &, const Op::Message &msg)
{
    updateFailedFlag = msg.isError();
}

// Null, not merely empty, means absent: a missing value converts to a null string. Types without a
// usable stamp answer "valid" and so are never judged absent here.
QString Form::fetchStamp(const Op::Operation &op) const
{
    const QString valid = QStringLiteral("valid");
    switch (type())
    {
    case SubmittedChangeType:
    case PendingChangeType:
        // The default change is accepted without looking for a date.
        if (formName == QLatin1String("default")) return valid;
        return values.value(QStringLiteral("Date")).toString();
    case ClientType:
    case LabelType:
    case RemoteType:
    case BranchType:
        return values.value(QStringLiteral("Update")).toString();
    case StreamType:
        // A stream may still hold an Update value from a listing, so a failed fetch must not be
        // judged by it.
        return op.succeeded() ? values.value(QStringLiteral("Update")).toString() : QString();
    case UserType:
        return values.value(QStringLiteral("Access")).toString();
    default:
        return valid;
    }
}

void Form::updateDone(const Op::Operation &op)
{
    Ptr<Object> guard;
    // Holds the form through the notifications below, where the last other owner may let go. A
    // form that nobody counts gets no guard, as releasing that sole reference would end it.
    if (refCount() > 0) guard = this;
    const QString stamp = fetchStamp(op);
    if (stamp.isNull())
    {
        if (type() == UserType)
        {
            if (Stash *current = stash())
            {
                // A user found to be absent makes the user list out of date, so the list is asked
                // to update as well.
                if (Ptr<Object> users = current->formList(UserType))
                    users->update(current, 2000, true);
            }
        }
        // From here on performUpdate skips the server; in this class only setExists(true) lifts
        // that.
        existsFlag = false;
    }
    // The subclass hook runs before updateFinished, so its changes are in place when the stash
    // announces the form.
    updateDidFinish(op.succeeded());
    updateFinished(op.succeeded() && !updateFailedFlag);
}

QVariant Form::readProperty(const char *name) const
{
    Stash *current = const_cast<Form *>(this)->stash();
    // Form fields take precedence over object properties of the same name; the object is asked
    // only when the field is null.
    const QVariant first = values.propertyValue(QByteArray(name), formDescription(current));
    if (!first.isNull()) return first;
    const QVariant result = Object::readProperty(name);
    return result.isValid() ? result : first;
}

QList<QByteArray> Form::propertyNames() const
{
    QList<QByteArray> names = Object::propertyNames();
    names += formFieldNames(formDescription(const_cast<Form *>(this)->stash()));
    return names;
}

void registerFormTypes()
{
    qRegisterMetaType<Obj::Form *>("Obj::Form*");
    qRegisterMetaType<Op::FormType>("Op::FormType");
}

} // namespace Obj

#include "moc_form.cpp"
