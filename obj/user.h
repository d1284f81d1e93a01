// One user spec (object type 14), with the groups the user belongs to as
// last given to setGroupList. A user that is only the placeholder of a
// form not yet on the server never runs a command. The user list
// (obj/userformlist.h) makes them, and the stash's currentUser is one.
// Main thread only.

#pragma once

#include <QStringList>

#include "obj/form.h"

namespace Obj
{

class User : public Form
{
    Q_OBJECT

public:
    static constexpr int objectType = 14;
    // The name of a user form that does not exist on the server yet.
    static const QString newSpecName;

    User(Stash *stash, const QString &name);
    ~User() override;

    QStringList groupList() const { return groups; }

public slots:
    // Stores the groups and finishes an update as successful, so that
    // receivers of updated() learn them.
    void setGroupList(const QStringList &groupList);

protected:
    void performUpdate(Stash *stash) override;

private:
    QStringList groups;
};

} // namespace Obj
