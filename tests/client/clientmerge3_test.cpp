// The three-way merge driven directly, chunk by chunk as the server sends
// them: the files it writes (read back raw), its counts and markers, the
// digests against md5sum of the same texts, the automatic resolve by mode,
// the interactive loop through a scripted user, and Select on disk.  The
// merge without a base (ClientMerge32) differs only in its automatic
// resolve.  Oracles: md5sum; iconv for the file written in CP1251.

#include "client/clientmerge3.h"
#include "client/clientmerge32.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/charsetapi.h"
#include "support/charsetcvt.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgcatalog.h"
#include "tests/client/clientfile_fixture.h"
#include "tests/client/clientmerge_fixture.h"

namespace clientmerge3_test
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

// One piece of the server's merge. The bits say which texts hold the data: 1 base, 2 theirs, 4
// yours, 8 the result, with 16 added for a conflict. So 5 is a line of base and yours that theirs
// dropped, and 10 is what theirs put in its place.
struct Chunk
{
    int bits;
    std::string data;
};

// A merge of one kind over a workspace file in a scratch folder.
class Merge3Test : public ::testing::Test
{
protected:
    // The one type is used for all four types that Create takes, so a test varies the line ends or
    // charset of the whole merge at once. The caller owns the merge, which works with the
    // fixture's ui and so must go before it.
    std::unique_ptr<ClientMerge> Make(int kind = ClientMerge::KIND_THREE_WAY,
                                      FileSysType type = FTY_TEXT)
    {
        return std::unique_ptr<ClientMerge>(ClientMerge::Create(&ui, type, type, type, type, kind));
    }

    // Opens, writes every chunk and closes; the merge is left ready to
    // resolve.
    void Feed(ClientMerge *m, const std::vector<Chunk> &chunks, CharSetCvt *cvt = nullptr,
              int charset = 0)
    {
        // The ASSERT macros need a void function and return from Feed alone: after a failure here
        // the calling test still runs on.
        Error e;
        // The workspace file need not exist here. Several tests never create it, as the text of
        // yours also comes in the chunks.
        m->Open(StrRef(yoursPath.c_str()), &e, cvt, charset);
        ASSERT_FALSE(e.Test()) << TextOf(e);
        for (const Chunk &c : chunks)
        {
            // The bits travel as decimal text, so 26 is sent as "26". The data goes with its
            // length, which lets an empty chunk through as length 0.
            std::string bits = std::to_string(c.bits);
            StrRef bitsText(bits.c_str());
            m->Write(StrRef(c.data.data(), static_cast<unsigned>(c.data.size())), &bitsText, &e);
            ASSERT_FALSE(e.Test()) << TextOf(e);
        }
        m->Close(&e);
        ASSERT_FALSE(e.Test()) << TextOf(e);
    }

    // A missing file gives a path that matches no expected one, so a check fails with readable
    // text instead of following a null pointer.
    std::string Path(FileSys *f) const { return f ? f->Path()->Text() : "(none)"; }

    // The names in the scratch folder other than the workspace file.
    int OtherFiles() const
    {
        // Counts the line ends in the output of ls, where -A lists dot files but not the folder
        // itself or its parent. With the workspace file and three temporary files there are 4 line
        // ends, less 1, giving 3.
        std::string out;
        ClientMergeTest::RunTool({"ls", "-A", scratch.Path()}, "", &out);
        int n = 0;
        for (size_t at = 0; (at = out.find('\n', at)) != std::string::npos; ++at)
            ++n;
        return n - (Exists(yoursPath) ? 1 : 0);
    }

    // Must stay above yoursPath, whose initializer uses it: members are initialized in the order
    // they are declared.
    Scratch scratch;
    std::string yoursPath = scratch / "file.txt";
    // Shared by all the merges of one test. Its events and answers pile up from case to case, so
    // the loops that check them clear them first.
    ScriptedMergeUser ui;
};

// Builds the main prompt as the user logs it, so a transcript differs just in the suggested
// answer: Prompt("am") ends in "Help(?) am: ".
std::string Prompt(const std::string &defaultAnswer)
{
    // The brackets of the format are its optional part: they show the
    // default answer and are not themselves shown.
    return "prompt: Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) " + defaultAnswer + ": ";
}

