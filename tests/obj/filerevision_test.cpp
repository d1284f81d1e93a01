// Tests of the file revision on its own: filling from filelog rows (a
// delete keeps the size, a description's first line, integration records
// kept by a row without them and replaced by one with them, "#none"), the
// type shown from the workspace file only when it has exactly this
// revision, head data from fstat keeping a known change, and a refresh
// that hands the revision to the file manager.

#include <gtest/gtest.h>

#include "historystash_fixture.h"
#include "obj/file.h"
#include "obj/filemanager.h"

namespace filerevision_test
{

namespace
{

using Obj::FileRevision;
using Obj::Ptr;
using ObjTest::HistoryStash;

// Builds the tagged row handed to updateFromTaggedData. The digits at the end of a key are the
// row's number and must match the index passed beside it: "change1" is read with index 1,
// "change0" with index 0.
Op::TagDict row(std::initializer_list<std::pair<const char *, const char *>> fields)
{
    Op::TagDict dict;
    for (const auto &field : fields)
        dict.insert(QString::fromUtf8(field.first), QString::fromUtf8(field.second));
    return dict;
}

// The order of the members matters: revision is made by stash in its initializer, so stash has to
// be declared first, and it then also outlives the revision. Every test starts from a fresh
// revision 4 of the same path that no row has filled yet.
class FileRevisionTest : public ::testing::Test
{
protected:
    HistoryStash stash;
    Ptr<FileRevision> revision = stash.revision(QStringLiteral("//depot/b.txt"), 4);
};

TEST_F(FileRevisionTest, ADeleteRowKeepsTheSize)
{
    // The row offers a size of 77, but its action is a delete, so the size stays at -1, the value
    // held before the row. The rest of the row still counts: the revision ends up to date with its
    // change data marked as loaded.
    revision->updateFromTaggedData(
        row({{"rev0", "4"}, {"change0", "9"}, {"action0", "delete"}, {"fileSize0", "77"}}), 0);
    EXPECT_EQ(revision->size(), -1);
    EXPECT_EQ(revision->actionText(), Obj::File::actionName(Op::OpFstat_h::FileOpen_Delete));
    EXPECT_TRUE(revision->isUpToDate());
    EXPECT_EQ(revision->loadMark(), FileRevision::changeDataLoaded);
}

TEST_F(FileRevisionTest, DescriptionsAndTheirFirstLine)
{
    revision->updateFromTaggedData(row({{"change1", "9"}, {"desc1", "first\nsecond\nthird\n"}}), 1);
    EXPECT_EQ(revision->shortDescriptionText(), QStringLiteral("first"));
    EXPECT_EQ(revision->descriptionText(), QStringLiteral("first\nsecond\nthird\n"));
    // This row has no desc1 at all, which acts like an empty description: the full text is cleared
    // while the short text survives from the row before.
    revision->updateFromTaggedData(row({{"change1", "9"}}), 1);
    EXPECT_TRUE(revision->descriptionText().isEmpty());
    EXPECT_EQ(revision->shortDescriptionText(), QStringLiteral("first"))
        << "an empty description leaves the first line as it was";
}

TEST_F(FileRevisionTest, IntegrationRecords)
{
    // Integration keys carry two numbers, the row and then the record within it, so "how0,1" is
    // the second record of row 0. The records keep that order, and the second number becomes their
    // index.
    revision->updateFromTaggedData(row({{"change0", "9"},
                                        {"how0,0", "copy from"},
                                        {"file0,0", "//depot/a%40b.txt"},
                                        {"srev0,0", "#none"},
                                        {"erev0,0", "#3"},
                                        {"how0,1", "ignored"},
                                        {"file0,1", "//depot/c.txt"},
                                        {"srev0,1", "#1"},
                                        {"erev0,1", "#2"}}),
                                   0);
    ASSERT_EQ(revision->integrations().size(), 2);
    // The stored path is unescaped, "%40" becoming "@", and the revisions lose their "#": "#none"
    // is kept as 0 and "#3" as 3.
    const Obj::BranchRecord &first = *revision->integrations().at(0);
    EXPECT_EQ(first.how, QStringLiteral("copy from"));
    EXPECT_EQ(first.file, QStringLiteral("//depot/a@b.txt"));
    EXPECT_EQ(first.startRevision, 0u);
    EXPECT_EQ(first.endRevision, 3u);
    EXPECT_EQ(revision->integrations().at(1)->index, 1);
    // The summary goes the other way and shows the escaped path and "#none" again, with one line
    // per record and no line break after the last.
    EXPECT_EQ(revision->integrationSummary(),
              QStringLiteral("copy from //depot/a%40b.txt#none,#3\nignored //depot/c.txt#1,#2"));

    revision->updateFromTaggedData(row({{"change0", "9"}, {"desc0", "again"}}), 0);
    EXPECT_EQ(revision->integrations().size(), 2) << "a row without how0,0 keeps them";

    // One new record takes the place of both old ones, so the count goes from 2 to 1 and not to 3.
    revision->updateFromTaggedData(row({{"change0", "9"},
                                        {"how0,0", "branch from"},
                                        {"file0,0", "//depot/main/b.txt"},
                                        {"srev0,0", "#1"},
                                        {"erev0,0", "#4"}}),
                                   0);
    ASSERT_EQ(revision->integrations().size(), 1);
    EXPECT_EQ(revision->integrations().at(0)->how, QStringLiteral("branch from"));
    EXPECT_EQ(revision->integrationSummary(),
              QStringLiteral("branch from //depot/main/b.txt#1,#4"));
}

TEST_F(FileRevisionTest, TheWorkspaceTypeShowsOnlyForTheRevisionItHas)
{
    const Ptr<Obj::File> file = stash.fileOf(QStringLiteral("//depot/b.txt"));
    // The workspace has revision 4 while the head is 5. That gap separates the two revisions asked
    // below: only number 4 may borrow the type of the workspace file.
    Obj::FileStatePtr state =
        ObjTest::depotState(QStringLiteral("//depot/b.txt"), QStringLiteral("/ws/b.txt"), 4, 5);
    state->type = Obj::FileType(QStringLiteral("binary+l"));
    stash.fileManager()->setFileState(file.get(), state, false);
    EXPECT_EQ(revision->fileTypeText(), QStringLiteral("binary+l"));
    // Revision 5 is the head but not the one in the workspace, and no row has given it a type, so
    // it falls back to "none".
    const Ptr<FileRevision> other = stash.revision(QStringLiteral("//depot/b.txt"), 5);
    EXPECT_EQ(other->fileTypeText(), QStringLiteral("none"));
    revision->updateFromTaggedData(row({{"change0", "9"}, {"type0", "text"}}), 0);
    EXPECT_EQ(revision->fileTypeText(), QStringLiteral("text")) << "its own type comes first";
}

TEST_F(FileRevisionTest, HeadDataFromFstatKeepsAKnownChange)
{
    // The change number has to be known before the fstat record arrives. The record then offers
    // change 33, which is refused in favour of 9, while its action does replace the add with an
    // edit.
    revision->updateFromTaggedData(row({{"change0", "9"}, {"action0", "add"}}), 0);
    Op::Fstat record = ObjTest::fstatRecord(QStringLiteral("//depot/b.txt"), 4);
    record.headAction = Op::OpFstat_h::FileOpen_Edit;
    record.headChange = 33;
    record.digest = QStringLiteral("ABC");
    revision->updateFromFstat(record);
    EXPECT_EQ(revision->changeNumber(), 9u);
    EXPECT_EQ(revision->action(), int(Op::OpFstat_h::FileOpen_Edit));
    // The 40 comes from the record the helper builds, as this test sets no size itself.
    EXPECT_EQ(revision->size(), 40);
    EXPECT_EQ(revision->digest(), QStringLiteral("ABC"));
}

TEST_F(FileRevisionTest, ARefreshWaitsInTheFileManager)
{
    // The event loop does not run between this call and the checks, so the revision is seen while
    // it still waits: it counts as updating although no command has been sent.
    EXPECT_TRUE(revision->update(&stash, 0, true));
    EXPECT_EQ(stash.fileManager()->waitingRevisionCount(), 1);
    EXPECT_TRUE(revision->isUpdating());
    EXPECT_TRUE(stash.commands.isEmpty());
}

} // namespace

} // namespace filerevision_test
