// client-OpenMatch, client-WriteMatch, client-CloseMatch, client-AckMatch
// and client-ExactMatch driven by hand-set server messages through the test
// server.  Candidate files are made in a scratch folder; GNU diff counts the
// lines a candidate shares with the received file, md5sum gives digests.

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "clientserver_fixture.h"
#include "support/error.h"
#include "tests/client/clientfile_fixture.h"

namespace clientmatch_test
{

using ClientFileTest::Exists;
using ClientFileTest::MakeLink;
using ClientFileTest::Md5sum;
using ClientFileTest::RunTool;
using ClientFileTest::WriteBytes;
using ::testing::HasSubstr;

namespace
{

// The lines of a that GNU diff keeps in b: a's lines less those it deletes.
int CommonLines(const std::string &a, const std::string &b)
{
    // For example, diffing a file of the lines a to f against one holding a, b and x deletes c, d,
    // e and f, so 6 - 4 = 2 lines are shared.
    std::string out;
    RunTool({"diff", a, b}, "", &out);
    int lines = 0, deleted = 0;
    // Only a "< " at the start of an output line marks a deletion; the same two characters further
    // along belong to the text of a file.
    for (size_t i = 0; i < out.size(); ++i)
        if (i == 0 || out[i - 1] == '\n')
            if (out.compare(i, 2, "< ") == 0) ++deleted;
    std::string text;
    RunTool({"cat", a}, "", &text);
    // Lines are counted by their newlines, so a last line without one would not count. The files
    // compared here all end in a newline.
    for (char c : text)
        lines += c == '\n';
    return lines - deleted;
}

class MatchTest : public ClientRootTest
{
public:
    // Sends the steps as one server command and returns the client's replies of the given name. An
    // empty result means that the client never sent that reply.
    std::vector<LoggedMessage> Run(const std::vector<std::string> &steps, const std::string &answer)
    {
        RunSteps("match", steps);
        return Answers({answer});
    }

