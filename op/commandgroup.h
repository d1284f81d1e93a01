// A command group: one user action whose commands the server is told belong
// together. The group carries its kind, a unique identity and the table of
// the references that currently point at it; references
// (op/commandgroupref.h) register themselves in that table while the group
// is open for them. Nothing in the daemon opens a group, but operations,
// agents and objects carry the machinery and push and pop it around their
// work, so it is complete.

#pragma once

#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>

class QDebug;

namespace Op
{

namespace CommandGroupID
{
Q_NAMESPACE

// The kinds of action; the numbers are sent as part of the identifier's
// wire name, so they never change.
enum Key
{
    Null = 0,
    Revert = 1,
    RevertUnchanged = 2,
    CustomSync = 3,
    Integrate = 4,
    IntegratePreview = 5,
    GetResolveList = 6,
    AutoResolve = 7,
    InteractiveResolve = 8,
    OpenSubmitWindow = 9,
    Submit = 10,
    SaveForm = 11,
    OpenReconcileWindow = 12,
    Reconcile = 13,
    RefreshObject = 14,
    RefreshWorkspace = 15,
    ConvertSparseStream = 16,
};
Q_ENUM_NS(Key)

// The wire name of a kind ("revert", "save-form", ...); an empty text, and
// a warning, for a value that is no kind.
QString keyName(Key key);

} // namespace CommandGroupID

class CommandGroup : public QObject
{
    Q_OBJECT

public:
    // The details registered with one token: the detail texts and a second
    // list that starts empty.
    using ReferenceDetails = QPair<QStringList, QStringList>;

    explicit CommandGroup(CommandGroupID::Key kind, const QUuid &uuid,
                          const QString &furtherText = QString(), int number = 0,
                          QObject *parent = nullptr);

    CommandGroupID::Key kind() const { return groupKind; }
    QUuid uuid() const { return groupUuid; }
    QString furtherText() const { return groupFurtherText; }
    int number() const { return groupNumber; }

    // While open, references register and unregister their tokens here.
    bool isOpen() const { return openForReferences; }
    void setOpen(bool open) { openForReferences = open; }

    void addReference(quint64 token, const QStringList &details);
    void removeReference(quint64 token);
    const QHash<quint64, ReferenceDetails> &references() const { return liveReferences; }

    // The UUID without braces and the kind's wire name, each escaped, joined
    // by "/": the value of the protocol variable "commandGroup".
    QString identifier() const;
    // The same with only the last five characters of the UUID.
    QString description() const;

signals:
    void finished();

private:
    CommandGroupID::Key groupKind;
    QUuid groupUuid;
    QString groupFurtherText;
    int groupNumber;
    bool openForReferences = false;
    QHash<quint64, ReferenceDetails> liveReferences;
};

// Debug output of a group: its description, then ", text:number" when it
// has a further text, then ")".
QDebug debugCommandGroup(QDebug debug, const CommandGroup &group);

} // namespace Op
