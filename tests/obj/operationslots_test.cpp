// The receivers whose slots Op::connectOperationSlots connects by name: each
// prefix they pass must find the slot it means, since a misspelt name is
// skipped silently at run time and the command's end would go unseen. The
// oracle is the receiver's own meta-object, asked for a slot of exactly the
// operation signal's signature under the name the function documents.

#include <gtest/gtest.h>

#include <QMetaMethod>

#include "obj/attribfilesagent.h"
#include "obj/changelist.h"
#include "obj/counteragent.h"
#include "obj/filesizesagent.h"
#include "obj/form.h"
#include "obj/formlistmgr.h"
#include "obj/pendingchange.h"
#include "obj/printtofileagent.h"
#include "op/connectionchecker.h"
#include "op/operation.h"
#include "op/protectssniffer.h"

namespace operationslots_test
{

namespace
{

struct ReceiverCase
{
    const char *receiver;
    const QMetaObject *meta;
    const char *prefix;
    const char *signal; // the operation signal the slot must take
};

const ReceiverCase receiverCases[] = {
    {"Obj::AttribFilesAgent", &Obj::AttribFilesAgent::staticMetaObject, "fstat", "done"},
    {"Obj::AttribFilesAgent", &Obj::AttribFilesAgent::staticMetaObject, "fstat", "fstatData"},
    {"Obj::Changelist", &Obj::Changelist::staticMetaObject, "process", "done"},
    {"Obj::CounterAgent", &Obj::CounterAgent::staticMetaObject, "counter", "done"},
    {"Obj::FileSizesAgent", &Obj::FileSizesAgent::staticMetaObject, "process", "done"},
    {"Obj::Form", &Obj::Form::staticMetaObject, "update", "done"},
    {"Obj::FormListMgr", &Obj::FormListMgr::staticMetaObject, "process", "done"},
    {"Obj::PendingChange", &Obj::PendingChange::staticMetaObject, "update", "done"},
    {"Obj::PendingChange", &Obj::PendingChange::staticMetaObject, "shelve", "done"},
    {"Obj::PendingChange", &Obj::PendingChange::staticMetaObject, "process", "done"},
    {"Obj::PrintToFileAgent", &Obj::PrintToFileAgent::staticMetaObject, "print", "done"},
    {"Op::ConnectionChecker", &Op::ConnectionChecker::staticMetaObject, "verifyPort", "done"},
    {"Op::ConnectionChecker", &Op::ConnectionChecker::staticMetaObject, "verifyUser", "done"},
    {"Op::ConnectionChecker", &Op::ConnectionChecker::staticMetaObject, "verifyPassword", "done"},
    {"Op::ConnectionChecker", &Op::ConnectionChecker::staticMetaObject, "verifyClient", "done"},
    // The sniffer waits for no end: the tagged reply is what it is for.
    {"Op::ProtectsSniffer", &Op::ProtectsSniffer::staticMetaObject, "protects", "taggedData"},
};

QMetaMethod operationSignal(const char *name)
{
    const QMetaObject &meta = Op::Operation::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal && meta.method(i).name() == name)
            return meta.method(i);
    return QMetaMethod();
}

TEST(OperationSlots, EachPrefixFindsTheSlotItMeans)
{
    for (const ReceiverCase &c : receiverCases)
    {
        SCOPED_TRACE(std::string(c.receiver) + " prefix " + c.prefix + ", signal " + c.signal);
        const QMetaMethod signal = operationSignal(c.signal);
        ASSERT_TRUE(signal.isValid());
        const QByteArray name(c.signal);
        const QByteArray signature = c.prefix + name.left(1).toUpper() + name.mid(1) + '(' +
                                     signal.parameterTypes().join(',') + ')';
        EXPECT_GE(c.meta->indexOfSlot(QMetaObject::normalizedSignature(signature.constData())), 0)
            << signature.constData();
    }
}

} // namespace

} // namespace operationslots_test
