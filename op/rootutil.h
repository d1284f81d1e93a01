// Choice of the one root of a client workspace that is usable on this
// machine: the form's root first, then its alternative roots; the first
// that exists wins, else the first that could be created. Every decision is
// logged under "Op.RootUtil", since a wrong choice shows up only later as
// files in the wrong place. Op::ClientRoot builds one for each client form.
//
// On this platform "/"-rooted candidates are ordinary absolute paths, the
// root "null" alone selects "/", and a missing candidate could exist when
// its nearest existing ancestor is a directory this process may write to.

#pragma once

#include <QString>
#include <QStringList>

namespace Op
{

class RootUtil
{
public:
    // Selects at once.
    RootUtil(const QString &root, const QStringList &altRoots);

    // Cleaned up (native separators, no trailing separator but for "/");
    // empty when no candidate is usable.
    QString selectedRoot() const { return selected; }

    // One candidate; true when the search may stop (it exists). A missing
    // candidate that could exist is selected tentatively when nothing is.
    bool checkRoot(const QString &candidate);
    static bool couldDirExist(const QString &path);
    // The nearest existing ancestor of the path (the path itself when it
    // exists) is a directory this process may write to.
    static bool isOnWritableDrive(const QString &path);

private:
    void pickRoot();

    QString formRoot;
    QStringList alternativeRoots;
    QString selected;
};

} // namespace Op
