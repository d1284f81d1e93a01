// The post filter of the workspace list (type 2), made when its filter has a
// condition on "Host": a workspace must pass that condition, and one bound
// to no host passes only when one of its roots is usable on this machine
// (Op::RootUtil), so a "my host" list does not offer workspaces that could
// not be used here. See obj/formlistpostfilter.h.

#pragma once

#include "obj/formlistpostfilter.h"

namespace Obj
{

class ClientListQueryPostFilter : public FormListQueryPostFilter
{
public:
    bool accept(const Ptr<Form> &form) override;
};

} // namespace Obj
