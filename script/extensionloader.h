// The client extension loader: the scripting layer's ClientScript.
//
// It finds the script files the extension names give, makes one
// ExtensionClient per file and runs a named hook over all of them.  A name
// is an exact file name (a Lua 5.3 script is named NAME.lua.53): an
// absolute one names its file, a relative one is looked for in the client's
// current directory and, with the walk up, in each parent.  Scripts run
// with the user's rights and ticket, so only trusted places are used: a
// directory or script file must belong to the user or to root and must not
// be writable by group or others.  The walk up stops at the first directory
// that is not trusted; a script file that is not trusted, or that cannot
// be read, is passed over; each with a warning naming it, while the other
// files still load.

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/clientscript.h"
#include "script/extension.h"

class ExtensionLoader : public ClientScript
{
public:
    ExtensionLoader(Client *client, Environment *enviro);
    ~ExtensionLoader() override;

    // Makes the client library create loaders of this kind.
    static void Install();

    void LoadScripts(bool walkUp, Error *e) override;
    std::pair<int, int> RunHook(const char *hook, const char *command, ClientUser *user, bool post,
                                Error *e) override;

    bool HasLoadedExtensions() const override { return !loaded.empty(); }
    // Through the first loaded extension's bridge to its "loginSSO".
    int LoginSSO(StrBuf &data, StrBuf &result, int argc, const std::vector<std::string> &argv,
                 const std::map<std::string, std::string> &vars, Error *e) override;

    // 1 for a Lua 5.3 script (a name ending in ".lua.53"), else 0.
    static int ScriptType(const std::string &path);

    // The script files the names give, searched from directory.
    std::vector<std::string> FindScripts(const std::string &directory, bool walkUp);

    const std::vector<std::unique_ptr<ExtensionClient>> &Loaded() const { return loaded; }
    // The warnings about places passed over, in order.
    const std::vector<std::string> &Warnings() const { return warnings; }

private:
    void Warn(const ErrorId &id, const std::string &path);

    std::vector<std::unique_ptr<ExtensionClient>> loaded;
    std::vector<std::string> warnings;
};
