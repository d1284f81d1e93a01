// The meta-objects of the distributed-workspace change lists: a pending and
// a submitted change list, each announcing that it became valid, and their
// manager. Nothing in this system makes objects of them; they are declared
// so that their class names and the "markedValid" signal resolve through
// Qt's meta-object system as for the other change lists.

#pragma once

#include <QObject>

namespace Obj
{

class DvcsPendingChangeFFL : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void markedValid();
};

class DvcsSubmittedChangeFFL : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void markedValid();
};

class DvcsChangeListFFLMgr : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
};

} // namespace Obj