// The chunks of the common shapes: a line common to all, one change, a
// line common to all.
const std::vector<Chunk> theirsOnly = {{15, "a\n"}, {5, "b\n"}, {10, "t\n"}, {15, "c\n"}};
// Here 3 is base and theirs, and 12 is yours and the result. The result is therefore a, y, c,
// while theirs equals the base.
const std::vector<Chunk> yoursOnly = {{15, "a\n"}, {3, "b\n"}, {12, "y\n"}, {15, "c\n"}};
// Two changes kept apart by the common line c, so they merge without a conflict. Base is a b c d
// e, theirs a t c d e, yours a b c y e, and the result a t c y e.
const std::vector<Chunk> bothDiffer = {{15, "a\n"}, {5, "b\n"},  {10, "t\n"}, {15, "c\n"},
                                       {3, "d\n"},  {12, "y\n"}, {15, "e\n"}};
// The 1 is a line of the base alone and 14 is 2 + 4 + 8, the same new line in theirs, yours and
// the result.
const std::vector<Chunk> bothAlike = {{15, "a\n"}, {1, "b\n"}, {14, "s\n"}, {15, "c\n"}};
// The conflict bit 16 is added to each side: 17 is base, 26 is theirs and the result, 28 is yours
// and the result. Base has no result bit, yet its text is still shown in the result between the
// markers.
const std::vector<Chunk> conflict = {
    {15, "common\n"}, {17, "base\n"}, {26, "theirs\n"}, {28, "yours\n"}, {15, "end\n"}};

TEST_F(Merge3Test, AConflictReachesTheResultBetweenFourMarkers)
{
    // The names end up on the marker lines, so they are set before Feed writes the result. Without
    // them a marker ends in its space, as the tables further down expect.
    auto m = Make();
    StrRef b("b"), t("t"), y("y");
    m->SetNames(&b, &t, &y);
    Feed(m.get(), conflict);

    EXPECT_EQ(ReadBytes(Path(m->GetResultFile())),
              "common\n>>>> ORIGINAL b\nbase\n==== THEIRS t\ntheirs\n==== YOURS y\nyours\n<<<<\n"
              "end\n");
    EXPECT_EQ(ReadBytes(Path(m->GetBaseFile())), "common\nbase\nend\n");
    EXPECT_EQ(ReadBytes(Path(m->GetTheirFile())), "common\ntheirs\nend\n");
    // The three chunks 17, 26 and 28 make up one conflict, not three.
    EXPECT_EQ(m->GetConflictChunks(), 1);
    // The cast is unchecked and relies on Make's default kind creating a ClientMerge3.
    EXPECT_EQ(static_cast<ClientMerge3 *>(m.get())->MarkersWritten(), 4);
    // A result with markers in it is no finished merge, so it has no digest, while theirs and
    // yours still have one.
    EXPECT_EQ(m->GetMergeDigest(), nullptr);
    EXPECT_EQ(m->GetTheirDigest()->Text(), Md5sum("common\ntheirs\nend\n"));
    // This digest comes from the chunks: the test writes no workspace file.
    EXPECT_EQ(m->GetYourDigest()->Text(), Md5sum("common\nyours\nend\n"));
    EXPECT_FALSE(m->IsAcceptable());
    // The temporary files lie beside the workspace file.
    for (FileSys *f : {m->GetBaseFile(), m->GetTheirFile(), m->GetResultFile()})
        EXPECT_EQ(Path(f).rfind(scratch.Path() + "/", 0), 0u) << Path(f);
}

