// The group form, its members and its listing rows (see group.h).

#include "obj/group.h"

#include <QStringList>

#include "obj/groupformlist.h"
#include "obj/stash.h"
#include "obj/user.h"
#include "obj/userformlist.h"

namespace Obj
{

namespace
{

// Keeps a group's members twice: as name lists in the form's fields and as tables from member key
// to name, which serve to find duplicates. The tables are filled from the fields on demand and
// emptied when an update starts, while addMember changes both together. Listing rows arrive
// through applyListData, which sets the limits and adds the one member a row names. MemberKind
// values index this array, so its order must match theirs.
const char *const memberFields[] = {"Users", "Owners", "Subgroups"};

// The limit rule of the group's limit fields.
QString limitText(int value)
{
    // So -1 is written as "unlimited", 0 as "unset" and 500 as "500".
    if (value < 0) return QStringLiteral("unlimited");
    if (value == 0) return QStringLiteral("unset");
    return QString::number(value);
}

// Text that is no int, the empty text included, gives 0: limits then read "unset" and the member
// flags of a listing row count as off.
int decimal(const QString &text)
{
    return text.toInt();
}

} // namespace

Group::Group(Stash *stash, const QString &name) : Form(objectType, stash)
{
    setName(name);
}

Group::~Group() = default;

// The tables are keyed by this suffixed key, so a subgroup has to be looked up by key(), not by
// its name.
QString Group::key() const
{
    return Form::key() + groupKeySuffix;
}

// Returns a reference, so that callers change the group's own table and not a copy.
QHash<QString, QString> &Group::table(MemberKind kind)
{
    switch (kind)
    {
    case UserMembers:
        return users;
    case OwnerMembers:
        return owners;
    case SubgroupMembers:
        break;
    }
    return subgroups;
}

void Group::fillFromField(MemberKind kind)
{
    QHash<QString, QString> &members = table(kind);
    // A table with entries is taken as complete and is not read again, so it must be cleared
    // before a changed field can show in it.
    if (!members.isEmpty()) return;
    Stash *current = stash();
    if (!current) return;
    const bool isGroup = kind == SubgroupMembers;
    // Holding the list here keeps it alive while the loop uses the plain pointers cast from it.
    const Ptr<Object> held = current->formList(isGroup ? objectType : User::objectType);
    const QStringList entries = field(memberFields[kind]).toStringList();
    for (const QString &entry : entries)
    {
        if (entry.isEmpty()) continue;
        Ptr<Form> member;
        if (isGroup)
        {
            if (auto *groups = qobject_cast<GroupFormList *>(held.get()))
                member = groups->group(entry);
        }
        else if (auto *userList = qobject_cast<UserFormList *>(held.get()))
        {
            member = userList->user(entry);
        }
        // A name that yields no form stays in the field but gets no table entry.
        if (member) members.insert(member->key(), entry);
    }
}

bool Group::addMember(MemberKind kind, Form *member)
{
    if (!member) return false;
    // Must come before the insert: once the table has an entry, fillFromField returns early, and
    // the names already in the field would be missing from the duplicate check.
    fillFromField(kind);
    QHash<QString, QString> &members = table(kind);
    const QString memberKey = member->key();
    if (members.contains(memberKey)) return false;
    members.insert(memberKey, member->name());
    // The field gets the name as well, since it is the source from which the table is rebuilt
    // after being cleared.
    QStringList entries = field(memberFields[kind]).toStringList();
    entries.append(member->name());
    setField(QString::fromLatin1(memberFields[kind]), entries);
    return true;
}

bool Group::addUser(const Ptr<User> &user)
{
    return addMember(UserMembers, user.get());
}

bool Group::addOwner(const Ptr<User> &owner)
{
    return addMember(OwnerMembers, owner.get());
}

bool Group::addSubgroup(const Ptr<Group> &subgroup)
{
    return addMember(SubgroupMembers, subgroup.get());
}

void Group::setLimit(const char *fieldName, int value)
{
    setField(QString::fromLatin1(fieldName), limitText(value));
}

void Group::setMaxResults(int value)
{
    setLimit("MaxResults", value);
}

void Group::setMaxScanRows(int value)
{
    setLimit("MaxScanRows", value);
}

void Group::setMaxLockTime(int value)
{
    setLimit("MaxLockTime", value);
}

void Group::setMaxOpenFiles(int value)
{
    setLimit("MaxOpenFiles", value);
}

void Group::setTimeout(int value)
{
    setLimit("Timeout", value);
}

void Group::applyListData(const Op::TagDict &record)
{
    const auto has = [&record](const char *name)
    { return record.contains(QString::fromLatin1(name)); };
    const auto value = [&record](const char *name)
    { return record.value(QString::fromLatin1(name)); };

    if (has("description")) setField(QStringLiteral("Description"), value("description"));
    // Unlike the limits below, MaxMemory is left as it was when the row does not carry it.
    if (has("MaxMemory")) setLimit("MaxMemory", decimal(value("MaxMemory")));

    static const struct
    {
        const char *listed;
        const char *field;
        void (Group::*set)(int);
    } limits[] = {{"maxResults", "MaxResults", &Group::setMaxResults},
                  {"maxScanRows", "MaxScanRows", &Group::setMaxScanRows},
                  {"maxLockTime", "MaxLockTime", &Group::setMaxLockTime},
                  {"maxOpenFiles", "MaxOpenFiles", &Group::setMaxOpenFiles},
                  {"timeout", "Timeout", &Group::setTimeout}};
    for (const auto &limit : limits)
    {
        // The lower-case listing name wins over the form's spelling. If the row has neither, the
        // text is empty and the limit becomes "unset", replacing any earlier value.
        const QString text = has(limit.listed) ? value(limit.listed) : value(limit.field);
        (this->*limit.set)(decimal(text));
    }
    setLimit("PasswordTimeout", decimal(value("passTimeout")));

    // A row names at most one member, and its flags say in which roles. A user with both isUser
    // and isOwner set goes into Users and Owners alike. Applying further rows to the same group
    // adds to its members, and a repeated one is refused by addMember.
    const QString member = value("user");
    Stash *current = stash();
    if (current && !member.isEmpty())
    {
        const auto userNamed = [&]()
        {
            const Ptr<Object> found = current->form(User::objectType, member);
            // A failed cast gives a null pointer, which addMember turns down.
            return Ptr<User>(qobject_cast<User *>(found.get()));
        };
        if (decimal(value("isUser")) != 0) addUser(userNamed());
        if (decimal(value("isSubGroup")) != 0)
        {
            const Ptr<Object> found = current->form(objectType, member);
            addSubgroup(Ptr<Group>(qobject_cast<Group *>(found.get())));
        }
        if (decimal(value("isOwner")) != 0) addOwner(userNamed());
    }
    markFullyLoaded();
}

void Group::performUpdate(Stash *stash)
{
    // Emptied before the update begins, because fillFromField would otherwise keep the old
    // members.
    users.clear();
    owners.clear();
    subgroups.clear();
    Form::performUpdate(stash);
}

void Group::updateDone(const Op::Operation &op)
{
    // Runs before the base class handles the end of the update, so that these tables already match
    // the new fields by then.
    fillFromField(UserMembers);
    fillFromField(SubgroupMembers);
    Form::updateDone(op);
}

} // namespace Obj

#include "moc_group.cpp"
