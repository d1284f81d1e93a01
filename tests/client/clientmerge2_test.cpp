// The two-way merge driven directly: who changed the file by the three
// digests (or, without the base digest, whether yours and theirs are the
// same), the automatic resolve by mode with its message, the interactive
// loop through a scripted user, and Select on disk.  Oracle: md5sum.

#include "client/clientmerge2.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/error.h"
#include "support/filesys.h"
#include "tests/client/clientfile_fixture.h"
#include "tests/client/clientmerge_fixture.h"

namespace clientmerge2_test
{

using ClientFileTest::Exists;
using ClientFileTest::Md5sum;
using ClientFileTest::ReadBytes;
using ClientFileTest::Scratch;
using ClientFileTest::WriteBytes;
using ClientMergeTest::ScriptedMergeUser;
using ClientMergeTest::TextOf;
using ::testing::ElementsAre;

namespace
{

// The length is given because the bytes contain a zero, at which a plain C string would end. Here
// it is 5 bytes up to the blank, 4 for the word, the zero and one more: 11.
const std::string baseBytes("\x89PNG base\0\x01", 11);
const std::string otherBytes("\x89PNG other\0\x02", 12);
const std::string thirdBytes("\x89PNG third\0\x03", 12);

// Holds the workspace file and the scripted user for merges made by Merge(). A merge keeps working
// with the user passed to Create, so it must not outlive the fixture; the tests hold it in a local
// variable.
class Merge2Test : public ::testing::Test
{
protected:
    // A two-way merge of the workspace file (holding yours) with theirs;
    // the base digest is given when base is not null.
    std::unique_ptr<ClientMerge> Merge(const std::string &yoursBytes,
                                       const std::string &theirsBytes, const std::string *base,
                                       FileSysType type = FTY_BINARY)
    {
        // The workspace file has to exist before Open, which is given its path.
        WriteBytes(yoursPath, yoursBytes);
        std::unique_ptr<ClientMerge> m(ClientMerge::Create(&ui, type, type, type, type, 0));
        // The factory decides on the kind of merge, so this makes sure that the tests below really
        // drive the two-way one.
        EXPECT_NE(dynamic_cast<ClientMerge2 *>(m.get()), nullptr);
        // Leaving the digest out is a case of its own: the merge then cannot tell who made a
        // change, only whether the two files are the same.
        if (base)
        {
            std::string digest = Md5sum(*base);
            m->SetBaseDigest(StrRef(digest.c_str()));
        }
        Error e;
        m->Open(StrRef(yoursPath.c_str()), &e, nullptr, 0);
        EXPECT_FALSE(e.Test()) << TextOf(e);
        // In two blocks, as the server sends a larger file.
        const size_t half = theirsBytes.size() / 2;
        m->Write(StrRef(theirsBytes.data(), static_cast<unsigned>(half)), nullptr, &e);
        m->Write(
            StrRef(theirsBytes.data() + half, static_cast<unsigned>(theirsBytes.size() - half)),
            nullptr, &e);
        // The digests and their file are examined only after Close, when all the content has
        // arrived.
        m->Close(&e);
        EXPECT_FALSE(e.Test()) << TextOf(e);
        return m;
    }

    // A merge may have no such file, for instance theirs after it was renamed, and this gives a
    // readable text for it.
    std::string Path(FileSys *f) const { return f ? f->Path()->Text() : "(none)"; }

