// The script trace file ".zv-debug-tracing.txt": its lines for calls,
// returns and lines of the script's own functions.

#include <gtest/gtest.h>

#include <regex>

#include "script/zvscript.h"
#include "script_fixture.h"

namespace zvscriptdebug_test
{

using namespace ScriptFixture;

namespace
{

// The trace without its "seconds.nanoseconds thread " prefixes.
std::string Unprefixed(const std::string &trace)
{
    static const std::regex prefix("^[0-9]+\\.[0-9]+ [0-9]+ ", std::regex::multiline);
    return std::regex_replace(trace, prefix, "");
}

class TraceTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = MakeTempDir(); }
    void TearDown() override { RemoveTree(dir); }

    std::string Trace(const std::vector<std::pair<std::string, std::string>> &files,
                      const char *run)
    {
        {
            Error e;
            zvscript host(1, 20191, &e);
            host.startTrace(1, "tracer", dir.c_str(), &e);
            EXPECT_FALSE(e.Test()) << Text(e);
            for (const auto &file : files)
            {
                const std::string path = dir + "/" + file.first;
                WriteFile(path, file.second);
                EXPECT_TRUE(host.runFile(path.c_str(), &e)) << Text(e);
            }
            if (run)
            {
                EXPECT_TRUE(host.runString(run, &e)) << Text(e);
            }
        }
        return ReadFile(dir + "/.zv-debug-tracing.txt");
    }

    std::string dir;
};

} // namespace

TEST_F(TraceTest, TopLevelCodeWritesStartAndEndOnly)
{
    const std::string trace = Trace({{"top.lua", "x = 1\ny = x + 1\n"}}, nullptr);
    EXPECT_EQ(Unprefixed(trace), "tracer Start of script\ntracer End of script\n\n");
    // Nanoseconds unpadded: 5 ms past a second reads ".5000000".
    EXPECT_TRUE(
        std::regex_search(trace, std::regex("^[0-9]+\\.(0|[1-9][0-9]*000000) [0-9]+ tracer Start")))
        << trace;
}

TEST_F(TraceTest, FunctionsFromTwoFilesAlternate)
{
    const std::string trace = Trace({{"a.lua", "function fa()\n  return fb()  + 1\nend\n"},
                                     {"b.lua", "function fb()\n  return 1\nend\n"}},
                                    "fa()");
    const std::string a = dir + "/a.lua", b = dir + "/b.lua";
    EXPECT_EQ(Unprefixed(trace), "tracer Start of script\n"
                                 "tracer " +
                                     a +
                                     "\n"
                                     "tracer     1 >>>  function fa()\n"
                                     "tracer     2 >>>    return fb()  + 1\n"
                                     "tracer " +
                                     b +
                                     "\n"
                                     "tracer     1 >>> >>>  function fb()\n"
                                     "tracer     2 >>> >>>    return 1\n"
                                     "tracer     3 >>> >>>  end\n"
                                     "tracer " +
                                     a +
                                     "\n"
                                     "tracer     3 >>>  end\n"
                                     "tracer End of script\n\n");
}

TEST_F(TraceTest, TextChunksShowUnknownAndEmbeddedModulesNothing)
{
    const std::string trace =
        Trace({}, "local function f()\n  return 1\nend\nf()\nrequire 'argparse'('p')\n"
                  "require('cURL').easy{url = 'http://127.0.0.1:1/'}:escape('a b')");
    EXPECT_EQ(trace.find("Internal/"), std::string::npos);
    EXPECT_NE(Unprefixed(trace).find("tracer     1 >>>  unknown\n"), std::string::npos) << trace;
    EXPECT_NE(Unprefixed(trace).find("tracer     2 >>>  unknown\n"), std::string::npos) << trace;
}

} // namespace zvscriptdebug_test
