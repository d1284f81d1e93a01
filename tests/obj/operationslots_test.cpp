// The receivers whose slots Op::connectOperationSlots connects by name: each
// prefix they pass must find the slot it means, since a misspelt name is
// skipped silently at run time and the command's end would go unseen. The
// oracle is the receiver's own meta-object, asked for a slot of exactly the
// operation signal's signature under the name the function documents.

#include <gtest/gtest.h>

#include <QMetaMethod>

#include "obj/attribfilesagent.h"
#include "obj/changelist.h"
#include "obj/checkwhereagent.h"
#include "obj/commit.h"
#include "obj/configureshowagent.h"
#include "obj/counteragent.h"
#include "obj/filemanager.h"
#include "obj/filesizesagent.h"
#include "obj/form.h"
#include "obj/formlistmgr.h"
#include "obj/inlistcallbackmgr.h"
#include "obj/listconfigurablesagent.h"
#include "obj/pendingchange.h"
#include "obj/printtofileagent.h"
#include "obj/streamfilterformlist.h"
#include "obj/streamlogagent.h"
#include "op/connectionchecker.h"
#include "op/operation.h"
#include "op/protectssniffer.h"

namespace operationslots_test
{

namespace
{

// One expectation: the receiver has a slot named by the prefix followed by the signal with its
// first letter in upper case, so "update" and "done" mean updateDone. The receiver's name serves
// the failure messages only.
struct ReceiverCase
{
    const char *receiver;
    const QMetaObject *meta;
    const char *prefix;
    const char *signal; // the operation signal the slot must take
};

// A receiver connected under several prefixes, or for several signals, has a row for each pair.
// Nothing collects these by itself: a new prefix or a new slot to rely on needs its row here, or a
// misspelling of it stays unnoticed. The static meta-objects suffice, so no receiver has to be
// built.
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
    {"Obj::StreamLogAgent", &Obj::StreamLogAgent::staticMetaObject, "processStreamlog", "done"},
    {"Obj::StreamLogAgent", &Obj::StreamLogAgent::staticMetaObject, "processStreamlog",
     "taggedData"},
    {"Obj::FileManager", &Obj::FileManager::staticMetaObject, "filelog", "done"},
    {"Obj::FileManager", &Obj::FileManager::staticMetaObject, "filelog", "taggedData"},
    {"Obj::FileManager", &Obj::FileManager::staticMetaObject, "lockFstat", "done"},
    {"Obj::FileManager", &Obj::FileManager::staticMetaObject, "lockFstat", "fstatData"},
    // The rejected filter only: the list's manager takes the rest.
    {"Obj::StreamFilterFormList", &Obj::StreamFilterFormList::staticMetaObject, "process",
     "message"},
    {"Obj::ConfigureShowAgent", &Obj::ConfigureShowAgent::staticMetaObject, "processShow", "done"},
    {"Obj::ConfigureShowAgent", &Obj::ConfigureShowAgent::staticMetaObject, "processShowAny",
     "done"},
    {"Obj::ConfigureShowAgent", &Obj::ConfigureShowAgent::staticMetaObject, "processShowServerId",
     "done"},
    {"Obj::ConfigureShowAgent", &Obj::ConfigureShowAgent::staticMetaObject, "processShowServerId",
     "taggedData"},
    {"Obj::CheckWhereAgent", &Obj::CheckWhereAgent::staticMetaObject, "process", "done"},
    {"Obj::CheckWhereAgent", &Obj::CheckWhereAgent::staticMetaObject, "process", "taggedData"},
    {"Obj::ListConfigurablesAgent", &Obj::ListConfigurablesAgent::staticMetaObject, "process",
     "done"},
    {"Obj::ListConfigurablesAgent", &Obj::ListConfigurablesAgent::staticMetaObject, "process",
     "taggedData"},
    {"Obj::GroupInListCallbackMgr", &Obj::GroupInListCallbackMgr::staticMetaObject, "groups",
     "done"},
    {"Obj::GroupInListCallbackMgr", &Obj::GroupInListCallbackMgr::staticMetaObject, "groups",
     "message"},
    {"Obj::JobInListCallbackMgr", &Obj::JobInListCallbackMgr::staticMetaObject, "jobs", "done"},
    {"Obj::JobInListCallbackMgr", &Obj::JobInListCallbackMgr::staticMetaObject, "jobs", "text"},
    {"Obj::Commit", &Obj::Commit::staticMetaObject, "update", "done"},
    {"Obj::Commit", &Obj::Commit::staticMetaObject, "update", "taggedData"},
    {"Op::ConnectionChecker", &Op::ConnectionChecker::staticMetaObject, "verifyPort", "done"},
    {"Op::ConnectionChecker", &Op::ConnectionChecker::staticMetaObject, "verifyUser", "done"},
    {"Op::ConnectionChecker", &Op::ConnectionChecker::staticMetaObject, "verifyPassword", "done"},
    {"Op::ConnectionChecker", &Op::ConnectionChecker::staticMetaObject, "verifyClient", "done"},
    // The sniffer waits for no end: the tagged reply is what it is for.
    {"Op::ProtectsSniffer", &Op::ProtectsSniffer::staticMetaObject, "protects", "taggedData"},
};

// Looks up a signal by its bare name among the methods Operation itself declares; starting at
// methodOffset() leaves out those inherited from its bases. The first match is taken, and an
// unknown name gives an invalid method, which the caller has to check.
QMetaMethod operationSignal(const char *name)
{
    const QMetaObject &meta = Op::Operation::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal && meta.method(i).name() == name)
            return meta.method(i);
    return QMetaMethod();
}

