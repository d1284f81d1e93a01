// The per-server list of form descriptions (see formdesclist.h).

#include "obj/formdesclist.h"

#include "coreutil/debuglog.h"
#include "obj/stash.h"
#include "op/connectionstatus.h"
#include "op/task.h"

namespace Op
{

namespace
{

// Caches one description per form type and loads each on first request. formDesc calls fetch,
// which runs the spec command and waits, while specTaggedData fills the entry, so the description
// is ready when fetch returns. With no user configured no command runs, and only the user form
// gets a description, a built-in one. formDescUpdated is emitted only when a description differs
// from the one before.
bool isFormTypeValue(int type)
{
    return type >= 0 && type < formTypeCount;
}

} // namespace

FormDescList::FormDescList(QObject *parent) : QObject(parent), entries(formTypeCount) {}

FormDescList::~FormDescList() = default;

QByteArray FormDescList::builtInUserDefinition()
{
    return QByteArrayLiteral("User;code:651;rq;ro;seq:1;len:32;;"
                             "Email;code:652;fmt:R;rq;seq:3;len:32;;"
                             "Update;code:653;fmt:L;type:date;ro;seq:2;len:20;;"
                             "Access;code:654;fmt:L;type:date;ro;len:20;;"
                             "FullName;code:655;fmt:R;type:line;rq;len:32;;"
                             "JobView;code:656;type:line;len:64;;"
                             "Password;code:657;len:32;;"
                             "Reviews;code:658;type:wlist;len:64;;");
}

QByteArray FormDescList::builtInUserComments()
{
    return QByteArrayLiteral(
        "# A Quarnel User Specification.\n"
        "#\n"
        "#  User:        The user's user name.\n"
        "#  Email:       The user's email address; for email review.\n"
        "#  Update:      The date this specification was last modified.\n"
        "#  Access:      The date this user was last active.  Read only.\n"
        "#  FullName:    The user's real name.\n"
        "#  JobView:     Selects jobs for inclusion during changelist creation.\n"
        "#  Password:    If set, user must have matching $ZVPASSWD on client.\n"
        "#  Reviews:     Listing of depot files to be reviewed by user.\n");
}

FormDesc FormDescList::formDesc(Obj::Stash *stash, FormType type)
{
    if (!isFormTypeValue(type)) return FormDesc();
    // A fetch that brings no data leaves loaded false, so the next request tries again and this
    // one returns the description held so far.
    if (!entries[type].loaded) fetch(stash, type);
    return entries[type].desc;
}

bool FormDescList::isLoaded(FormType type) const
{
    return isFormTypeValue(type) && entries[type].loaded;
}

void FormDescList::fetch(Obj::Stash *stash, FormType type)
{
    if (!isFormTypeValue(type) || !stash) return;
    if (!stash->configuration().user().isEmpty())
    {
        if (stash->status() == CS_Unavailable) return;
        Operation *operation = Task::create(OpTypes_h::OT_Spec, QString());
        if (!operation) return;
        operation->addArg(QStringLiteral("-o"));
        operation->addArg(formTypeWord(type));
        // Connected before the operation runs, since the data arrives during the wait below.
        connect(operation, &Operation::taggedData, this, &FormDescList::specTaggedData);
        operation->setTagged(true);
        static DebugLog::Category *const taskLog = DebugLog::Category::get("Op.Task");
        if (taskLog->isEnabled(4))
            DebugLog::write(4, "Op.Task",
                            QStringLiteral("OpFormDescList: task wait: ") + operation->command());
        stash->runOperationAndWait(operation);
        return;
    }
    // The built-in text is set only while the entry is empty and does not mark it loaded, so once
    // a user is configured the next request asks the server.
    if (type != FT_User || !entries[type].desc.isEmpty()) return;
    const FormDesc before = entries[type].desc;
    entries[type].desc.setFromDefinition(builtInUserDefinition(), builtInUserComments());
    if (entries[type].desc.differs(before)) emit formDescUpdated(type);
}

void FormDescList::specTaggedData(const Operation &op, const TagDict &data)
{
    // The reply is matched to its type by the second argument: fetch adds "-o" at index 0 and the
    // type word at index 1, so that order must stay.
    const int type = formTypeOfWord(op.args().value(1));
    if (!isFormTypeValue(type)) return;
    Entry &entry = entries[type];
    // The old description is copied before the entry is overwritten, so that the comparison below
    // has something to compare with.
    const FormDesc before = entry.desc;
    entry.desc.setFromTaggedSpec(data);
    entry.loaded = true;
    if (entry.desc.differs(before)) emit formDescUpdated(FormType(type));
}

} // namespace Op

#include "moc_formdesclist.cpp"
