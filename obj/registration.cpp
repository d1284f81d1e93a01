// One entry point for the start-up registrations of the object model.

#include "obj/registration.h"

#include "obj/registration_p.h"

namespace Obj
{

void registerObj()
{
    registerObjectTypes();
    registerFormTypes();
    registerFormListTypes();
    registerStashTypes();
    registerFileTypes();
    registerDirectoryTypes();
    registerFileManagerTypes();
    registerAgentTypes();
    registerCommitTypes();
}

} // namespace Obj
