// The base of the single-shot agents that create a form on the server:
// each concrete agent runs its own command and supplies updateMessage and
// updateDone; result ends the agent, with false when an error message was
// kept or the form reports that its update failed.

#pragma once

#include "obj/agentsingleshot.h"
#include "obj/object.h"
#include "op/message.h"

namespace Op
{
class Operation;
}

namespace Obj
{

class Form;

class FormCreateAgent : public AgentSingleShot
{
    Q_OBJECT

public:
    explicit FormCreateAgent(Agency *agency);

    // The form being created (held while the agent lives); may be null.
    void setForm(const Ptr<Object> &form);
    Form *form() const;
    const Op::Message &lastError() const { return error; }

protected slots:
    virtual void updateMessage(const Op::Operation &op, const Op::Message &msg) = 0;
    virtual void updateDone(const Op::Operation &op) = 0;
    // Ends the agent with its outcome.
    void result();

protected:
    // Kept by the concrete agents' updateMessage.
    void keepError(const Op::Message &msg) { error = msg; }

private:
    Ptr<Object> formHeld;
    Op::Message error;
};

} // namespace Obj
