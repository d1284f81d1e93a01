// The personal-server worker; see serverhelper.h.  The algorithms read top
// to bottom as the steps of finding, preparing, initialising and cloning.

#include "client/serverhelper.h"

#include <cstring>
#include <memory>
#include <strings.h>

#include "client/client.h"
#include "support/charsetapi.h"
#include "support/charsetcvt.h"
#include "support/commandargs.h"
#include "support/environment.h"
#include "support/hostinfo.h"
#include "support/msgcatalog.h"
#include "support/pipedcommand.h"
#include "support/platform/clock.h"
#include "support/platform/filedirs.h"
#include "support/platform/fileio.h"
#include "support/platform/filelocks.h"
#include "support/platform/filestatus.h"
#include "support/strutil.h"

namespace
{

// Extend writes no terminator; every text here is also read as a C string.
void AddChar(StrBuf &out, char c)
{
    out.Extend(c);
    out.Terminate();
}

// The comparison stops at the end of either string, so a text shorter than the prefix is simply no
// match. It reads text as a C string and therefore needs the terminator.
bool StartsWith(const StrPtr &text, const char *prefix)
{
    return std::strncmp(text.Text(), prefix, std::strlen(prefix)) == 0;
}

void Decimal(StrBuf &out, int64_t value)
{
    // The longest int64_t, -9223372036854775808, takes 20 characters, so 24 bytes hold it and the
    // terminator. The text is built against the end of the buffer, not its start.
    char buf[24];
    char *end = buf + sizeof(buf) - 1;
    *end = 0;
    out.Append(StrPtr::Itoa64(value, end));
}

// Appends text with a tab after every line feed but a final one, the form
// of a multi-line spec field.
void AppendIndentedValue(StrBuf &out, const StrPtr &text)
{
    const char *p = text.Text();
    int n = static_cast<int>(text.Length());
    for (int i = 0; i < n; ++i)
    {
        AddChar(out, p[i]);
        // The final line feed gets no tab, because nothing follows it: "a\nb\n" becomes
        // "a\n\tb\n". Without the tabs the further lines would not be part of the field.
        if (p[i] == '\n' && i + 1 < n) AddChar(out, '\t');
    }
}

// Returns true only if the whole text was written; otherwise e names the failed step. With append
// the old content stays and the text goes after it, without it the file is emptied first.
bool WriteWholeFile(const StrPtr &path, const StrPtr &text, bool append, Error *e)
{
    Platform::OpenRequest request;
    request.access = 1;
    request.create = true;
    request.truncate = !append;
    request.append = append;
    // Not writable by group or others: the client reads no configuration
    // file that others could change.
    request.mode = 0644;
    int fd = Platform::OpenFile(path.Text(), request);
    if (fd < 0)
    {
        e->SetSysError("open", path.Text());
        return false;
    }
    int64_t written = Platform::WriteFile(fd, text.Text(), text.Length());
    // A short write counts as a failure too, and the descriptor is closed on both outcomes.
    bool ok = written == static_cast<int64_t>(text.Length());
    if (!ok) e->SetSysError("write", path.Text());
    Platform::CloseFile(fd);
    return ok;
}

// Appends to out without clearing it. True means the end of the file was reached; after a read
// error the result is false and out keeps what had been read by then.
bool ReadWholeFile(const StrPtr &path, StrBuf &out)
{
    Platform::OpenRequest request;
    int fd = Platform::OpenFile(path.Text(), request);
    if (fd < 0) return false;
    char buf[4096];
    int64_t n;
    while ((n = Platform::ReadFile(fd, buf, sizeof(buf))) > 0)
        out.Append(buf, static_cast<int>(n));
    Platform::CloseFile(fd);
    return n == 0;
}

// Creates path and every missing parent.
bool MakeDirectories(const StrPtr &path)
{
    std::string p(path.Text());
    // Starting at 1 keeps the leading slash of an absolute path from being taken as an empty part:
    // "/a/b" tries "/a", then "/a/b". An empty path creates nothing and counts as success.
    for (size_t i = 1; i <= p.size(); ++i)
    {
        if (i < p.size() && p[i] != '/') continue;
        std::string part = p.substr(0, i);
        // The second existence test, after a failed creation, accepts a directory that someone
        // else made between the first test and the attempt.
        if (!Platform::PathEntryExists(part.c_str()) &&
            Platform::MakeDirectory(part.c_str()) != 0 && !Platform::PathEntryExists(part.c_str()))
            return false;
    }
    return true;
}

// Puts exactly one slash in between if the directory does not end in one. An empty directory gives
// "/name", a path at the root, so callers pass a directory that is already filled in.
void Join(StrBuf &out, const StrPtr &directory, const char *name)
{
    out.Set(directory);
    if (!out.Length() || out.Text()[out.Length() - 1] != '/') AddChar(out, '/');
    out.Append(name);
}

} // namespace

ServerHelper::ServerHelper(Error *)
{
    version.Set("2024.1.MAIN-TEST_ONLY/LINUX64/2591221");
    // The configuration file name is kept for this process only: a helper
    // must not change the user's persistent settings as a side effect.
    Environment env;
    const char *config = env.Get("ZVCONFIG");
    configName.Set(config ? config : "zvconfig.txt");
    // Taken once here; Exists resolves a relative directory against this value, not against the
    // directory current at that later time.
    HostInfo::GetCwd(cwd);
}

ServerHelper::~ServerHelper() = default;

// Fills in only what is blank, so values set earlier win. A generated client name such as
// "ann-dvcs-1700000000" is kept in the member, and later calls therefore reuse it instead of
// making a second name from a later time.
void ServerHelper::FillUserAndClient()
{
    user.TrimBlanks();
    if (!user.Length())
    {
        Client c;
        user.Set(c.GetUser());
    }
    client.TrimBlanks();
    if (!client.Length())
    {
        client.Set(user);
        client.Append("-dvcs-");
        Decimal(client, static_cast<int32_t>(Platform::SecondsNow()));
    }
}

