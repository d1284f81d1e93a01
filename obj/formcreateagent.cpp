// The form-create agent base (see formcreateagent.h).

#include "obj/formcreateagent.h"

#include "obj/form.h"

namespace Obj
{

// Keeps a counted reference to the form being created and turns its state into the agent's
// outcome.
FormCreateAgent::FormCreateAgent(Agency *agency) : AgentSingleShot(agency) {}

void FormCreateAgent::setForm(const Ptr<Object> &created)
{
    formHeld = created;
}

Form *FormCreateAgent::form() const
{
    // Null also for an object that is no Form; result then judges by the error alone.
    return qobject_cast<Form *>(formHeld.get());
}

void FormCreateAgent::result()
{
    const Form *created = form();
    finish(error.isEmpty() && !(created && created->updateFailed()));
}

} // namespace Obj

#include "moc_formcreateagent.cpp"
