// Protections sniffer tests: "permMax" of "protects -m" replies and the four
// server errors, reached through the context's announcement of operations
// (the scheduler held, the results emitted as the task would), the change
// signal relayed by the context, and the silent reset on a new port or user.

#include <gtest/gtest.h>

#include "op/context.h"
#include "op/protectssniffer.h"
#include "op/scheduler.h"
#include "op/task.h"
#include "support/error.h"
#include "support/msgcatalog.h"

namespace protectssniffer_test
{

namespace
{

// A context whose scheduler starts nothing, and tasks announced through it.
struct ProtectsHeldContext
{
    // Holding the scheduler before anything is announced keeps the tasks from running, so no
    // server is needed and the emitted signals are the only results.
    ProtectsHeldContext() { context.scheduler()->setHeldForTesting(true); }

    // The arguments are added before the task is handed over, since the announcement is where the
    // context first sees the operation and "-m" has to be there by then. The returned pointer is
    // for emitting signals, and the tests don't delete it.
    Op::Task *announce(Op::OperationType type, const QStringList &args)
    {
        Op::Task *task = Op::Task::create(type, QString());
        task->addArgs(args);
        context.runOperation(task);
        return task;
    }

    Op::Context context;
};

// Builds a message as a server error would produce it. The name fills a parameter of the text. The
// sniffer's decision rests on the identifier, so one value serves for all the errors.
Op::Message messageOf(const ErrorId &id)
{
    Error e;
    e.Set(id) << "bob";
    return Op::Message(e, true);
}

Op::Configuration protectsConfigurationFor(const char *port, const char *user, const char *client)
{
    Op::Configuration configuration;
    configuration.setPort(QString::fromLatin1(port));
    configuration.setUser(QString::fromLatin1(user));
    configuration.setClient(QString::fromLatin1(client));
    return configuration;
}

} // namespace

TEST(ProtectsSniffer, PermMaxWordsOfAProtectsMinusMReply)
{
    struct Case
    {
        const char *permMax;
        Op::MaxPerm expected;
    };
    // The words are matched exactly: "Admin" with a capital, " admin" with a leading space and an
    // empty value all leave the permission unknown.
    const Case cases[] = {
        {"list", Op::OpTypes_h::MP_List},     {"read", Op::OpTypes_h::MP_Read},
        {"open", Op::OpTypes_h::MP_Open},     {"write", Op::OpTypes_h::MP_Write},
        {"admin", Op::OpTypes_h::MP_Admin},   {"super", Op::OpTypes_h::MP_Super},
        {"review", Op::OpTypes_h::MP_Review}, {"owner", Op::OpTypes_h::MP_Owner},
        {"Admin", Op::OpTypes_h::MP_Unknown}, {" admin", Op::OpTypes_h::MP_Unknown},
        {"", Op::OpTypes_h::MP_Unknown},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.permMax);
        // A fresh context for each row, so the value starts as MP_Unknown and no earlier row can
        // influence the result.
        ProtectsHeldContext held;
        QList<Op::MaxPerm> relayed;
        // Connected before the replies are emitted, so the first change is seen as well.
        QObject::connect(&held.context, &Op::Context::maxPermChanged,
                         [&](Op::MaxPerm value) { relayed.append(value); });
        Op::Task *task = held.announce(Op::OpTypes_h::OT_Protects, {"-m"});
        const Op::TagDict record{{"permMax", QString::fromLatin1(c.permMax)}};
        emit task->taggedData(*task, record);
        emit task->taggedData(*task, record);
        EXPECT_EQ(held.context.maximumPermission(), c.expected);
        // The same value read through the property system, as code that knows the context only by
        // property name would get it.
        EXPECT_EQ(held.context.property("maximumPermission").value<Op::MaxPerm>(), c.expected);
        // Two equal replies announce one change.
        if (c.expected == Op::OpTypes_h::MP_Unknown)
            EXPECT_TRUE(relayed.isEmpty());
        else
            EXPECT_EQ(relayed, QList<Op::MaxPerm>{c.expected});
    }
}

TEST(ProtectsSniffer, OnlyTheMinusMFormIsReadForItsRecord)
{
    ProtectsHeldContext held;
    Op::Task *plain = held.announce(Op::OpTypes_h::OT_Protects, {});
    // Without "-m" the record is ignored. Had it been read, the value would be MP_Super.
    emit plain->taggedData(*plain, Op::TagDict{{"permMax", "super"}});
    EXPECT_EQ(held.context.maximumPermission(), Op::OpTypes_h::MP_Unknown);
    // Its errors still count.
    emit plain->message(*plain, messageOf(MsgDm::ProtectionsTableEmpty));
    EXPECT_EQ(held.context.maximumPermission(), Op::OpTypes_h::MP_Unset);
}