// Prepares and initialises c for one of two servers. For the remote one, port, user and client
// name are set here. In local mode they are not, and the settings written by ConfigFileText have
// to supply them. After an error every caller returns without running a command on c.
void ServerHelper::ConfigureClient(Client &c, bool localMode, Error *e)
{
    c.GetEnviro()->Override("ZVCONFIG", configName.Text());
    if (!localMode)
    {
        // The port is stored in the member because the messages and the origin spec name it later.
        if (!remotePort.Length()) remotePort.Set(c.GetPort());
        FillUserAndClient();
        c.Settings().SetPort(remotePort);
        c.SetUser(user);
        c.Settings().SetClient(client);
    }
    c.SetProtocol("tag", StrRef(""));
    c.SetProtocol("enableStreams", StrRef(""));
    if (protocolSetting.Length()) c.SetProtocolV(protocolSetting.Text());
    // Explicit translation numbers win over a charset name; the name is looked up only when no
    // numbers were set.
    if (transSet)
        c.SetTrans(transOutput, transContent, transNames, transDialog);
    else if (charsetName.Length())
        c.SetTransByName(charsetName.Text(), e);
    if (e->Test()) return;
    if (dir.Length()) c.SetCwd(dir);
    if (password.Length()) c.SetPassword(password, true);
    c.Settings().SetProg(prog);
    c.Settings().SetVersion(version);
    c.Init(e);
}

// The first name is the command sent, the second is the label the callbacks go by. One command can
// thus be treated differently by its purpose: "remote" runs as remote-out, remote-in and
// remote-out2. Label and caller must be set before Run, since the callbacks read them while it is
// running.
void ServerHelper::RunCommand(Client &c, const char *name, const char *as, ClientUser *ui,
                              const std::vector<StrBuf> &args)
{
    command.Set(as);
    caller = ui;
    std::vector<char *> argv;
    // These pointers refer to the texts in args, which the caller keeps alive until Run has
    // returned.
    for (const StrBuf &a : args)
        argv.push_back(const_cast<char *>(a.Text()));
    c.SetArgv(static_cast<int>(argv.size()), argv.data());
    c.Run(name, this);
}

void ServerHelper::Tell(ClientUser *ui, Error &message)
{
    if (ui) ui->Message(&message);
}

// --- finding a personal server --------------------------------------------

int ServerHelper::Exists(ClientUser *ui, Error *e)
{
    // Finds out whether dir already belongs to a personal server: 1 if so, otherwise 0. A 0 also
    // comes back after an error, so the caller has to look at e as well. An unset dir means cwd; a
    // relative "work" under /home/ann becomes /home/ann/work, and that absolute path is stored for
    // the later steps.
    if (!dir.Length()) dir.Set(cwd);
    StrBuf path;
    if (dir.Text()[0] == '/')
        path.Set(dir);
    else
        Join(path, cwd, dir.Text());

    if (!Platform::PathEntryExists(path.Text()) && !MakeDirectories(path))
        e->SetSysError("mkdir", path.Text());

    if (!e->Test())
    {
        Environment env;
        // The name has to be overridden before the files are loaded, because it decides which
        // files those are.
        env.Override("ZVCONFIG", configName.Text());
        env.LoadConfigFiles(path);
        dir.Set(path);
        // Any charset but "none", in upper or lower case, means unicode. Without the variable the
        // earlier value stays, which may still be the negative "not known" that InitLocalServer
        // refuses.
        if (const char *cs = env.Get("ZVCHARSET")) unicode = strcasecmp(cs, "none") ? 1 : 0;
        if (const char *ig = env.Get("ZVIGNORE")) ignoreNames.Set(ig);
        ignoreFile.Clear();
        const char *p = ignoreNames.Text();
        // Takes the first entry of the semicolon list that is neither empty nor contains a
        // backslash: "a\b;;x.txt" gives x.txt. This is the single file WriteIgnoreFile looks at;
        // the whole list still goes into the configuration.
        while (*p && !ignoreFile.Length())
        {
            const char *end = p;
            while (*end && *end != ';')
                ++end;
            std::string name(p, end - p);
            if (!name.empty() && name.find('\\') == std::string::npos) ignoreFile.Set(name.c_str());
            p = *end ? end + 1 : end;
        }
        if (!ignoreFile.Length())
        {
            // The default is added to the list as well as chosen as the file, so that the
            // configuration written later names the file that is created.
            ignoreNames.Append(";zvignore.txt");
            ignoreFile.Set("zvignore.txt");
        }

        StrBuf root;
        Join(root, dir, ".zvroot");
        const char *initRoot = env.Get("ZVINITROOT");
        // Either sign is enough: a configured root, even one in another place, or a .zvroot
        // directory here. Being quiet suppresses only the message, not the result.
        if (initRoot || Platform::PathEntryExists(root.Text()))
        {
            if (!quiet && ui)
            {
                Error msg;
                msg.Set(MsgClient::NothingDoExistingDvcsTree) << (initRoot ? initRoot : ".zvroot");
                ui->Message(&msg);
            }
            return 1;
        }
        if (!CheckFileLocking(e)) pending.Set(MsgClient::FileLockingCheckFailedQuarnel);
    }

    // The locking message set above is the more specific one and is kept; the system error from e
    // is used only if nothing is pending yet.
    if (!pending.Test() && e->Test()) pending = *e;
    // Once shown, the message is cleared so that it does not stop a later step. Without a ui it
    // stays pending, and CommonPrepareStart then declines to go on.
    if (pending.Test() && ui)
    {
        ui->Message(&pending);
        pending.Clear();
    }
    return 0;
}

