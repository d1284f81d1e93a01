// The default behaviours of ClientUser and ClientUserNULL, observed through
// a console of the test's own in place of the process's streams.

#include "client/clientuser.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/clientactionresolve.h"
#include "client/clientmerge.h"
#include "client/clientusernull.h"
#include "fakebin_fixture.h"
#include "support/environment.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/interrupthandler.h"
#include "support/msgcatalog.h"
#include "support/strbufdict.h"

namespace clientuser_test
{

namespace
{

// Records every console call in order: "out:" and "err:" for writes,
// "flush1"/"flush2", "binary1"/"binary0".  Input comes from a string, in
// reads of at most readStep bytes.
class RecordingConsole : public ClientUserConsole
{
public:
    // Files one write under its stream: 2 goes to err, and another number goes to out. The tests
    // compare these two strings for content and calls for order.
    void Write(int stream, const char *data, int length) override
    {
        // The constructor that takes a length keeps embedded zero bytes, so a write of "ab\0c"
        // with length 4 is recorded as four bytes and not cut to two.
        std::string bytes(data, static_cast<size_t>(length));
        (stream == 2 ? err : out) += bytes;
        // An empty write leaves no entry in calls, so a test that compares the call order sees
        // only writes that carried bytes.
        if (length > 0) calls.push_back((stream == 2 ? "err:" : "out:") + bytes);
    }
    void Flush(int stream) override { calls.push_back("flush" + std::to_string(stream)); }
    void SetBinaryMode(int binary) override { calls.push_back("binary" + std::to_string(binary)); }
    int Read(char *buf, int length) override
    {
        ++reads;
        // Gives the smallest of the bytes left, the caller's room and readStep, so 0, the end of
        // input, once taken reaches the size of input. The subtraction is unsigned: taken must not
        // exceed input.size(), so a test that puts in a shorter input has to set taken back too.
        const size_t n = std::min({input.size() - taken, static_cast<size_t>(length), readStep});
        std::memcpy(buf, input.data() + taken, n);
        taken += n;
        return static_cast<int>(n);
    }

    // The stream number is used directly as an index, so it must be 0, 1 or 2.
    bool IsTerminal(int stream) override { return terminals[stream]; }

