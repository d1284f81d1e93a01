// NetEndPoint::Create: which endpoint serves which kind of address, and that
// the parsed address travels into it.

#include "net/netendpoint.h"
#include "net/nettcpendpoint.h"

#include "support/msgcatalog.h"

#include <gtest/gtest.h>

#include <memory>

namespace netendpoint_test
{

namespace
{

TEST(NetEndPointCreateTest, TcpAddressesMakeATcpEndPointWithTheParsedAddress)
{
    for (const char *address : {"1666", "myhost:1666", "tcp:myhost:1666", "tcp4:1.2.3.4:1666",
                                "tcp6:[::1]:1666", "tcp46:myhost:1666", "tcp64:myhost:1666"})
    {
        SCOPED_TRACE(address);
        Error e;
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(address, &e));
        ASSERT_NE(ep, nullptr);
        EXPECT_FALSE(e.Test());
        EXPECT_NE(dynamic_cast<NetTcpEndPoint *>(ep.get()), nullptr);
        EXPECT_TRUE(ep->GetPortParser() == NetPortParser(address));
        EXPECT_FALSE(ep->IsSsl());
        EXPECT_FALSE(ep->ServesOnce());
        EXPECT_FALSE(ep->IsListening());
    }
}

TEST(NetEndPointCreateTest, SslAddressesAreRefusedWhileNoTlsEndPointIsBuilt)
{
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create("ssl:myhost:1666", &e));
    // Never a plain endpoint for an address that asks for encryption: either
    // a TLS endpoint or none with the reason.
    if (ep)
        EXPECT_TRUE(ep->IsSsl());
    else
        EXPECT_TRUE(e.CheckId(MsgRpc::TryingUseSSLWhenSSL));
}

} // namespace

} // namespace netendpoint_test