// Tries out whether the file system of dir really enforces locks, using two descriptors of one
// scratch file, db.check, which is removed again whatever the outcome. Returns 1 if every step
// behaved as expected, otherwise 0 with e set.
int ServerHelper::CheckFileLocking(Error *e)
{
    StrBuf path;
    Join(path, dir, "db.check");
    Platform::OpenRequest writeRequest;
    writeRequest.access = 1;
    writeRequest.create = true;
    writeRequest.truncate = true;
    int a = Platform::OpenFile(path.Text(), writeRequest);
    Platform::OpenRequest readRequest;
    int b = a >= 0 ? Platform::OpenFile(path.Text(), readRequest) : -1;
    bool ok = a >= 0 && b >= 0;
    if (ok)
    {
        // Each step lists the result it must have. While a holds the exclusive lock b must be
        // refused a shared one; after a lets go b must get it, and then a must be refused. A
        // system that grants everything fails at the second step, one that grants nothing at the
        // first.
        struct Step
        {
            int fd;
            int kind;
            bool succeeds;
        } steps[] = {{a, Platform::LockExclusiveTry, true},  {b, Platform::LockSharedTry, false},
                     {a, Platform::LockUnlock, true},        {b, Platform::LockSharedTry, true},
                     {a, Platform::LockExclusiveTry, false}, {b, Platform::LockUnlock, true}};
        for (const Step &s : steps)
            if ((Platform::LockByte(s.fd, s.kind) == 0) != s.succeeds) ok = false;
    }
    if (!ok) e->SetSysError("lockFile", "db.check");
    if (b >= 0) Platform::CloseFile(b);
    if (a >= 0) Platform::CloseFile(a);
    Platform::RemoveFile(path.Text());
    return ok ? 1 : 0;
}

// Asks the remote for its settings ahead of a clone; OutputStat stores them while the command
// runs. The InfoRead bit then tells CommonPrepareStart not to ask again and to keep the port set
// here. A result of 1 means the query was sent; an error from closing the connection shows only in
// e.
int ServerHelper::ReadRemoteInfo(const StrPtr *remote, ClientUser *ui, Error *e)
{
    if (remote) remotePort.Set(*remote);
    Client c;
    ConfigureClient(c, false, e);
    if (e->Test())
    {
        pending = *e;
        return 0;
    }
    RunCommand(c, "info", "info", ui, {});
    state |= InfoRead;
    c.Final(e);
    return 1;
}

// --- callbacks ------------------------------------------------------------

void ServerHelper::InputData(StrBuf *buf, Error *)
{
    // Both labels belong to commands run with "-i", so specText must be filled before RunCommand
    // is called. For any other command the buffer is left as it is.
    if (command == "remote-in" || command == "server-in") buf->Set(specText);
}

void ServerHelper::OutputError(const char *text)
{
    // The two commands that probe the login have these messages counted instead of shown; the
    // prepare methods turn the count into AddLoginMessages. Only the first 16 or 24 characters,
    // the length of each phrase, are compared, so whatever follows them does not matter.
    if ((command == "remotes" || command == "login-s") &&
        (!std::strncmp(text, "Quarnel password", 16) ||
         !std::strncmp(text, "Your session has expired", 24)))
    {
        ++loginFailures;
        return;
    }
    if (caller) caller->OutputError(text);
}

void ServerHelper::OutputInfo(char level, const char *text)
{
    // Confirmations of these internal steps are hidden from the user unless server debugging is
    // on.
    if ((command == "remote-in" || command == "switch") && !serverDebug.Length()) return;
    if (caller) caller->OutputInfo(level, text);
}

void ServerHelper::OutputText(const char *data, int length)
{
    if (caller) caller->OutputText(data, length);
}

ClientProgress *ServerHelper::CreateProgress(int type)
{
    return caller ? caller->CreateProgress(type) : ClientUserProgress::CreateProgress(type);
}

int ServerHelper::ProgressIndicator()
{
    return caller ? caller->ProgressIndicator() : 1;
}

void ServerHelper::OutputStat(StrDict *record)
{
    if (command == "info")
    {
        // The mere presence of the field means unicode; its value is not looked at.
        unicode = record->GetVar("unicode") ? 1 : 0;
        StrPtr *ch = record->GetVar("caseHandling");
        // A missing field counts as case-sensitive. An unknown value leaves caseFlag unchanged,
        // and if that is still empty InitLocalServer stops with an error.
        if (!ch || *ch == "sensitive")
            caseFlag.Set("-C0");
        else if (*ch == "insensitive")
            caseFlag.Set("-C1");
        else if (*ch == "hybrid")
            caseFlag.Set("-C2");
        StrPtr *af = record->GetVar("allowFetch");
        // Only 2 or more permits cloning: "1" or a missing field gives 0, "2" gives 1.
        allowFetch = af && af->Atoi() >= 2 ? 1 : 0;
    }
    else if (command == "remotes")
    {
        // A filled remoteId is how PrepareToCloneRemote learns that the remote exists.
        if (StrPtr *id = record->GetVar("RemoteID")) remoteId.Set(*id);
    }
    else if (command == "remote-out")
        ReadRemoteOut(record);
    else if (command == "remote-out2")
    {
        // Every field is kept here, not just the map lines, because RebuiltSpecText has to write
        // the entire spec back.
        depotMap.ClearVars();
        StrRef name, value;
        for (int i = 0; record->VarAt(i, name, value); ++i)
            depotMap.SetVar(name, value);
    }
    else if (command == "counter")
    {
        if (StrPtr *v = record->GetVar("value")) maxCommitChange = v->Atoi();
    }
    else if (command == "fetch")
    {
        StrPtr *changes = record->GetVar("changeCount");
        StrPtr *revs = record->GetVar("totalFileCount");
        if (changes && revs && !quiet && caller)
        {
            Error msg;
            msg.Set(MsgClient::ChangeContainingTotalFileRevision) << *changes << *revs;
            caller->Message(&msg);
        }
    }
}