    std::string out, err;
    std::vector<std::string> calls;
    // Indexed by stream number: input, output, error. With the default of false the console passes
    // for redirected streams, and a test that needs a terminal has to say so.
    bool terminals[3] = {false, false, false};
    std::string input;
    size_t taken = 0;
    size_t readStep = 1000;
    int reads = 0;
};

// Googletest builds a new fixture object for each test, so quiet mode, recorded calls, pending
// edited files and the scratch directory do not carry over from one test to the next.
class ClientUserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These cover the editors and the browser opener. Merge programs are added by the tests
        // that need them, and a name left out here is how a test gets a program that cannot start.
        for (const char *tool : {"vi", "notepad", "myedit", "other", "xdg-open"})
            bin.Add(tool);
        user.SetConsole(&console);
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array, and dir
        // can be set from it only after the call. If the call fails, the fatal assertion keeps the
        // test body from running.
        char pattern[] = "/tmp/clientuser.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // FTW_DEPTH visits a directory after its contents, so it is empty when remove reaches it.
        // FTW_PHYS keeps the walk from following symbolic links, so a link is removed and not what
        // it points to.
        nftw(
            dir.c_str(),
            [](const char *path, const struct stat *, int, FTW *) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    // Makes a small file in the scratch directory and returns its full path. The name is used as
    // it stands, blanks and shell characters included, and a name used twice starts over with the
    // same five bytes.
    std::string MakeFile(const std::string &name)
    {
        std::string path = dir + "/" + name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        (void)write(fd, "text\n", 5);
        close(fd);
        return path;
    }
    static bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

    // Every tool a test may start is a stand-in that only logs.
    FakeBin bin;
    // Declared before user, so it is destroyed after it; user is handed its address in SetUp.
    RecordingConsole console;
    ClientUser user;
    std::string dir;
};

// Renders an error as the text a person would see, for comparing and for explaining a failed
// check.
std::string Formatted(const Error &e)
{
    StrBuf text;
    e.Fmt(&text);
    return text.Text();
}

} // namespace

TEST_F(ClientUserTest, OutputInfoLevels)
{
    struct Case
    {
        char level;
        const char *text, *printed;
    } cases[] = {
        {'0', "plain", "plain\n"}, {'1', "one", "... one\n"}, {'2', "two", "... ... two\n"},
        {'3', "three", "three\n"}, // other levels print no marker
        {'9', "", "\n"},
    };
    for (const Case &c : cases)
    {
        console.out.clear();
        EXPECT_EQ(user.EmitInfo(c.level, c.text), 0);
        EXPECT_EQ(console.out, c.printed) << c.level;
    }
    EXPECT_EQ(console.err, "");

    // Quiet mode comes last because nothing in this test turns it off again; the same cases then
    // have to print nothing, the bare newline of the last one included.
    user.SetQuiet();
    console.out.clear();
    for (const Case &c : cases)
        user.EmitInfo(c.level, c.text);
    EXPECT_EQ(console.out, "");
}

// The expected texts show the rules: func and specFormatted are left out, and a name that starts
// with "other" gets the double marker. The match is on the whole prefix and on case, so "other"
// itself counts while "othe" and "Other" do not. A blank line ends the record, even one without
// fields.
TEST_F(ClientUserTest, OutputStatPrintsTaggedFields)
{
    struct Case
    {
        std::vector<std::pair<const char *, const char *>> vars;
        const char *printed;
    } cases[] = {
        {{{"func", "client-FstatInfo"},
          {"specFormatted", ""},
          {"otherLock", "bob@ws"},
          {"depotFile", "//depot/a.txt"}},
         "... ... otherLock bob@ws\n... depotFile //depot/a.txt\n\n"},
        {{}, "\n"},
        {{{"otherOpen0", "x"}, {"other", "y"}, {"othe", "z"}, {"Other", "w"}},
         "... ... otherOpen0 x\n... ... other y\n... othe z\n... Other w\n\n"},
        {{{"empty", ""}}, "... empty \n\n"},
    };
    for (const Case &c : cases)
    {
        // A new dictionary for each case, so that fields of the case before cannot show up in this
        // one. The expected text lists fields in the order they are set here.
        StrBufDict record;
        for (const auto &[name, value] : c.vars)
            record.SetVar(name, value);
        console.out.clear();
        user.OutputStat(&record);
        EXPECT_EQ(console.out, c.printed);
    }
    EXPECT_EQ(user.OutputStatPartial(nullptr), 0);
}

TEST_F(ClientUserTest, TextBinaryAndErrorOutput)
{
    user.EmitText("ab\0c", 4);
    EXPECT_EQ(console.out, std::string("ab\0c", 4)); // bytes, not a C string

    console.calls.clear();
    EXPECT_EQ(user.EmitError("bad thing\n"), 0);
    // Standard output goes first so the two streams keep their order.
    EXPECT_EQ(console.calls, (std::vector<std::string>{"flush1", "err:bad thing\n"}));

    console.calls.clear();
    // The first piece flushes pending text and switches the stream to binary; the second finds it
    // switched and only writes. The first empty piece marks the end, which flushes and switches
    // back, and the second empty piece has nothing left to undo. Six calls are recorded for the
    // four pieces.
    user.EmitBinary("\x01\x02", 2);
    user.EmitBinary("\x03", 1);
    user.EmitBinary("", 0);
    user.EmitBinary("", 0);
    EXPECT_EQ(console.calls, (std::vector<std::string>{"flush1", "binary1", "out:\x01\x02",
                                                       "out:\x03", "flush1", "binary0"}));

    console.out.clear();
    // The null pointer ends the list. An empty string does not: it prints as a blank line and the
    // lines after it still follow.
    const char *lines[] = {"first", "", "third", nullptr};
    EXPECT_EQ(user.EmitHelp(lines), 0);
    EXPECT_EQ(console.out, "first\n\nthird\n");
}

TEST_F(ClientUserTest, HandleErrorAndMessageRouteBySeverity)
{
    Error failed;
    failed.Set(MsgClient::NoMergeProgramSpecifiedZVMERGE);
    user.HandleError(&failed);
    EXPECT_EQ(console.err, "No merge program specified with $ZVMERGE or $MERGE.\n");

    console.err.clear();
    user.Message(&failed);
    EXPECT_EQ(console.err, "No merge program specified with $ZVMERGE or $MERGE.\n");
    EXPECT_EQ(console.out, "");

    // Information goes to standard output with its generic code as level.
    Error info;
    info.Set(MsgClient::NavigateURL) << "http://example.invalid/";
    console.err.clear();
    user.Message(&info);
    EXPECT_EQ(console.err, "");
    EXPECT_EQ(console.out, "Navigate to URL: http://example.invalid/\n"); // generic 34: no marker

    Error plain;
    // Generic code 0 becomes level '0', which prints the text without a marker.
    plain.Set(MsgServer::SpecificationNotCorrectedGivingUp); // generic 0
    console.out.clear();
    user.Message(&plain);
    EXPECT_EQ(console.out, "Specification not corrected -- giving up.\n");

    Error one;
    // An informational id built by hand to have generic code 1, which becomes level '1' and so the
    // single "... " marker.
    one.Set(ErrorId{ErrorId::Make(E_INFO, 0, 1, 8, 999), "usage note"});
    console.out.clear();
    user.Message(&one);
    EXPECT_EQ(console.out, "... usage note\n");
}

// An edited file goes after a clean message and stays after an error, with
// a message saying so.
TEST_F(ClientUserTest, MessageDisposesOfTheEditedFile)
{
    struct Case
    {
        const char *what;
        ErrorId id;
        // Severity alone does not decide this. The "not corrected" message prints on standard
        // output as information does, yet the file stays; ErrorSpecification is an error, yet the
        // file goes.
        bool removed;
    } cases[] = {
        {"information", MsgClient::NavigateURL, true},
        {"form not corrected", MsgServer::SpecificationNotCorrectedGivingUp, false},
        {"form error", MsgServer::ErrorSpecification, true},
        {"other error", MsgClient::NoMergeProgramSpecifiedZVMERGE, false},
    };
    int n = 0;
    for (const Case &c : cases)
    {
        const std::string path = MakeFile("edit" + std::to_string(n++));
        std::unique_ptr<FileSys> f(FileSys::Create(FTY_TEXT));
        f->Set(StrRef(path.c_str()));
        // This mark is what makes the file a temporary one that a later message may remove. The
        // test of the user's own file leaves the call out, and there the file survives.
        f->MarkDeleteOnClose();
        Error e;
        user.Edit(f.get(), &e);
        f.reset(); // the edit keeps the file past its object
        ASSERT_TRUE(Exists(path)) << c.what;

        Error msg;
        // The argument is supplied for each id, though some of the texts have no place for it.
        msg.Set(c.id) << "x";
        console.err.clear();
        user.Message(&msg);
        EXPECT_EQ(Exists(path), !c.removed) << c.what;
        // A search and not a comparison, because the message's own text may stand in err beside
        // the notice.
        const bool keptMessage =
            console.err.find("Edited File " + path + " kept due to errors.") != std::string::npos;
        EXPECT_EQ(keptMessage, !c.removed) << c.what << ": " << console.err;

        // Forgotten either way: the next message touches nothing.
        console.err.clear();
        user.Message(&msg);
        EXPECT_EQ(console.err.find("Edited File"), std::string::npos) << c.what;
    }
}

TEST_F(ClientUserTest, ErrorPauseShowsTheTextAndRemovesTheEditedFile)
{
    const std::string path = MakeFile("paused");
    std::unique_ptr<FileSys> f(FileSys::Create(FTY_TEXT));
    f->Set(StrRef(path.c_str()));
    f->MarkDeleteOnClose();
    Error e;
    user.Edit(f.get(), &e);
    f.reset();

    char text[] = "Something went wrong.\n";
    Error pause;
    // The console has no input, so the read that follows the text meets end of file at once and
    // reports it in the Error. The edited file is removed all the same.
    user.ErrorPause(text, &pause);
    EXPECT_EQ(console.err, "Something went wrong.\n");
    EXPECT_TRUE(pause.CheckId(MsgClient::EOFReadingTerminal)) << Formatted(pause);
    EXPECT_FALSE(Exists(path));
}

// A file that is not a temporary one is the user's own (a workspace file
// edited in a merge): no later message or pause removes it.
TEST_F(ClientUserTest, AnEditedFileOfTheUsersOwnIsNeverRemoved)
{
    const std::string path = MakeFile("mine");
    std::unique_ptr<FileSys> f(FileSys::Create(FTY_TEXT));
    f->Set(StrRef(path.c_str()));
    Error e;
    user.Edit(f.get(), &e);
    f.reset();

    // This same message removes a temporary file in MessageDisposesOfTheEditedFile, and a pause
    // removes one in the test above, so both ways of losing the file are tried here.
    Error info;
    info.Set(MsgClient::NavigateURL) << "x";
    user.Message(&info);
    char text[] = "Something went wrong.\n";
    Error pause;
    user.ErrorPause(text, &pause);
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(console.err.find("Edited File"), std::string::npos) << console.err;
}

// A prompt prints its message as it is, reads one line (at most 2047
// bytes) and drops one "\n" and then one "\r"; nothing past the line is
// taken, so what follows is there for the next read.
TEST_F(ClientUserTest, PromptReadsOneLine)
{
    // Longer than one prompt can take: the first answer is 2047 bytes, the second the other 3000 -
    // 2047 = 953 up to the newline, and the third prompt meets end of file.
    const std::string longLine(3000, 'x');
    struct Case
    {
        const char *what;
        std::string input;
        std::vector<std::string> answers; // "<eof>": the prompt failed
    } cases[] = {
        {"CR LF", "yes\r\n", {"yes", "<eof>"}},
        {"LF", "yes\nno\n", {"yes", "no", "<eof>"}},
        {"empty line", "\n", {"", "<eof>"}},
        {"only one CR goes", "a\r\r\n", {"a\r"}},
        {"CR alone stays inside", "a\rb\n", {"a\rb"}},
        {"last line without end", "abc", {"abc", "<eof>"}},
        {"no input", "", {"<eof>"}},
        {"long line in pieces",
         longLine + "\n",
         {std::string(2047, 'x'), std::string(953, 'x'), "<eof>"}},
    };
    for (const Case &c : cases)
    {
        RecordingConsole scripted;
        scripted.input = c.input;
        // Large enough for one read to deliver both lines of "yes\nno\n", so the second answer
        // shows that the first prompt left the next line in place.
        scripted.readStep = 1000;
        ClientUser asking;
        asking.SetConsole(&scripted);
        for (const std::string &expected : c.answers)
        {
            // Starts with old text so that a failed prompt is seen to empty the buffer and a good
            // one to replace what was there.
            StrBuf rsp("stale");
            Error e;
            asking.Prompt(StrRef("Say: "), rsp, 0, &e);
            if (expected == "<eof>")
            {
                EXPECT_TRUE(e.CheckId(MsgClient::EOFReadingTerminal)) << c.what;
                EXPECT_EQ(rsp.Length(), 0u) << c.what;
                break;
            }
            EXPECT_FALSE(e.Test()) << c.what << ": " << Formatted(e);
            EXPECT_EQ(std::string(rsp.Text(), rsp.Length()), expected) << c.what;
            // The byte after the answer must be zero, because callers may use Text() as a C
            // string.
            EXPECT_EQ(rsp.Text()[rsp.Length()], '\0') << c.what;
        }
    }

    // The message goes out unchanged and is flushed before reading; with
    // noOutput nothing is printed; a message prompt formats the message.
    console.input = "one\ntwo\nthree\nrest of input";
    StrBuf rsp;
    Error e;
    user.Prompt(StrRef("Sure? "), rsp, 0, &e);
    EXPECT_EQ(console.calls, (std::vector<std::string>{"out:Sure? ", "flush1"}));
    // The extra 1 is noOutput: the message is missing from console.out below, yet the line "two"
    // is read as usual.
    user.Prompt(StrRef("Hidden? "), rsp, 0, 1, &e);
    EXPECT_EQ(rsp, "two");
    Error msg;
    msg.Set(MsgClient::NavigateURL) << "u";
    user.Prompt(&msg, rsp, 0, &e);
    EXPECT_EQ(rsp, "three");
    EXPECT_EQ(console.out, "Sure? Navigate to URL: u");
    EXPECT_FALSE(e.Test()) << Formatted(e);
    StrBuf rest;
    // Has to come last, since it takes all remaining input. Getting exactly the fourth piece shows
    // that the three prompts before it used up their own lines and no more.
    user.InputData(&rest, &e);
    EXPECT_EQ(rest, "rest of input");
}

// A login prompt is offered only to someone at a terminal on all three
// streams, and never when the user object was made without the flag or is
// quiet.
TEST_F(ClientUserTest, MayPromptForLoginNeedsTheTerminal)
{
    // The first case meets every condition and is the only one that allows a prompt. The next five
    // each break one condition, so a check that is dropped fails in a case of its own, and the
    // last has no terminal at all.
    struct Case
    {
        int flag;
        bool quiet;
        bool in, out, err;
        int expected;
    } cases[] = {
        {1, false, true, true, true, 1},    {0, false, true, true, true, 0},
        {1, true, true, true, true, 0},     {1, false, false, true, true, 0},
        {1, false, true, false, true, 0},   {1, false, true, true, false, 0},
        {1, false, false, false, false, 0},
    };
    for (const Case &c : cases)
    {
        RecordingConsole terminal;
        terminal.terminals[0] = c.in;
        terminal.terminals[1] = c.out;
        terminal.terminals[2] = c.err;
        ClientUser asking(c.flag, -1);
        asking.SetConsole(&terminal);
        if (c.quiet) asking.SetQuiet();
        EXPECT_EQ(asking.MayPromptForLogin(), c.expected)
            << c.flag << c.quiet << c.in << c.out << c.err;
    }
}

TEST_F(ClientUserTest, InputDataReadsAllOfStandardInput)
{
    std::string input;
    for (int i = 0; i < 150000; ++i)
        input.push_back(static_cast<char>('a' + i % 26));
    // A zero byte near the start would cut the result to seven bytes if the data were handled as a
    // C string anywhere on the way.
    input[7] = '\0';
    console.input = input;
    // No read can return more than 9999 bytes, so the 150000 bytes need at least sixteen reads:
    // fifteen full ones give 149985 and the last gives 15. A short read must therefore not be
    // taken for the end of input.
    console.readStep = 9999; // short reads
    StrBuf buf("old content");
    Error e;
    user.InputData(&buf, &e);
    EXPECT_FALSE(e.Test());
    ASSERT_EQ(buf.Length(), input.size());
    EXPECT_EQ(std::string(buf.Text(), buf.Length()), input);
    EXPECT_EQ(buf.Text()[buf.Length()], '\0');

    console.input.clear();
    // Must go with the clear above: with input empty and taken still at 150000, the unsigned
    // subtraction in Read would wrap round and copy from beyond the string.
    console.taken = 0;
    user.InputData(&buf, &e);
    EXPECT_EQ(buf.Length(), 0u);
}

// Browse reports the address in every case and hands only http and https
// addresses to the desktop's opener, as one argument, unless browsing is
// turned off.
TEST_F(ClientUserTest, BrowseReportsAndOpensOnlyWebAddresses)
{
    // The cases show that the scheme is matched without regard to case, as are the words that turn
    // browsing off, and that an address with a blank or shell characters still reaches the opener
    // whole.
    struct Case
    {
        const char *url;
        const char *browse; // ZVUSEBROWSER
        bool opened;
    } cases[] = {
        {"http://example.invalid/a b", "", true},
        {"HTTPS://example.invalid/?q=$(x);y", "yes", true},
        {"file:///etc/passwd", "", false},
        {"/usr/bin/xterm", "", false},
        {"javascript:alert(1)", "", false},
        {"http://example.invalid/", "no", false},
        {"http://example.invalid/", "FALSE", false},
        {"http://example.invalid/", "False", false},
    };
    for (const Case &c : cases)
    {
        Environment env;
        env.Override("ZVUSEBROWSER", c.browse);
        user.SetEnviro(&env);
        bin.ClearLog();
        console.err.clear();
        user.Browse(StrRef(c.url));
        EXPECT_EQ(console.err, std::string("Navigate to URL: ") + c.url + "\n") << c.url;
        // The log holds the program's name on one line and then each argument in brackets on its
        // own line. Equality therefore proves both that one program ran and that the address was
        // not split.
        EXPECT_EQ(bin.Log(), c.opened ? std::string("xdg-open\n[") + c.url + "]\n" : "")
            << c.url << " " << c.browse;
    }
    EXPECT_EQ(console.out, "");
    // The last Environment ended with its loop pass, so the user must not go on pointing at it.
    user.SetEnviro(nullptr);
}

// The editor and merge program are the user's settings, split into words
// and run without a shell; every file is one argument of its own.
TEST_F(ClientUserTest, EditAndMergeRunTheConfiguredPrograms)
{
    // A name that a shell would split, quote and run parts of.
    const std::string path = MakeFile("a b \"c\" $(touch x);'d'.txt");

    // ZVEDITOR wins over EDITOR, as the first row shows. In the second, words split at blanks
    // outside quotes and the quotes themselves go, so the editor gets two options and then the
    // path as a third argument.
    struct Case
    {
        const char *zveditor, *editor, *shell, *log;
    } editors[] = {
        {"myedit", "other", "/bin/sh", "myedit\n"},
        {"myedit -w --flag=\"x y\"", "", "", "myedit\n[-w]\n[--flag=x y]\n"},
        {"", "other", "/bin/sh", "other\n"},
        {"", "", "/bin/sh", "vi\n"},
        {"", "", "", "notepad\n"},
    };
    for (const Case &c : editors)
    {
        Environment own;
        own.Override("ZVEDITOR", c.zveditor);
        own.Override("EDITOR", c.editor);
        own.Override("SHELL", c.shell);
        user.SetEnviro(&own);
        bin.ClearLog();
        std::unique_ptr<FileSys> f(FileSys::Create(FTY_UNICODE));
        f->Set(StrRef(path.c_str()));
        Error e;
        user.Edit(f.get(), &e);
        EXPECT_FALSE(e.Test()) << Formatted(e);
        EXPECT_EQ(bin.Log(), std::string(c.log) + "[" + path + "]\n") << c.zveditor;
        user.SetEnviro(nullptr);
        Error clean;
        user.Message(&clean); // drop the edit file bookkeeping
    }
    EXPECT_FALSE(Exists(dir + "/x"));

    // A program that cannot start.
    Environment missing;
    missing.Override("ZVEDITOR", "no-such-editor-anywhere");
    user.SetEnviro(&missing);
    std::unique_ptr<FileSys> text(FileSys::Create(FTY_TEXT));
    text->Set(StrRef(path.c_str()));
    Error failed;
    user.Edit(text.get(), &failed);
    // A failed start comes back through the Error handed to Edit, with the program's name in the
    // text.
    EXPECT_NE(Formatted(failed).find("Execution Failed: no-such-editor-anywhere"),
              std::string::npos)
        << Formatted(failed);
    Error clean;
    user.Message(&clean);

    std::unique_ptr<FileSys> bin2(FileSys::Create(FTY_BINARY));
    bin2->Set(StrRef(path.c_str()));
    Error e;
    bin.ClearLog();
    user.Edit(bin2.get(), &e);
    // The environment still names the editor that cannot start, yet the error is about the file's
    // type, so the type is judged before a program is run.
    EXPECT_TRUE(e.CheckId(MsgClient::CantEditTypeFile));
    EXPECT_NE(Formatted(e).find(path + " - can't edit this type of file!"), std::string::npos);
    EXPECT_EQ(bin.Log(), "");
    user.Message(&clean);

    // Merge: base, both legs and the result in that order; a Unicode result
    // with a charset goes to the Unicode merge program, told the charset.
    bin.Add("mymerge");
    bin.Add("umerge");
    const std::string base = MakeFile("base"), leg1 = MakeFile("leg 1"), leg2 = MakeFile("leg2"),
                      out = MakeFile("result;rm");
    auto fileOf = [](const std::string &p, unsigned type, int charset)
    {
        std::unique_ptr<FileSys> f(FileSys::Create(type));
        f->Set(StrRef(p.c_str()));
        f->SetContentCharSet(charset);
        return f;
    };
    auto b = fileOf(base, FTY_TEXT, 0), l1 = fileOf(leg1, FTY_TEXT, 0),
         l2 = fileOf(leg2, FTY_TEXT, 0);
    const std::string files = "[" + base + "]\n[" + leg1 + "]\n[" + leg2 + "]\n[" + out + "]\n";
    // The Unicode program needs both a Unicode result and a nonzero charset: the third row has
    // both and gets "utf8" ahead of the files, while the fourth and fifth have only one of them
    // and run the ordinary program. In the first row ZVMERGE wins over MERGE.
    struct MergeCase
    {
        const char *zvmerge, *merge, *unicodeMerge;
        unsigned resultType;
        int charset;
        std::string log; // empty: no program, the message instead
    } merges[] = {
        {"mymerge -3", "umerge", "", FTY_TEXT, 0, "mymerge\n[-3]\n" + files},
        {"", "mymerge", "", FTY_TEXT, 0, "mymerge\n" + files},
        {"mymerge", "", "umerge", FTY_UNICODE, 1, "umerge\n[utf8]\n" + files},
        {"mymerge", "", "umerge", FTY_UNICODE, 0, "mymerge\n" + files},
        {"mymerge", "", "umerge", FTY_TEXT, 1, "mymerge\n" + files},
        {"", "", "umerge", FTY_TEXT, 0, ""},
        {"", "", "", FTY_TEXT, 0, ""},
    };
    for (const MergeCase &c : merges)
    {
        Environment own;
        own.Override("ZVMERGE", c.zvmerge);
        own.Override("MERGE", c.merge);
        own.Override("ZVMERGEUNICODE", c.unicodeMerge);
        user.SetEnviro(&own);
        bin.ClearLog();
        // Made anew in each pass because its type and charset choose the program; the base and the
        // legs stay the same throughout.
        auto result = fileOf(out, c.resultType, c.charset);
        Error m;
        user.Merge(b.get(), l1.get(), l2.get(), result.get(), &m);
        EXPECT_EQ(bin.Log(), c.log) << c.zvmerge << "/" << c.merge;
        if (c.log.empty())
            EXPECT_TRUE(m.CheckId(MsgClient::NoMergeProgramSpecifiedZVMERGE)) << Formatted(m);
        else
            EXPECT_FALSE(m.Test()) << Formatted(m);
    }
    user.SetEnviro(nullptr);
}

// The merge program gets base, first leg, second leg and result in that
// order: a merge tool made of GNU diff3 writes the result, which equals
// what diff3 gives on the same files run here, with and without a conflict.
TEST_F(ClientUserTest, MergeResultMatchesDiff3)
{
    // diff3 wants the first leg, the base and the second leg, whereas Merge passes the base first,
    // hence the swap of $2 and $1. The inner quotes keep names such as "base file" in one piece.
    bin.AddRaw("merge3", "diff3 -m \"$2\" \"$1\" \"$3\" > \"$4\"");
    Environment env;
    env.Override("ZVMERGE", "merge3");
    user.SetEnviro(&env);
    struct Case
    {
        const char *what, *base, *leg1, *leg2;
    } cases[] = {
        {"apart", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n"},
        {"conflict", "a\nb\nc\n", "a\nB1\nc\n", "a\nB2\nc\n"},
        {"same change", "a\nb\n", "a\nX\n", "a\nX\n"},
    };
    for (const Case &c : cases)
    {
        auto write = [&](const std::string &name, const char *bytes)
        {
            const std::string path = dir + "/" + name;
            FILE *f = std::fopen(path.c_str(), "wb");
            std::fputs(bytes, f);
            std::fclose(f);
            std::unique_ptr<FileSys> file(FileSys::Create(FTY_TEXT));
            file->Set(StrRef(path.c_str()));
            return file;
        };
        // The result starts empty in each pass, because "wb" truncates it. A merge program that
        // wrote nothing would thus leave a mismatch and not the previous case's answer.
        auto base = write("base file", c.base), leg1 = write("leg 1", c.leg1),
             leg2 = write("leg 2", c.leg2), result = write("result", "");
        Error e;
        user.Merge(base.get(), leg1.get(), leg2.get(), result.get(), &e);
        // diff3 exits with 1 when it finds a conflict, and Merge is still expected to leave the
        // Error clear in that case.
        EXPECT_FALSE(e.Test()) << Formatted(e);

        std::string expected;
        // The paths must be spelled just as Merge passes them, since diff3 puts file names into
        // its conflict markers. Another spelling would make the conflict case differ.
        const std::string command =
            "diff3 -m '" + dir + "/leg 1' '" + dir + "/base file' '" + dir + "/leg 2'";
        if (FILE *p = popen(command.c_str(), "r"))
        {
            char block[4096];
            size_t n;
            while ((n = std::fread(block, 1, sizeof(block), p)) > 0)
                expected.append(block, n);
            pclose(p);
        }
        std::string merged;
        if (FILE *f = std::fopen((dir + "/result").c_str(), "rb"))
        {
            char block[4096];
            size_t n;
            while ((n = std::fread(block, 1, sizeof(block), f)) > 0)
                merged.append(block, n);
            std::fclose(f);
        }
        // If diff3 could not run, both texts would be empty and compare equal, so an empty
        // expectation has to fail by itself.
        EXPECT_FALSE(expected.empty()) << c.what;
        EXPECT_EQ(merged, expected) << c.what;
    }
    user.SetEnviro(nullptr);
}

TEST_F(ClientUserTest, ResolveProgressAndSmallSlots)
{
    Error e;
    // The cast picks the ClientMerge form of Resolve, as a bare nullptr would fit the action form
    // as well.
    EXPECT_EQ(user.Resolve(static_cast<ClientMerge *>(nullptr), &e), 0);
    // A content merge is the merge object's own interactive loop.
    struct AskedMerge : ClientMerge
    {
        int AutoResolve(int) override { return 1; }
        // The comma counts the call and then gives the answer. Resolve on the user must hand this
        // value back unchanged.
        int Resolve(Error *) override { return ++asked, RESOLVE_THEIRS; }
        int DetectResolve() override { return 0; }
        int IsAcceptable() override { return 0; }
        FileSys *GetBaseFile() override { return nullptr; }
        FileSys *GetYourFile() override { return nullptr; }
        FileSys *GetTheirFile() override { return nullptr; }
        FileSys *GetResultFile() override { return nullptr; }
        int GetYourChunks() override { return 0; }
        int GetTheirChunks() override { return 0; }
        int GetBothChunks() override { return 0; }
        int GetConflictChunks() override { return 0; }
        void Open(const StrPtr &, Error *, CharSetCvt *, int) override {}
        void Write(const StrPtr &, const StrPtr *, Error *) override {}
        void Close(Error *) override {}
        void Select(int, Error *) override {}
        void ChmodYours(const StrPtr &, Error *) override {}
        void SetTheirTime(const StrPtr &) override {}
        int asked = 0;
    } merge;
    EXPECT_EQ(user.Resolve(&merge, &e), ClientMerge::RESOLVE_THEIRS);
    EXPECT_EQ(merge.asked, 1);
    // An action resolve is the resolve object's own, here in preview.
    ClientActionResolve action(&user);
    // Suggests an answer so that the preview has something to ignore: the result is still a skip.
    action.suggest = ClientActionResolve::RESOLVE_THEIRS;
    EXPECT_EQ(user.Resolve(&action, 1, &e), ClientActionResolve::RESOLVE_SKIP);
    EXPECT_FALSE(e.Test());

    // The sized form asks the one-argument form only from 1024 bytes on.
    struct Counting : ClientUser
    {
        // Overriding this form hides the base class's other CreateProgress, so the using
        // declaration is needed to make the sized form callable on counting.
        ClientProgress *CreateProgress(int type) override
        {
            ++asked;
            return nullptr;
        }
        using ClientUser::CreateProgress;
        int asked = 0;
    } counting;
    // Both sizes yield nullptr here, so only asked tells whether the one-argument form was
    // reached.
    EXPECT_EQ(counting.CreateProgress(1, int64_t{1023}), nullptr);
    EXPECT_EQ(counting.asked, 0);
    counting.CreateProgress(1, int64_t{1024});
    EXPECT_EQ(counting.asked, 1);

    EXPECT_EQ(user.ProgressIndicator(), 0);
    EXPECT_EQ(user.CanParallelProgress(1), 0);
    EXPECT_EQ(user.GetUserFlag(), 0);
    EXPECT_EQ(user.GetApiLevel(), 96);
    EXPECT_EQ(ClientUser(0, 42).GetApiLevel(), 42);

    std::unique_ptr<FileSys> f(user.File(FTY_BINARY));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetType(), static_cast<FileSysType>(FTY_BINARY));

    // The interrupt state belongs to the whole process. It is saved first and turned on again only
    // if it was on, so that later tests find it as it was.
    const bool wasDisabled = InterruptHandler::IsDisabled();
    user.DisableCleanup();
    EXPECT_TRUE(InterruptHandler::IsDisabled());
    if (!wasDisabled) InterruptHandler::Enable();
}

// The user object owns its transfer and single-sign-on handler.
TEST_F(ClientUserTest, OwnsTransferAndSsoHandler)
{
    // Static because the member functions of a local struct cannot use the enclosing function's
    // automatic variables. Both destructors add to it.
    static int destroyed = 0;
    struct OwnedTransfer : ClientTransfer
    {
        ~OwnedTransfer() override { ++destroyed; }
        int Transfer(ClientApi *, ClientUser *, const char *, StrArray &, StrDict &, int,
                     Error *) override
        {
            return 0;
        }
    };
    struct Sso : ClientSSO
    {
        ~Sso() override { ++destroyed; }
    };
    // A static keeps its value if the test is repeated in one process, so the count starts over
    // here.
    destroyed = 0;
    {
        ClientUser owner;
        // Both objects must come from new, since the owner deletes them. It ends with the inner
        // block, and one transfer plus one handler make the count of 2 checked after it.
        OwnedTransfer *t = new OwnedTransfer;
        Sso *s = new Sso;
        owner.SetTransfer(t);
        owner.SetSsoHandler(s);
        EXPECT_EQ(owner.GetTransfer(), t);
        EXPECT_EQ(owner.GetSsoHandler(), s);
    }
    EXPECT_EQ(destroyed, 2);
    ClientUser empty;
    EXPECT_EQ(empty.GetTransfer(), nullptr);
    EXPECT_EQ(empty.GetSsoHandler(), nullptr);
}

TEST(ClientUserNULLTest, KeepsTheErrorAndDropsOutput)
{
    // The console and the kept error are declared outside the block, so they outlive the user that
    // is given their addresses and can be examined after it is gone.
    RecordingConsole console;
    Error kept;
    {
        ClientUserNULL silent(&kept);
        silent.SetConsole(&console);
        Error e;
        StrBuf arg("//depot/x");
        e.Set(MsgClient::EditedFileKeptDueErrors) << arg;
        silent.Message(&e);
        arg.Set("overwritten"); // the kept copy stands on its own
        silent.EmitInfo('1', "info");
        silent.EmitText("text", 4);
        silent.EmitError("error");
        StrBufDict record;
        record.SetVar("a", "b");
        silent.OutputStat(&record);
    }
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
    EXPECT_TRUE(kept.CheckId(MsgClient::EditedFileKeptDueErrors));
    // By now the original error and its argument have both been destroyed, so the text can come
    // only from what kept holds itself.
    EXPECT_EQ(Formatted(kept), "Edited File //depot/x kept due to errors.");

    // Without an Error to keep messages in, Message and HandleError have to drop them and still
    // print nothing.
    ClientUserNULL dropAll(nullptr);
    dropAll.SetConsole(&console);
    Error e;
    e.Set(MsgClient::NoMergeProgramSpecifiedZVMERGE);
    dropAll.Message(&e);
    dropAll.HandleError(&e);
    dropAll.EmitInfo('0', "x");
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
}

} // namespace clientuser_test
