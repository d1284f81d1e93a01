// Three-way merges end to end against independent merges of the same
// files.  The Python test server works out the chunks of base, theirs and
// yours and drives the merge on the client, which resolves it in force
// mode, so the workspace file ends up holding the merge, with markers where
// it conflicts.  GNU diff3 and merge -p (from rcs) merge the same three
// files here:
// - the chunk counts the client reports ("Diff chunks: ...") equal the
//   hunks of `diff3 yours base theirs`: "====1" yours, "====3" theirs,
//   "====2" both alike, "====" conflicting;
// - without conflicts the workspace file equals `diff3 -m yours base
//   theirs` and `merge -p yours base theirs` byte for byte, and the digest
//   the server receives is md5sum of it;
// - with conflicts the marker lines differ on purpose (">>>> ORIGINAL",
//   "==== THEIRS", "==== YOURS", "<<<<" around base, theirs and yours here;
//   "<<<<<<<", "|||||||", "=======", ">>>>>>>" around yours, base and
//   theirs in diff3; merge -p shows no base), so the files are compared
//   without them: the same text outside the conflicts, and in each
//   conflict the same text of each side;
// - two more differences are on purpose: diff3 -m (whose -A style brackets
//   every change of the base) brackets a change both sides made alike,
//   which the client merges as merge -p does; and diff3 and merge write a
//   marker straight after a last line without a line end, where the client
//   ends the line first, so their output is compared with that line ended.

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "clientserver_fixture.h"
#include "support/error.h"
#include "tests/client/clientfile_fixture.h"
#include "tests/client/clientmerge_fixture.h"

namespace clientmergeoracle_test
{

using ClientFileTest::Md5sum;
using ClientFileTest::ReadBytes;
using ClientFileTest::Scratch;
using ClientFileTest::WriteBytes;
using ClientMergeTest::Json;
using ClientMergeTest::RunTool;
using ClientMergeTest::ScriptedMergeUser;

namespace
{

// A merged file as text outside conflicts and conflicts with their sides.
struct Segment
{
    bool conflict = false;
    std::string text, base, theirs, yours;
    bool operator==(const Segment &o) const
    {
        return conflict == o.conflict && text == o.text && base == o.base && theirs == o.theirs &&
               yours == o.yours;
    }
};

void PrintTo(const Segment &s, std::ostream *os)
{
    if (s.conflict)
        *os << "conflict{base " << ::testing::PrintToString(s.base) << ", theirs "
            << ::testing::PrintToString(s.theirs) << ", yours " << ::testing::PrintToString(s.yours)
            << "}";
    else
        *os << ::testing::PrintToString(s.text);
}

std::vector<std::string> Lines(const std::string &bytes)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < bytes.size();)
    {
        size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end + 1;
        lines.push_back(bytes.substr(at, end - at));
        at = end;
    }
    return lines;
}

bool Starts(const std::string &line, const char *marker)
{
    return line.rfind(marker, 0) == 0;
}

// The marker lines of one format, in the order the sides come, each with
// the side it opens: 'b' base, 't' theirs, 'y' yours, 0 the end.
struct MarkerFormat
{
    const char *open;
    char first;
    std::vector<std::pair<const char *, char>> next;
    const char *close;
};

const MarkerFormat ours = {
    ">>>> ORIGINAL", 'b', {{"==== THEIRS", 't'}, {"==== YOURS", 'y'}}, "<<<<"};
const MarkerFormat diff3 = {"<<<<<<< ", 'y', {{"||||||| ", 'b'}, {"=======", 't'}}, ">>>>>>> "};
const MarkerFormat rcsMerge = {"<<<<<<< ", 'y', {{"=======", 't'}}, ">>>>>>> "};