// Stores the remote's spec and checks that it can be cloned: all map lines must name one depot and
// have the stream form. There is no return value; a problem is left in pending, which
// PrepareToCloneRemote tests after the command.
void ServerHelper::ReadRemoteOut(StrDict *record)
{
    StrRef name, value;
    for (int i = 0; record->VarAt(i, name, value); ++i)
    {
        if (!StartsWith(name, "DepotMap"))
        {
            if (StartsWith(name, "ArchiveLimits"))
                archiveLimits.SetVar(name, value);
            else if (name == "Description")
                description.Append(&value);
            else if (name == "Options")
                options.Append(&value);
            continue;
        }
        AddChar(depotMapValues, '\n');
        depotMapValues.Append(&value);
    }
    // A second pass once every DepotMap value is known: message 56 lists
    // them all.
    bool first = true;
    for (int i = 0; record->VarAt(i, name, value); ++i)
    {
        if (!StartsWith(name, "DepotMap")) continue;
        // An exclusion line ("-//depot/...") names the same depot as the
        // lines it narrows, so its "-" is skipped like the quote.
        const char *v = value.Text();
        if (*v == '"') ++v;
        if (*v == '-') ++v;
        StrBuf d;
        if (v[0] == '/' && v[1] == '/')
        {
            // The depot is the text between the leading slashes and the next one:
            // "//depot/main/..." gives "depot". Without a further slash the rest of the value is
            // taken.
            const char *end = std::strchr(v + 2, '/');
            d.Set(v + 2, end ? static_cast<unsigned>(end - v - 2) : std::strlen(v + 2));
        }
        if (!std::strncmp(d.Text(), "...", 3))
        {
            pending.Set(MsgClient::RemoteCloneSpecInvalid);
            return;
        }
        // The first map line fixes the depot for all others, so "//depot/a/..." followed by
        // "//other/b/..." is refused.
        if (first)
            depot.Set(d);
        else if (d != depot)
        {
            pending.Set(MsgClient::RemoteSpecReferencesMultipleDepots) << depotMapValues;
            return;
        }
        first = false;
        StrBuf left;
        const char *l = value.Text();
        // The left side ends at the closing quote if it is quoted, since it may contain spaces,
        // and otherwise at the first space.
        if (*l == '"')
        {
            const char *close = std::strchr(l + 1, '"');
            left.Set(l + 1, close ? static_cast<unsigned>(close - l - 1) : std::strlen(l + 1));
        }
        else
        {
            const char *sp = std::strchr(l, ' ');
            left.Set(l, sp ? static_cast<unsigned>(sp - l) : std::strlen(l));
        }
        StrRef bare(left.Text()[0] == '-' ? left.Text() + 1 : left.Text());
        // The test ignores a leading "-" but the message shows it. The loop carries on and still
        // stores the line; the pending message is what makes the preparation fail.
        if (!HasStreamForm(bare)) pending.Set(MsgClient::RemoteMapEntryCannotAllocated) << left;
        depotMap.SetVar(name, value);
    }
}

// --- preparing a clone ----------------------------------------------------

bool ServerHelper::HasStreamForm(const StrPtr &path)
{
    // True if two non-empty names and something after them follow the double slash.
    // "//depot/main/..." passes; "//depot/..." fails for want of a third slash, and
    // "//depot/main/" because nothing comes after it.
    const char *p = path.Text();
    int n = static_cast<int>(path.Length());
    if (n < 3 || p[0] != '/' || p[1] != '/' || p[2] == '/') return false;
    const char *second = std::strchr(p + 2, '/');
    if (!second || second[1] == '/') return false;
    const char *third = std::strchr(second + 1, '/');
    return third && third[1] != 0;
}

// Returns 0 if nothing was found, 1 for a reserved character and 2 for an embedded "...". The
// first finding decides, but the scan runs on so that spaceFound covers the whole examined part.
int ServerHelper::HasBadPathChars(const StrPtr &path, bool *spaceFound)
{
    // The last four characters are left out so that a closing "/..." is not reported as embedded.
    // Of the 16 characters of "//depot/main/..." the first 12 are examined; a path of four or
    // fewer is not examined at all.
    int span = static_cast<int>(path.Length()) - 4;
    const char *p = path.Text();
    if (spaceFound) *spaceFound = false;
    int verdict = 0;
    for (int i = 0; i < span; ++i)
    {
        if (p[i] == ' ' && spaceFound) *spaceFound = true;
        if (verdict) continue;
        if (std::strchr("@%#*", p[i]))
            verdict = 1;
        else if (p[i] == '.' && p[i + 1] == '.' && p[i + 2] == '.')
            verdict = 2;
    }
    return verdict;
}

int ServerHelper::DepotMapLine(const StrPtr &path, const StrPtr &localStream, int given,
                               StrBuf &line, Error *e)
{
    const char *p = path.Text();
    int n = static_cast<int>(path.Length());
    const char *dots = std::strstr(p, "/...");
    // The first "/..." has to be the one at the end. "//depot/.../x/..." therefore does not count
    // as ending in dots, goes on as a single file and is then refused by HasBadPathChars.
    bool endsDots = dots && dots - p == n - 4;
    bool streamForm = HasStreamForm(path);
    bool oneFile = false;
    StrBuf namePart;
    // A path without the "/..." end names one file, even when its folders
    // have the stream form: //depot/dir/file.c lands as file.c in the
    // local stream.
    if (!endsDots)
    {
        if (n < 2 || p[0] != '/' || p[1] != '/' || !std::strchr(p + 2, '/') || p[n - 1] == '/')
        {
            e->Set(MsgClient::FilepathCannotMapped) << path;
            return 0;
        }
        oneFile = true;
        // The name keeps its leading slash, so it can be joined directly to the stream.
        namePart.Set(std::strrchr(p, '/'));
    }
    else if (!streamForm)
    {
        e->Set(MsgClient::FilepathTooWideOpen) << path;
        return 0;
    }
    bool space = false;
    int bad = HasBadPathChars(path, &space);
    if (bad)
    {
        e->Set(bad == 1 ? MsgClient::FilepathContainsIllegalCharacters
                        : MsgClient::FilepathContainsEmbeddedWildcard)
            << path;
        return 0;
    }
    StrBuf s;
    // A bare stream name given by the user is completed: "main" becomes "//stream/main". A name
    // containing a slash is used as it stands.
    if (given && !std::strchr(localStream.Text(), '/')) s.Set("//stream/");
    s.Append(&localStream);
    line.Clear();
    if (oneFile)
    {
        line.Set(s);
        line.Append(&namePart);
        AddChar(line, ' ');
        line.Append(&path);
    }
    else
    {
        line.Set(s);
        line.Append("/... ");
        // The space would otherwise separate the two sides of the line: //stream/main/...
        // "//depot/my dir/..."
        if (space) AddChar(line, '"');
        line.Append(&path);
        if (space) AddChar(line, '"');
    }
    return 1;
}

