// The post filter of the stream list (type 11), made when its filter has a
// condition on "firmerThanParent" or on "changeFlowsToParent": both are
// properties a stream derives from its type and options (obj/stream.h),
// which the server cannot filter a listing by. See
// obj/formlistpostfilter.h.

#pragma once

#include "obj/formlistpostfilter.h"

namespace Obj
{

class StreamListQueryPostFilter : public FormListQueryPostFilter
{
public:
    bool accept(const Ptr<Form> &form) override;
};

} // namespace Obj
