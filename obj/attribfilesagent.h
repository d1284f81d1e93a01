// The agent that lists, change by change, the files of a submitted change
// that still lack an attribute: one tagged "fstat -e <change> -Rc -Oad
// [-A <name>] //..." per run. Deleted head revisions are left out, and with
// skipExisting so are the revisions that carry the attribute's digest.
// Each entry is the depot path in the server's escaped command form, so it
// can name the file on a later command line whatever its name holds, with
// "#" and the head revision. A plain agent, reused for every change by its
// owner, one run at a time.

#pragma once

#include <QString>
#include <QStringList>

#include "obj/agent.h"
#include "op/fstat.h"

namespace Obj
{

class AttribFilesAgent : public Agent
{
    Q_OBJECT

public:
    AttribFilesAgent(Agency *agency, const QString &attributeName, bool skipExisting);

    void setSkipExisting(bool skip) { skipExistingFiles = skip; }
    bool skipExisting() const { return skipExistingFiles; }
    void setChange(quint64 change) { changeNumber = change; }
    quint64 change() const { return changeNumber; }
    QString attributeName() const { return attribute; }

    // Empties the list and starts the query; change 0 ends with done(false)
    // at once.
    void run();
    QStringList files() const { return fileList; }
    // The entries of symbolic-link revisions, in the same form, kept out of
    // files(): what such a revision holds is a path, never an image.
    QStringList links() const { return linkList; }
    // The entries of files() and links() whose revision carries the
    // attribute (its digest was listed): what a deletion removes.
    QStringList withAttribute() const { return attributedList; }

signals:
    void done(bool success);

private slots:
    // Connected by name (Op::connectOperationSlots), prefix "fstat".
    void fstatFstatData(const Op::Operation &op, const Op::Fstat &record);
    void fstatMessage(const Op::Operation &op, const Op::Message &msg);
    void fstatDone(const Op::Operation &op);

private:
    const QString attribute;
    const QString digestKey;
    bool skipExistingFiles;
    quint64 changeNumber = 0;
    QStringList fileList;
    QStringList linkList;
    QStringList attributedList;
};

} // namespace Obj