// On 1 the client is connected and the caller must call Final on it; on 0 nothing is left for the
// caller to close. The reason for a 0 is always in pending, but not in every case in e.
int ServerHelper::CommonPrepareStart(const StrPtr *remote, Client &c, ClientUser *ui, bool copyAll,
                                     Error *e)
{
    bool notAllowed = false;
    if ((state & InfoRead) && allowFetch == 0)
    {
        pending.Set(MsgClient::RemoteServerNotConfiguredClone) << remotePort;
        notAllowed = true;
    }
    if (!(state & InfoRead) && remote) remotePort.Set(*remote);
    // A filled remoteId means an earlier preparation already succeeded, and a second one must not
    // mix its map with the first.
    if (remoteId.Length()) pending.Set(MsgClient::RemoteAlreadyCached) << remoteId;
    if (pending.Test())
    {
        // With copyAll false an already cached remote gives 0 with e untouched. A remote that does
        // not permit fetching is reported in e either way.
        if (copyAll || notAllowed) *e = pending;
        return 0;
    }
    ConfigureClient(c, false, e);
    if (e->Test())
    {
        pending = *e;
        return 0;
    }
    if (!(state & InfoRead))
    {
        RunCommand(c, "info", "info", ui, {});
        state |= InfoRead;
        if (allowFetch == 0)
        {
            pending.Set(MsgClient::RemoteServerNotConfiguredClone) << remotePort;
            *e = pending;
            c.Final(e);
            return 0;
        }
    }
    return 1;
}

void ServerHelper::AddLoginMessages()
{
    pending.Set(MsgClient::RunZvUPLogin) << user << remotePort;
    pending.Set(MsgClient::UserNotCurrentlyLoggedPort) << user << remotePort;
}

// Prepares a clone without a remote spec on the server: the path is turned into a one-line map and
// the origin remote is made up here. The path is checked before the login, so a bad path is
// reported without asking the server about the user.
int ServerHelper::PrepareToCloneFilepath(const StrPtr *remote, const char *path, ClientUser *ui,
                                         Error *e)
{
    Client c;
    if (!CommonPrepareStart(remote, c, ui, false, e)) return 0;
    StrRef p(path);
    StrBuf line;
    Error reason;
    if (!DepotMapLine(p, stream, streamGiven, line, &reason))
    {
        pending = reason;
        *e = pending;
        c.Final(e);
        return 0;
    }
    // Run only for its side effect: a missing or expired login reaches OutputError, which raises
    // loginFailures.
    RunCommand(c, "login", "login-s", ui, {StrBuf(StrRef("-s"))});
    if (loginFailures)
    {
        AddLoginMessages();
        *e = pending;
        c.Final(e);
        return 0;
    }
    c.Final(e);
    // The variable's name does not matter to OriginSpecText, which writes only the values.
    depotMap.SetVar("depotMap", line);
    description.Set("auto-generated from clone command");
    remoteId.Set("origin");
    state |= RemotePrepared;
    return 1;
}

// Works in two steps: "remotes" shows whether the name exists, by filling remoteId, and only then
// is the spec fetched with "remote -o" and checked by ReadRemoteOut. A login failure is tested
// first, because it also leaves remoteId empty.
int ServerHelper::PrepareToCloneRemote(const StrPtr *remote, const char *name, ClientUser *ui,
                                       Error *e)
{
    Client c;
    if (!CommonPrepareStart(remote, c, ui, true, e)) return 0;
    StrRef n(name);
    RunCommand(c, "remotes", "remotes", ui, {StrBuf(StrRef("-E")), StrBuf(n)});
    if (loginFailures)
    {
        AddLoginMessages();
        *e = pending;
    }
    else if (remoteId.Length())
    {
        RunCommand(c, "remote", "remote-out", ui, {StrBuf(StrRef("-o")), StrBuf(n)});
        c.Final(e);
        if (pending.Test())
        {
            *e = pending;
            return 0;
        }
        state |= RemotePrepared;
        return 1;
    }
    else
    {
        pending.Set(MsgClient::RemoteServerPortDoesNot) << remotePort << n;
        *e = pending;
    }
    c.Final(e);
    return 0;
}

// --- creating the personal server -----------------------------------------

void ServerHelper::ConfigFileText(StrBuf &out) const
{
    out.Clear();
    out.Append("ZVIGNORE=");
    out.Append(&ignoreNames);
    out.Append(unicode ? "\nZVCHARSET=auto\n" : "\nZVCHARSET=none\n");
    // $configdir goes into the file literally and is not replaced by the path here.
    out.Append("ZVINITROOT=$configdir\nZVUSER=");
    out.Append(&user);
    // The port is a command line that starts the server program. With a debug setting "-v" and its
    // value take the place of "-J off".
    out.Append("\nZVPORT=rsh:");
    out.Append(&serverProgram);
    out.Append(" -i ");
    if (serverDebug.Length())
    {
        out.Append("-v");
        out.Append(&serverDebug);
    }
    else
        out.Append("-J off");
    out.Append(" -r \"$configdir/.zvroot\"\nZVCLIENT=");
    out.Append(&client);
    AddChar(out, '\n');
}