// A change counts once, when its new text arrives. In theirsOnly the chunk 5 takes b away and
// counts nothing, then 10 brings t and makes it one change of theirs. A merge that starts with 10
// counts none, as the first row shows.
TEST_F(Merge3Test, ChangesOfKindAreCountedAndMarkedByTheNewChunksBits)
{
    struct Case
    {
        const char *name;
        std::vector<Chunk> chunks;
        bool showAll;
        // The expected counts in the order the rows give them. Markers are counted apart from
        // conflicts because showing all changes marks plain ones too: three markers for a change
        // with one new side, four for a conflict.
        int yours, theirs, both, conflicts, markers;
        const char *result;
    } cases[] = {
        {"first chunk theirs", {{10, "t\n"}}, false, 0, 0, 0, 0, 0, "t\n"},
        {"theirs after common", {{15, "c\n"}, {10, "t\n"}}, false, 0, 1, 0, 0, 0, "c\nt\n"},
        {"theirs only", theirsOnly, false, 0, 1, 0, 0, 0, "a\nt\nc\n"},
        {"yours only", yoursOnly, false, 1, 0, 0, 0, 0, "a\ny\nc\n"},
        {"both alike", bothAlike, false, 0, 0, 1, 0, 0, "a\ns\nc\n"},
        {"both differ", bothDiffer, false, 1, 1, 0, 0, 0, "a\nt\nc\ny\ne\n"},
        {"no final line end before a marker",
         {{15, "a"}, {17, "b\n"}, {26, "t\n"}, {28, "y\n"}, {15, "c"}},
         false,
         0,
         0,
         0,
         1,
         4,
         "a\n>>>> ORIGINAL \nb\n==== THEIRS \nt\n==== YOURS \ny\n<<<<\nc"},
        {"an empty chunk only sets the kind",
         {{15, "a\n"}, {17, ""}, {26, "t\n"}, {28, "y\n"}, {15, "c\n"}},
         false,
         0,
         0,
         0,
         1,
         4,
         "a\n>>>> ORIGINAL \n==== THEIRS \nt\n==== YOURS \ny\n<<<<\nc\n"},
        {"show all marks every change", theirsOnly, true, 0, 1, 0, 0, 3,
         "a\n>>>> ORIGINAL \nb\n==== THEIRS \nt\n<<<<\nc\n"},
        {"show all, both alike", bothAlike, true, 0, 0, 1, 0, 3,
         "a\n>>>> ORIGINAL \nb\n==== BOTH  \ns\n<<<<\nc\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto m = Make();
        // Has to come before Feed, since the markers are already in the result once the chunks
        // have been written.
        if (c.showAll) m->SetShowAll();
        Feed(m.get(), c.chunks);
        EXPECT_EQ(m->GetYourChunks(), c.yours);
        EXPECT_EQ(m->GetTheirChunks(), c.theirs);
        EXPECT_EQ(m->GetBothChunks(), c.both);
        EXPECT_EQ(m->GetConflictChunks(), c.conflicts);
        EXPECT_EQ(static_cast<ClientMerge3 *>(m.get())->MarkersWritten(), c.markers);
        EXPECT_EQ(ReadBytes(Path(m->GetResultFile())), c.result);
        // A digest is expected just when the result holds plain text. Show all on theirsOnly has
        // no conflict but 3 markers, so it falls in the other branch.
        if (!c.markers && !c.conflicts)
        {
            ASSERT_NE(m->GetMergeDigest(), nullptr);
            EXPECT_EQ(m->GetMergeDigest()->Text(), Md5sum(c.result));
            EXPECT_TRUE(m->IsAcceptable());
        }
        else
            EXPECT_EQ(m->GetMergeDigest(), nullptr);
    }
}

// Safe mode refuses to combine two sides: bothDiffer gives 2 in auto mode but 1 in safe. Force
// accepts a result with markers as edited, so a conflict gives 1, 1, 3. When nothing differs the
// answer is theirs, 4.
TEST_F(Merge3Test, AutomaticResolveByMode)
{
    struct Case
    {
        const char *name;
        std::vector<Chunk> chunks;
        bool showAll;
        // The values are 1 skip, 2 merged, 3 edited, 4 theirs and 5 yours.
        int results[3]; // modes 0 (auto), 1 (safe), 2 (force)
        const char *message;
    } cases[] = {
        {"no change",
         {{15, "a\n"}},
         false,
         {4, 4, 4},
         "0 yours + 0 theirs + 0 both + 0 conflicting"},
        {"theirs only",
         theirsOnly,
         false,
         {4, 4, 4},
         "0 yours + 1 theirs + 0 both + 0 conflicting"},
        {"yours only", yoursOnly, false, {5, 5, 5}, "1 yours + 0 theirs + 0 both + 0 conflicting"},
        {"both alike", bothAlike, false, {4, 4, 4}, "0 yours + 0 theirs + 1 both + 0 conflicting"},
        {"both differ",
         bothDiffer,
         false,
         {2, 1, 2},
         "1 yours + 1 theirs + 0 both + 0 conflicting"},
        {"conflict", conflict, false, {1, 1, 3}, "0 yours + 0 theirs + 0 both + 1 conflicting"},
        {"show all, both differ",
         bothDiffer,
         true,
         {1, 1, 3},
         "1 yours + 1 theirs + 0 both + 0 conflicting"},
        {"show all, theirs only",
         theirsOnly,
         true,
         {4, 4, 3},
         "0 yours + 1 theirs + 0 both + 0 conflicting"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto m = Make();
        if (c.showAll) m->SetShowAll();
        Feed(m.get(), c.chunks);
        // One merge is resolved three times in a row, so AutoResolve must leave it as it found it.
        // The events are cleared each time because every call reports the chunk count again.
        for (int mode = 0; mode < 3; ++mode)
        {
            ui.events.clear();
            EXPECT_EQ(m->AutoResolve(mode), c.results[mode]) << "mode " << mode;
            // Exactly one event is allowed, which also proves that the automatic resolve asks the
            // user nothing.
            EXPECT_THAT(ui.events, ElementsAre(std::string("message: Diff chunks: ") + c.message));
        }
    }
}

// With no base there is no telling who made a change, so one difference makes the auto and safe
// modes skip. Force then takes theirs, 4, as the result bit lies on their chunk: 10 is 2 + 8,
// while yours is just 4.
TEST_F(Merge3Test, WithoutABaseAnyDifferenceNeedsTheUser)
{
    struct Case
    {
        const char *name;
        std::vector<Chunk> chunks;
        bool showAll;
        int results[3];
        const char *message;
    } cases[] = {
        {"the same",
         {{15, "a\n"}},
         false,
         {4, 4, 4},
         "0 between yours and theirs (no common base)"},
        {"different",
         {{15, "a\n"}, {4, "y\n"}, {10, "t\n"}},
         false,
         {1, 1, 4},
         "1 between yours and theirs (no common base)"},
        {"show all", {{15, "a\n"}}, true, {4, 4, 3}, "0 between yours and theirs (no common base)"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto m = Make(ClientMerge::KIND_THREE_WAY_NO_BASE);
        // Checks which class the factory chose for this kind, as the results below would not name
        // the wrong one.
        ASSERT_NE(dynamic_cast<ClientMerge32 *>(m.get()), nullptr);
        if (c.showAll) m->SetShowAll();
        Feed(m.get(), c.chunks);
        for (int mode = 0; mode < 3; ++mode)
        {
            ui.events.clear();
            EXPECT_EQ(m->AutoResolve(mode), c.results[mode]) << "mode " << mode;
            EXPECT_THAT(ui.events, ElementsAre(std::string("message: Diff chunks: ") + c.message));
        }
    }
}

// Each row plays one session: the answers typed, the value Resolve returns and the prompts shown
// on the way. A confirmation takes y or Y, goes back to the main prompt on n or N, and asks again
// on something else.
TEST_F(Merge3Test, InteractiveAnswers)
{
    const std::string overrides = "prompt: This overrides your changes: confirm accept (y/n)? ";
    const std::string markersLeft =
        "prompt: There are still change markers: confirm accept (y/n)? ";
    const std::string useAe =
        "prompt: Use 'ae' to indicate original edits: confirm accept merge (y/n)? ";
    const std::string unknown = "message: Unknown flag.  Try ? for help.";
    struct Case
    {
        const char *name;
        std::vector<Chunk> chunks;
        // Confirmations draw on the same list as the main prompt, so the answers stand in the
        // order the questions come.
        std::vector<std::string> answers;
        int result;
        std::vector<std::string> transcript; // prompts and messages after the chunk count
    } cases[] = {
        {"empty takes the default", bothDiffer, {""}, 2, {Prompt("am")}},
        {"a takes the suggestion", bothDiffer, {"a"}, 2, {Prompt("am")}},
        {"at over yours asks, x asks again, N returns",
         yoursOnly,
         {"at", "x", "N", "ay"},
         5,
         {Prompt("ay"), overrides, overrides, Prompt("ay")}},
        {"at without your changes does not ask", theirsOnly, {"at"}, 4, {Prompt("at")}},
        {"atx is at", conflict, {"atx", "Y"}, 4, {Prompt("e"), overrides}},
        {"a on a conflict is ae and confirms the markers",
         conflict,
         {"a", "y"},
         3,
         {Prompt("e"), markersLeft}},
        {"am on a conflict asks, n returns",
         conflict,
         {"am", "n", "s"},
         1,
         {Prompt("e"), useAe, Prompt("e")}},
        {"unknown answers are reported",
         bothDiffer,
         {"sx", "ax", "x", "s"},
         1,
         {Prompt("am"), unknown, Prompt("am"), unknown, Prompt("am"), unknown, Prompt("am")}},
        {"a failing prompt quits", bothDiffer, {}, 0, {Prompt("am")}},
        {"a failing confirmation counts as no",
         yoursOnly,
         {"at"},
         0,
         {Prompt("ay"), overrides, Prompt("ay")}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto m = Make();
        Feed(m.get(), c.chunks);
        ui.events.clear();
        ui.answers = c.answers;
        // The index must go back with the new list, or the next case would start reading part way
        // through its answers.
        ui.answered = 0;
        Error e;
        EXPECT_EQ(m->Resolve(&e), c.result);
        ASSERT_FALSE(ui.events.empty());
        EXPECT_EQ(ui.events[0].rfind("message: Diff chunks: ", 0), 0u);
        // The chunk count comes first in each session and is checked by its prefix alone, so the
        // rows need not repeat it.
        std::vector<std::string> rest(ui.events.begin() + 1, ui.events.end());
        // Trace of the failing confirmation: "at" over yours asks, the list is empty and that
        // prompt fails, which counts as no. The main prompt then comes back, fails too and ends
        // the session with 0.
        EXPECT_EQ(rest, c.transcript);
        // Catches a session that ends early and leaves answers unread. A failed prompt does not
        // move the index, so the sizes match in those rows too.
        EXPECT_EQ(ui.answered, c.answers.size());
        // Quitting, 0, is the one result that comes with an error. A skip or an accepted file
        // leaves it unset.
        EXPECT_EQ(e.Test(), c.result == 0);
    }
}

TEST_F(Merge3Test, HelpListsTheThreeWayOptions)
{
    auto m = Make();
    Feed(m.get(), bothDiffer);
    // Both "?" and "h" show the help, and "s" then ends the loop.
    ui.answers = {"?", "h", "s"};
    Error e;
    EXPECT_EQ(m->Resolve(&e), 1);
    EXPECT_EQ(ui.With("help: "),
              std::vector<std::string>(2, "help: Three-way merge options: (28 lines)"));
}

TEST_F(Merge3Test, DiffsAndEditsGoToTheRightFiles)
{
    auto m = Make();
    // Set before the merge runs so that the flags turn up in each of the diff lines below.
    m->SetDiffFlags(StrRef("b"));
    Feed(m.get(), conflict);
    WriteBytes(yoursPath, "common\nyours\nend\n");
    // The letter after d picks the pair: d alone is yours against the result, dm, dt and dy are
    // base against the result, theirs and yours. No edit hook is set, so et and ey are recorded
    // but change no file.
    ui.answers = {"d", "dm", "dt", "dy", "et", "ey", "s"};
    Error e;
    EXPECT_EQ(m->Resolve(&e), 1);
    const std::string base = Path(m->GetBaseFile()), theirs = Path(m->GetTheirFile()),
                      result = Path(m->GetResultFile());
    EXPECT_EQ(ui.With("diff "),
              (std::vector<std::string>{"diff " + yoursPath + " " + result + " page=1 flags=b",
                                        "diff " + base + " " + result + " page=1 flags=b",
                                        "diff " + base + " " + theirs + " page=1 flags=b",
                                        "diff " + base + " " + yoursPath + " page=1 flags=b"}));
    EXPECT_EQ(ui.With("edit "), (std::vector<std::string>{"edit " + theirs, "edit " + yoursPath}));
    // Editing their file or yours is no edit of the result: the suggestion
    // stays.
    EXPECT_EQ(ui.With("prompt: ").back(), Prompt("e"));
}

// After the user's editor or merge program the result file decides the
// next suggestion.
TEST_F(Merge3Test, TheResultFileIsDetectedAfterEditAndMerge)
{
    // The text the result would have without markers: the chunks whose bits include 8, in order.
    // That is common, theirs, yours and end, while base, 17, is left out.
    const std::string merged = "common\ntheirs\nyours\nend\n";
    const std::string marked =
        "common\n>>>> ORIGINAL \nbase\n==== THEIRS \ntheirs\n==== YOURS \nyours\n<<<<\nend\n";
    struct Case
    {
        // A result equal to theirs suggests at, and one equal to the merged text suggests am.
        // Other content suggests ae, even if it equals yours, unless markers are left, when it
        // stays e.
        const char *name;
        const char *command;
        std::string content;
        const char *next;
    } cases[] = {
        {"edited to theirs", "e", "common\ntheirs\nend\n", "at"},
        {"edited to yours", "e", "common\nyours\nend\n", "ae"},
        {"edited to the merged text", "e", merged, "am"},
        {"edited, markers left", "e", "common\nmine\n" + marked, "e"},
        {"edited, markers gone", "e", "common\nmine\nend\n", "ae"},
        {"merged to theirs", "m", "common\ntheirs\nend\n", "at"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto m = Make();
        Feed(m.get(), conflict);
        ui.events.clear();
        ui.answers = {c.command, "s"};
        ui.answered = 0;
        // Stands for the user saving the file in the tool. It holds c by reference, so it is good
        // for this pass of the loop, and the next pass installs its own.
        auto write = [&](FileSys *f, Error *) { WriteBytes(f->Path()->Text(), c.content); };
        ui.onEdit = write;
        ui.onMerge = write;
        Error e;
        EXPECT_EQ(m->Resolve(&e), 1);
        // The first suggestion is e because of the conflict. The second is worked out from the
        // content the hook has just written.
        EXPECT_THAT(ui.With("prompt: "), ElementsAre(Prompt("e"), Prompt(c.next)));
    }
    ui.onMerge = nullptr;
}

TEST_F(Merge3Test, AFailingToolIsShownAndChangesNothing)
{
    auto m = Make();
    Feed(m.get(), conflict);
    ui.answers = {"e", "m", "d", "s"};
    // Which error is set does not matter here. A set error is how a hook tells the merge that its
    // tool failed.
    ui.onEdit = [](FileSys *, Error *e) { e->Set(MsgClient::EOFReadingTerminal); };
    ui.onMerge = [](FileSys *, Error *e) { e->Set(MsgClient::NoMergeProgramSpecifiedZVMERGE); };
    ui.onDiff = [](Error *e) { e->Set(MsgClient::UnknownFlagTryHelp); };
    Error e;
    EXPECT_EQ(m->Resolve(&e), 1);
    // The failures come through Message. Had they gone to HandleError they would be logged as
    // "error: " and not be counted here.
    EXPECT_EQ(ui.With("message: ").size(), 4u); // the chunk count and three failures
    EXPECT_THAT(ui.With("prompt: "),
                ElementsAre(Prompt("e"), Prompt("e"), Prompt("e"), Prompt("e")));
}

// Merged and edited both put the result file in place, so they give the same text. Theirs keeps d
// where the result has y.
TEST_F(Merge3Test, SelectPutsTheChosenFileInPlace)
{
    struct Case
    {
        const char *name;
        int result;
        const char *workspace;
    } cases[] = {
        {"merged", 2, "a\nt\nc\ny\ne\n"},
        {"edited", 3, "a\nt\nc\ny\ne\n"},
        {"theirs", 4, "a\nt\nc\nd\ne\n"},
        {"yours", 5, "mine\n"},
        {"skip", 1, "mine\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // This text is in none of the chunks, so finding it later proves that the workspace file
        // was not replaced.
        WriteBytes(yoursPath, "mine\n");
        ::chmod(yoursPath.c_str(), 0400);
        auto m = Make();
        Feed(m.get(), bothDiffer);
        // The base, theirs and result files, all still there before a choice is made.
        EXPECT_EQ(OtherFiles(), 3);
        Error e;
        m->Select(c.result, &e);
        EXPECT_FALSE(e.Test()) << TextOf(e);
        EXPECT_EQ(ReadBytes(yoursPath), c.workspace);
        // The file moved into place is not taken for yours: the merge still names the workspace
        // path.
        EXPECT_EQ(Path(m->GetYourFile()), yoursPath);
        struct stat st;
        ASSERT_EQ(::stat(yoursPath.c_str(), &st), 0);
        // What the merge put in place can be edited; yours keeps its mode.
        EXPECT_EQ((st.st_mode & 0200) != 0, c.result >= 2 && c.result <= 4);
        // Destroying the merge removes its temporary files. The workspace is read once more
        // afterwards, because the file just put in place must not be removed with them.
        m.reset();
        EXPECT_EQ(OtherFiles(), 0) << "temporary files left";
        EXPECT_EQ(ReadBytes(yoursPath), c.workspace);
        ::unlink(yoursPath.c_str());
    }
}

// A result that cannot be renamed into place leaves both files as they
// were, and the temporary one still goes with the merge.
TEST_F(Merge3Test, AFailedSelectLeavesEverythingAsItWas)
{
    // A folder with something in it stands where the workspace file should be, and a file cannot
    // be renamed over a folder.
    ASSERT_TRUE(ClientFileTest::MakeDir(yoursPath));
    WriteBytes(yoursPath + "/inside", "x");
    auto m = Make();
    Feed(m.get(), bothDiffer);
    // Copied now because it is compared after the failed Select and needed once more when the
    // merge is gone.
    const std::string result = Path(m->GetResultFile());
    Error e;
    m->Select(2, &e);
    EXPECT_TRUE(e.Test());
    EXPECT_EQ(Path(m->GetResultFile()), result);
    EXPECT_EQ(ReadBytes(result), "a\nt\nc\ny\ne\n");
    EXPECT_EQ(ReadBytes(yoursPath + "/inside"), "x");
    m.reset();
    EXPECT_FALSE(Exists(result));
    ::unlink((yoursPath + "/inside").c_str());
    ::rmdir(yoursPath.c_str());
}

// The files take the type's line ends on disk; the digests and the result
// detection see the text as the server sent it.
TEST_F(Merge3Test, CrLfFilesAreWrittenWithTheirLineEnds)
{
    auto m = Make(ClientMerge::KIND_THREE_WAY, FTY_TEXT | FTY_L_CRLF);
    Feed(m.get(), bothDiffer);
    EXPECT_EQ(ReadBytes(Path(m->GetResultFile())), "a\r\nt\r\nc\r\ny\r\ne\r\n");
    EXPECT_EQ(ReadBytes(Path(m->GetBaseFile())), "a\r\nb\r\nc\r\nd\r\ne\r\n");
    EXPECT_EQ(m->GetMergeDigest()->Text(), Md5sum("a\nt\nc\ny\ne\n"));
    // The file holds "\r\n" but must still be recognized as the merged text, 2, so the line ends
    // are turned back as it is read.
    EXPECT_EQ(m->DetectResolve(), 2);
}

// Content in another charset: the theirs and result files get their own
// copies of the converter, and the result is read back through its
// reverse.
TEST_F(Merge3Test, ContentIsConvertedAndReadBack)
{
    // Declared before the merge, so it is destroyed after it and the pointer given to Feed stays
    // valid throughout.
    std::unique_ptr<CharSetCvt> cvt(
        CharSetCvt::CreateConverter(CharSetApi::CS_UTF8, CharSetApi::CS_CP1251));
    ASSERT_NE(cvt, nullptr);
    // The shape of theirsOnly in Cyrillic letters, which take two bytes in UTF-8 and one in
    // CP1251, so unconverted text could not pass.
    const std::vector<Chunk> chunks = {{15, "мир\n"}, {5, "б\n"}, {10, "тёк\n"}, {15, "в\n"}};
    auto m = Make(ClientMerge::KIND_THREE_WAY, FTY_UNICODE);
    Feed(m.get(), chunks, cvt.get(), CharSetApi::CS_CP1251);

    std::string utf8;
    // An independent program reads the raw file as CP1251. Comparing with the merge's own
    // conversion would hide an error made the same way in both directions.
    ClientMergeTest::RunTool({"iconv", "-f", "CP1251", "-t", "UTF-8"}, Path(m->GetResultFile()),
                             &utf8);
    EXPECT_EQ(utf8, "мир\nтёк\nв\n");
    // The digest covers the UTF-8 text that was sent, not the converted bytes on disk.
    EXPECT_EQ(m->GetTheirDigest()->Text(), Md5sum("мир\nтёк\nв\n"));
    // Theirs, as the result equals their text.
    EXPECT_EQ(m->DetectResolve(), 4);
    // Asked twice on purpose: reading the file back through the converter must not spoil the next
    // reading.
    EXPECT_EQ(m->DetectResolve(), 4);
}

} // namespace

} // namespace clientmerge3_test
