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

#include "client/clientusernull.h"
#include "support/environment.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/interrupthandler.h"
#include "support/msgcatalog.h"
#include "support/strbufdict.h"

namespace
{

// Records every console call in order: "out:" and "err:" for writes,
// "flush1"/"flush2", "binary1"/"binary0".  Input comes from a string, in
// reads of at most readStep bytes.
class RecordingConsole : public ClientUserConsole
{
public:
    void Write(int stream, const char *data, int length) override
    {
        std::string bytes(data, static_cast<size_t>(length));
        (stream == 2 ? err : out) += bytes;
        if (length > 0) calls.push_back((stream == 2 ? "err:" : "out:") + bytes);
    }
    void Flush(int stream) override { calls.push_back("flush" + std::to_string(stream)); }
    void SetBinaryMode(int binary) override { calls.push_back("binary" + std::to_string(binary)); }
    int Read(char *buf, int length) override
    {
        ++reads;
        const size_t n = std::min({input.size() - taken, static_cast<size_t>(length), readStep});
        std::memcpy(buf, input.data() + taken, n);
        taken += n;
        return static_cast<int>(n);
    }

    std::string out, err;
    std::vector<std::string> calls;
    std::string input;
    size_t taken = 0;
    size_t readStep = 1000;
    int reads = 0;
};

class ClientUserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        user.SetConsole(&console);
        char pattern[] = "/tmp/clientuser.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        nftw(
            dir.c_str(),
            [](const char *path, const struct stat *, int, FTW *) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    std::string MakeFile(const std::string &name)
    {
        std::string path = dir + "/" + name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        (void)write(fd, "text\n", 5);
        close(fd);
        return path;
    }
    static bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

    RecordingConsole console;
    ClientUser user;
    std::string dir;
};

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

    user.SetQuiet();
    console.out.clear();
    for (const Case &c : cases)
        user.EmitInfo(c.level, c.text);
    EXPECT_EQ(console.out, "");
}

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
    user.EmitBinary("\x01\x02", 2);
    user.EmitBinary("\x03", 1);
    user.EmitBinary("", 0);
    user.EmitBinary("", 0);
    EXPECT_EQ(console.calls, (std::vector<std::string>{"flush1", "binary1", "out:\x01\x02",
                                                       "out:\x03", "flush1", "binary0"}));

    console.out.clear();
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
    plain.Set(MsgServer::SpecificationNotCorrectedGivingUp); // generic 0
    console.out.clear();
    user.Message(&plain);
    EXPECT_EQ(console.out, "Specification not corrected -- giving up.\n");

    Error one;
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
        f->MarkDeleteOnClose();
        Error e;
        user.Edit(f.get(), &e);
        f.reset(); // the edit keeps the file past its object
        ASSERT_TRUE(Exists(path)) << c.what;

        Error msg;
        msg.Set(c.id) << "x";
        console.err.clear();
        user.Message(&msg);
        EXPECT_EQ(Exists(path), !c.removed) << c.what;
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
    Error e;
    user.Edit(f.get(), &e);

    char text[] = "Something went wrong.\n";
    Error pause;
    user.ErrorPause(text, &pause);
    EXPECT_EQ(console.err, "Something went wrong.\n");
    EXPECT_TRUE(pause.CheckId(MsgClient::EOFReadingTerminal)) << Formatted(pause);
    EXPECT_FALSE(Exists(path));
}

// No console input in this build: every prompt answers as at the end of
// input and reads nothing.
TEST_F(ClientUserTest, PromptsReadNothingAndFailSoftly)
{
    console.input = "yes\r\n";
    StrBuf rsp("stale");
    Error e;
    user.Prompt(StrRef("Are you sure? "), rsp, 0, &e);
    EXPECT_EQ(rsp.Length(), 0u);
    EXPECT_TRUE(e.CheckId(MsgClient::EOFReadingTerminal)) << Formatted(e);

    Error msg;
    msg.Set(MsgClient::NavigateURL) << "u";
    Error e2;
    rsp.Set("stale");
    user.Prompt(&msg, rsp, 1, 0, &e2);
    EXPECT_EQ(rsp.Length(), 0u);
    EXPECT_TRUE(e2.Test());
    EXPECT_EQ(console.reads, 0);
    EXPECT_EQ(user.MayPromptForLogin(), 0);
    ClientUser eager(1, -1);
    EXPECT_EQ(eager.MayPromptForLogin(), 0);
}

TEST_F(ClientUserTest, InputDataReadsAllOfStandardInput)
{
    std::string input;
    for (int i = 0; i < 150000; ++i)
        input.push_back(static_cast<char>('a' + i % 26));
    input[7] = '\0';
    console.input = input;
    console.readStep = 9999; // short reads
    StrBuf buf("old content");
    Error e;
    user.InputData(&buf, &e);
    EXPECT_FALSE(e.Test());
    ASSERT_EQ(buf.Length(), input.size());
    EXPECT_EQ(std::string(buf.Text(), buf.Length()), input);
    EXPECT_EQ(buf.Text()[buf.Length()], '\0');

    console.input.clear();
    console.taken = 0;
    user.InputData(&buf, &e);
    EXPECT_EQ(buf.Length(), 0u);
}

