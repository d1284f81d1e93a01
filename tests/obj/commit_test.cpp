// Tests of the commit and graph records: the four types registered with
// their classes, a commit read from recorded tagged records (numbered
// parents up to the first gap, the first of two author fields, a missing
// date as the start of the epoch, numbered files with escaped paths), its
// file list announced at the end of the command, the properties read by
// name and by queries, and a graph reference's facts in the debug stream.
// Oracle for the dates: GNU date on the same ISO texts (local time, as
// the commit reads a date without an offset).

#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>

#include <memory>

#include "coreutil/query.h"
#include "obj/commit.h"
#include "obj/commitfile.h"
#include "obj/filereference.h"
#include "obj/graphref.h"
#include "obj/typeregistry.h"
#include "op/operation.h"
#include "op/task.h"
#include "teststash_fixture.h"

namespace commit_test
{

using Obj::Commit;
using Obj::CommitFile;
using Obj::Ptr;
using ObjTest::TestStash;

namespace
{

// These tests run no command: read() wires a short-lived operation to a commit and raises that
// operation's signals itself, or a record is handed straight to a reference object. The results
// are then checked through accessors, named properties, signal counts and queries, where
// condition() builds a query of one comparison and evaluate() applies it to an object. Objects are
// held in a Ptr while the raw pointer from qobject_cast is only a view of the same object, so the
// Ptr has to stay in scope as long as the view is used. Expected dates come from gnuDate(), which
// asks a separate program and so does not share the parsing under test.
Query condition(const char *property, Query::ComparisonType type, const QVariant &value)
{
    Query query;
    query.setType(Query::TypeComparison);
    // The left side is a property name that evaluate() looks up on the object it is given, so one
    // query works for different classes. For example, condition("author", EqualTo, "ann") holds
    // for a commit whose author property reads "ann".
    query.setLeftExpression(
        QueryExpression(QueryExpression::TypePropertyName, QString::fromLatin1(property)));
    query.setComparison(type);
    query.setRightExpression(QueryExpression(QueryExpression::TypeConstantValue, value, false));
    return query;
}

// Returns the seconds since the epoch that the date program prints for the text. The child process
// inherits the environment, time zone included, so a text without an offset means the same instant
// here and in the test. If the program cannot run or prints no number, toLongLong gives 0.
qint64 gnuDate(const QString &text)
{
    QProcess date;
    // The arguments go to the program as a list without a shell, so a text with blanks would still
    // arrive as one argument.
    date.start("date", {"-d", text, "+%s"});
    // Blocks until the program has ended, for at most 30 seconds; without the wait there would be
    // no output to read yet.
    date.waitForFinished(30000);
    return date.readAllStandardOutput().trimmed().toLongLong();
}

class CommitTest : public ::testing::Test
{
protected:
    // Plays the record and the command's end into the commit, as its
    // reading operation's signals do.
    void read(Commit *commit, const Op::TagDict &record)
    {
        // The operation is never run. It only serves as the sender of the signals and is destroyed
        // when read() returns, so the commit has to take what it needs while the signals are being
        // handled.
        std::unique_ptr<Op::Task> op(Op::Task::create(Op::OpTypes_h::OT_Describe, QString()));
        // The connection has to come before the two emits, since a signal raised earlier would
        // reach nobody.
        Op::connectOperationSlots(op.get(), commit, "update");
        // The record comes before the end, as in a real command: the fields are read here, and
        // done is what closes the loading of the files.
        emit op->taggedData(*op, record);
        emit op->done(*op);
    }

