// A receiver for the in-list checks' answers (their result signal reaches a
// slot named in the framework's textual form), keeping them in order.

#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

namespace ObjTest
{

class InListAnswers : public QObject
{
    Q_OBJECT

public:
    // The slot to pass to checkInList.
    static const char *slot();

    QList<QPair<bool, QString>> answers;

public slots:
    void answer(bool isInList, const QString &name);
};

} // namespace ObjTest