// Browse reports the address the server named and opens nothing.
TEST_F(ClientUserTest, BrowseOnlyReportsTheAddress)
{
    Environment env;
    env.Override("ZVUSEBROWSER", "yes");
    user.SetEnviro(&env);
    user.Browse(StrRef("file:///etc/passwd"));
    EXPECT_EQ(console.err, "Navigate to URL: file:///etc/passwd\n");
    EXPECT_EQ(console.out, "");
}

TEST_F(ClientUserTest, EditMergeAndDiffStartNoProgram)
{
    Environment env;
    user.SetEnviro(&env);
    const std::string path = MakeFile("f.txt");

    struct Case
    {
        const char *zveditor, *editor, *shell, *chosen;
    } editors[] = {
        {"myedit", "other", "/bin/sh", "myedit"},
        {"", "other", "/bin/sh", "other"},
        {"", "", "/bin/sh", "vi"},
        {"", "", "", "notepad"},
    };
    for (const Case &c : editors)
    {
        Environment own;
        own.Override("ZVEDITOR", c.zveditor);
        own.Override("EDITOR", c.editor);
        own.Override("SHELL", c.shell);
        user.SetEnviro(&own);
        std::unique_ptr<FileSys> f(FileSys::Create(FTY_TEXT));
        f->Set(StrRef(path.c_str()));
        Error e;
        user.Edit(f.get(), &e);
        EXPECT_NE(Formatted(e).find(std::string("Execution Failed: ") + c.chosen + ":"),
                  std::string::npos)
            << Formatted(e);
        user.SetEnviro(nullptr);
        Error clean;
        user.Message(&clean); // drop the edit file bookkeeping
    }

    std::unique_ptr<FileSys> bin(FileSys::Create(FTY_BINARY));
    bin->Set(StrRef(path.c_str()));
    Error e;
    user.Edit(bin.get(), &e);
    EXPECT_TRUE(e.CheckId(MsgClient::CantEditTypeFile));
    EXPECT_NE(Formatted(e).find(path + " - can't edit this type of file!"), std::string::npos);

    Environment none;
    none.Override("ZVMERGE", "");
    none.Override("MERGE", "");
    user.SetEnviro(&none);
    Error m;
    user.Merge(bin.get(), bin.get(), bin.get(), bin.get(), &m);
    EXPECT_TRUE(m.CheckId(MsgClient::NoMergeProgramSpecifiedZVMERGE)) << Formatted(m);

    Environment merge;
    merge.Override("ZVMERGE", "touch");
    user.SetEnviro(&merge);
    Error m2;
    user.Merge(bin.get(), bin.get(), bin.get(), bin.get(), &m2);
    EXPECT_NE(Formatted(m2).find("Execution Failed: touch"), std::string::npos);

    Error d;
    user.Diff(bin.get(), bin.get(), 0, nullptr, &d);
    EXPECT_TRUE(d.Test());
    EXPECT_EQ(console.out, "");
    user.SetEnviro(nullptr);
}

TEST_F(ClientUserTest, ResolveProgressAndSmallSlots)
{
    Error e;
    EXPECT_EQ(user.Resolve(static_cast<ClientMerge *>(nullptr), &e), 0);
    EXPECT_EQ(user.Resolve(static_cast<ClientActionResolve *>(nullptr), 1, &e), 0);
    EXPECT_FALSE(e.Test());

    // The sized form asks the one-argument form only from 1024 bytes on.
    struct Counting : ClientUser
    {
        ClientProgress *CreateProgress(int type) override
        {
            ++asked;
            return nullptr;
        }
        using ClientUser::CreateProgress;
        int asked = 0;
    } counting;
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

    const bool wasDisabled = InterruptHandler::IsDisabled();
    user.DisableCleanup();
    EXPECT_TRUE(InterruptHandler::IsDisabled());
    if (!wasDisabled) InterruptHandler::Enable();
}

// The user object owns its transfer and single-sign-on handler.
TEST_F(ClientUserTest, OwnsTransferAndSsoHandler)
{
    static int destroyed = 0;
    struct Transfer : ClientTransfer
    {
        ~Transfer() override { ++destroyed; }
    };
    struct Sso : ClientSSO
    {
        ~Sso() override { ++destroyed; }
    };
    destroyed = 0;
    {
        ClientUser owner;
        Transfer *t = new Transfer;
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
    EXPECT_EQ(Formatted(kept), "Edited File //depot/x kept due to errors.");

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
