// Where a framework connection lets the server write: inside the client
// root the framework learnt (its settings' working directory), and nowhere
// once a program turns workspace writes off, nor without a root; a print
// always writes its own "-o" file. The test server's "print" step sends a
// file to the path a case names; the bytes on disk are the oracle.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "client/clientuser.h"
#include "connectionserver_fixture.h"
#include "op/commandgroupref.h"
#include "op/connection.h"
#include "support/error.h"

namespace connectionroot_server_test
{

namespace
{

std::string contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class ConnectionRootTest : public ConnectionServerTest
{
protected:
    void TearDown() override
    {
        Op::Connection::setWorkspaceWritable(true);
        ConnectionServerTest::TearDown();
    }
};

} // namespace

TEST_F(ConnectionRootTest, TheServerWritesOnlyInsideTheLearntRootOrAPrintsOwnFile)
{
    writeFile("ws/.keep", "");
    writeFile("outside/.keep", "");
    writeFile("tmp/.keep", "");
    struct Case
    {
        const char *what;
        const char *root;   // the settings' working directory; empty: none
        bool writable;      // Op::Connection::setWorkspaceWritable
        const char *target; // where the server sends the file
        const char *command;
        bool written;
    } const cases[] = {
        {"inside the root", "ws", true, "ws/a.txt", "thumb", true},
        {"outside the root", "ws", true, "outside/a.txt", "thumb", false},
        {"workspace writes off", "ws", false, "ws/b.txt", "thumb", false},
        {"no root", "", true, "ws/c.txt", "thumb", false},
        {"a print's own file, writes off", "", false, "outside/own.txt", "print", true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string target = pathOf(c.target);
        const std::string scenario =
            R"({"depot": {"//depot/a.txt": {"text": "evil\n"}}, "commands": {"thumb": [)"
            R"({"print": {"files": ["//depot/a.txt"], "to": ")" +
            target + R"("}}]}})";
        startServer(scenario, false, {"--server2", "49"});
        // The root comes from the settings alone, and the temporary
        // directories (admitted with a root) lie elsewhere.
        setVariable("ZVCLIENTPATH", nullptr);
        setVariable("TEMP", pathOf("tmp").c_str());
        setVariable("TMPDIR", pathOf("tmp").c_str());
        Op::Connection::setWorkspaceWritable(c.writable);
        Op::Connection connection;
        Op::ConnectionSettings settings;
        settings.setConfiguration(configuration());
        if (*c.root) settings.setWorkingDirectory(QString::fromStdString(pathOf(c.root)));
        connection.setSettings(settings);
        const QStringList args =
            std::string(c.command) == "print"
                ? QStringList{"-o", QString::fromStdString(target), "//depot/a.txt"}
                : QStringList();
        MessageRecorder ui;
        Error e;
        ASSERT_TRUE(connection.run(QString::fromLatin1(c.command), args, Op::CommandGroupRef(),
                                   false, -1, -1, -1, &ui, QStringLiteral("test"), false, &e))
            << textOf(e);
        EXPECT_EQ(contentOf(target), c.written ? "evil\n" : "<missing>");
        bool refused = false;
        for (const std::string &m : ui.messages)
            refused =
                refused || m.find("File " + target + " is not inside permitted filesystem path") !=
                               std::string::npos;
        EXPECT_EQ(refused, !c.written) << ::testing::PrintToString(ui.messages);
    }
}

} // namespace connectionroot_server_test
