// Internals of the object model (not a private class): the registration
// steps that registerObj() runs, one per group of classes, each defined
// beside the classes it registers.

#pragma once

namespace Obj
{

// The object base, the object cache and the object type registry.
void registerObjectTypes();
// The forms and their descriptions.
void registerFormTypes();
// The form lists, their managers' fetch record and the filter's change set.
void registerFormListTypes();
// The stash, its announcements' value types, and the change, workspace,
// stream and revision objects it hands out.
void registerStashTypes();
// The file objects and the file state pointer.
void registerFileTypes();
// The directory objects.
void registerDirectoryTypes();
// The file manager's revision set and fstat result record.
void registerFileManagerTypes();
// The agents and their registry's log category.
void registerAgentTypes();
// The commit and graph records.
void registerCommitTypes();

} // namespace Obj