    // The whole match of received content against candidates 0, 1, ...
    std::vector<LoggedMessage>
    Match(const std::string &content, const std::vector<std::string> &candidates,
          MessagePairs open = {{"fromFile", "//depot/a.txt"}, {"key", "k1"}})
    {
        // Path and handle go in front of whatever the caller passes. A caller giving its own list
        // replaces the default fromFile and key as a whole, which is how a test leaves one of them
        // out.
        open.insert(open.begin(), {{"path", root + "/a.txt"}, {"handle", "m"}});
        for (size_t i = 0; i < candidates.size(); ++i)
        {
            // The index is "1" followed by the position, so candidate 2 is sent as "12". A client
            // that answered with its own count instead of the server's value would be noticed.
            open.push_back({"index" + std::to_string(i), "1" + std::to_string(i)});
            open.push_back({"toFile" + std::to_string(i), candidates[i]});
        }
        // The handle "m" ties the four messages together. Content must be written and closed
        // before the result is asked for, and only the last message names a reply.
        return Run({ServerMessage("client-OpenMatch", open),
                    ServerMessage("client-WriteMatch", {{"handle", "m"}, {"data", content}}),
                    ServerMessage("client-CloseMatch", {{"handle", "m"}}),
                    ServerMessage("client-AckMatch", {{"handle", "m"}, {"confirm", "dm-Matched"}})},
                   "dm-Matched");
    }
};

TEST_F(MatchTest, TheCandidateSharingMostLinesWins)
{
    // The candidates share 2, 4 and 4 of these six lines: four.txt has b, c, e and f, while
    // four-too.txt has a, b, c and d.
    const std::string received = "a\nb\nc\nd\ne\nf\n";
    WriteBytes(scratch / "received.txt", received);
    WriteBytes(root + "/two.txt", "a\nb\nx\n");
    WriteBytes(root + "/four.txt", "x\nb\nc\ny\ne\nf\n");
    WriteBytes(root + "/four-too.txt", "a\nb\nc\nd\nz\n");
    // These assertions test the sample files, not the client. They confirm with diff that there
    // really is a tie, without which the check on the earlier candidate would mean nothing.
    ASSERT_EQ(CommonLines(scratch / "received.txt", root + "/two.txt"), 2);
    ASSERT_EQ(CommonLines(scratch / "received.txt", root + "/four.txt"), 4);
    ASSERT_EQ(CommonLines(scratch / "received.txt", root + "/four-too.txt"), 4);

    // The first candidate does not exist. It has to be passed over without ending the match and
    // without shifting the indexes of the others.
    std::vector<LoggedMessage> answers =
        Match(received, {root + "/missing.txt", root + "/two.txt", root + "/four.txt",
                         root + "/four-too.txt"});
    ASSERT_EQ(answers.size(), 1u) << Messages();
    EXPECT_EQ(ValueOf(answers[0], "fromFile"), "//depot/a.txt");
    EXPECT_EQ(ValueOf(answers[0], "key"), "k1");
    // The tie with four-too.txt keeps the earlier candidate.
    EXPECT_EQ(ValueOf(answers[0], "toFile"), root + "/four.txt");
    // Position 2 in the list, sent as "12".
    EXPECT_EQ(ValueOf(answers[0], "index"), "12");
    // "lower" is the number of lines shared with the winner.
    EXPECT_EQ(ValueOf(answers[0], "lower"), "4");
    // The furthest shared line of any candidate is line 6 of the received
    // file (four.txt's "f").
    EXPECT_EQ(ValueOf(answers[0], "upper"), "7");
    // The temporary file went with the handle.
    std::string left;
    // Files of the test server itself also lie in this folder and are left out of the search by
    // name.
    RunTool({"find", scratch / "tmp", "-type", "f", "-not", "-path", "*/testserver-*"}, "", &left);
    EXPECT_EQ(left, "");
}

TEST_F(MatchTest, NoSharedLineLeavesTheResultOut)
{
    WriteBytes(root + "/other.txt", "x\ny\n");
    std::vector<LoggedMessage> answers = Match("a\nb\n", {root + "/other.txt"});
    // A match without a winner is still answered. The server gets fromFile and key back and can
    // tell the outcome by the four missing variables.
    ASSERT_EQ(answers.size(), 1u) << Messages();
    EXPECT_EQ(ValueOf(answers[0], "fromFile"), "//depot/a.txt");
    EXPECT_EQ(ValueOf(answers[0], "key"), "k1");
    for (const char *name : {"toFile", "index", "lower", "upper"})
        EXPECT_EQ(ValueOf(answers[0], name), "<absent>") << name;
}

TEST_F(MatchTest, DiffFlagsDecideWhatIsTheSameLine)
{
    // The lines differ from the received ones only in white space: two blanks for one, and a tab
    // followed by a blank.
    WriteBytes(root + "/spaced.txt", "a  b\nc\t d\n");
    std::vector<LoggedMessage> plain = Match("a b\nc d\n", {root + "/spaced.txt"});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(ValueOf(plain[0], "toFile"), "<absent>");

    // The same files with the "w" flag: white space no longer counts, so both lines are shared and
    // "lower" becomes 2.
    std::vector<LoggedMessage> spaces =
        Match("a b\nc d\n", {root + "/spaced.txt"},
              {{"fromFile", "//depot/a.txt"}, {"key", "k1"}, {"diffFlags", "w"}});
    ASSERT_EQ(spaces.size(), 1u);
    EXPECT_EQ(ValueOf(spaces[0], "toFile"), root + "/spaced.txt");
    EXPECT_EQ(ValueOf(spaces[0], "lower"), "2");
}

TEST_F(MatchTest, CandidatesOutsideTheRootOrThroughLinksAreNotRead)
{
    // Both candidates hold exactly the received content and would win if they were read. One lies
    // outside the root, the other is a link inside the root that leads to it, so an empty result
    // shows that both were skipped.
    const std::string received = "secret\nline\n";
    WriteBytes(scratch / "outside.txt", received);
    MakeLink(scratch / "outside.txt", root + "/link.txt");
    std::vector<LoggedMessage> answers =
        Match(received, {scratch / "outside.txt", root + "/link.txt"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(ValueOf(answers[0], "toFile"), "<absent>");
}

TEST_F(MatchTest, OpenWithoutFromFileOrKeyFails)
{
    WriteBytes(root + "/a.txt", "a\n");
    // The open list is replaced by one with the key alone. The candidate equals the content, so
    // the missing fromFile is the only reason for having no answer.
    std::vector<LoggedMessage> answers = Match("a\n", {root + "/a.txt"}, {{"key", "k1"}});
    EXPECT_TRUE(answers.empty());
    EXPECT_THAT(Messages(), HasSubstr("Required parameter 'fromFile' not set!"));
}

TEST_F(MatchTest, CloseMatchOfADiffHandleFails)
{
    WriteBytes(root + "/a.txt", "a\n");
    // The handle exists but was opened by client-OpenDiff. Closing it as a match is reported as if
    // the match were not set at all, and the client-AckMatch that follows produces no reply.
    std::vector<LoggedMessage> answers =
        Run({ServerMessage("client-OpenDiff", {{"path", root + "/a.txt"}, {"handle", "m"}}),
             ServerMessage("client-WriteDiff", {{"handle", "m"}, {"data", "a\n"}}),
             ServerMessage("client-CloseMatch", {{"handle", "m"}}),
             ServerMessage("client-AckMatch", {{"handle", "m"}, {"confirm", "dm-Matched"}})},
            "dm-Matched");
    EXPECT_TRUE(answers.empty());
    EXPECT_THAT(Messages(), HasSubstr("Required parameter 'clientCloseMatch' not set!"));
}

TEST_F(MatchTest, ExactMatchFindsTheFirstCandidateWithTheDigest)
{
    WriteBytes(root + "/one.txt", "one\n");
    WriteBytes(root + "/two.txt", "two\n");
    WriteBytes(root + "/two-again.txt", "two\n");
    WriteBytes(scratch / "outside.txt", "two\n");
    MakeLink(root + "/two.txt", root + "/link.txt");
    // The order matters. Candidates 0 to 3 must each be passed over for a different reason:
    // missing, outside the root, a link, other content. Candidates 4 and 5 both fit, and the
    // earlier one has to win.
    MessagePairs candidates = {{"toFile0", root + "/gone.txt"},      {"index0", "0"},
                               {"toFile1", scratch / "outside.txt"}, {"index1", "1"},
                               {"toFile2", root + "/link.txt"},      {"index2", "2"},
                               {"toFile3", root + "/one.txt"},       {"index3", "3"},
                               {"toFile4", root + "/two.txt"},       {"index4", "4"},
                               {"toFile5", root + "/two-again.txt"}, {"index5", "5"}};

    struct Case
    {
        const char *name;
        MessagePairs vars;
        const char *toFile;
        const char *index;
    };
    // The cases keep a pointer into this string, so it must outlive them and stay unchanged.
    const std::string two = root + "/two.txt";
    const Case cases[] = {
        {"the first file with the digest", {{"digest", Md5sum("two\n")}}, two.c_str(), "4"},
        {"no file with the digest", {{"digest", Md5sum("three\n")}}, "<absent>", "<absent>"},
        {"no digest", {}, "<absent>", "<absent>"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        MessagePairs vars = {{"confirm", "dm-Exact"}};
        vars.insert(vars.end(), c.vars.begin(), c.vars.end());
        vars.insert(vars.end(), candidates.begin(), candidates.end());
        std::vector<LoggedMessage> answers =
            Run({ServerMessage("client-ExactMatch", vars)}, "dm-Exact");
        // A reply is due in every case, also when no file fits or the server sent no digest; just
        // the two result variables are then absent.
        ASSERT_EQ(answers.size(), 1u) << Messages();
        EXPECT_EQ(ValueOf(answers[0], "toFile"), c.toFile);
        EXPECT_EQ(ValueOf(answers[0], "index"), c.index);
    }
}

TEST_F(MatchTest, ExactMatchOfALinkType)
{
    WriteBytes(root + "/target.txt", "t\n");
    MakeLink("target.txt", root + "/link");
    // For a link the digest covers the path it points to plus a newline, "target.txt\n", not the
    // content of the target. The plain file target.txt holds "t\n" and is passed over, which
    // leaves index 1.
    MessagePairs vars = {{"confirm", "dm-Exact"},
                         {"type", "4"},
                         {"digest", Md5sum("target.txt\n")},
                         {"toFile0", root + "/target.txt"},
                         {"index0", "0"},
                         {"toFile1", root + "/link"},
                         {"index1", "1"}};
    std::vector<LoggedMessage> answers =
        Run({ServerMessage("client-ExactMatch", vars)}, "dm-Exact");
    ASSERT_EQ(answers.size(), 1u) << Messages();
    EXPECT_EQ(ValueOf(answers[0], "toFile"), root + "/link");
    EXPECT_EQ(ValueOf(answers[0], "index"), "1");
    // Comparing must not remove or replace the link.
    EXPECT_TRUE(Exists(root + "/link"));
}

} // namespace

} // namespace clientmatch_test
