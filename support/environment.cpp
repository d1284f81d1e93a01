// Setting variables and their sources (see environment.h).

#include "support/environment.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "support/debug.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/filesys.h"
#include "support/msgcatalog.h"
#include "support/pathsys.h"
#include "support/platform/fileio.h"
#include "support/platform/filestatus.h"
#include "support/platform/host.h"
#include "support/registrystore.h"
#include "support/strutil.h"

namespace
{

// The names Set knows; only its warning reads the list.
const char *const recognisedNames[] = {
    "ZVALIASES",        "ZVALTSYNC",     "ZVAUDIT",           "ZVAUTH",        "ZVBROKEROPTIONS",
    "ZVCHANGE",         "ZVCHARSET",     "ZVCLIENT",          "ZVCLIENTPATH",  "ZVCOLORS",
    "ZVCOMMANDCHARSET", "ZVCONFIG",      "ZVDEBUG",           "ZVDESCRIPTION", "ZVDIAGLOG",
    "ZVDIFF",           "ZVDIFFUNICODE", "ZVEDITOR",          "ZVEXTENSIONS",  "ZVEXTENSIONTICKET",
    "ZVENVIRO",         "ZVFTPCHANGE",   "ZVFTPDEBUG",        "ZVFTPLOG",      "ZVFTPOPTIONS",
    "ZVFTPPORT",        "ZVFTPPREFIX",   "ZVFTPSYSLOG",       "ZVFTPTEMPLATE", "ZVHOST",
    "ZVIGNORE",         "ZVINITROOT",    "ZVJOURNAL",         "ZVLANGUAGE",    "ZVLOG",
    "ZVLOGINSSO",       "ZVMERGE",       "ZVMERGEUNICODE",    "ZVNAME",        "ZVPAGER",
    "ZVPASSWD",         "ZVPCACHE",      "ZVPFSIZE",          "ZVPOPTIONS",    "ZVPORT",
    "ZVROOT",           "ZVSSLDIR",      "ZVTARGET",          "ZVTICKETS",     "ZVTRUST",
    "ZVUSER",           "ZVWEBPORT",     "ZVWEBSERVICEFLAGS", "ZVWEBVIEWER",   "ZVZEROSYNC",
};

// A configuration file found walking up that is not taken.
const ErrorId ConfigFileNotSafe = {
    ErrorId::Make(E_WARN, 1, EV_CONFIG, 1, 450),
    "Configuration file %file% ignored: it must belong to you or to root and not be writable by "
    "group or others."};

// Whether a configuration file may be read: anybody who can write it could
// choose the server, the trust file or the TLS settings.  It must belong to
// the effective user or to root, and neither its group nor others may write
// it.
bool IsSafeConfigFile(const StrPtr &path)
{
    Platform::FileStatus st;
    if (Platform::StatPath(path.Text(), &st) != 0) return false;
    const bool owner = st.owner == Platform::EffectiveUserId() || st.owner == 0;
    return owner && (st.mode & 022) == 0;
}

// Each file passed over is reported once per process, however often the
// walk runs.
void WarnSkippedConfigFile(const StrPtr &path)
{
    static std::mutex lock;
    static std::set<std::string> reported;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!reported.insert(std::string(path.Text(), path.Length())).second) return;
    }
    Error warning;
    warning.Set(ConfigFileNotSafe) << path;
    errorLog.Report(warning, ErrorLog::ER_DEFAULT);
}

// The process-wide service name, shared by every Environment.
bool serviceNameSet = false;
StrBuf &ProcessServiceName()
{
    static StrBuf name;
    return name;
}

bool SameName(const char *a, const char *b)
{
    return StrPtr::CompareCaseMode(a, b) == 0;
}

