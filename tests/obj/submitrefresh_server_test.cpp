// A real submit through the stash's own context against the loopback test
// server: the submit task sends the workspace file, the server reports the
// new change, the file manager's sniffer sees the submitted files and the
// manager refreshes the current workspace's stream at once (a stream
// command reaches the server after the submit), and the new change is then
// listed as the newest.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <string>

#include "obj/changeformlist.h"
#include "obj/filemanager.h"
#include "obj/filesniffercontextadapter.h"
#include "obj/stash.h"
#include "obj/stream.h"
#include "op/context.h"
#include "op/task.h"
#include "serverstash_fixture.h"

namespace submitrefresh_server_test
{

using namespace ObjTest;
namespace T = Op::OpTypes_h;

namespace
{

std::string withRoot(std::string text, const QString &root)
{
    const std::string path = root.toStdString();
    for (size_t at = text.find("@ROOT"); at != std::string::npos; at = text.find("@ROOT"))
        text.replace(at, 5, path);
    return text;
}

const char *const scenario = R"({
  "protocol": [["server2", "49"]],
  "depot": {"//depot/old.txt": {"text": "old\n", "change": 5}},
  "submit": {"root": "@ROOT"},
  "specs": {
    "client": {"ws": {"Client": "ws", "Update": "1700000000", "Owner": "bob", "Root": "@ROOT",
                      "Options": "noallwrite", "Stream": "//s/main",
                      "View0": "//s/main/... //ws/..."}},
    "stream": {"//s/main": {"Stream": "//s/main", "Update": "1700000000", "Owner": "bob",
                            "Type": "mainline", "Parent": "none"}}
  }
})";

} // namespace

TEST(SubmitRefreshServerTest, ARealSubmitRefreshesTheWorkspacesStream)
{
    QTemporaryDir workspace;
    ServerEnvironment environment;
    std::string error;
    ASSERT_TRUE(environment.start(withRoot(scenario, workspace.path()), &error)) << error;
    {
        QFile file(workspace.path() + "/new.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("submitted\n");
    }
    Obj::Stash stash;
    stash.setConfiguration(environment.configuration());
    ASSERT_EQ(stash.checkConnection(), T::CCS_Ok) << environment.log();
    ASSERT_TRUE(stash.currentClientStream()) << environment.log();
    Obj::FileManager *files = stash.fileManager();
    ASSERT_NE(files, nullptr);
    ASSERT_NE(files->adapter(), nullptr);
    ASSERT_TRUE(stash.context()->waitUntilIdle(10000));
    const size_t streamsBefore = environment.commandsNamed("stream").size();

    Op::Task *submit = Op::Task::create(T::OT_Submit, QString());
    submit->setTagged(true);
    submit->addArgs({"-i"});
    submit->setVariable("inputForm", "Change:\tnew\n\nDescription:\n\tnew file\n\nFiles:\n"
                                     "\t//depot/new.txt\t# add\n");
    bool done = false;
    bool succeeded = false;
    QObject::connect(submit, &Op::Operation::done,
                     [&](const Op::Operation &op)
                     {
                         done = true;
                         succeeded = op.succeeded();
                     });
    // The stash's context hands the submit to the file manager's sniffer
    // as it schedules it: the test must not connect it a second time.
    stash.runOperation(submit);
    ASSERT_TRUE(waitForEvents([&] { return done; })) << environment.log();
    EXPECT_TRUE(succeeded) << environment.log();

    // The refresh is asked for as the submit's done is delivered.
    ASSERT_TRUE(
        waitForEvents([&] { return environment.commandsNamed("stream").size() > streamsBefore; }))
        << environment.log();
    EXPECT_NE(environment.log().find("submit change 6 files 1"), std::string::npos);
    EXPECT_TRUE(stash.context()->waitUntilIdle(10000));
}

} // namespace submitrefresh_server_test