TEST(ProtectsSniffer, ErrorsOfAnyOperationButACloneSetTheValue)
{
    struct Case
    {
        const char *name;
        Op::OperationType type;
        const ErrorId *id;
        Op::MaxPerm expected;
    };
    // Three of the errors mean no permission and give MP_None, while an empty protections table
    // gives MP_Unset. The clone row repeats the error of the first row, so the different result
    // comes from the operation type alone.
    const Case cases[] = {
        {"6/41 on a sync", Op::OpTypes_h::OT_Sync, &MsgDm::DontHavePermissionOperation,
         Op::OpTypes_h::MP_None},
        {"6/123 on an fstat", Op::OpTypes_h::OT_Fstat, &MsgDm::AccessUserUserHasNot,
         Op::OpTypes_h::MP_None},
        {"6/358 on a print", Op::OpTypes_h::OT_Print, &MsgDm::UserDoesntExist,
         Op::OpTypes_h::MP_None},
        {"6/456 on a protects", Op::OpTypes_h::OT_Protects, &MsgDm::ProtectionsTableEmpty,
         Op::OpTypes_h::MP_Unset},
        {"6/41 on a clone", Op::OpTypes_h::OT_Clone, &MsgDm::DontHavePermissionOperation,
         Op::OpTypes_h::MP_Unknown},
        {"another error", Op::OpTypes_h::OT_Sync, &MsgServer::UnicodeServerPermitsOnlyUnicode,
         Op::OpTypes_h::MP_Unknown},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ProtectsHeldContext held;
        Op::Task *task = held.announce(c.type, {});
        emit task->message(*task, messageOf(*c.id));
        EXPECT_EQ(held.context.maximumPermission(), c.expected);
    }
}

TEST(ProtectsSniffer, TheSecondIdentifierOfAMessageDoesNotCount)
{
    ProtectsHeldContext held;
    Op::Task *task = held.announce(Op::OpTypes_h::OT_Sync, {});
    Error e;
    e.Set(MsgServer::UnicodeServerPermitsOnlyUnicode);
    // The second Set adds an identifier to the same error. Alone it would give MP_Unset, as the
    // tests above show, so the unchanged value proves that the first identifier decides.
    e.Set(MsgDm::ProtectionsTableEmpty);
    emit task->message(*task, Op::Message(e, true));
    EXPECT_EQ(held.context.maximumPermission(), Op::OpTypes_h::MP_Unknown);
}

TEST(ProtectsSniffer, ANewPortOrUserForgetsTheValueSilently)
{
    struct Case
    {
        const char *name;
        Op::Configuration next;
        Op::MaxPerm expected;
    };
    // Each row differs from the starting configuration, "scripted:1", "bob" and "ws", in one
    // field. Port and user determine the permission, so changing either drops it, while a new
    // client keeps MP_Admin.
    const Case cases[] = {
        {"new port", protectsConfigurationFor("other:1", "bob", "ws"), Op::OpTypes_h::MP_Unknown},
        {"new user", protectsConfigurationFor("scripted:1", "ann", "ws"),
         Op::OpTypes_h::MP_Unknown},
        {"new client only", protectsConfigurationFor("scripted:1", "bob", "other"),
         Op::OpTypes_h::MP_Admin},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ProtectsHeldContext held;
        // Set before the reply arrives, so that the value learned belongs to this port and user.
        held.context.setConfiguration(protectsConfigurationFor("scripted:1", "bob", "ws"));
        Op::Task *task = held.announce(Op::OpTypes_h::OT_Protects, {"-m"});
        emit task->taggedData(*task, Op::TagDict{{"permMax", "admin"}});
        // Ended, so that the change below has no work to wait for.
        task->cancel();
        int changes = 0;
        // Connected after the value has become MP_Admin, so that change isn't counted and any
        // count would come from the new configuration.
        QObject::connect(&held.context, &Op::Context::maxPermChanged,
                         [&](Op::MaxPerm) { ++changes; });
        held.context.setConfiguration(c.next);
        EXPECT_EQ(held.context.maximumPermission(), c.expected);
        // Listeners get no signal when the value is forgotten. Code that shows the permission has
        // to read it again after a configuration change.
        EXPECT_EQ(changes, 0);
    }
}

} // namespace protectssniffer_test
