// Internals of the operations layer (not a private class): the registration
// steps that registerOp() runs, one per group of classes, each defined beside
// the classes it registers.

#pragma once

namespace Op
{

// Configuration, messages, release names and the error prompter.
void registerConfigurationTypes();
// Operations, operation types, the task factory and command groups.
void registerOperationTypes();
// Tasks, their results and error lists, the task queue and its statuses.
void registerTaskTypes();
// Connections, their log category and the connection pointer type.
void registerConnectionTypes();
// The value types of the command tasks' results (the fstat record's parts
// and the file type) and the tables they read on pool threads.
void registerCommandTaskTypes();
// The scheduler, the context and the sniffers: their log categories, the
// helper connection pointer and the maximum permission.
void registerSchedulerTypes();
// Root selection, the client-root sniffer and the connection checker: their
// log categories, the client change event and the check's two enumerations.
void registerClientCheckTypes();
// The parallel transfer's log category.
void registerTransferTypes();

} // namespace Op
