// The protections sniffer (protectssniffer.h).

#include "op/protectssniffer.h"

#include "op/context.h"
#include "op/operation.h"
#include "support/msgcatalog.h"

namespace Op
{

// The connection joins signal to signal, so each change this sniffer emits leaves the context as
// its own maxPermChanged with no slot in between.
ProtectsSniffer::ProtectsSniffer(Context *context) : Sniffer(context)
{
    connect(this, &ProtectsSniffer::maxPermChanged, context, &Context::maxPermChanged);
}

ProtectsSniffer::~ProtectsSniffer() = default;

void ProtectsSniffer::setPermission(MaxPerm value)
{
    // The new value is stored before the signal goes out, so a directly connected receiver that
    // calls maximumPermission() already reads it. A repeated value emits nothing.
    const MaxPerm previous = permission;
    permission = value;
    if (previous != value) emit maxPermChanged(value);
}

void ProtectsSniffer::configurationChanging(const Op::Configuration &newConfiguration,
                                            const Op::Configuration &oldConfiguration)
{
    // Assigns the field directly instead of going through setPermission, which would emit. The
    // next reply is then compared with MP_Unknown, so a new user who also has MP_Write is still
    // announced.
    if (newConfiguration.port() != oldConfiguration.port() ||
        newConfiguration.user() != oldConfiguration.user())
        permission = OpTypes_h::MP_Unknown;
}

void ProtectsSniffer::connectOperation(Op::Operation *op)
{
    // A protects run without "-m" takes the second branch, so its errors count but its tagged data
    // is not read.
    if (op->type() == OpTypes_h::OT_Protects && op->args().contains(QStringLiteral("-m")))
        connectOperationSlots(op, this, "protects");
    else if (op->type() != OpTypes_h::OT_Clone)
        connect(op, &Operation::message, this, &ProtectsSniffer::protectsMessage);
}

void ProtectsSniffer::protectsMessage(const Op::Operation &op, const Op::Message &msg)
{
    Q_UNUSED(op);
    // Messages with other ids leave the stored permission as it was.
    if (msg.isId(MsgDm::DontHavePermissionOperation) || msg.isId(MsgDm::AccessUserUserHasNot) ||
        msg.isId(MsgDm::UserDoesntExist))
        setPermission(OpTypes_h::MP_None);
    else if (msg.isId(MsgDm::ProtectionsTableEmpty))
        setPermission(OpTypes_h::MP_Unset);
}

void ProtectsSniffer::protectsTaggedData(const Op::Operation &op, const Op::TagDict &data)
{
    Q_UNUSED(op);
    struct Word
    {
        const char *text;
        MaxPerm value;
    };
    static const Word words[] = {
        {"list", OpTypes_h::MP_List},     {"read", OpTypes_h::MP_Read},
        {"open", OpTypes_h::MP_Open},     {"write", OpTypes_h::MP_Write},
        {"admin", OpTypes_h::MP_Admin},   {"super", OpTypes_h::MP_Super},
        {"review", OpTypes_h::MP_Review}, {"owner", OpTypes_h::MP_Owner},
    };
    // A reply without "permMax" yields an empty string, which matches no word and keeps the
    // current value, as does an unknown word. The comparison is exact and case-sensitive.
    const QString value = data.value(QStringLiteral("permMax"));
    for (const Word &word : words)
    {
        if (value == QLatin1String(word.text))
        {
            setPermission(word.value);
            return;
        }
    }
}

} // namespace Op

#include "moc_protectssniffer.cpp"
