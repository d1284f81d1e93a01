// Finding, loading and running client extensions (see extensionloader.h).

#include "script/extensionloader.h"

#include <cstring>

#include "client/client.h"
#include "client/clientapi.h"
#include "support/errorlog.h"
#include "support/msgcatalog.h"
#include "support/platform/fileio.h"
#include "support/platform/filestatus.h"

namespace
{

// This text and the two after it have one placeholder each, which Warn fills with the path
// concerned.
const ErrorId UntrustedDirectory = {
    ErrorId::Make(E_WARN, 1, EV_CONFIG, MsgScript::subsystem, 41),
    "Client extensions are not looked for in %dir% or above: it must belong to you or to root "
    "and not be writable by group or others."};
const ErrorId UntrustedScript = {
    ErrorId::Make(E_WARN, 1, EV_CONFIG, MsgScript::subsystem, 42),
    "Client extension %file% ignored: it must belong to you or to root and not be writable by "
    "group or others."};
const ErrorId UnreadableScript = {ErrorId::Make(E_WARN, 1, EV_CONFIG, MsgScript::subsystem, 43),
                                  "Client extension %file% ignored: it cannot be read."};

// Belongs to the user or to root, and neither group nor others may write.
bool Trusted(const Platform::FileStatus &st)
{
    // The octal mask 022 picks the write bits of group and others: 0755 leaves 0 and passes, 0775
    // leaves 020 and is refused. User id 0 is root.
    const bool owner = st.owner == Platform::EffectiveUserId() || st.owner == 0;
    return owner && (st.mode & 022) == 0;
}

bool IsSeparator(char c)
{
    // Both kinds of slash count on every platform, in step with the set that Parent searches.
    return c == '/' || c == '\\';
}

bool IsAbsolute(const std::string &name)
{
    // A second character ':' is taken as a drive prefix, as in "C:\hooks". The size tests keep an
    // empty or one-letter name from being read past its end.
    return (!name.empty() && IsSeparator(name[0])) || (name.size() > 1 && name[1] == ':');
}

// Works on the text alone, without asking the file system: "/a/b" gives "/a", "/a" gives "/", and
// a bare name gives ".". Both "/" and "." give themselves, which is how FindScripts knows that the
// walk is over.
std::string Parent(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

std::string Join(const std::string &directory, const std::string &name)
{
    // A directory that already ends in a separator, such as the root, gets no second one.
    if (!directory.empty() && IsSeparator(directory.back())) return directory + name;
    return directory + "/" + name;
}

bool HasBlank(const std::string &text)
{
    return text.find_first_of(" \t\n\v\f\r") != std::string::npos;
}

// The factory that Install registers. It hands out a raw pointer and keeps no copy, so the
// loader's lifetime is the caller's business.
ClientScript *MakeLoader(Client *client, Environment *enviro)
{
    return new ExtensionLoader(client, enviro);
}

std::string Copy(const StrPtr &text)
{
    // Copies by length into a string of its own, independent of the buffer the text came from.
    return std::string(text.Text(), text.Length());
}

// A connection the script opens starts with the settings its client had
// when the script was loaded.
zvscript::ClientApiSetup ClientApiSetup(Client *client)
{
    // Without a client there is nothing to hand on, but callers still get a function they can
    // call.
    if (!client) return [](ClientApi &) {};
    // The settings are captured as string copies and not through the client pointer, so later
    // changes to the client do not reach connections opened afterwards.
    return [port = Copy(client->GetPort()), language = Copy(client->GetLanguage()),
            host = Copy(client->GetHost()), user = Copy(client->GetUser()),
            version = Copy(client->GetVersion()), charset = Copy(client->GetCharset()),
            workspace = Copy(client->GetClient())](ClientApi &api)
    {
        api.SetPort(port.c_str());
        api.SetLanguage(language.c_str());
        api.SetHost(host.c_str());
        api.SetUser(user.c_str());
        api.SetVersion(version.c_str());
        api.SetCharset(charset.c_str());
        api.SetClient(workspace.c_str());
    };
}

} // namespace

ExtensionLoader::ExtensionLoader(Client *client, Environment *enviro) : ClientScript(client, enviro)
{
}

ExtensionLoader::~ExtensionLoader() = default;

void ExtensionLoader::Install()
{
    ClientScript::SetFactory(MakeLoader);
}

int ExtensionLoader::ScriptType(const std::string &path)
{
    // The suffix runs from the second-last dot: ".lua.53".
    const size_t last = path.rfind('.');
    // A dot at position 0 is refused here because last - 1 would wrap round and make the next
    // search cover the whole name.
    if (last == std::string::npos || last == 0) return 0;
    const size_t before = path.rfind('.', last - 1);
    if (before == std::string::npos) return 0;
    // For "a.lua.53" the dots are at 1 and 5, so first is the 3 characters from 2, "lua", and
    // second is "53". The comparison is case-sensitive, and "lua.53" has one dot too few.
    const std::string first = path.substr(before + 1, last - before - 1);
    const std::string second = path.substr(last + 1);
    if (first.empty() || second.empty() || HasBlank(first) || HasBlank(second)) return 0;
    return first == "lua" && second == "53" ? 1 : 0;
}

void ExtensionLoader::Warn(const ErrorId &id, const std::string &path)
{
    Error warning;
    warning.Set(id) << path.c_str();
    StrBuf text;
    warning.Fmt(text);
    std::string line(text.Text(), text.Length());
    // Trailing line ends are cut from the copy kept for Warnings(); the log gets the Error itself.
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    warnings.push_back(line);
    errorLog.Report(warning, ErrorLog::ER_DEFAULT);
}

std::vector<std::string> ExtensionLoader::FindScripts(const std::string &directory, bool walkUp)
{
    // Filled name by name and, within a name, from the starting directory upwards. A name present
    // at several levels gives several paths, and nothing removes duplicates.
    std::vector<std::string> found;
    for (int i = 0; i < extensions.Count(); ++i)
    {
        const std::string name(extensions.Get(i)->Text(), extensions.Get(i)->Length());
        // Only script names are looked for (the single-sign-on setting's
        // first word may name a command instead).
        if (name.empty() || IsSeparator(name.back()) || ScriptType(name) != 1) continue;
        const bool absolute = IsAbsolute(name);
        std::string place = absolute ? Parent(name) : directory;
        // Cuts the directory and its separator off an absolute name: for "/opt/a.lua.53" place has
        // 4 characters and the file starts at 5. For "/a.lua.53" place is "/", itself the
        // separator, so the file starts at 1.
        const std::string file =
            absolute ? name.substr(place.size() + (IsSeparator(place.back()) ? 0 : 1)) : name;
        for (;;)
        {
            Platform::FileStatus st;
            // A place that cannot be examined ends the search for this name without a warning.
            if (Platform::StatPath(place.c_str(), &st) != 0) break;
            // Tested before anything in the directory is considered, and ends the walk for this
            // name. Each name walks by itself, so the same directory can be warned about more than
            // once.
            if (!Trusted(st))
            {
                Warn(UntrustedDirectory, place);
                break;
            }
            const std::string path = Join(place, file);
            Platform::FileStatus script;
            // A missing file is the normal case while walking up, so it is skipped silently, as is
            // anything that is not a regular file.
            if (Platform::StatPath(path.c_str(), &script) == 0 &&
                script.kind == Platform::FileKind::Regular)
            {
                if (!Trusted(script))
                    Warn(UntrustedScript, path);
                else
                {
                    Platform::OpenRequest read;
                    // Opened just to learn whether it can be read; the descriptor is closed at
                    // once and found keeps the path.
                    const int fd = Platform::OpenFile(path.c_str(), read);
                    if (fd < 0)
                        Warn(UnreadableScript, path);
                    else
                    {
                        Platform::CloseFile(fd);
                        found.push_back(path);
                    }
                }
            }
            if (absolute || !walkUp) break;
            // From "/home/u" the walk goes to "/home", then "/", whose parent is "/" again, and
            // stops.
            const std::string parent = Parent(place);
            if (parent == place) break;
            place = parent;
        }
    }
    return found;
}

// The first script that fails to set up or run ends the loading: the ones before it stay in
// loaded, those after it are not tried, and the failed one is destroyed on return.
void ExtensionLoader::LoadScripts(bool walkUp, Error *e)
{
    std::string directory = ".";
    if (client && client->GetCwd().Length())
        directory.assign(client->GetCwd().Text(), client->GetCwd().Length());
    for (const std::string &path : FindScripts(directory, walkUp))
    {
        auto data = std::make_unique<ExtensionCallerDataC>();
        data->sourcePath = path;
        data->client = client;
        auto extension = std::make_unique<ExtensionClient>(1, 20191, std::move(data), e);
        if (e->Test()) return;
        extension->ConfigBinding(0, ClientApiSetup(client), e);
        if (e->Test()) return;
        // Has to come before runFile, since code at the top level of the script runs there and
        // could otherwise call the switches.
        extension->RemoveExtensionSwitches();
        if (!extension->runFile(path.c_str(), e) || e->Test()) return;
        // The order of loaded matters later: RunHook asks the extensions in this order, and
        // LoginSSO uses the first.
        loaded.push_back(std::move(extension));
    }
}

std::pair<int, int> ExtensionLoader::RunHook(const char *hook, const char *command,
                                             ClientUser *user, bool post, Error *e)
{
    // Counts the extensions that define the hook, up to and including the one that ended the run.
    // If the second of three returns FAIL the result is 2 with HookFailed and the third is not
    // asked; if none defines the hook it is 0 with HookPassed.
    int count = 0;
    for (const std::unique_ptr<ExtensionClient> &extension : loaded)
    {
        if (!extension->hasFunction(hook)) continue;
        ++count;
        ExtensionCallerDataC *data = extension->ClientData();
        // Set just for the callback, as ClientMsg, ClientError and ClientPrompt reach the user
        // through it, and cleared before the result is looked at, so that no return below leaves
        // it behind.
        data->user = user;
        // A null command leaves func as the previous hook set it.
        if (command) data->func = command;
        Extension::Value value;
        std::string failure;
        try
        {
            value = extension->RunCallBack(hook, e);
        }
        catch (const std::exception &thrown)
        {
            failure = thrown.what();
        }
        data->user = nullptr;
        const char *extName = data->sourcePath.c_str();
        // An error in e or an empty value means that the callback failed; an exception is left to
        // the coding-error branch below. e must be clear on entry, or an old error would be blamed
        // on the first extension that has the hook.
        if (failure.empty() && (e->Test() || !value.has_value()))
        {
            std::string error = "no return from callback";
            if (e->Test())
            {
                StrBuf text;
                e->Fmt(text);
                error.assign(text.Text(), text.Length());
                while (!error.empty() && error.back() == '\n')
                    error.pop_back();
            }
            // The engine's messages become this one's text (their
            // arguments would otherwise shadow its own).
            e->Clear();
            e->Set(MsgScript::ClientExtensionFailed) << extName << error.c_str();
            return {count, HookFailed};
        }
        // The pointer form gives null instead of throwing when the value has another type. A bool
        // is not an int here, so a hook that returns true ends as a coding error.
        const int *action = std::any_cast<int>(&value);
        if (!failure.empty() || !action)
        {
            if (failure.empty()) failure = "the value is not an integer";
            const std::string text =
                "Callback returned bad data: cb: '" + std::string(hook) + "', err: " + failure;
            e->Set(MsgScript::ExtensionHasCodingError) << extName << "0" << text.c_str();
            return {count, HookFailed};
        }
        switch (*action)
        {
        case HookPassed:
            // Goes on with the for loop, to the next extension; the other cases all return.
            continue;
        case HookFailed:
            e->Set(MsgScript::CommandRejectedClientExtension) << hook << extName;
            return {count, HookFailed};
        case HookReplaced:
            // A post hook may not replace the command, so the answer is turned into a failure.
            if (post)
            {
                const std::string text =
                    "Client Extension can't return REPLACE for the " + std::string(hook) + " hook";
                e->Set(MsgScript::ExtensionHasCodingError) << extName << "0" << text.c_str();
                return {count, HookFailed};
            }
            return {count, HookReplaced};
        default:
            // Without the client's flag, or without a client, numbers from 4 up become HookGoOn: a
            // 5 comes back as 5 with the flag and as HookGoOn without it. Smaller numbers that
            // reach this point are returned unchanged either way.
            if (*action < 4 || (client && client->GetSecondExtensionFlag()))
                return {count, *action};
            return {count, HookGoOn};
        }
    }
    return {count, HookPassed};
}

int ExtensionLoader::LoginSSO(StrBuf &data, StrBuf &result, int argc,
                              const std::vector<std::string> &argv,
                              const std::map<std::string, std::string> &vars, Error *e)
{
    // Later extensions are not tried, even when the first one declines. With nothing loaded or no
    // bridge installed the answer is 0, and result and e are left alone.
    if (loaded.empty()) return 0;
    ExtensionCallerDataC *first = loaded.front()->ClientData();
    if (!first->loginSSO) return 0;
    return first->loginSSO(data, result, argc, argv, vars, e);
}
