// The default console behaviours of ClientUser (clientuser.h).

#include "client/clientuser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <memory>

#include "client/clientactionresolve.h"
#include "client/clientdiff.h"
#include "client/clientfilekind.h"
#include "client/clientmerge.h"
#include "client/clienttool.h"
#include "support/charsetapi.h"
#include "support/commandrunner.h"
#include "support/consoleechoguard.h"
#include "support/environment.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/interrupthandler.h"
#include "support/msgcatalog.h"
#include "support/platform/console.h"
#include "support/platform/process.h"
#include "support/strdict.h"

// ClientUserConsole

void ClientUserConsole::Write(int stream, const char *data, int length)
{
    // Besides skipping empty writes, this keeps a negative length from reaching the size_t cast
    // below, where it would turn into a huge count.
    if (length <= 0) return;
    // Any stream number other than 2 ends up on standard output, and a short write is not reported
    // to the caller.
    std::fwrite(data, 1, static_cast<size_t>(length), stream == 2 ? stderr : stdout);
}

void ClientUserConsole::Flush(int stream)
{
    std::fflush(stream == 2 ? stderr : stdout);
}

void ClientUserConsole::SetBinaryMode(int) {}

int ClientUserConsole::Read(char *buf, int length)
{
    // Reads descriptor 0 directly instead of through stdio, so bytes beyond the requested length
    // stay with the system for the next reader. Prompt relies on this when it asks for one byte at
    // a time.
    return Platform::ReadDescriptor(0, buf, length);
}

bool ClientUserConsole::IsTerminal(int stream)
{
    return Platform::IsTerminal(stream);
}

ClientUserConsole *ClientUserConsole::Standard()
{
    // Built on the first call and shared from then on. Prompt compares its console with this
    // address to recognise the process's own terminal, so there must be exactly one instance.
    static ClientUserConsole standard;
    return &standard;
}

// ClientUser

// -1 asks for the client protocol level this library speaks.
ClientUser::ClientUser(int loginPromptFlag, int apiLevel)
    : loginPromptFlag(loginPromptFlag), apiLevel(apiLevel == -1 ? 96 : apiLevel)
{
}

ClientUser::~ClientUser()
{
    // Both objects were handed over through their setters and die with the user. Client,
    // environment and console are only borrowed and are left alone.
    delete transfer;
    delete ssoHandler;
}

ClientUserConsole *ClientUser::Console() const
{
    // Resolved on each call, so SetConsole(nullptr) at any time brings the standard streams back.
    return console ? console : ClientUserConsole::Standard();
}

void ClientUser::SetConsole(ClientUserConsole *c)
{
    console = c;
}

void ClientUser::InputData(StrBuf *buf, Error *)
{
    const int block = FileSys::BufferSize() > 0 ? FileSys::BufferSize() : 65536;
    buf->Clear();
    for (;;)
    {
        // Alloc counts the whole block into the buffer's length before anything is read, so both
        // paths below must take back the part that Read did not fill.
        char *room = buf->Alloc(static_cast<unsigned>(block));
        const int n = Console()->Read(room, block);
        // End of input and a read failure are treated alike: what has been collected so far is the
        // result, and the caller gets no error.
        if (n <= 0)
        {
            buf->SetLength(buf->Length() - static_cast<unsigned>(block));
            break;
        }
        // With a block of 65536 and a read of 100 bytes, 65436 are taken back and the length is
        // 100. The next Alloc raises it to 65636, and a read of 0 then returns it to 100.
        buf->SetLength(buf->Length() - static_cast<unsigned>(block - n));
    }
    buf->Terminate();
}

void ClientUser::HandleError(Error *err)
{
    StrBuf text;
    err->Fmt(&text, Error::EF_NEWLINE);
    // Goes through the virtual EmitError, so an interface that overrides only the error output
    // still receives formatted errors.
    EmitError(text.Text());
}

void ClientUser::Message(Error *err)
{
    const int severity = err->GetSeverity();
    // The first message identifies the outcome of a form. An Error without messages gives null,
    // which the tests below guard against.
    const ErrorId *first = err->GetErrorCount() > 0 ? err->GetId(0) : nullptr;
    bool informational = severity == E_INFO;
    bool notCorrected = false;
    bool formError = false;

    if (informational)
    {
        // This message is informational by severity but means that the user gave up on a broken
        // form, so the edited text must survive it.
        notCorrected = first && first->Matches(MsgServer::SpecificationNotCorrectedGivingUp);
        StrBuf text;
        err->Fmt(&text, 0);
        // The generic code becomes the level digit: 1 gives '1', which OutputInfo prints with one
        // "... " prefix.
        EmitInfo(static_cast<char>('0' + err->GetGeneric()), text.Text());
    }
    else
    {
        formError = err->Test() && first && first->Matches(MsgServer::ErrorSpecification);
        HandleError(err);
    }

    // From here on the fate of the file left by Edit is decided. It is removed after an ordinary
    // informational message or a rejected form, and kept with a notice after anything else, so a
    // failed command does not cost the user the typed text.
    if (!editFile.Length()) return;
    if ((informational && !notCorrected) || formError)
    {
        RemoveEditFile(err);
        return;
    }
    Error kept;
    kept.Set(MsgClient::EditedFileKeptDueErrors) << editFile;
    // Forgetting the path stops later messages from announcing or removing the kept file again.
    editFile.Clear();
    HandleError(&kept);
}

