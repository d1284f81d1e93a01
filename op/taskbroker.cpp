// The broker task (taskbroker.h).

#include "op/taskbroker.h"

namespace Op
{

TaskBroker::TaskBroker(const QString &word) : Task(OpTypes_h::OT_Broker, nullptr), word(word) {}

} // namespace Op

#include "moc_taskbroker.cpp"