// Settings files are text files with CR LF or LF line ends; a path is
// read in the Environment's charset.  Lines come back without their ends.
bool ReadSettingsLines(const StrPtr &path, int charset, StrArray &lines, bool *exists)
{
    std::unique_ptr<FileSys> f = FileSys::CreateUnique(FTY_TEXT | FTY_L_CRLF);
    if (charset) f->SetPathCharSet(charset);
    f->Set(path);
    Error e;
    f->Open(FOM_READ, &e);
    if (e.Test())
    {
        if (exists) *exists = (f->Stat() & STAT_EXISTS) != 0;
        return false;
    }
    StrBuf line;
    while (f->ReadLine(&line, &e) != 0)
        lines.AppendNew()->Set(line);
    f->Close(&e);
    if (e.Test())
    {
        // Read part way: as unreadable as a file that would not open.
        if (exists) *exists = true;
        return false;
    }
    return true;
}

// Removes trailing spaces (spaces only).
void TrimTrailingSpaces(StrBuf &line)
{
    unsigned n = line.Length();
    while (n && line.Text()[n - 1] == ' ')
        --n;
    if (n != line.Length())
    {
        line.SetLength(n);
        line.Terminate();
    }
}

} // namespace

Environment::Environment()
{
    StrBuf path;
    RegistryStore::UserStorePath(path);
    userRoot = std::make_unique<RegistryStore>(path);
    RegistryStore::MachineStorePath(path);
    machineRoot = std::make_unique<RegistryStore>(path);
    writeRoot = userRoot.get();
}

Environment::~Environment() = default;

bool Environment::IsKnownName(const char *name)
{
    for (const char *known : recognisedNames)
        if (SameName(name, known)) return true;
    const size_t n = std::strlen(name);
    return n >= 12 && std::strncmp(name, "ZV_", 3) == 0 &&
           std::strcmp(name + n - 8, "_CHARSET") == 0;
}

void Environment::CreateCache()
{
    if (cache) return;
    cache = std::make_unique<std::vector<std::unique_ptr<EnvironmentEntry>>>();
    LoadEnvironmentFile();
}

EnvironmentEntry *Environment::Find(const char *name)
{
    for (auto &entry : *cache)
        if (SameName(entry->name.Text(), name)) return entry.get();
    return nullptr;
}

void Environment::DropEntries(int firstDropped)
{
    if (!cache) return;
    std::erase_if(*cache, [firstDropped](const std::unique_ptr<EnvironmentEntry> &entry)
                  { return entry->type >= firstDropped; });
}

EnvironmentEntry *Environment::Lookup(const char *name)
{
    if (!name) name = "";
    CreateCache();
    EnvironmentEntry *entry = Find(name);
    if (!entry)
    {
        cache->push_back(std::make_unique<EnvironmentEntry>());
        entry = cache->back().get();
        entry->name.Set(name);
    }
    if (entry->type == SRC_UNRESOLVED) Resolve(*entry);
    if (entry->type != SRC_UNSET) ExpandHome(*entry);
    return entry;
}

void Environment::Resolve(EnvironmentEntry &entry)
{
    const char *name = entry.name.Text();
    // No service key exists on this platform, so SRC_SERVICE never answers.
    if (Platform::EnvironmentVariable(name, entry.value))
    {
        entry.type = SRC_PROCESS;
        return;
    }
    Error ignored;
    if (userRoot->Get(entry.name, entry.value, &ignored))
    {
        entry.type = SRC_USER;
        return;
    }
    if (SameName(name, "CurrentVersion"))
    {
        entry.value.Clear();
        Platform::SystemVersion(entry.value);
        entry.type = SRC_MACHINE;
        return;
    }
    if (SameName(name, "CSDVersion"))
    {
        // There are no service packs here: the text is empty.
        entry.value.Clear();
        entry.type = SRC_MACHINE;
        return;
    }
    if (machineRoot->Get(entry.name, entry.value, &ignored))
    {
        entry.type = SRC_MACHINE;
        return;
    }
    entry.value.Clear();
    entry.type = SRC_UNSET;
}