std::vector<Segment> Parse(const std::string &bytes, const MarkerFormat &format)
{
    std::vector<Segment> segments;
    char side = 0;
    for (const std::string &line : Lines(bytes))
    {
        if (!side && Starts(line, format.open))
        {
            segments.push_back(Segment());
            segments.back().conflict = true;
            side = format.first;
            continue;
        }
        if (side)
        {
            bool marker = false;
            for (const auto &[text, next] : format.next)
                if (Starts(line, text)) side = next, marker = true;
            if (marker) continue;
            if (Starts(line, format.close))
            {
                side = 0;
                continue;
            }
            Segment &s = segments.back();
            (side == 'b' ? s.base : side == 't' ? s.theirs : s.yours) += line;
            continue;
        }
        if (segments.empty() || segments.back().conflict) segments.push_back(Segment());
        segments.back().text += line;
    }
    return segments;
}

std::vector<Segment> WithoutBase(std::vector<Segment> segments)
{
    for (Segment &s : segments)
        s.base.clear();
    return segments;
}

std::string WithCrLf(const std::string &text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// A marker that diff3 or merge glued to a line without a line end starts
// a line of its own.
std::string EndLinesBeforeMarkers(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (i && text[i - 1] != '\n')
            for (const char *marker : {"<<<<<<< ", "||||||| ", "=======", ">>>>>>> "})
                if (text.compare(i, std::strlen(marker), marker) == 0) out.push_back('\n');
        out.push_back(text[i]);
    }
    return out;
}

std::string WithoutCr(const std::string &text)
{
    std::string out;
    for (char c : text)
        if (c != '\r') out.push_back(c);
    return out;
}

// The hunk counts of diff3's normal output, as the client words them.
std::string Diff3Counts(const std::string &normal)
{
    int yours = 0, theirs = 0, both = 0, conflicts = 0;
    for (const std::string &line : Lines(normal))
    {
        if (line == "====1\n") ++yours;
        if (line == "====3\n") ++theirs;
        if (line == "====2\n") ++both;
        if (line == "====\n") ++conflicts;
    }
    return "Diff chunks: " + std::to_string(yours) + " yours + " + std::to_string(theirs) +
           " theirs + " + std::to_string(both) + " both + " + std::to_string(conflicts) +
           " conflicting";
}

class MergeOracleTest : public ClientServerTest
{
};

