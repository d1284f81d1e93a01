// The sniffer base (sniffer.h).

#include "op/sniffer.h"

#include "op/context.h"
#include "op/operation.h"

namespace Op
{

// Ties a sniffer to its context by connecting two context signals to virtual slots. The calls
// dispatch virtually, so a subclass only overrides a slot and needs no connection of its own; the
// base versions ignore their arguments.
Sniffer::Sniffer(Context *context) : QObject(context), watched(context)
{
    connect(context, &Context::configurationChanging, this, &Sniffer::configurationChanging);
    connect(context, &Context::schedulingOperation, this, &Sniffer::connectOperation);
}

Sniffer::~Sniffer() = default;

void Sniffer::configurationChanging(const Op::Configuration &newConfiguration,
                                    const Op::Configuration &oldConfiguration)
{
    Q_UNUSED(newConfiguration);
    Q_UNUSED(oldConfiguration);
}

void Sniffer::connectOperation(Op::Operation *op)
{
    Q_UNUSED(op);
}

} // namespace Op

#include "moc_sniffer.cpp"