void ServerHelper::IgnoreFileText(StrBuf &out) const
{
    out.Set(configName);
    AddChar(out, '\n');
    out.Append(&ignoreNames);
    // The .zvroot line is also the mark by which WriteIgnoreFile recognises a file that needs no
    // addition.
    out.Append("\n.svn\n.git\n.DS_Store\n.zvroot\n*.swp\n");
}

void ServerHelper::ServerSpecText(StrBuf &out) const
{
    out.Set("\nServerID: ");
    out.Append(&client);
    out.Append("\nType: server\nServices: local\nDescription:\n\tDVCS local personal repo\n");
}

void ServerHelper::OriginSpecText(StrBuf &out) const
{
    out.Set("\nRemoteID: origin\nAddress: ");
    out.Append(&remotePort);
    out.Append("\nOwner: ");
    out.Append(&user);
    out.Append("\nOptions: ");
    out.Append(&options);
    out.Append("\nDescription: ");
    AppendIndentedValue(out, description);
    out.Append("\nDepotMap:\n");
    // The cast is there because VarAt cannot be called on a const dictionary; the map is only
    // read.
    StrBufDict &map = const_cast<StrBufDict &>(depotMap);
    StrRef name, value;
    for (int i = 0; map.VarAt(i, name, value); ++i)
    {
        AddChar(out, '\t');
        out.Append(&value);
        AddChar(out, '\n');
    }
    StrBufDict &limits = const_cast<StrBufDict &>(archiveLimits);
    // The heading is left out when there are no limits, so the spec has no empty section.
    if (limits.VarCount())
    {
        out.Append("\nArchiveLimits:\n");
        for (int i = 0; limits.VarAt(i, name, value); ++i)
        {
            AddChar(out, '\t');
            out.Append(&value);
            AddChar(out, '\n');
        }
    }
}

// Turns the reply to remote-out2 back into a spec that can be sent in. Its one change of content
// is LastPush, which gets maxCommitChange; both the reply and the counter must have been read
// before.
void ServerHelper::RebuiltSpecText(StrBuf &out)
{
    out.Clear();
    bool mapHeader = false, limitsHeader = false;
    StrRef name, value;
    for (int i = 0; depotMap.VarAt(i, name, value); ++i)
    {
        // These two come with the reply but are not fields of the spec.
        if (name == "specFormatted" || name == "func") continue;
        if (name == "Description")
        {
            out.Append("Description: ");
            AppendIndentedValue(out, value);
            AddChar(out, '\n');
        }
        else if (StartsWith(name, "DepotMap") || StartsWith(name, "ArchiveLimits"))
        {
            bool isMap = StartsWith(name, "DepotMap");
            // Each list arrives as separate variables, and the flag makes its heading appear once,
            // before the first of them.
            bool &header = isMap ? mapHeader : limitsHeader;
            if (!header) out.Append(isMap ? "DepotMap:\n" : "ArchiveLimits:\n");
            header = true;
            AddChar(out, '\t');
            out.Append(&value);
            AddChar(out, '\n');
        }
        else
        {
            out.Append(&name);
            out.Append(":\n\t");
            // If the counter was 42, the field is written with 42 whatever the reply said. A reply
            // without this field gets none added.
            if (name == "LastPush")
                Decimal(out, maxCommitChange);
            else
                out.Append(&value);
            AddChar(out, '\n');
        }
    }
}

// For dir /home/ann/work and user ann the arguments after the program are: -r
// /home/ann/work/.zvroot -xnn -u ann -C0 -q -Joff.
void ServerHelper::InitCommandArgs(CommandArgs &args, const StrPtr &encodedUser,
                                   const char *option) const
{
    StrBuf root;
    Join(root, dir, ".zvroot");
    args.AddArg(serverProgram);
    args.AddArg("-r");
    args.AddArg(root);
    args.AddArg(option);
    args.AddArg("-u");
    args.AddArg(encodedUser);
    args.AddArg(caseFlag);
    args.AddArg("-q");
    args.AddArg("-Joff");
}

void ServerHelper::WriteConfigFile(Error *e)
{
    StrBuf path, text;
    Join(path, dir, configName.Text());
    ConfigFileText(text);
    // A file with content is extended, so the user's settings in it survive. configWrittenNew
    // records the difference for InitServerRoot, which on failure may delete only a file created
    // here.
    bool append = Platform::PathSize(path.Text()) > 0;
    configWrittenNew = !append;
    WriteWholeFile(path, text, append, e);
}