void ClientUser::RemoveEditFile(Error *e)
{
    FileSys *f = File(FTY_UNICODE);
    if (f)
    {
        // Only the path is needed for the unlink, so the file type chosen above has no bearing on
        // the contents.
        f->Set(editFile);
        f->Unlink(e);
        delete f;
    }
    editFile.Clear();
}

int ClientUser::EmitError(const char *text)
{
    // The Emit operations hand the data to their Output counterpart and return 0. A derived class
    // such as ClientUserNULL can therefore override the Output half alone and change both.
    OutputError(text);
    return 0;
}

void ClientUser::OutputError(const char *text)
{
    ClientUserConsole *c = Console();
    // Pending standard output goes first, so that an error appears after the text that preceded it
    // when both streams share a terminal.
    c->Flush(1);
    c->Write(2, text, static_cast<int>(std::strlen(text)));
}

int ClientUser::EmitInfo(char level, const char *text)
{
    OutputInfo(level, text);
    return 0;
}

void ClientUser::OutputInfo(char level, const char *text)
{
    // Quiet mode drops informational lines only; errors, text and binary data do not look at the
    // flag.
    if (quiet) return;
    ClientUserConsole *c = Console();
    if (level == '1')
        c->Write(1, "... ", 4);
    else if (level == '2')
        c->Write(1, "... ... ", 8);
    c->Write(1, text, static_cast<int>(std::strlen(text)));
    c->Write(1, "\n", 1);
}

int ClientUser::EmitBinary(const char *data, int length)
{
    OutputBinary(data, length);
    return 0;
}

void ClientUser::OutputBinary(const char *data, int length)
{
    ClientUserConsole *c = Console();
    // The mode follows the data: the first non-empty block switches to binary, and an empty block
    // marks the end and switches back. Output is flushed before each switch so that bytes already
    // buffered leave under the old mode.
    if (length > 0 && !binaryMode)
    {
        c->Flush(1);
        c->SetBinaryMode(1);
        binaryMode = 1;
    }
    else if (length == 0 && binaryMode)
    {
        c->Flush(1);
        c->SetBinaryMode(0);
        binaryMode = 0;
    }
    c->Write(1, data, length);
}

int ClientUser::EmitText(const char *data, int length)
{
    OutputText(data, length);
    return 0;
}

void ClientUser::OutputText(const char *data, int length)
{
    Console()->Write(1, data, length);
}

void ClientUser::OutputStat(StrDict *record)
{
    StrPtr name, value;
    StrBuf line;
    for (int i = 0; record->VarAt(i, name, value); ++i)
    {
        // These two entries are left out of the listing, while all other variables are printed as
        // "name value".
        if (name == "func" || name == "specFormatted") continue;
        line.Clear();
        line << name << " " << value;
        // Names beginning with "other" are indented one level deeper: otherOpen prints as "... ...
        // otherOpen" where depotFile prints as "... depotFile".
        EmitInfo(name.StartsWith("other", 5) ? '2' : '1', line.Text());
    }
    // An empty line at level '0' has no prefix and separates this record from the next.
    OutputInfo('0', "");
}

int ClientUser::OutputStatPartial(StrDict *)
{
    return 0;
}

namespace
{

// The longest answer one prompt reads; the rest of a longer line is left
// for the next read.
const int maxAnswer = 2047;

} // namespace

