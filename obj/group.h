// One group spec (object type 4). Besides its fields the group keeps its
// members as form objects: users ("Users"), owners ("Owners") and
// subgroups ("Subgroups"), each a table from the member's form key to the
// name as the field writes it, filled from the field on first need and
// emptied when a fetch starts. The groups listing ("groups -v") hands
// each of its rows, one member of one group, to the group it names
// (applyListData), which then counts as fully loaded. Its key is the
// form key followed by "#Group", so groups and users of one name never
// meet in a table. The group list (obj/groupformlist.h) makes them. Main
// thread only.

#pragma once

#include <QHash>
#include <QString>

#include "obj/form.h"

namespace Obj
{

class User;

class Group : public Form
{
    Q_OBJECT

public:
    static constexpr int objectType = 4;

    Group(Stash *stash, const QString &name);
    ~Group() override;

    QString key() const override;

    // False when the member is in the table already; else enters it and
    // appends its name to the field.
    bool addUser(const Ptr<User> &user);
    bool addOwner(const Ptr<User> &owner);
    bool addSubgroup(const Ptr<Group> &subgroup);

    // Limit fields: below 0 "unlimited", 0 "unset", else the number.
    void setMaxResults(int value);
    void setMaxScanRows(int value);
    void setMaxLockTime(int value);
    void setMaxOpenFiles(int value);
    void setTimeout(int value);

    // One row of the groups listing; replaces the base's list handling.
    void applyListData(const Op::TagDict &record) override;

    // The member tables: key to name as written in the field.
    QHash<QString, QString> userTable() const { return users; }
    QHash<QString, QString> ownerTable() const { return owners; }
    QHash<QString, QString> subgroupTable() const { return subgroups; }

protected:
    void performUpdate(Stash *stash) override;

protected slots:
    // Fills the users and subgroups tables from the fetched fields.
    void updateDone(const Op::Operation &op) override;

private:
    enum MemberKind
    {
        UserMembers,
        OwnerMembers,
        SubgroupMembers
    };
    QHash<QString, QString> &table(MemberKind kind);
    void fillFromField(MemberKind kind);
    bool addMember(MemberKind kind, Form *member);
    void setLimit(const char *field, int value);

    QHash<QString, QString> users;
    QHash<QString, QString> owners;
    QHash<QString, QString> subgroups;
};

} // namespace Obj
