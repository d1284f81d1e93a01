// One change of the client workspace as the client-root sniffer sees it:
// the old and the new client name, root, view and change view. The sniffer
// builds it when a fetched client form differs from the last good one, and
// the context relays it (with its three verdicts) to whoever maps paths
// through the workspace. A plain value, copied into queued signals.

#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace Op
{

class ClientChangeEvent
{
public:
    ClientChangeEvent() = default;
    ClientChangeEvent(const QString &oldClientName, const QString &newClientName,
                      const QString &oldRoot, const QString &newRoot, const QStringList &oldView,
                      const QStringList &newView, const QStringList &oldChangeView,
                      const QStringList &newChangeView);

    QString oldClientName() const { return oldClient; }
    QString newClientName() const { return newClient; }
    QString oldRoot() const { return oldRootPath; }
    QString newRoot() const { return newRootPath; }
    QStringList oldView() const { return oldViewLines; }
    QStringList newView() const { return newViewLines; }
    QStringList oldChangeView() const { return oldChangeViewLines; }
    QStringList newChangeView() const { return newChangeViewLines; }

    // Names, roots, views or change views differ.
    bool hasChanges() const;
    bool differentClient() const;
    // The roots differ, either of them possibly empty.
    bool differentRoot() const;
    // Both roots are known and differ.
    bool rootChanged() const;
    // Both views are known, and the views or the change views differ.
    bool viewChanged() const;

private:
    QString oldClient;
    QString newClient;
    QString oldRootPath;
    QString newRootPath;
    QStringList oldViewLines;
    QStringList newViewLines;
    QStringList oldChangeViewLines;
    QStringList newChangeViewLines;
};

} // namespace Op

Q_DECLARE_METATYPE(Op::ClientChangeEvent)
