// The protections sniffer: keeps the highest permission the server grants
// the current user, from the "permMax" of a "protects -m" reply and from the
// few server errors that say the user has no permission or the server no
// protections table. The context re-emits its changes as its own
// maxPermChanged and reads the value for its "maximumPermission".

#pragma once

#include "op/message.h"
#include "op/optypes.h"
#include "op/sniffer.h"
#include "op/tagdict.h"

namespace Op
{

class ProtectsSniffer : public Sniffer
{
    Q_OBJECT

public:
    explicit ProtectsSniffer(Context *context);
    ~ProtectsSniffer() override;

    MaxPerm maximumPermission() const { return permission; }

signals:
    void maxPermChanged(Op::MaxPerm permission);

public slots:
    // A new port or user forgets the value, silently.
    void configurationChanging(const Op::Configuration &newConfiguration,
                               const Op::Configuration &oldConfiguration) override;
    // The tagged reply of "protects -m"; the messages of every operation
    // but a clone.
    void connectOperation(Op::Operation *op) override;
    // Connected by name (Op::connectOperationSlots), prefix "protects";
    // protectsMessage also by hand for the other operations.
    void protectsMessage(const Op::Operation &op, const Op::Message &msg);
    void protectsTaggedData(const Op::Operation &op, const Op::TagDict &data);

private:
    // Stores the value; maxPermChanged when it differs.
    void setPermission(MaxPerm value);

    MaxPerm permission = OpTypes_h::MP_Unknown;
};

} // namespace Op