void Environment::ExpandHome(EnvironmentEntry &entry)
{
    if (SameName(entry.name.Text(), "HOME") || SameName(entry.name.Text(), "USERPROFILE")) return;
    if (!std::strstr(entry.value.Text(), "$home")) return;
    StrBuf home;
    GetHome(home);
    StrBuf expanded;
    StrUtil::ReplaceAll(expanded, entry.value, StrRef("$home"), home);
    entry.value = expanded;
}

const char *Environment::Get(const char *name)
{
    EnvironmentEntry *entry = Lookup(name);
    if (entry->type == SRC_UNSET || !entry->value.Length()) return nullptr;
    return entry->value.Text();
}

bool Environment::IsFromRegistry(const char *name)
{
    const int type = Lookup(name)->type;
    return type == SRC_SERVICE || type == SRC_USER || type == SRC_MACHINE;
}

void Environment::Override(const char *name, const char *value)
{
    EnvironmentEntry *entry = Lookup(name);
    entry->type = SRC_OVERRIDE;
    entry->value.Set(value ? value : "");
    entry->origin.Clear();
}

bool Environment::EnvironmentFilePath(StrBuf &out)
{
    out.Clear();
    if (serviceNameSet) return false;
    if (explicitEnvironmentFile)
        out.Set(environmentFile);
    else
    {
        const char *value = Get("ZVENVIRO");
        environmentFile.Set(value ? value : "");
        out.Set(environmentFile);
    }
    return out.Length() > 0;
}

void Environment::GetEnvironmentFile(StrBuf &out)
{
    CreateCache();
    EnvironmentFilePath(out);
}

void Environment::LoadEnvironmentFile()
{
    StrBuf path;
    if (EnvironmentFilePath(path)) LoadSettingsFile(path, SRC_ENVFILE);
}

void Environment::LoadSettingsFile(const StrPtr &path, int type)
{
    StrArray lines;
    // A file that cannot be read is simply not a source.
    if (!ReadSettingsLines(path, charSet, lines, nullptr)) return;

    StrBuf directory;
    if (type == SRC_CONFIG)
    {
        std::unique_ptr<PathSys> dir = PathSys::CreateUnique();
        dir->Set(path);
        dir->StripLast(nullptr);
        directory.Set(*dir);
    }

    for (int i = 0; i < lines.Count(); ++i)
    {
        StrBuf &line = *lines.Get(i);
        TrimTrailingSpaces(line);
        const char *eq = std::strchr(line.Text(), '=');
        if (!eq) continue;
        // The tunables take their own names from the line; a file cannot
        // set the ones reserved to the process environment.
        Debug::SetLevels(line.Text(), true);
        if (line.Text()[0] == '#' || eq == line.Text()) continue;

        StrBuf name(StrPtr(line.Text(), static_cast<unsigned>(eq - line.Text())));
        StrPtr value(eq + 1, static_cast<unsigned>(line.End() - eq - 1));
        EnvironmentEntry *entry = Lookup(name.Text());
        if (entry->type < type || (entry->type == type && entry->origin.Length())) continue;
        entry->type = type;
        entry->origin.Set(path);
        if (type == SRC_CONFIG)
            StrUtil::ReplaceAll(entry->value, value, StrRef("$configdir"), directory);
        else
            entry->value.Set(value);
    }
}

void Environment::LoadConfigFiles(const StrPtr &directory)
{
    StrBuf configName;
    {
        const char *value = Get("ZVCONFIG");
        if (!value) return;
        configName.Set(value);
    }

    CreateCache();
    DropEntries(SRC_CONFIG);
    LoadEnvironmentFile();
    configFile.Clear();
    configFiles.Clear();
    skippedConfigFiles.Clear();

    std::unique_ptr<PathSys> dir = PathSys::CreateUnique();
    dir->Set(directory);
    std::unique_ptr<PathSys> file = PathSys::CreateUnique();
    StrBuf previous;
    for (;;)
    {
        file->Join(*dir, configName);
        // An absolute ZVCONFIG names the same file from every directory.
        if (file->XCompare(previous) == 0) break;
        StrArray probe;
        if (ReadSettingsLines(*file, charSet, probe, nullptr))
        {
            if (IsSafeConfigFile(*file))
            {
                configFile.Set(*file);
                configFiles.AppendNew()->Set(*file);
                LoadSettingsFile(*file, SRC_CONFIG);
            }
            else
            {
                skippedConfigFiles.AppendNew()->Set(*file);
                WarnSkippedConfigFile(*file);
            }
        }
        previous.Set(*file);
        if (!dir->StripLast(nullptr)) break;
    }
}