    // The objects get a pointer to this stash. As a fixture member it outlives the Ptr variables
    // local to a test body.
    TestStash stash{QStringLiteral("jdoe"), QStringLiteral("ssl:host:1666")};
};

} // namespace

TEST_F(CommitTest, TheFourTypesAreRegistered)
{
    const struct
    {
        int type;
        // Compared by address, which works because a class has a single static meta object.
        const QMetaObject *metaObject;
        const char *display;
    } cases[] = {
        {15, &CommitFile::staticMetaObject, "CommitFile"},
        {19, &Obj::FileReference::staticMetaObject, "Reference"},
        {30, &Commit::staticMetaObject, "Commit"},
        {31, &Obj::GraphRef::staticMetaObject, "Git Ref"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(Obj::findTypeInfo(Obj::typeRegistry(), c.type).metaObject, c.metaObject);
        EXPECT_EQ(Obj::typeDisplayName(c.type), c.display);
    }
    // The object base's own properties come first.
    auto own = [](int type, int count)
    {
        // Takes the last count names of the list, which leaves out the base's names at the front.
        // A property appended to a class shifts this slice and fails the check, so the order and
        // the count given here have to follow the class.
        const QStringList names = Obj::typePropertyNames(Obj::typeRegistry(), nullptr, type);
        return names.mid(names.size() - count);
    };
    EXPECT_EQ(own(30, 9), QStringList({"commit", "tree", "action", "parents", "author", "date",
                                       "committer", "committerDate", "description"}));
    EXPECT_EQ(own(15, 4), QStringList({"path", "action", "commit", "reponame"}));
    EXPECT_EQ(own(31, 11),
              QStringList({"repoName", "sha", "commitSha", "commitAuthor", "commitDate", "refName",
                           "type", "repo", "author", "date", "description"}));
    EXPECT_EQ(CommitFile::defaultFields(), QStringList({"name", "commit", "reponame"}));
    EXPECT_EQ(Commit::defaultFields(), QStringList({"name", "parents", "tree"}));
    EXPECT_EQ(Obj::FileReference::defaultFields(), QStringList({"name", "tree", "parents"}));
    // Only the number of default columns is pinned here, not their names.
    EXPECT_EQ(Obj::GraphRef::defaultFields().size(), 9);
}

TEST_F(CommitTest, ReadsTheRecord)
{
    // Without an offset the text means local time, so its expected value has to be computed on the
    // machine that runs the test.
    const QString iso = QStringLiteral("2024-03-01T12:00:00");
    struct Case
    {
        const char *name;
        Op::TagDict record;
        QStringList parents;
        QString author;
        qint64 date;
        QString description;
        QStringList files; // names of the commit files
        QStringList actions;
    };
    const Case cases[] = {
        {"parents up to the first gap, Author before author",
         {{"commit", "abc"},
          {"tree", "t1"},
          {"parent0", "p0"},
          {"parent2", "p2"},
          {"Author", "Ann"},
          {"author", "ann"},
          {"date", "1700000000"},
          {"desc", "msg"},
          {"Description", "other"}},
         {"p0"},
         "Ann",
         1700000000,
         "msg",
         {},
         {}},
        {"no date, the lower-case author, Description",
         {{"commit", "abc"}, {"author", "ann"}, {"Description", "other"}},
         {},
         "ann",
         0,
         "other",
         {},
         {}},
        {"an ISO date", {{"commit", "abc"}, {"date", iso}}, {}, "", gnuDate(iso), "", {}, {}},
        {"numbered files while action<i> exists",
         {{"commit", "abc"},
          {"action0", "add"},
          {"depotFile0", "//repo/a%40b.txt"},
          {"action1", "edit"},
          {"depotFile2", "//repo/c.txt"}},
         {},
         "",
         0,
         "",
         {"//repo/a@b.txt@abc", "@abc"},
         {"add", "edit"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Ptr<Obj::Object> held(new Commit(&stash, "//repo/r", "create"));
        auto *commit = qobject_cast<Commit *>(held.get());
        // Both spies have to be attached before the record is played, as they count only what is
        // emitted after their construction.
        QSignalSpy loaded(commit, &Commit::filesLoaded);
        // The signal is overloaded; qOverload<> picks the form without arguments.
        QSignalSpy updated(commit, qOverload<>(&Obj::Object::updated));
        // A new commit counts as loading from construction until its command has ended, even when
        // it turns out to have no files.
        EXPECT_TRUE(commit->loadingFiles());
        read(commit, c.record);
        EXPECT_EQ(loaded.count(), 1);
        EXPECT_EQ(updated.count(), 2); // once read, once at the end
        EXPECT_FALSE(commit->loadingFiles());
        EXPECT_TRUE(commit->isUpToDate());
        EXPECT_EQ(commit->commit(), "abc");
        EXPECT_EQ(commit->parents(), c.parents);
        EXPECT_EQ(commit->author(), c.author);
        EXPECT_EQ(commit->date().toSecsSinceEpoch(), c.date);
        EXPECT_EQ(commit->description(), c.description);
        // The action comes from the constructor's third argument and not from the record; the
        // numbered action0 and action1 belong to the files.
        EXPECT_EQ(commit->property(QStringLiteral("action")).toString(), "create");
        QStringList names, actions;
        for (const Ptr<Obj::Object> &file : commit->files())
        {
            auto *commitFile = qobject_cast<CommitFile *>(file.get());
            // A fatal check, because the lines below use the pointer.
            ASSERT_NE(commitFile, nullptr);
            EXPECT_TRUE(commitFile->isUpToDate());
            EXPECT_EQ(commitFile->reponame(), "//repo/r");
            names << commitFile->name();
            actions << commitFile->action();
        }
        // Comparing whole lists checks the number and the order of the files as well as their
        // names.
        EXPECT_EQ(names, c.files);
        EXPECT_EQ(actions, c.actions);
    }
}

TEST_F(CommitTest, PropertiesServeQueries)
{
    Ptr<Obj::Object> held(new Commit(&stash, "//repo/r", "create"));
    auto *commit = qobject_cast<Commit *>(held.get());
    read(commit, {{"commit", "abc123"},
                  {"tree", "t1"},
                  {"parent0", "p0"},
                  {"parent1", "p1"},
                  {"author", "ann"},
                  {"committer", "bob"},
                  {"committerDate", "86400"}});
    // The author is ann and the committer bob, so the row expected to fail also shows that the two
    // properties are not mixed up.
    const struct
    {
        const char *name;
        Query query;
        bool holds;
    } cases[] = {
        {"commit begins with", condition("commit", Query::ComparisonTypeBeginsWith, "abc"), true},
        {"author equal", condition("author", Query::ComparisonTypeEqualTo, "ann"), true},
        {"committer differs", condition("committer", Query::ComparisonTypeEqualTo, "ann"), false},
        {"tree contains", condition("tree", Query::ComparisonTypeContains, "1"), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.query.evaluate(commit), c.holds) << c.name;
    EXPECT_EQ(commit->readProperty("parents").toStringList(), QStringList({"p0", "p1"}));
    // 86400 is one day after the epoch. The record has no "date", so the next line reads 0 and
    // shows that the committer's date does not stand in for it.
    EXPECT_EQ(commit->readProperty("committerDate").toDateTime().toSecsSinceEpoch(), 86400);
    EXPECT_EQ(commit->readProperty("date").toDateTime().toSecsSinceEpoch(), 0);

    // No record is read here: the path and the commit given to the constructor are enough for the
    // name.
    Ptr<Obj::Object> file(new CommitFile(&stash, "//repo/a.txt", "add", "abc", "//repo/r"));
    EXPECT_EQ(file->name(), "//repo/a.txt@abc");
    EXPECT_TRUE(condition("path", Query::ComparisonTypeEndsWith, ".txt").evaluate(file.get()));
}

TEST_F(CommitTest, ReferencesReadTheirRecords)
{
    Ptr<Obj::Object> reference(new Obj::FileReference(&stash, "//repo/r/a.txt"));
    auto *ref = qobject_cast<Obj::FileReference *>(reference.get());
    // The reference takes its record directly, with no operation and no end signal, and is up to
    // date right after the call.
    ref->setFromTaggedData({{"commit", "c1"},
                            {"tree", "t"},
                            {"blob", "b"},
                            {"action", "edit"},
                            {"parent0", "p"},
                            {"author", "ann"},
                            {"date", "60"},
                            {"committer", "bob"},
                            {"desc", "d"}});
    EXPECT_TRUE(ref->isUpToDate());
    EXPECT_EQ(ref->readProperty("blob").toString(), "b");
    EXPECT_EQ(ref->readProperty("parents").toStringList(), QStringList({"p"}));
    EXPECT_EQ(ref->readProperty("date").toDateTime().toSecsSinceEpoch(), 60);
    EXPECT_EQ(ref->readProperty("committerDate").toDateTime().toSecsSinceEpoch(), 0);

    Ptr<Obj::Object> target(new Commit(&stash, "//repo/r", "create"));
    // The commit is read before the reference is built on it, so its hash c1 is known by then.
    read(qobject_cast<Commit *>(target.get()), {{"commit", "c1"}});
    Ptr<Obj::Object> graph(new Obj::GraphRef(&stash, target));
    auto *graphRef = qobject_cast<Obj::GraphRef *>(graph.get());
    graphRef->setFromTaggedData({{"refName", "main"},
                                 {"repo", "//repo/r"},
                                 {"type", "branch"},
                                 {"sha", "s1"},
                                 {"commitAuthor", "ann"},
                                 {"commitDate", "120"},
                                 {"isLightweightTag", "1"}});
    EXPECT_EQ(graphRef->readProperty("repoName").toString(), "//repo/r");
    // The value is the hash of the target commit, c1, and not the record's own "sha", s1.
    EXPECT_EQ(graphRef->readProperty("commitSha").toString(), "c1");
    EXPECT_EQ(graphRef->readProperty("type").toString(), "branch");
    EXPECT_EQ(graphRef->readProperty("commitDate").toDateTime().toSecsSinceEpoch(), 120);
    EXPECT_TRUE(condition("refName", Query::ComparisonTypeEqualTo, "main").evaluate(graphRef));
    const QMetaEnum type = QMetaEnum::fromType<Obj::GraphRef::Type>();
    // The numeric values of the keys are pinned, so reordering the enum fails here.
    EXPECT_EQ(type.keyToValue("Branch"), 0);
    EXPECT_EQ(type.keyToValue("Tag"), 1);

    QString written;
    // The stream is a temporary that ends with this statement, so the text is complete when it is
    // checked below.
    QDebug(&written) << *graphRef;
    EXPECT_TRUE(written.startsWith("QHash(")) << written.toStdString();
    // A QHash has no fixed order, so the keys are looked for one by one. The quotes are part of
    // the search, which keeps "name" from being found inside "refName".
    for (const char *key :
         {"repoName", "commitSha", "hashKey", "name", "refName", "repo", "type", "commitAuthor",
          "commitDate", "author", "description", "isLightweightTag"})
        EXPECT_TRUE(written.contains(QStringLiteral("\"%1\"").arg(key))) << key;
}

} // namespace commit_test
