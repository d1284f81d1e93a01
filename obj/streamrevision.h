// One entry of a stream's history: the stream's path at one change, with
// the user, workspace, description and action of that change. The
// stream-log agent (obj/streamlogagent.h) makes and fills them; the server
// object keeps them per stream, by change number. A row is the stream,
// then the texts of "change", "time", "user", "client", "desc", "action"
// and "associatedChange", in that order.

#pragma once

#include <QString>
#include <QStringList>

#include "obj/object.h"

namespace Obj
{

class StreamRevision : public Object
{
    Q_OBJECT

public:
    static constexpr int objectType = 27;

    StreamRevision(Stash *stash, const QStringList &row);

    // stream "@" change.
    QString name() const override;
    QString key() const override { return name(); }

    // Takes every field from the row again and ends the refresh with
    // success.
    void update(const QStringList &row);
    // The change that carries the revision noted the stream deleted.
    void markDeleted() { deletedFlag = true; }

    QString stream() const { return streamPath; }
    qint32 change() const { return changeNumber; }
    qint32 time() const { return changeTime; }
    QString user() const { return userName; }
    QString client() const { return clientName; }
    QString description() const { return descriptionText; }
    QString action() const { return actionText; }
    bool hasAssociatedChange() const { return associated; }
    bool isDeleted() const { return deletedFlag; }

private:
    void take(const QStringList &row);

    QString streamPath;
    qint32 changeNumber = 0;
    qint32 changeTime = 0;
    QString userName;
    QString clientName;
    QString descriptionText;
    QString actionText;
    bool associated = false;
    bool deletedFlag = false;
};

} // namespace Obj
