// The system resolver behind the NetResolver seam.

#include "net/netresolver.h"

namespace
{

class SystemResolver : public NetResolver
{
public:
    bool Resolve(AddrInfoList &list, Error *e) override { return list.Resolve(e); }
};

} // namespace

NetResolver &NetResolver::System()
{
    static SystemResolver resolver;
    return resolver;
}