// Requires the slot to exist. The signature is put together from the row's prefix and the
// parameter types of the real signal, so a change to the signal's arguments makes the rows fail
// whose slots did not follow.
TEST(OperationSlots, EachPrefixFindsTheSlotItMeans)
{
    for (const ReceiverCase &c : receiverCases)
    {
        SCOPED_TRACE(std::string(c.receiver) + " prefix " + c.prefix + ", signal " + c.signal);
        const QMetaMethod signal = operationSignal(c.signal);
        // A signal name unknown to Operation is a mistake in the table itself. ASSERT leaves the
        // whole test here, so the rows after it go unchecked until the name is right.
        ASSERT_TRUE(signal.isValid());
        const QByteArray name(c.signal);
        // For the prefix "fstat" and the signal "fstatData" the name becomes fstatFstatData,
        // followed by the signal's types in parentheses, separated by commas. Only the first
        // letter changes; the rest of the signal's name keeps its case.
        const QByteArray signature = c.prefix + name.left(1).toUpper() + name.mid(1) + '(' +
                                     signal.parameterTypes().join(',') + ')';
        // indexOfSlot compares text, so the signature must first be in the normalized form that
        // the meta-object stores. The search includes base classes and returns -1 when nothing
        // fits; 0 is a valid index.
        EXPECT_GE(c.meta->indexOfSlot(QMetaObject::normalizedSignature(signature.constData())), 0)
            << signature.constData();
    }
}

// A slot named for a signal under one of its receiver's prefixes but taking
// other arguments is skipped as silently as a misspelt one.
TEST(OperationSlots, SlotsNamedForASignalTakeItsArguments)
{
    // Here only the prefix of a row counts, since every signal of Operation is tried with it. Rows
    // that share receiver and prefix repeat the same comparison, which costs time but changes no
    // result.
    for (const ReceiverCase &c : receiverCases)
    {
        const QMetaObject &meta = Op::Operation::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        {
            const QMetaMethod signal = meta.method(i);
            if (signal.methodType() != QMetaMethod::Signal) continue;
            const QByteArray name = signal.name();
            const QByteArray slotName = c.prefix + name.left(1).toUpper() + name.mid(1);
            // Counting from 0 takes in inherited slots too, as indexOfSlot does in the test above.
            // A signal without a slot of that name passes quietly; whether a slot must exist is
            // for the table and the first test to say.
            for (int j = 0; j < c.meta->methodCount(); ++j)
            {
                const QMetaMethod slot = c.meta->method(j);
                // The name alone selects the slot, so each overload is compared. One with other
                // arguments fails even if a matching one stands beside it, and so does a slot that
                // takes only the first few of the signal's arguments, although Qt could connect
                // it.
                if (slot.methodType() != QMetaMethod::Slot || slot.name() != slotName) continue;
                // Within the loop's scope, so a failure names this slot with its full signature
                // and the trace is gone before the next one is looked at.
                SCOPED_TRACE(std::string(c.receiver) + " slot " + slot.methodSignature().data());
                EXPECT_EQ(slot.parameterTypes(), signal.parameterTypes());
            }
        }
    }
}

} // namespace

} // namespace operationslots_test
