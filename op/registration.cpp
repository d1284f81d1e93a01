// One entry point for the start-up registrations of the operations layer.

#include "op/registration.h"

#include "op/registration_p.h"

namespace Op
{

void registerOp()
{
    registerConfigurationTypes();
    registerOperationTypes();
    registerTaskTypes();
    registerConnectionTypes();
    registerCommandTaskTypes();
    registerSchedulerTypes();
    registerClientCheckTypes();
    registerTransferTypes();
}

} // namespace Op