const StrPtr &Environment::GetConfigFile()
{
    if (!configFile.Length()) configFile.Set("noconfig");
    return configFile;
}

void Environment::SetCharSet(int charset)
{
    // Names and values pass as bytes on this platform whatever the charset;
    // the cache still goes, so the next lookup reads everything afresh.
    charSet = charset;
    cache.reset();
}

void Environment::SetEnvironmentFile(const char *path)
{
    StrBuf before;
    const bool hadCache = cache != nullptr;
    if (hadCache) EnvironmentFilePath(before);
    explicitEnvironmentFile = path != nullptr;
    environmentFile.Set(path ? path : "");
    if (!hadCache) return;
    StrBuf after;
    EnvironmentFilePath(after);
    if (after.XCompare(before) == 0) return;
    DropEntries(SRC_ENVFILE);
    LoadEnvironmentFile();
}

bool Environment::SetServiceName(const char *name, bool verify)
{
    if (!name)
    {
        writeRoot = machineRoot.get();
        serviceName.Clear();
        ProcessServiceName().Reset();
        serviceNameSet = false;
        return true;
    }
    ProcessServiceName().Set(name);
    serviceNameSet = true;
    serviceName.Set(name);
    serviceKeyPath.Set("SYSTEM\\CurrentControlSet\\Services\\");
    serviceKeyPath << name << "\\Parameters";
    // There is no service key here; a service's settings go to the
    // machine store.
    writeRoot = machineRoot.get();
    return !verify;
}

const char *Environment::GetServiceName()
{
    return serviceNameSet ? ProcessServiceName().Text() : nullptr;
}

bool Environment::GetHome(StrBuf &out)
{
    const char *home = Get("HOME");
    if (home)
        out.Set(home);
    else if (!Platform::LoginHomeDirectory(out))
        out.Clear();
    if (out.Length() > 1 && out.Text()[out.Length() - 1] == '/')
    {
        out.SetLength(out.Length() - 1);
        out.Terminate();
    }
    return out.Length() > 0;
}

void Environment::GetLocale(StrBuf &out)
{
    Platform::LocaleName(out);
}

bool Environment::HiddenByProcess(const char *name)
{
    StrBuf ignored;
    return Platform::EnvironmentVariable(name, ignored);
}