// Creates .zvroot with its server.id and runs the server program on it. Returns 0 on success, 1 if
// a step before the program failed, and otherwise the program's own exit code.
int ServerHelper::InitServerRoot(ClientUser *ui, Error *e)
{
    StrBuf encoded;
    StrBuf serverId(client);
    const char *option = "-xnn";
    if (unicode)
    {
        // The server keeps its names in UTF-8.
        int source = transSet
                         ? transNames
                         : CharSetApi::Lookup(charsetName.Length() ? charsetName.Text() : "auto");
        // Without a known source charset there is no converter, and the names are used unchanged.
        std::unique_ptr<CharSetCvt> cvt(
            source > 0 ? CharSetCvt::CreateConverter(source, CharSetApi::CS_UTF8) : nullptr);
        StrBuf converted(user);
        if (cvt && (!Translate(cvt.get(), converted, source, e) ||
                    !Translate(cvt.get(), serverId, source, e)))
            return 1;
        StrUtil::PercentEncode(converted, encoded, 1, 1);
        // "-xne" is chosen when percent-encoding changed the user name, "-xn" when it did not;
        // outside unicode mode it stays "-xnn".
        option = encoded == converted ? "-xn" : "-xne";
    }
    else
        encoded.Set(user);

    StrBuf root, idPath;
    Join(root, dir, ".zvroot");
    Join(idPath, root, "server.id");
    if (!MakeDirectories(root)) e->SetSysError("mkdir", root.Text());
    if (e->Test()) return 1;
    StrBuf id(serverId);
    AddChar(id, '\n');
    if (!WriteWholeFile(idPath, id, false, e)) return 1;

    CommandArgs args;
    InitCommandArgs(args, encoded, option);
    PipedCommand program;
    StrBuf output;
    Error runError;
    int code = program.Run(args, StrRef(""), output, &runError);
    // If the program could not be run and printed nothing, the run error supplies the text, so the
    // user sees some reason.
    if (runError.Test() && !output.Length()) runError.Fmt(output);
    if (code && !output.Length()) output.Set("no error message");
    output.TrimBlanks();
    if (output.Length() && ui)
    {
        // The output is passed as a parameter of this format, not as the format itself, as it may
        // contain percent signs.
        static const ErrorId programOutput = {ErrorId::Make(1, 1, 0, 0, 0), "%text%"};
        Error msg;
        msg.Set(programOutput) << output;
        ui->Message(&msg);
    }
    if (!code) return 0;
    StrBuf configPath;
    Join(configPath, dir, configName.Text());
    // Undoes the steps above. A configuration file that existed before keeps its content and the
    // lines added to it; server.id goes before the directory that holds it.
    if (configWrittenNew) Platform::RemoveFile(configPath.Text());
    Platform::RemoveFile(idPath.Text());
    Platform::RemoveDirectory(root.Text());
    e->Set(MsgClient::ZvdServerFailedInitialize2015);
    return code;
}

// Replaces text by its UTF-8 form and returns 1. On failure it returns 0 with e set and text
// unchanged.
int ServerHelper::Translate(CharSetCvt *cvt, StrBuf &text, int source, Error *e)
{
    // Leaves room for four output bytes per input byte; the extra 8 keep the buffer from being
    // empty when the text is.
    std::vector<char> buf(text.Length() * 4 + 8);
    const char *from = text.Text();
    const char *end = from + text.Length();
    char *to = buf.data();
    // The same converter serves two calls, so an error from the first must not be seen in the
    // second.
    cvt->ResetError();
    cvt->Convert(&from, end, &to, buf.data() + buf.size());
    // Input left over means the conversion stopped early, which counts as a failure even without
    // an error code.
    if (from != end || cvt->LastError())
    {
        e->Set(MsgSupp::TranslationFailedCorrectBeforeProceeding)
            << text << CharSetApi::Name(source) << CharSetApi::Name(CharSetApi::CS_UTF8);
        return 0;
    }
    text.Set(buf.data(), static_cast<unsigned>(to - buf.data()));
    return 1;
}

// Groups the map lines by stream and makes one argument list per stream. The first list starts
// with "-i", the later ones with "-m -c"; then come "-s" and a path for each line, and the stream
// at the end. The lists have to be run in this order.
void ServerHelper::SwitchArgumentLists(std::vector<std::vector<StrBuf>> &lists)
{
    lists.clear();
    std::vector<StrBuf> values;
    StrRef name, value;
    for (int i = 0; depotMap.VarAt(i, name, value); ++i)
        values.emplace_back(value);

    auto streamOf = [](const StrBuf &v)
    {
        StrBuf s;
        if (v.Length() <= 4) return s;
        const char *p = v.Text();
        while (*p == '-' || *p == '"')
            ++p;
        // The length test keeps the search from starting beyond the end of a very short value.
        const char *first = std::strlen(p) > 2 ? std::strchr(p + 2, '/') : nullptr;
        const char *second = first ? std::strchr(first + 1, '/') : nullptr;
        if (second) s.Set(p, static_cast<unsigned>(second - p));
        return s;
    };
    auto pathOf = [](const StrBuf &v, const StrBuf &s)
    {
        const char *p = v.Text();
        bool quoted = *p == '"';
        if (quoted) ++p;
        // Skips the stream and the slash after it: for "//depot/main/src/... //r/src/..." and
        // "//depot/main" the result is "src/...".
        size_t skip = s.Length() + 1;
        StrBuf out;
        if (std::strlen(p) < skip) return out;
        p += skip;
        const char *end = std::strchr(p, quoted ? '"' : ' ');
        out.Set(p, end ? static_cast<unsigned>(end - p) : std::strlen(p));
        return out;
    };

    for (size_t i = 0; i < values.size(); ++i)
    {
        StrBuf s = streamOf(values[i]);
        // Later lines of a stream were already collected with its first one, so they start no list
        // of their own.
        if (streamsMade.GetVar(s)) continue;
        streamsMade.SetVar(s, StrRef("1"));
        std::vector<StrBuf> args;
        if (lists.empty())
            args.emplace_back(StrRef("-i"));
        else
        {
            args.emplace_back(StrRef("-m"));
            args.emplace_back(StrRef("-c"));
        }
        args.emplace_back(StrRef("-s"));
        args.push_back(pathOf(values[i], s));
        // Each round adds two arguments. From the 3 of the first list the count can reach 999, and
        // the stream makes it 1000, the most a list can hold.
        for (size_t j = i + 1; j < values.size() && args.size() < 998; ++j)
        {
            const char *v = values[j].Text();
            if (!std::strncmp(v, s.Text(), s.Length()))
            {
                args.emplace_back(StrRef("-s"));
                args.push_back(pathOf(values[j], s));
            }
        }
        args.push_back(s);
        lists.push_back(std::move(args));
    }
}

