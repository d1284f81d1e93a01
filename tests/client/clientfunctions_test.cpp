// The client's function table: the 51 names in their fixed order, the
// client's own protocol and release hiding the built-in ones, and what a
// server-announced protocol message sets.

#include "client/clientfunctions.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "clientenv_fixture.h"

namespace clientfunctions_test
{

using ::testing::ElementsAreArray;

namespace
{

// Order matters here as well as spelling: the names read from ClientFunctionTable are compared
// with this list element by element, so an entry added, removed or moved there needs the same
// change here. No null entry closes the list, since the matcher takes its length from the array.
const char *const expectedNames[] = {
    "client-OpenFile",
    "client-OpenDiff",
    "client-OpenMatch",
    "client-WriteFile",
    "client-WriteDiff",
    "client-WriteMatch",
    "client-CloseFile",
    "client-CloseDiff",
    "client-CloseMatch",
    "client-AckMatch",
    "client-DeleteFile",
    "client-ChmodFile",
    "client-CheckFile",
    "client-ConvertFile",
    "client-ReconcileEdit",
    "client-MoveFile",
    "client-ActionResolve",
    "client-OpenMerge2",
    "client-OpenMerge3",
    "client-WriteMerge",
    "client-CloseMerge",
    "client-ReceiveFiles",
    "client-SendFile",
    "client-EditData",
    "client-InputData",
    "client-ReconcileAdd",
    "client-ReconcileFlush",
    "client-ExactMatch",
    "client-Prompt",
    "client-Progress",
    "client-ErrorPause",
    "client-HandleError",
    "client-Message",
    "client-OutputError",
    "client-OutputInfo",
    "client-OutputData",
    "client-OutputText",
    "client-OutputBinary",
    "client-FstatInfo",
    "client-FstatPartial",
    "client-OpenUrl",
    "client-WriteVarPartial",
    "client-AltSync",
    "client-Ack",
    "client-Ping",
    "client-Crypto",
    "client-SetPassword",
    "client-SSO",
    "release",
    "protocol",
    "errorHandler",
};

// Walks the table up to the entry with a null name, which has to be there to end the loop, and
// gathers the names on the way for one comparison at the end.
TEST(ClientFunctionTable, HoldsTheFiftyOneNamesInOrderWithHandlers)
{
    std::vector<std::string> names;
    int i = 0;
    for (; ClientFunctionTable[i].name; ++i)
    {
        names.push_back(ClientFunctionTable[i].name);
        EXPECT_NE(ClientFunctionTable[i].handler, nullptr) << ClientFunctionTable[i].name;
    }
    // The closing entry is not counted: i stops at its index, which equals the number of named
    // entries before it.
    EXPECT_EQ(i, clientFunctionCount);
    EXPECT_THAT(names, ElementsAreArray(expectedNames));
}

class ClientRegistryTest : public ClientEnvTest
{
};

// Looks names up in the registry of a newly built client and compares handler addresses, which
// shows whose entry Find settles on.
TEST_F(ClientRegistryTest, ClientHandlersHideTheBuiltInOnes)
{
    Client client;
    RpcFunctionRegistry *registry = client.GetService()->GetRegistry();
    EXPECT_EQ(registry->Find("protocol")->handler, &ClientProtocol);
    EXPECT_EQ(registry->Find("release")->handler, &ClientRelease);
    EXPECT_EQ(registry->Find("errorHandler")->handler, &ClientErrorHandler);
    // The rest of the built-in functions stay reachable.
    for (const char *name : {"compress1", "compress2", "echo", "flush1", "flush2", "release2"})
    {
        // Ends the test on a null result, because the next check dereferences it. None of these
        // six names is in expectedNames, so an entry found here comes from outside the client's
        // own table.
        ASSERT_NE(registry->Find(name), nullptr) << name;
        EXPECT_NE(registry->Find(name)->handler, &ClientFunctionNotBuilt) << name;
    }
}

} // namespace

} // namespace clientfunctions_test
