// Client extensions: the client library's side of the scripting layer.
//
// The client asks ClientScript whether extensions are named (ZVEXTENSIONS,
// a comma-separated list), to load them after the server's discovery, and
// to run the "preCommand" and "postCommand" hooks around every command;
// the single-sign-on request makes one of its own for the extensions its
// setting names and asks the first loaded one to answer.
// The scripting module lives above the client library, so it plugs in
// through SetFactory; without it no extension ever loads and every hook
// lets the command go on.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/strarray.h"

class Client;
class ClientUser;
class Environment;
class Error;

class ClientScript
{
public:
    // Hook statuses (the second of RunHook's pair).
    static constexpr int HookGoOn = 0;
    static constexpr int HookFailed = 1;   // the Error says why
    static constexpr int HookPassed = 2;   // ran; the command goes on
    static constexpr int HookReplaced = 3; // an extension did the command itself
    // Codes of 4 and above come only with the client's second extension
    // switch on; this one makes a file transfer leave out a step.
    static constexpr int HookSkip = 6;

    // Makes the object a Client owns; the scripting module installs its
    // own maker at start-up, before any client exists.  Null restores the
    // built-in one.
    using Factory = ClientScript *(*)(Client *client, Environment *enviro);
    static void SetFactory(Factory factory);
    static ClientScript *Create(Client *client, Environment *enviro);

    // Keeps the client (not owned) and reads ZVEXTENSIONS from enviro.
    ClientScript(Client *client, Environment *enviro);
    virtual ~ClientScript();

    ClientScript(const ClientScript &) = delete;
    ClientScript &operator=(const ClientScript &) = delete;

    // Appends the names of a comma-separated list: blanks around a name
    // are not part of it, and an empty name is no name.
    void SetExtensionList(const char *list);

    bool HasExtensionList() const { return extensions.Count() > 0; }
    const StrArray &ExtensionList() const { return extensions; }

    // Loads the extension scripts; failures go to e.
    virtual void LoadScripts(bool flag, Error *e);

    // Runs the named hook of every loaded extension that has one: the
    // number of extensions run and a status above.
    virtual std::pair<int, int> RunHook(const char *hook, const char *command, ClientUser *user,
                                        bool post, Error *e);

    // Whether an extension has loaded (the single-sign-on request asks one).
    virtual bool HasLoadedExtensions() const { return false; }

    // Asks the first loaded extension to answer the server's single-sign-on
    // request: 1 with the answer in result, 0 when refused (e says why when
    // it failed).  Without a loaded extension, 0.
    virtual int LoginSSO(StrBuf &data, StrBuf &result, int argc,
                         const std::vector<std::string> &argv,
                         const std::map<std::string, std::string> &vars, Error *e);

protected:
    Client *client;
    StrArray extensions;
};
