// RegistryStore: the file-backed store of named values under Environment.

#include "support/registrystore.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "settings_fixture.h"
#include "support/error.h"
#include "support/msgcatalog.h"

namespace registrystore_test
{

namespace
{

using RegistryStoreTest = SettingsTest;

TEST_F(RegistryStoreTest, RoundTripKeepsOtherLines)
{
    // The CR LF ends are part of the test: Get must return 1666 without the CR, and the first Set
    // rewrites the other lines with plain LF.
    WriteFile("store", "# kept\r\nZVPORT=1666\r\nZVUSER=bob\r\n");
    RegistryStore store(StrRef(PathOf("store").c_str()));
    StrBuf value;
    Error e;
    ASSERT_TRUE(store.Get(StrRef("zvport"), value, &e));
    EXPECT_EQ(value, StrRef("1666"));
    EXPECT_FALSE(store.Get(StrRef("ZVPOR"), value, &e));

    store.Set(StrRef("zvport"), StrRef("a=b"), &e);
    store.Set(StrRef("ZVCLIENT"), StrRef(""), &e);
    EXPECT_FALSE(e.Test());
    // A name is matched without regard to case. Set replaces its line in place, with the new
    // spelling, and appends a name it does not find. An empty value is stored as an entry and is
    // not a removal.
    EXPECT_EQ(ReadFile("store"), "# kept\nzvport=a=b\nZVUSER=bob\nZVCLIENT=\n");
    ASSERT_TRUE(store.Get(StrRef("ZVCLIENT"), value, &e));
    EXPECT_EQ(value, StrRef(""));

    store.Remove(StrRef("ZVUSER"), &e);
    store.Remove(StrRef("ABSENT"), &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(ReadFile("store"), "# kept\nzvport=a=b\nZVCLIENT=\n");
    EXPECT_EQ(ModeOf("store"), 0600);
    // The rewrites leave no other file beside the store.
    EXPECT_EQ(List(""), (std::vector<std::string>{"store"}));
}

TEST_F(RegistryStoreTest, CreatedPrivatelyWithDirectories)
{
    RegistryStore store(StrRef(PathOf("a/b/store").c_str()));
    StrBuf value;
    Error e;
    // On a missing store neither Get nor Remove is an error, and neither creates anything; the Set
    // further down makes the file and its directories.
    EXPECT_FALSE(store.Get(StrRef("X"), value, &e));
    store.Remove(StrRef("X"), &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(ReadFile("a/b/store"), "<missing>");
    store.Set(StrRef("X"), StrRef("1"), &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(ReadFile("a/b/store"), "X=1\n");
    EXPECT_EQ(ModeOf("a/b/store"), 0600);
    EXPECT_EQ(ModeOf("a/b"), 0700);
}

TEST_F(RegistryStoreTest, RefusesWhatTheFormatCannotHold)
{
    RegistryStore store(StrRef(PathOf("store").c_str()));
    struct Case
    {
        const char *name;
        const char *value;
    };
    // An entry is one line, split at its first =. Written as they are, these would read back
    // differently: the value "v\nB=c" for A would become a second entry, B.
    const Case cases[] = {{"", "v"}, {"A=B", "v"}, {"A\nB", "v"}, {"A", "v\nB=c"}, {"A", "v\r"}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Error e;
        store.Set(StrRef(c.name), StrRef(c.value), &e);
        EXPECT_TRUE(e.CheckId(MsgOs::SysError));
        StrBuf text;
        e.Fmt(text);
        EXPECT_EQ(std::string(text.Text()).rfind("registry: set key: ", 0), 0u) << text.Text();
    }
    EXPECT_EQ(ReadFile("store"), "<missing>");
}

TEST_F(RegistryStoreTest, UnreadableStore)
{
    // A directory in the store's place cannot be read as a file even by root, whom file
    // permissions would not stop.
    std::filesystem::create_directories(PathOf("store"));
    RegistryStore store(StrRef(PathOf("store").c_str()));
    StrBuf value;
    Error e;
    EXPECT_FALSE(store.Get(StrRef("X"), value, &e));
    StrBuf text;
    e.Fmt(text);
    EXPECT_EQ(std::string(text.Text()).rfind("registry: create key: ", 0), 0u) << text.Text();
}

TEST_F(RegistryStoreTest, RootPaths)
{
    StrBuf user, machine;
    RegistryStore::UserStorePath(user);
    RegistryStore::MachineStorePath(machine);
    EXPECT_EQ(std::string(user.Text()), root + "/registry/user");
    EXPECT_EQ(std::string(machine.Text()), root + "/registry/machine");

    // Without the test variable the real locations come out. Only their names are asked for; no
    // store is opened there.
    variables.Set(RegistryStore::testPathVariable, nullptr);
    variables.Set("XDG_CONFIG_HOME", "/xdg");
    RegistryStore::UserStorePath(user);
    RegistryStore::MachineStorePath(machine);
    EXPECT_EQ(user, StrRef("/xdg/quarnel/environment"));
    EXPECT_EQ(machine, StrRef("/etc/quarnel/environment"));
    // A relative XDG_CONFIG_HOME is ignored, as the XDG specification demands, and HOME decides.
    variables.Set("XDG_CONFIG_HOME", "relative");
    variables.Set("HOME", "/home/u");
    RegistryStore::UserStorePath(user);
    EXPECT_EQ(user, StrRef("/home/u/.config/quarnel/environment"));
}

} // namespace

} // namespace registrystore_test
