// Client extensions (clientscript.h): the factory the scripting layer
// installs, the reading of the ZVEXTENSIONS list, and the answers without a
// scripting layer: nothing loads and every hook lets the command go on.

#include "client/clientscript.h"

#include <cstring>

#include "support/environment.h"

namespace
{

ClientScript::Factory installed = nullptr;

} // namespace

void ClientScript::SetFactory(Factory factory)
{
    installed = factory;
}

ClientScript *ClientScript::Create(Client *client, Environment *enviro)
{
    if (installed) return installed(client, enviro);
    return new ClientScript(client, enviro);
}

ClientScript::ClientScript(Client *client, Environment *enviro) : client(client)
{
    const char *list = enviro ? enviro->Get("ZVEXTENSIONS") : nullptr;
    if (list) SetExtensionList(list);
}

void ClientScript::SetExtensionList(const char *list)
{
    // Names are separated by commas; blanks around a name and empty names
    // are not names.
    const char *p = list;
    while (*p)
    {
        const char *end = std::strchr(p, ',');
        if (!end) end = p + std::strlen(p);
        const char *first = p;
        const char *last = end;
        while (first < last && (*first == ' ' || *first == '\t'))
            ++first;
        while (last > first && (last[-1] == ' ' || last[-1] == '\t'))
            --last;
        if (last > first) extensions.AppendNew()->Set(first, static_cast<unsigned>(last - first));
        p = *end ? end + 1 : end;
    }
}

ClientScript::~ClientScript() = default;

// No scripting engine in the client library itself: nothing to load.
void ClientScript::LoadScripts(bool, Error *) {}

std::pair<int, int> ClientScript::RunHook(const char *, const char *, ClientUser *, bool, Error *)
{
    return {0, HookGoOn};
}

int ClientScript::LoginSSO(StrBuf &, StrBuf &, int, const std::vector<std::string> &,
                           const std::map<std::string, std::string> &, Error *)
{
    return 0;
}