bool Environment::WriteEnvironmentFile(const StrPtr &path, const char *name, const char *value,
                                       Error *e)
{
    const bool hasValue = value && *value;
    StrArray lines;
    bool exists = false;
    bool changed = false;
    if (!ReadSettingsLines(path, charSet, lines, &exists))
    {
        // Only a missing file is made anew: an existing file we cannot
        // read must not be replaced by one line.
        if (exists)
        {
            // The file layer's own report of why.
            std::unique_ptr<FileSys> f = FileSys::CreateUnique(FTY_TEXT | FTY_L_CRLF);
            f->Set(path);
            f->Open(FOM_READ, e);
            StrBuf line;
            while (!e->Test() && f->ReadLine(&line, e) != 0)
            {
            }
            f->Close(e);
            return false;
        }
        if (hasValue)
        {
            std::unique_ptr<FileSys> f = FileSys::CreateUnique(FTY_TEXT);
            if (charSet) f->SetPathCharSet(charSet);
            f->Set(path);
            f->SetPerm(PERM_READWRITE);
            f->Open(FOM_WRITE, e);
            if (!e->Test())
            {
                StrBuf line;
                line << name << "=" << value << "\n";
                f->Write(line.Text(), static_cast<int>(line.Length()), e);
                f->Close(e);
            }
            changed = !e->Test();
        }
    }
    else
    {
        // The new content goes to a file beside the old one, which replaces
        // it only when everything was written.
        std::unique_ptr<FileSys> temp = FileSys::CreateUnique(FTY_TEXT);
        if (charSet) temp->SetPathCharSet(charSet);
        temp->MakeTempPathBeside(path.Text());
        temp->MarkDeleteOnClose();
        temp->SetPerm(PERM_READWRITE);
        temp->Open(FOM_WRITE, e);
        if (e->Test()) return false;
        bool matched = false;
        StrBuf out;
        for (int i = 0; i < lines.Count() && !e->Test(); ++i)
        {
            StrBuf &line = *lines.Get(i);
            TrimTrailingSpaces(line);
            out.Clear();
            const char *eq = std::strchr(line.Text(), '=');
            if (!matched && eq && line.Text()[0] != '#')
            {
                StrBuf lineName(StrPtr(line.Text(), static_cast<unsigned>(eq - line.Text())));
                if (SameName(lineName.Text(), name))
                {
                    matched = true;
                    if (!hasValue) continue;
                    out << name << "=" << value << "\n";
                }
            }
            if (!out.Length()) out << line << "\n";
            temp->Write(out.Text(), static_cast<int>(out.Length()), e);
        }
        if (!matched && hasValue && !e->Test())
        {
            out.Clear();
            out << name << "=" << value << "\n";
            temp->Write(out.Text(), static_cast<int>(out.Length()), e);
        }
        temp->Close(e);
        if ((matched || hasValue) && !e->Test())
        {
            std::unique_ptr<FileSys> target = FileSys::CreateUnique(FTY_TEXT);
            target->Set(path);
            temp->Rename(target.get(), e);
            if (!e->Test())
            {
                temp->KeepOnClose();
                changed = true;
            }
        }
    }

    // The entry is made when there is none yet: the file is read only when
    // the cache is built, so a name new to the file would stay unseen.
    if (changed)
    {
        EnvironmentEntry *entry = Lookup(name);
        if (entry->type >= SRC_ENVFILE)
        {
            entry->type = SRC_ENVFILE;
            entry->value.Set(hasValue ? value : "");
            entry->origin.Set(path);
        }
    }
    if (hasValue && HiddenByProcess(name))
        e->Set(MsgSupp::WarningEnvironmentVariableHidesRegistry) << name;
    return changed;
}

void Environment::Set(const char *name, const char *value, Error *e)
{
    CreateCache();
    const bool hasValue = value && *value;
    const bool isPassword = StrPtr::CompareNoCase(name, "ZVPASSWD") == 0;

    // A password is never stored in the clear; the ticket file exists for
    // keeping a login.  Removing one stored earlier is still allowed.
    if (isPassword && hasValue)
    {
        e->Set(MsgSupp::CantSetRegistryUNIX);
        return;
    }

    bool hideWarned = false;
    StrBuf path;
    if (!isPassword && EnvironmentFilePath(path))
    {
        const bool wasClean = !e->Test();
        const bool changed = WriteEnvironmentFile(path, name, value, e);
        hideWarned = hasValue && HiddenByProcess(name);
        if (changed && wasClean && !e->Test()) return;
    }

    if (!e->Test())
    {
        if (!hasValue)
        {
            Error ignored;
            writeRoot->Remove(StrRef(name), &ignored);
        }
        else
            writeRoot->Set(StrRef(name), StrRef(value), e);
    }

    if (hasValue && !hideWarned && HiddenByProcess(name))
        e->Set(MsgSupp::WarningEnvironmentVariableHidesRegistry) << name;

    if (EnvironmentEntry *entry = Find(name))
        if (entry->type >= SRC_USER) entry->type = SRC_UNRESOLVED;

    if (name[0] && StrPtr::EqualCharCaseMode(static_cast<unsigned char>(name[0]), 'Z') &&
        name[1] == 'V' && !IsKnownName(name))
        e->Set(MsgSupp::UnrecognizedVariableNameCommentLines) << name;
}