    // Must stay ahead of yoursPath, whose initializer uses it; members are initialized in the
    // order of declaration.
    Scratch scratch;
    std::string yoursPath = scratch / "image.png";
    ScriptedMergeUser ui;
};

TEST_F(Merge2Test, TheDigestsTellWhoChangedTheFile)
{
    struct Case
    {
        const char *name;
        const std::string &yours;
        const std::string &theirs;
        // At most one flag is set, as the file counts as a single chunk. All four are zero when
        // neither side differs from the base.
        int flags[4]; // yours, theirs, both, conflicting
        // The results are numbers throughout these tests: 4 takes theirs, 5 keeps yours, 1 skips
        // and 0 quits. Theirs is also the choice when nothing changed or both sides made the same
        // change.
        int result;
    } cases[] = {
        {"nobody", baseBytes, baseBytes, {0, 0, 0, 0}, 4},
        {"theirs", baseBytes, otherBytes, {0, 1, 0, 0}, 4},
        {"yours", otherBytes, baseBytes, {1, 0, 0, 0}, 5},
        {"both alike", otherBytes, otherBytes, {0, 0, 1, 0}, 4},
        {"both differently", otherBytes, thirdBytes, {0, 0, 0, 1}, 1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto m = Merge(c.yours, c.theirs, &baseBytes);
        EXPECT_EQ(m->GetYourDigest()->Text(), Md5sum(c.yours));
        EXPECT_EQ(m->GetTheirDigest()->Text(), Md5sum(c.theirs));
        // A two-way merge produces no merged file, so there is no digest for one, and the pointer
        // itself is null.
        EXPECT_EQ(m->GetMergeDigest(), nullptr);
        EXPECT_EQ(ReadBytes(Path(m->GetTheirFile())), c.theirs);
        int flags[4] = {m->GetYourChunks(), m->GetTheirChunks(), m->GetBothChunks(),
                        m->GetConflictChunks()};
        EXPECT_THAT(flags, ::testing::ElementsAreArray(c.flags));
        const std::string message = "message: Non-text diff: " + std::to_string(c.flags[0]) +
                                    " yours + " + std::to_string(c.flags[1]) + " theirs + " +
                                    std::to_string(c.flags[2]) + " both + " +
                                    std::to_string(c.flags[3]) + " conflicting";
        // With the base digest known, the mode makes no difference: all three give the same
        // result, and each call reports the counts once.
        for (int mode = 0; mode < 3; ++mode)
        {
            ui.events.clear();
            EXPECT_EQ(m->AutoResolve(mode), c.result) << "mode " << mode;
            EXPECT_THAT(ui.events, ElementsAre(message));
        }
    }
}

TEST_F(Merge2Test, WithoutTheBaseDigestOnlySamenessCounts)
{
    struct Case
    {
        const char *name;
        const std::string &theirs;
        // 0 is auto, 1 is safe and 2 is force, as the case names say.
        int mode;
        int result;
        const char *message;
    } cases[] = {
        {"the same, auto", baseBytes, 0, 4,
         "Non-text diff: 0 yours + 0 theirs + 1 both + 0 conflicting"},
        {"the same, force", baseBytes, 2, 4,
         "Non-text diff: 0 yours + 0 theirs + 1 both + 0 conflicting"},
        {"different, auto", otherBytes, 0, 1, "Must resolve manually."},
        {"different, safe", otherBytes, 1, 1, "Must resolve manually."},
        {"different, force", otherBytes, 2, 1, "Non-text file merge."},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Yours is baseBytes each time. When theirs is the same the result is 4, with the change
        // counted under "both"; when it differs even force picks no side and returns 1, though
        // with a message of its own.
        auto m = Merge(baseBytes, c.theirs, nullptr);
        ui.events.clear();
        EXPECT_EQ(m->AutoResolve(c.mode), c.result);
        EXPECT_THAT(ui.events, ElementsAre(std::string("message: ") + c.message));
        // No digests are known, and none is claimed.
        EXPECT_EQ(m->GetYourDigest()->Length(), 0u);
        EXPECT_EQ(m->GetTheirDigest()->Length(), 0u);
    }
}

TEST_F(Merge2Test, InteractiveAnswers)
{
    // The brackets of the formats are their optional part, around the
    // default answer.
    const std::string binaryPrompt = "prompt: Accept (at/ay) Skip (s) Help (?) ";
    const std::string textPrompt = "prompt: Accept (at/ay) Edit (et/ey) Skip (s) Help (?) ";
    const std::string unknown = "message: Unknown flag.  Try ? for help.";
    struct Case
    {
        const char *name;
        const std::string &theirs; // yours is baseBytes
        // Null means that no side can be suggested. The prompt then shows no default, and an empty
        // answer is not accepted.
        const std::string *base;
        FileSysType type;
        // Given to the prompts in order. An empty list makes the first prompt fail, which is not
        // the same as a list with one empty answer.
        std::vector<std::string> answers;
        int result;
        // An unknown answer adds its message and a repeated prompt. Extra letters after "at" are
        // ignored, but "sx" is not taken for "s".
        std::vector<std::string> transcript; // after the suggestion's message
    } cases[] = {
        {"theirs suggested, empty takes it",
         otherBytes,
         &baseBytes,
         FTY_BINARY,
         {""},
         4,
         {binaryPrompt + "at: "}},
        {"atx is at", otherBytes, &baseBytes, FTY_BINARY, {"atx"}, 4, {binaryPrompt + "at: "}},
        {"ay", otherBytes, &baseBytes, FTY_BINARY, {"ay"}, 5, {binaryPrompt + "at: "}},
        {"no suggestion: empty and sx are unknown",
         otherBytes,
         nullptr,
         FTY_BINARY,
         {"", "sx", "s"},
         1,
         {binaryPrompt + ": ", unknown, binaryPrompt + ": ", unknown, binaryPrompt + ": "}},
        {"text files may be edited", otherBytes, nullptr, FTY_TEXT, {"s"}, 1, {textPrompt + ": "}},
        {"a failing prompt quits", otherBytes, nullptr, FTY_BINARY, {}, 0, {binaryPrompt + ": "}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto m = Merge(baseBytes, c.theirs, c.base, c.type);
        ui.events.clear();
        ui.answers = c.answers;
        // The position in the answers has to go back along with the new list, or the next case
        // would begin somewhere in the middle.
        ui.answered = 0;
        Error e;
        EXPECT_EQ(m->Resolve(&e), c.result);
        // Must be fatal: the next line starts one past the first event, which is not valid for an
        // empty list.
        ASSERT_FALSE(ui.events.empty());
        std::vector<std::string> rest(ui.events.begin() + 1, ui.events.end());
        EXPECT_EQ(rest, c.transcript);
        // Quitting because the prompt failed is the one outcome that also reports an error;
        // skipping does not.
        EXPECT_EQ(e.Test(), c.result == 0);
    }
}

// The edit choices are not offered for binary files, yet they work; the
// diff compares theirs with yours, without flags.
TEST_F(Merge2Test, EditDiffAndHelpOnBinaryFiles)
{
    auto m = Merge(baseBytes, otherBytes, nullptr);
    // The first five answers each do their work and return to the prompt. Only "s" ends the loop,
    // which gives the result 1.
    ui.answers = {"et", "ey", "d", "?", "h", "s"};
    Error e;
    EXPECT_EQ(m->Resolve(&e), 1);
    const std::string theirs = Path(m->GetTheirFile());
    // "et" opens their temporary file and "ey" the workspace file, in the order in which they were
    // answered.
    EXPECT_EQ(ui.With("edit "), (std::vector<std::string>{"edit " + theirs, "edit " + yoursPath}));
    EXPECT_THAT(ui.With("diff "),
                ElementsAre("diff " + theirs + " " + yoursPath + " page=1 flags=(none)"));
    // Both "?" and "h" show the help, hence two equal events.
    EXPECT_EQ(ui.With("help: "),
              std::vector<std::string>(2, "help: Two-way merge options: (18 lines)"));
    // The suggestion is worked out once.
    EXPECT_EQ(ui.With("message: ").size(), 1u);
}

TEST_F(Merge2Test, SelectTheirsRenamesTheirFileOverYours)
{
    auto m = Merge(baseBytes, otherBytes, &baseBytes);
    // The path is saved before Select, because afterwards the merge no longer has their file.
    const std::string theirs = Path(m->GetTheirFile());
    Error e;
    m->Select(4, &e);
    EXPECT_FALSE(e.Test()) << TextOf(e);
    EXPECT_EQ(ReadBytes(yoursPath), otherBytes);
    EXPECT_FALSE(Exists(theirs));
    // After the rename the merge gives up their file. It would otherwise still refer to a
    // temporary path that is gone.
    EXPECT_EQ(m->GetTheirFile(), nullptr);
    EXPECT_EQ(Path(m->GetYourFile()), yoursPath);
    struct stat st;
    ASSERT_EQ(::stat(yoursPath.c_str(), &st), 0);
    // The accepted file must be writable by its owner, whatever mode the temporary file had.
    EXPECT_NE(st.st_mode & 0200, 0u);
    // Destroying a merge removes their temporary file, so this checks that the renamed content is
    // no longer covered by that cleanup.
    m.reset();
    EXPECT_EQ(ReadBytes(yoursPath), otherBytes);
}

TEST_F(Merge2Test, TheirTimeIsTheTemporaryFilesTime)
{
    WriteBytes(yoursPath, baseBytes);
    std::unique_ptr<ClientMerge> m(ClientMerge::Create(&ui, FTY_BINARY, 0, FTY_BINARY, 0, 0));
    // The time is set before Open. Only the leading digits count: the "x" after them is ignored,
    // and the file ends up with 1600000000.
    m->SetTheirTime(StrRef("1600000000x"));
    Error e;
    m->Open(StrRef(yoursPath.c_str()), &e, nullptr, 0);
    m->Write(StrRef(otherBytes.data(), static_cast<unsigned>(otherBytes.size())), nullptr, &e);
    m->Close(&e);
    ASSERT_FALSE(e.Test()) << TextOf(e);
    struct stat st;
    ASSERT_EQ(::stat(Path(m->GetTheirFile()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1600000000);
}

TEST_F(Merge2Test, OtherResultsLeaveTheWorkspaceFileAlone)
{
    // Every result from 0 to 5 except 4, the one that replaces the workspace file. Keeping yours,
    // 5, needs no change on disk either.
    for (int result : {0, 1, 2, 3, 5})
    {
        SCOPED_TRACE(result);
        auto m = Merge(baseBytes, otherBytes, &baseBytes);
        const std::string theirs = Path(m->GetTheirFile());
        Error e;
        m->Select(result, &e);
        EXPECT_FALSE(e.Test());
        EXPECT_EQ(ReadBytes(yoursPath), baseBytes);
        // Select leaves their file in place for these results; it goes only when the merge is
        // destroyed.
        EXPECT_TRUE(Exists(theirs));
        m.reset();
        EXPECT_FALSE(Exists(theirs)) << "their temporary file stays behind";
        EXPECT_EQ(ReadBytes(yoursPath), baseBytes);
    }
}

TEST_F(Merge2Test, AFailedRenameKeepsBothFiles)
{
    auto m = Merge(baseBytes, otherBytes, &baseBytes);
    const std::string theirs = Path(m->GetTheirFile());
    // A directory in the workspace file's place refuses the rename.
    ::unlink(yoursPath.c_str());
    // Must be fatal, since without the directory the rename would succeed and the checks below
    // would test something else.
    ASSERT_TRUE(ClientFileTest::MakeDir(yoursPath));
    WriteBytes(yoursPath + "/inside", "x");
    Error e;
    m->Select(4, &e);
    EXPECT_TRUE(e.Test());
    // After the failure the merge still holds their file under its old path, so the content is not
    // lost and the destructor can still remove it.
    EXPECT_EQ(Path(m->GetTheirFile()), theirs);
    EXPECT_EQ(ReadBytes(theirs), otherBytes);
    m.reset();
    EXPECT_FALSE(Exists(theirs));
    // The cleanup touches their temporary file only, not what stands in the place of the workspace
    // file.
    EXPECT_EQ(ReadBytes(yoursPath + "/inside"), "x");
    ::unlink((yoursPath + "/inside").c_str());
    ::rmdir(yoursPath.c_str());
}

TEST_F(Merge2Test, YourPermissionsByCopy)
{
    auto m = Merge(baseBytes, otherBytes, &baseBytes);
    struct stat st;
    Error e;
    m->ChmodYours(StrRef("r"), &e);
    ASSERT_EQ(::stat(yoursPath.c_str(), &st), 0);
    // Read-only means no write bit for anyone, so the mask is 0222. Below, "rw" is checked for the
    // owner's bit alone, as the others may depend on the umask.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(m->SetYourPerms(StrRef("rw"), &e), 0);
    ASSERT_EQ(::stat(yoursPath.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);
    EXPECT_FALSE(e.Test()) << TextOf(e);
}

} // namespace

} // namespace clientmerge2_test
