// A shared reference to a command group. Each reference is also one
// registration with its group: while the group is open for references, every
// copy draws a fresh token from one process-wide counter and registers it,
// and gives it back when it is reassigned or destroyed. References are
// compared by group, never by token. The value type of the property
// "commandGroup" of operations, agents and objects.

#pragma once

#include <QMetaType>
#include <QString>

#include <memory>

class QDebug;

namespace Op
{

class CommandGroup;

class CommandGroupRef
{
public:
    // A null reference: no group, token 0.
    CommandGroupRef() = default;
    // A reference that shares ownership of the group (registered when the
    // group is open).
    explicit CommandGroupRef(std::shared_ptr<CommandGroup> group);
    // Copies are new registrations; there is deliberately no move, so a
    // moved reference is copied and draws its own token.
    CommandGroupRef(const CommandGroupRef &other);
    CommandGroupRef &operator=(const CommandGroupRef &other);
    ~CommandGroupRef();

    bool isNull() const { return !group; }
    CommandGroup *data() const { return group.get(); }
    // This reference's registration; 0 while it is not registered.
    quint64 token() const { return registrationToken; }

    // The group's texts; empty for a null reference.
    QString description() const;
    QString identifier() const;

    friend bool operator==(const CommandGroupRef &a, const CommandGroupRef &b)
    {
        return a.group == b.group;
    }
    friend bool operator!=(const CommandGroupRef &a, const CommandGroupRef &b) { return !(a == b); }
    friend bool operator<(const CommandGroupRef &a, const CommandGroupRef &b)
    {
        return std::less<const CommandGroup *>()(a.group.get(), b.group.get());
    }

private:
    void registerWithGroup();
    void unregisterFromGroup();

    std::shared_ptr<CommandGroup> group;
    quint64 registrationToken = 0;
};

// "(null)" for a null reference, else the group's debug form.
QDebug debugCommandGroupRef(QDebug debug, const CommandGroupRef &ref);

QDebug operator<<(QDebug debug, const CommandGroupRef &ref);

} // namespace Op

Q_DECLARE_METATYPE(Op::CommandGroupRef)
