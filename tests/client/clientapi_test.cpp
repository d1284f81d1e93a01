// The ClientApi facade: a new facade's Client reads the configuration files
// of its working directory, moving the working directory reads the new
// ones, and a wrapped Client stays its owner's.

#include "client/clientapi.h"

#include <gtest/gtest.h>

#include "client/client.h"
#include "clientenv_fixture.h"

namespace clientapi_test
{

namespace
{

class ClientApiTest : public ClientEnvTest
{
};

TEST_F(ClientApiTest, ConfigurationFilesFollowTheWorkingDirectory)
{
    SetVariable("ZVCONFIG", ".zvconfig");
    WriteFile("work/.zvconfig", "ZVCLIENT=from-work\n");
    WriteFile("other/.zvconfig", "ZVLANGUAGE=de\n");
    {
        ClientApi api;
        EXPECT_EQ(std::string(api.GetConfig().Text()), PathOf("work/.zvconfig"));
        EXPECT_STREQ(api.GetClient().Text(), "from-work");
        EXPECT_STREQ(api.GetCwd().Text(), PathOf("work").c_str());

        api.SetCwd(PathOf("other").c_str());
        EXPECT_STREQ(api.GetCwd().Text(), PathOf("other").c_str());
        EXPECT_EQ(std::string(api.GetConfig().Text()), PathOf("other/.zvconfig"));
        EXPECT_STREQ(api.GetLanguage().Text(), "de");
    }
    {
        SetVariable("ZVCONFIG", nullptr);
        ClientApi api;
        EXPECT_STREQ(api.GetConfig().Text(), "noconfig");
    }
}

TEST_F(ClientApiTest, WrappedClientIsNotOwned)
{
    Client client;
    {
        ClientApi wrapper(&client);
        wrapper.SetUser("shared user");
        EXPECT_EQ(wrapper.GetClientObject(), &client);
    }
    EXPECT_STREQ(client.GetUser().Text(), "shared_user");
}

} // namespace

} // namespace clientapi_test