// Uses two connections in turn: the first stores the server spec and is closed, the second creates
// the streams. The server must have been initialised and the configuration written before, as both
// connect in local mode.
bool ServerHelper::SetupServer(ClientUser *ui)
{
    Error local;
    {
        Client c;
        ConfigureClient(c, true, &local);
        if (local.Test())
        {
            pending = local;
            return false;
        }
        ServerSpecText(specText);
        RunCommand(c, "server", "server-in", ui, {StrBuf(StrRef("-i"))});
        c.Final(&local);
        if (local.Test())
        {
            Tell(ui, local);
            return false;
        }
        if (pending.Test())
        {
            Tell(ui, pending);
            return false;
        }
    }
    Client c;
    ConfigureClient(c, true, &local);
    if (local.Test())
    {
        pending = local;
        return false;
    }
    std::vector<std::vector<StrBuf>> lists;
    SwitchArgumentLists(lists);
    for (const auto &args : lists)
    {
        RunCommand(c, "switch", "switch", ui, args);
        if (pending.Test()) break;
    }
    // Without any map lines one plain switch still creates a stream, named only if the user gave a
    // name.
    if (lists.empty())
    {
        std::vector<StrBuf> args{StrBuf(StrRef("-i"))};
        if (streamGiven) args.push_back(stream);
        RunCommand(c, "switch", "switch", ui, args);
    }
    c.Final(&local);
    if (pending.Test())
    {
        Tell(ui, pending);
        return false;
    }
    return true;
}

void ServerHelper::WriteIgnoreFile()
{
    StrBuf path, text;
    Join(path, dir, ignoreFile.Text());
    IgnoreFileText(text);
    // Errors of writing go in here and are dropped: a missing ignore file does not make the
    // initialisation fail.
    Error ignored;
    if (Platform::PathSize(path.Text()) > 0)
    {
        StrBuf existing;
        // When cloning, an existing ignore file is left alone, as is one that cannot be read.
        if (remoteId.Length() || !ReadWholeFile(path, existing)) return;
        const char *p = existing.Text();
        while (*p)
        {
            const char *end = std::strchr(p, '\n');
            size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
            // Drops the carriage return of a CRLF line so that ".zvroot" is recognised there too,
            // at its length of 7.
            if (n && p[n - 1] == '\r') --n;
            if (n == 7 && !std::strncmp(p, ".zvroot", 7)) return;
            p = end ? end + 1 : p + n;
        }
        StrBuf listPath;
        Join(listPath, dir, ignoreNames.Text());
        WriteWholeFile(listPath, text, true, &ignored);
        return;
    }
    WriteWholeFile(path, text, false, &ignored);
}

int ServerHelper::InitLocalServer(ClientUser *ui, Error *e)
{
    FillUserAndClient();
    // Runs once per helper: a further call changes nothing and returns 0, whatever the first one's
    // outcome was.
    if (state & (InitDone | InitFailed)) return 0;
    // This check and the next return 0 with e set and leave state alone, so the caller must test e
    // and may call again once the value is known. Both values come from the remote's info or are
    // set beforehand.
    if (!caseFlag.Length())
    {
        e->Set(MsgClient::CaseFlagMustSetC0C1);
        return 0;
    }
    if (unicode < 0)
    {
        e->Set(MsgClient::UnicodeMustSet01);
        return 0;
    }
    int r = 0;
    // The order matters: InitServerRoot needs to know whether the configuration file is new,
    // SetupServer connects through that file, and the ignore file is written only once the server
    // is set up.
    WriteConfigFile(e);
    if (!e->Test()) r = InitServerRoot(ui, e);
    if (!r && !e->Test() && SetupServer(ui)) WriteIgnoreFile();
    if (e->Test())
    {
        Tell(ui, *e);
        // Any error must give a positive result; an exit code that is already positive is kept.
        if (r < 1) r = 1;
    }
    if (pending.Test())
    {
        if (r < 1) r = 1;
        // An error already in e is the earlier cause and is not overwritten.
        if (!e->Test()) *e = pending;
    }
    state |= r ? InitFailed : InitDone;
    return r;
}

// --- filling it from the remote -------------------------------------------

int ServerHelper::CloneFromRemote(int depth, int archive, const char *verbose, ClientUser *ui,
                                  Error *e)
{
    // One of the prepare methods must have succeeded before. The result is 1 only if the fetch
    // brought changes and the origin spec was updated; this first refusal is reported in pending
    // alone.
    if (!remoteId.Length())
    {
        pending.Set(MsgClient::NoRemoteCache);
        return 0;
    }
    Client c;
    ConfigureClient(c, true, e);
    if (e->Test())
    {
        pending = *e;
        return 0;
    }
    OriginSpecText(specText);
    RunCommand(c, "remote", "remote-in", ui, {StrBuf(StrRef("-i"))});
    if (pending.Test())
    {
        Tell(ui, pending);
        *e = pending;
        c.Final(e);
        return 0;
    }
    // Here pending only carries a progress message. It has to be cleared afterwards, or later
    // steps would take it for an error.
    pending.Set(MsgClient::Cloning) << remotePort;
    Tell(ui, pending);
    pending.Clear();

    std::vector<StrBuf> args;
    if (verbose) args.emplace_back(StrRef("-v"));
    // A depth of 0 sends no "-m" at all.
    if (depth)
    {
        args.emplace_back(StrRef("-m"));
        StrBuf d;
        Decimal(d, depth);
        args.push_back(d);
    }
    if (archive) args.emplace_back(StrRef("-A"));
    RunCommand(c, "fetch", "fetch", ui, args);
    RunCommand(c, "counter", "counter", ui, {StrBuf(StrRef("maxCommitChange"))});
    // A counter of 0 means the local server has no changes, so there is nothing to record in the
    // spec. The result is 0 although no error was set here.
    if (!maxCommitChange)
    {
        c.Final(e);
        return 0;
    }
    // Reads the stored origin spec back, which replaces depotMap, and sends it in again with
    // LastPush set to the counter just read. The counter must therefore be fetched before the text
    // is rebuilt.
    RunCommand(c, "remote", "remote-out2", ui, {StrBuf(StrRef("-o")), StrBuf(StrRef("origin"))});
    RebuiltSpecText(specText);
    RunCommand(c, "remote", "remote-in", ui, {StrBuf(StrRef("-i"))});
    c.Final(e);
    return 1;
}
