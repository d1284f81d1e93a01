// HostInfo: the working directory with the PWD rule, host and user names,
// and the ticket and trust file paths with their variables.

#include "support/hostinfo.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "settings_fixture.h"
#include "support/environment.h"

namespace hostinfo_test
{

namespace
{

using HostInfoTest = SettingsTest;

TEST_F(HostInfoTest, WorkingDirectory)
{
    // The test has not set PWD yet, so the answer must equal the real directory of the process.
    StrBuf out;
    HostInfo::GetCwd(out);
    EXPECT_EQ(std::string(out.Text()), std::filesystem::current_path().string());

    // A Windows path that is not the current directory comes back unchanged, which shows that PWD
    // is returned as text and not checked against the real directory.
    variables.Set("PWD", "C:\\Work\\Tree");
    HostInfo::GetCwd(out);
    EXPECT_EQ(out, StrRef("C:\\Work\\Tree"));

    // The Environment given is consulted, with all its sources.
    variables.Set("PWD", nullptr);
    Environment env;
    env.Override("PWD", "/from/override");
    HostInfo::GetCwd(out, &env);
    EXPECT_EQ(out, StrRef("/from/override"));

    StrBuf process;
    // Process number 0 must give the directory of the calling process itself.
    HostInfo::GetProcessCwd(process, 0);
    EXPECT_EQ(std::string(process.Text()), std::filesystem::current_path().string());
}

TEST_F(HostInfoTest, HostAndUserNames)
{
    StrBuf host;
    ASSERT_TRUE(HostInfo::GetHostName(host));
    // The system's own commands serve as the reference here, so a match needs Run to return their
    // output without the final newline.
    EXPECT_EQ(std::string(host.Text()), Run("hostname"));

    StrBuf user;
    ASSERT_TRUE(HostInfo::GetUserName(user));
    EXPECT_EQ(std::string(user.Text()), Run("id -un"));

    // USERNAME takes precedence over the account name. The buffer still holds the earlier name, so
    // the call must replace its text and not append.
    variables.Set("USERNAME", "someone");
    ASSERT_TRUE(HostInfo::GetUserName(user));
    EXPECT_EQ(user, StrRef("someone"));
}

// One row of the path table. A null tickets or trust means that variable is not given, and the
// path must then be derived from home.
struct UserFileCase
{
    const char *label;
    const char *home;
    const char *tickets;
    const char *trust;
    const char *expectedTickets;
    const char *expectedTrust;
};

// A home that already ends in a slash gets no second one: "/home/u/" gives "/home/u/.zvtickets"
// and "/" gives "/.zvtickets".
const UserFileCase userFileCases[] = {
    {"defaults", "/home/u", nullptr, nullptr, "/home/u/.zvtickets", "/home/u/.zvtrust"},
    {"trailing slash", "/home/u/", nullptr, nullptr, "/home/u/.zvtickets", "/home/u/.zvtrust"},
    {"root home", "/", nullptr, nullptr, "/.zvtickets", "/.zvtrust"},
    {"variables win", "/home/u", "/t/tickets", "/t/trust", "/t/tickets", "/t/trust"},
};

TEST_F(HostInfoTest, TicketAndTrustFiles)
{
    for (const UserFileCase &c : userFileCases)
    {
        SCOPED_TRACE(c.label);
        // Declared inside the loop, so the object of one row is destroyed before the next row sets
        // its variables.
        ScopedVariables local;
        local.Set("HOME", c.home);
        local.Set("ZVTICKETS", c.tickets);
        local.Set("ZVTRUST", c.trust);
        StrBuf tickets, trust;
        EXPECT_TRUE(HostInfo::GetTicketFile(tickets));
        EXPECT_TRUE(HostInfo::GetTrustFile(trust));
        EXPECT_EQ(tickets, StrRef(c.expectedTickets));
        EXPECT_EQ(trust, StrRef(c.expectedTrust));
    }

    // A setting in the environment file counts like any other source.
    variables.Set("HOME", "/home/u");
    // The lowercase $home in the file takes the value of HOME set just above, so the setting
    // becomes "/home/u" followed by "/elsewhere".
    WriteFile("enviro", "ZVTICKETS=$home/elsewhere\n");
    variables.Set("ZVENVIRO", PathOf("enviro").c_str());
    Environment env;
    StrBuf tickets;
    EXPECT_TRUE(HostInfo::GetTicketFile(tickets, &env));
    EXPECT_EQ(tickets, StrRef("/home/u/elsewhere"));
}

} // namespace

} // namespace hostinfo_test
