// Directory objects of a stash connected to the loopback test server: the
// depot directories the server's "dirs" names, mapped into the workspace
// through the client view; the client root directory; and a local listing
// that queues an fstat for each file under the root, and none for files
// outside it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>
#include <string>

#include "obj/directory.h"
#include "obj/objectcache.h"
#include "obj/stash.h"
#include "op/context.h"
#include "op/operation.h"
#include "op/task.h"
#include "serverstash_fixture.h"

namespace directoryserver_test
{

using namespace ObjTest;
using Obj::Directory;
using Obj::Ptr;

namespace
{

const char *const scenario = R"({
  "protocol": [["server2", "49"]],
  "depot": {"//depot/img/a.png": {"hex": "89504e47", "change": 3},
            "//depot/img/deep/b.png": {"hex": "89504e47", "change": 3},
            "//depot/doc/c.txt": {"text": "c\n", "change": 3}},
  "specs": {"client": {"ws": {"Client": "ws", "Update": "1700000000", "Owner": "bob",
                              "Root": "@ROOT", "Options": "noallwrite",
                              "View0": "//depot/... //ws/..."}}}
})";

class DirectoryServerTest : public testing::Test
{
protected:
    bool start()
    {
        std::string text = scenario;
        text.replace(text.find("@ROOT"), 5, root().toStdString());
        std::string error;
        const bool started = environment.start(text, &error);
        EXPECT_TRUE(started) << error;
        if (!started) return false;
        stash.setConfiguration(environment.configuration());
        stash.checkConnection();
        return stash.hasClientRoot();
    }

    QString root() const { return QDir(workspace.path()).canonicalPath(); }

    Ptr<Directory> directory(const QString &path)
    {
        const Ptr<Obj::Object> made = stash.directory(path);
        return Ptr<Directory>(qobject_cast<Directory *>(made.get()));
    }

    // The "dir" values of a "dirs" of the pattern, as the server lists them.
    QStringList dirs(const QString &pattern)
    {
        Op::Operation *op = Op::Task::create(Op::OpTypes_h::OT_Dirs, QString());
        EXPECT_NE(op, nullptr);
        if (!op) return {};
        QStringList listed;
        bool finished = false;
        QObject::connect(op, &Op::Operation::taggedData,
                         [&listed](const Op::Operation &, const Op::TagDict &data)
                         { listed.append(data.value(QStringLiteral("dir"))); });
        QObject::connect(op, &Op::Operation::finished,
                         [&finished](const Op::Operation &) { finished = true; });
        op->setTagged(true);
        op->addArg(pattern);
        stash.runOperation(op);
        EXPECT_TRUE(waitForEvents([&] { return finished; })) << environment.log();
        return listed;
    }

    // The file manager asks about a local path with an fstat of it, or
    // maps it with "where" first.
    bool askedAbout(const QString &path) const
    {
        for (const char *command : {"fstat", "where"})
        {
            const std::vector<std::string> asked = environment.commandsNamed(command);
            if (std::any_of(asked.cbegin(), asked.cend(),
                            [&](const std::string &args)
                            { return args.find(path.toStdString()) != std::string::npos; }))
                return true;
        }
        return false;
    }

    QTemporaryDir workspace;
    QTemporaryDir outside;
    ServerEnvironment environment;
    Obj::Stash stash;
};

} // namespace

TEST_F(DirectoryServerTest, DepotDirectoriesOfDirsMapIntoTheWorkspace)
{
    ASSERT_TRUE(start()) << environment.log();
    ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("img")));
    const QStringList top = dirs(QStringLiteral("//*"));
    ASSERT_EQ(top, QStringList{QStringLiteral("//depot")}) << environment.log();
    const Ptr<Directory> depot = directory(top.first());
    ASSERT_TRUE(depot);
    EXPECT_TRUE(depot->property("isTopDepot").toBool());
    EXPECT_EQ(depot->name(), QStringLiteral("depot"));

    const QStringList listed = dirs(QStringLiteral("//depot/*"));
    ASSERT_EQ(listed, (QStringList{QStringLiteral("//depot/doc"), QStringLiteral("//depot/img")}));
    for (const QString &path : listed)
    {
        const Ptr<Directory> dir = directory(path);
        ASSERT_TRUE(dir) << path.toStdString();
        EXPECT_FALSE(dir->isLocal());
        EXPECT_FALSE(dir->property("isTopDepot").toBool());
        EXPECT_EQ(dir->directoryPath(&stash), QStringLiteral("//depot"));
        const QString local = root() + path.mid(QStringLiteral("//depot").size());
        EXPECT_EQ(dir->localPath(&stash), local);
        // The properties answer through the directory's own stash.
        EXPECT_EQ(dir->property("localPath").toString(), local);
        EXPECT_EQ(dir->property("depotPath").toString(), path);
        EXPECT_EQ(dir->clientPath(&stash), QStringLiteral("//ws") + path.mid(7));
        EXPECT_EQ(dir->existsLocally(&stash), path.endsWith(QLatin1String("img")));
    }
    // The local side of a mapped folder knows its depot path.
    const Ptr<Directory> localImg = directory(root() + QStringLiteral("/img"));
    EXPECT_EQ(localImg->property("depotPath").toString(), QStringLiteral("//depot/img"));
}

TEST_F(DirectoryServerTest, TheClientRootDirectoryListsItselfAndAsksAboutItsFiles)
{
    ASSERT_TRUE(start()) << environment.log();
    {
        QFile file(root() + QStringLiteral("/local.png"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QFile away(outside.filePath(QStringLiteral("away.png")));
        ASSERT_TRUE(away.open(QIODevice::WriteOnly));
    }
    const Ptr<Obj::Object> made = stash.clientRootDirectory();
    const auto *rootDir = qobject_cast<Directory *>(made.get());
    ASSERT_TRUE(rootDir);
    EXPECT_TRUE(rootDir->isLocal());
    EXPECT_EQ(rootDir->path(), root());
    EXPECT_TRUE(rootDir->property("isRootDir").toBool());
    EXPECT_EQ(made.get(), stash.directory(root() + QStringLiteral("/")).get());

    // A workspace change lists a root that has listed nothing yet.
    Obj::ObjectCache::instance()->dirtyAfterChange(&stash, {}, {});
    ASSERT_TRUE(waitForEvents([&] { return rootDir->isUpToDate(); }));
    EXPECT_EQ(rootDir->localFiles(), QStringList{root() + QStringLiteral("/local.png")});
    ASSERT_TRUE(waitForEvents([&] { return askedAbout(root() + QStringLiteral("/local.png")); }))
        << environment.log();

    // A folder outside the root is listed but its files are not asked about.
    const Ptr<Directory> away = directory(QDir(outside.path()).canonicalPath());
    ASSERT_TRUE(away->update(&stash, 0, true));
    ASSERT_TRUE(waitForEvents([&] { return away->isUpToDate(); }));
    EXPECT_EQ(away->localFiles().size(), 1);
    ASSERT_TRUE(stash.context()->waitUntilIdle(10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(askedAbout(QStringLiteral("away.png"))) << environment.log();
}

} // namespace directoryserver_test