void ClientUser::Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, int noOutput, Error *e)
{
    ClientUserConsole *c = Console();
    if (!noOutput) c->Write(1, msg.Text(), static_cast<int>(msg.Length()));
    // Input is read a byte at a time and nothing is held back, so there is
    // no buffered input left to flush before the answer.
    c->Flush(1);

    // Echo is a property of the terminal, so it is switched only on the
    // process's own console.  The guard gives it back also when an
    // interrupt ends the process during the prompt.
    std::unique_ptr<ConsoleEchoGuard> echoOff;
    // An embedding program's console never gets the guard, even for a hidden prompt; hiding the
    // answer there is up to that console.
    if (noEcho && c == ClientUserConsole::Standard()) echoOff.reset(new ConsoleEchoGuard);

    rsp.Clear();
    // Tells an empty answer from no answer: a lone newline yields an empty response without error,
    // while end of input before any byte is an error. A last line without a newline is still
    // accepted.
    bool any = false;
    while (rsp.Length() < static_cast<unsigned>(maxAnswer))
    {
        char ch;
        if (c->Read(&ch, 1) != 1) break;
        any = true;
        rsp.Extend(ch);
        if (ch == '\n') break;
    }
    // Echo comes back before the answer is examined, so the end-of-input return below also leaves
    // the terminal restored.
    echoOff.reset();

    if (!any)
    {
        rsp.Clear();
        rsp.Terminate();
        e->Set(MsgClient::EOFReadingTerminal);
        return;
    }
    // One newline and then one carriage return are removed, in that order, so "yes\r\n" becomes
    // "yes". Other spaces stay part of the answer.
    if (rsp.Length() && rsp.Text()[rsp.Length() - 1] == '\n') rsp.SetLength(rsp.Length() - 1);
    if (rsp.Length() && rsp.Text()[rsp.Length() - 1] == '\r') rsp.SetLength(rsp.Length() - 1);
    rsp.Terminate();
}

void ClientUser::Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, Error *e)
{
    // The shorter forms all lead to the full text prompt, so overriding that one is enough to take
    // over every prompt.
    Prompt(msg, rsp, noEcho, 0, e);
}

void ClientUser::Prompt(Error *msg, StrBuf &rsp, int noEcho, int noOutput, Error *e)
{
    StrBuf text;
    msg->Fmt(&text, 0);
    Prompt(text, rsp, noEcho, noOutput, e);
}

void ClientUser::Prompt(Error *msg, StrBuf &rsp, int noEcho, Error *e)
{
    StrBuf text;
    msg->Fmt(&text, 0);
    Prompt(text, rsp, noEcho, e);
}

void ClientUser::ErrorPause(char *text, Error *e)
{
    EmitError(text);
    StrBuf scratch;
    Prompt(StrRef("Hit return to continue..."), scratch, 0, e);
    // The user has seen the error by now, so the edited file is removed here and the next Message
    // finds nothing to decide.
    if (editFile.Length()) RemoveEditFile(e);
}

namespace
{

bool SameNoCase(const char *a, const char *b)
{
    return StrPtr::CompareNoCase(a, b) == 0;
}

} // namespace

// The address is reported in every case; it is opened only when it is an
// http or https address (ShellOpen refuses anything else, since the server
// chose it) and the user did not turn browsing off.
void ClientUser::Browse(const StrPtr &url)
{
    Error report;
    report.Set(MsgClient::NavigateURL) << url;
    HandleError(&report);
    const char *browse = ToolSetting(enviro, "ZVUSEBROWSER");
    // Compared without regard to case, so "No" and "FALSE" also turn browsing off. An unset or
    // different value leaves it on.
    if (browse && (SameNoCase(browse, "false") || SameNoCase(browse, "no"))) return;
    // A failure to open reaches nobody: the address was already shown.
    CommandRunner runner;
    runner.ShellOpen(url.Text(), &report);
}

void ClientUser::RunTool(const char *program, const char *const *arguments, int count,
                         const char *pager, Error *e)
{
    Console()->Flush(1);
    RunClientTool(program, arguments, count, pager, e);
}

void ClientUser::Edit(FileSys *f, Error *e)
{
    if (IsTextKind(f))
    {
        const char *editor = ToolSetting(enviro, "ZVEDITOR");
        if (!editor) editor = ToolSetting(enviro, "EDITOR");
        // With no editor configured, a SHELL setting is taken as the sign of a Unix-like
        // environment and selects vi.
        if (!editor) editor = ToolSetting(enviro, "SHELL") ? "vi" : "notepad";
        const char *arguments[] = {f->Path()->Text()};
        RunTool(editor, arguments, 1, nullptr, e);
    }
    else
    {
        e->Set(MsgClient::CantEditTypeFile) << *f->Path();
    }
    // A temporary file (a form's text) is kept until the next Message or
    // ErrorPause decides its fate. Any other file is the user's own, say a
    // workspace file edited during a merge: never removed on its behalf.
    if (!f->IsDeleteOnClose()) return;
    // Remembering the path and cancelling delete-on-close belong together: the caller may destroy
    // f, and the file must still exist when Message or ErrorPause acts on it. This also happens
    // when the type could not be edited.
    editFile.Set(*f->Path());
    f->KeepOnClose();
}

