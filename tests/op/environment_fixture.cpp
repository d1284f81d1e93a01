// Scratch client environment for the operations layer's tests
// (environment_fixture.h).

#include "environment_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/registrystore.h"

void OpEnvironmentTest::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "op-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    std::filesystem::create_directories(scratch + "/home");
    std::filesystem::create_directories(scratch + "/work");
    setVariable(RegistryStore::testPathVariable, pathOf("registry").c_str());
    setVariable("HOME", pathOf("home").c_str());
    setVariable("PWD", pathOf("work").c_str());
    for (const char *name : {"ZVENVIRO", "ZVCONFIG", "ZVPORT", "ZVCLIENT", "ZVUSER", "ZVHOST",
                             "ZVCHARSET", "ZVTICKETS", "ZVTRUST", "ZVPASSWD", "ZVLANGUAGE"})
        setVariable(name, nullptr);
}

void OpEnvironmentTest::TearDown()
{
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    {
        if (it->present)
            setenv(it->name.c_str(), it->value.c_str(), 1);
        else
            unsetenv(it->name.c_str());
    }
    saved.clear();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

void OpEnvironmentTest::setVariable(const char *name, const char *value)
{
    const char *old = getenv(name);
    saved.push_back({name, old != nullptr, old ? old : ""});
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

std::string OpEnvironmentTest::pathOf(const std::string &relative) const
{
    return scratch + "/" + relative;
}

void OpEnvironmentTest::writeFile(const std::string &relative, const std::string &bytes) const
{
    const std::filesystem::path path = pathOf(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}
