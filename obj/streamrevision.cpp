// Stream revisions (see streamrevision.h).

#include "obj/streamrevision.h"

namespace Obj
{

namespace
{

// A text that does not read as a decimal number gives 0.
qint32 numberAt(const QStringList &row, int index)
{
    bool ok = false;
    const qint32 number = row.value(index).toInt(&ok);
    // Text beyond the 32-bit range fails as well, so "3000000000" gives 0, as does a column the
    // row lacks.
    return ok ? number : 0;
}

} // namespace

StreamRevision::StreamRevision(Stash *stash, const QStringList &row) : Object(objectType, stash)
{
    take(row);
}

// Built from the current fields on each call, and also used as the key, so updating with a row of
// another stream or change alters the identity.
QString StreamRevision::name() const
{
    return streamPath + QLatin1Char('@') + QString::number(changeNumber);
}

void StreamRevision::update(const QStringList &row)
{
    take(row);
    updateFinished(true);
}

void StreamRevision::take(const QStringList &row)
{
    streamPath = row.value(0);
    changeNumber = numberAt(row, 1);
    changeTime = numberAt(row, 2);
    userName = row.value(3);
    clientName = row.value(4);
    descriptionText = row.value(5);
    actionText = row.value(6);
    associated = row.value(7) != QLatin1String("none");
    // Derived anew from each row, so an update whose action is not "delete" undoes an earlier
    // markDeleted().
    deletedFlag = actionText == QLatin1String("delete");
}

} // namespace Obj

#include "moc_streamrevision.cpp"