void ClientUser::Diff(FileSys *f1, FileSys *f2, FileSys *out, int doPage, char *diffFlags, Error *e)
{
    ClientDiff diff(this, Console(), enviro, outputCharset);
    diff.Run(f1, f2, out, doPage, diffFlags, e);
}

void ClientUser::Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e)
{
    // A null output file leaves the destination to the full form.
    Diff(f1, f2, nullptr, doPage, diffFlags, e);
}

void ClientUser::Merge(FileSys *base, FileSys *leg1, FileSys *leg2, FileSys *result, Error *e)
{
    // The order base, leg1, leg2, result is what the configured merge program receives on its
    // command line.
    const char *paths[] = {base->Path()->Text(), leg1->Path()->Text(), leg2->Path()->Text(),
                           result->Path()->Text()};
    const char *unicodeMerge = ToolSetting(enviro, "ZVMERGEUNICODE");
    // The Unicode tool is used only when the result is a Unicode file, has a known character set
    // and the tool is configured. It takes the character set's name ahead of the four paths, hence
    // five arguments; otherwise the ordinary tool gets four.
    if (IsUnicodeKind(result) && result->GetContentCharSet() && unicodeMerge)
    {
        const char *name = CharSetApi::Name(result->GetContentCharSet());
        const char *arguments[] = {name, paths[0], paths[1], paths[2], paths[3]};
        RunTool(unicodeMerge, arguments, 5, nullptr, e);
        return;
    }
    const char *program = ToolSetting(enviro, "ZVMERGE");
    if (!program) program = ToolSetting(enviro, "MERGE");
    if (!program)
    {
        e->Set(MsgClient::NoMergeProgramSpecifiedZVMERGE);
        return;
    }
    RunTool(program, paths, 4, nullptr, e);
}

int ClientUser::Resolve(ClientActionResolve *r, int preview, Error *e)
{
    return r->Resolve(preview, e);
}

int ClientUser::Resolve(ClientMerge *m, Error *e)
{
    // Without a merge object the answer is 0, which callers read as quit.
    return m ? m->Resolve(e) : 0;
}

int ClientUser::EmitHelp(const char *const *lines)
{
    Help(lines);
    return 0;
}

void ClientUser::Help(const char *const *lines)
{
    ClientUserConsole *c = Console();
    // The array has no count, so it must end with a null pointer.
    for (; *lines; ++lines)
    {
        c->Write(1, *lines, static_cast<int>(std::strlen(*lines)));
        c->Write(1, "\n", 1);
    }
}

FileSys *ClientUser::File(int kind)
{
    return FileSys::Create(static_cast<FileSysType>(kind));
}

ClientProgress *ClientUser::CreateProgress(int)
{
    return nullptr;
}

ClientProgress *ClientUser::CreateProgress(int type, int64_t size)
{
    // Small transfers get no indicator: 1023 bytes return null, while 1024 go on to the form
    // without a size, which a derived class may override.
    if (size < 1024) return nullptr;
    return CreateProgress(type);
}

int ClientUser::ProgressIndicator()
{
    return 0;
}

int ClientUser::CanParallelProgress(int)
{
    return 0;
}

void ClientUser::Finished() {}

void ClientUser::SetOutputCharset(int charset)
{
    outputCharset = charset;
}

void ClientUser::DisableCleanup()
{
    InterruptHandler::Disable();
}

void ClientUser::SetQuiet()
{
    quiet = 1;
}

// A login prompt needs somebody at a terminal to answer it and see it.
int ClientUser::MayPromptForLogin()
{
    if (!loginPromptFlag || quiet) return 0;
    ClientUserConsole *c = Console();
    // All three streams must be terminals; redirecting just standard error is enough to make this
    // 0.
    return c->IsTerminal(0) && c->IsTerminal(1) && c->IsTerminal(2) ? 1 : 0;
}

int ClientUser::GetUserFlag()
{
    return userFlag;
}

void ClientUser::SetTransfer(ClientTransfer *t)
{
    // The destructor deletes this object, so the caller must not delete it after handing it over.
    transfer = t;
}

ClientTransfer *ClientUser::GetTransfer()
{
    return transfer;
}

void ClientUser::SetSsoHandler(ClientSSO *handler)
{
    ssoHandler = handler;
}

ClientSSO *ClientUser::GetSsoHandler()
{
    return ssoHandler;
}

void ClientUser::SetClient(Client *c)
{
    std::lock_guard<std::mutex> hold(lock);
    client = c;
}

void ClientUser::SetEnviro(Environment *env)
{
    std::lock_guard<std::mutex> hold(lock);
    enviro = env;
}
