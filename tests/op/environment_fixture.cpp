// Scratch client environment for the operations layer's tests
// (environment_fixture.h).

#include "environment_fixture.h"

// Gives each test a private client environment: SetUp creates the scratch folder and clears the
// client's variables, the helpers work through that same environment object, and TearDown restores
// it. A suite that overrides either step must call this one, SetUp before using pathOf or
// writeFile.
void OpEnvironmentTest::SetUp()
{
    ASSERT_TRUE(environment.Make("op-test"));
    scratch = environment.Dir();
    for (const char *name :
         {"ZVENVIRO", "ZVCONFIG", "ZVPORT", "ZVCLIENT", "ZVUSER", "ZVHOST", "ZVCHARSET",
          "ZVTICKETS", "ZVTRUST", "ZVPASSWD", "ZVLANGUAGE", "ZVCLIENTPATH"})
        setVariable(name, nullptr);
}

void OpEnvironmentTest::TearDown()
{
    environment.Restore();
}

void OpEnvironmentTest::setVariable(const char *name, const char *value)
{
    environment.Set(name, value);
}

std::string OpEnvironmentTest::pathOf(const std::string &relative) const
{
    return environment.PathOf(relative);
}

void OpEnvironmentTest::writeFile(const std::string &relative, const std::string &bytes) const
{
    environment.WriteFile(relative, bytes);
}