TEST_F(MergeOracleTest, ThreeWayMergesAgreeWithDiff3AndMerge)
{
    struct Case
    {
        const char *name;
        std::string base, theirs, yours;
        bool crlf;
        bool conflicts;          // what diff3 finds, so that the table covers both
        bool sameChange = false; // diff3 -m brackets it
    } cases[] = {
        {"no change", "a\nb\nc\n", "a\nb\nc\n", "a\nb\nc\n", false, false},
        {"theirs only", "a\nb\nc\n", "a\nB\nc\n", "a\nb\nc\n", false, false},
        {"yours only", "a\nb\nc\n", "a\nb\nc\n", "a\nb\nC\nd\n", false, false},
        {"both alike", "a\nb\nc\n", "a\nX\nc\n", "a\nX\nc\n", false, false, true},
        {"both apart", "1\n2\n3\n4\n5\n6\n7\n", "1\nT\n3\n4\n5\n6\n7\n", "1\n2\n3\n4\n5\nY\n7\n",
         false, false},
        {"conflict", "a\nb\nc\n", "a\nT\nc\n", "a\nY\nc\n", false, true},
        {"adjacent edits", "a\nb\nc\nd\n", "a\nT\nc\nd\n", "a\nb\nY\nd\n", false, true},
        {"conflicting inserts at the start", "a\n", "t\na\n", "y\na\n", false, true},
        {"deleted and changed", "a\nb\nc\n", "a\nc\n", "a\nB\nc\n", false, true},
        {"no final line end, theirs", "a\nb", "a\nB", "a\nb", false, false},
        {"no final line end, both sides", "a\nb\nc", "A\nb\nc", "a\nb\nC", false, false},
        {"no final line end, conflict", "a\nb", "a\nT", "a\nY", false, true},
        {"crlf, both apart", "a\nb\nc\nd\ne\n", "a\nT\nc\nd\ne\n", "a\nb\nc\nY\ne\n", true, false},
        {"crlf, conflict", "a\nb\nc\n", "a\nT\nc\n", "a\nY\nc\n", true, true},
        {"empty files", "", "", "", false, false},
        {"empty base, theirs added", "", "new\n", "", false, false},
        {"empty base, both added", "", "t\n", "y\n", false, true},
        {"theirs emptied", "a\nb\n", "", "a\nb\n", false, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Scratch files;
        const std::string onDisk[3] = {c.crlf ? WithCrLf(c.yours) : c.yours,
                                       c.crlf ? WithCrLf(c.base) : c.base,
                                       c.crlf ? WithCrLf(c.theirs) : c.theirs};
        const std::string yoursFile = files / "yours", baseFile = files / "base",
                          theirsFile = files / "theirs";
        WriteBytes(yoursFile, onDisk[0]);
        WriteBytes(baseFile, onDisk[1]);
        WriteBytes(theirsFile, onDisk[2]);
        std::string normal, merged3, mergedP;
        const int status3 = RunTool({"diff3", yoursFile, baseFile, theirsFile}, "", &normal);
        RunTool({"diff3", "-m", yoursFile, baseFile, theirsFile}, "", &merged3);
        RunTool({"merge", "-p", "-q", yoursFile, baseFile, theirsFile}, "", &mergedP);
        merged3 = EndLinesBeforeMarkers(merged3);
        mergedP = EndLinesBeforeMarkers(mergedP);
        ASSERT_LE(status3, 1) << "diff3 failed";
        ASSERT_EQ(normal.find("====\n") != std::string::npos, c.conflicts) << normal;

        // The workspace file holds yours, as the user left it.
        const std::string workspace = files / "file.txt";
        WriteBytes(workspace, onDisk[0]);
        StartServer(R"({"protocol": [["server2", "40"]], "commands": {"resolve": [{"merge": {)"
                    R"("path": )" +
                    Json(workspace) + R"(, "handle": "m1", "mergeAuto": "force", "type": )" +
                    Json(c.crlf ? "03" : "0") + R"(, "base": )" + Json(c.base) + R"(, "theirs": )" +
                    Json(c.theirs) + R"(, "yours": )" + Json(c.yours) + "}}]}}");
        ScriptedMergeUser ui;
        Client client;
        Error e;
        client.Init(&e);
        ASSERT_FALSE(e.Test()) << server->Log();
        client.Run("resolve", &ui);
        client.Final(&e);

        EXPECT_THAT(ui.events, ::testing::ElementsAre("message: " + Diff3Counts(normal)));
        const std::string result = ReadBytes(workspace);
        const std::vector<std::string> answer = LogLines(" merge m1 ");
        ASSERT_EQ(answer.size(), 1u) << server->Log();
        EXPECT_NE(answer[0].find(" confirmed dm-MergeConfirm "), std::string::npos) << answer[0];
        if (!c.conflicts)
        {
            if (!c.sameChange)
            {
                EXPECT_EQ(result, merged3);
            }
            EXPECT_EQ(result, mergedP);
            if (answer[0].find("mergeHow=merged") != std::string::npos)
            {
                EXPECT_NE(answer[0].find("digest=" + Md5sum(c.crlf ? WithoutCr(merged3) : merged3)),
                          std::string::npos)
                    << answer[0];
            }
        }
        else
        {
            EXPECT_NE(answer[0].find("mergeHow=edit"), std::string::npos) << answer[0];
            EXPECT_EQ(Parse(result, ours), Parse(merged3, diff3));
            EXPECT_EQ(WithoutBase(Parse(result, ours)), Parse(mergedP, rcsMerge));
        }
        EXPECT_TRUE(LogLines("mismatch").empty()) << server->Log();
        server.reset();
    }
}

} // namespace

} // namespace clientmergeoracle_test
