// The distributed-workspace change lists exist as meta-objects: their class
// names and the valid signal of the two lists resolve by name.

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaObject>
#include <QSignalSpy>

#include "obj/dvcschangelists.h"

namespace dvcschangelists_test
{

TEST(DvcsChangeLists, TheMetaObjectsNameTheirClassesAndSignals)
{
    struct Row
    {
        const QMetaObject *meta;
        const char *className;
        bool hasMarkedValid;
    };
    const Row rows[] = {
        {&Obj::DvcsPendingChangeFFL::staticMetaObject, "Obj::DvcsPendingChangeFFL", true},
        {&Obj::DvcsSubmittedChangeFFL::staticMetaObject, "Obj::DvcsSubmittedChangeFFL", true},
        {&Obj::DvcsChangeListFFLMgr::staticMetaObject, "Obj::DvcsChangeListFFLMgr", false},
    };
    for (const Row &row : rows)
    {
        EXPECT_STREQ(row.meta->className(), row.className);
        const int signal = row.meta->indexOfSignal("markedValid()");
        EXPECT_EQ(signal >= 0, row.hasMarkedValid) << row.className;
        // Nothing of their own beyond that signal.
        EXPECT_EQ(row.meta->methodCount() - row.meta->methodOffset(), row.hasMarkedValid ? 1 : 0)
            << row.className;
    }
    Obj::DvcsPendingChangeFFL list;
    QSignalSpy spy(&list, &Obj::DvcsPendingChangeFFL::markedValid);
    emit list.markedValid();
    EXPECT_EQ(spy.count(), 1);
}

} // namespace dvcschangelists_test
