// Host facts for the client library (see hostinfo.h).

#include "support/hostinfo.h"

#include <memory>

#include "support/environment.h"
#include "support/platform/host.h"

namespace
{

// The caller's Environment, or a temporary one that lives for the call.
class EnvironmentToUse
{
public:
    explicit EnvironmentToUse(Environment *given)
        : own(given ? nullptr : std::make_unique<Environment>()), env(given ? given : own.get())
    {
    }
    Environment *operator->() const { return env; }
    Environment *get() const { return env; }

private:
    // own is declared before env and members are initialized in that order, so env can take
    // own.get() in the constructor. own stays null when the caller gave an Environment, which is
    // then only borrowed.
    std::unique_ptr<Environment> own;
    Environment *env;
};

} // namespace

void HostInfo::GetCwd(StrBuf &out, Environment *given)
{
    EnvironmentToUse env(given);
    if (const char *pwd = env->Get("PWD"))
    {
        out.Set(pwd);
        return;
    }
    GetProcessCwd(out, env->GetCharSet());
}

void HostInfo::GetProcessCwd(StrBuf &out, int)
{
    // Reading into a local text first keeps out untouched when the platform call fails.
    StrBuf dir;
    if (Platform::CurrentDirectory(dir)) out.Set(dir);
}

bool HostInfo::GetHostName(StrBuf &out)
{
    StrBuf name;
    // An empty name counts as none and leads on to HOSTNAME; out is set only once a non-empty name
    // is at hand.
    if ((Platform::HostName(name) && name.Length()) ||
        (Platform::EnvironmentVariable("HOSTNAME", name) && name.Length()))
    {
        out.Set(name);
        return true;
    }
    return false;
}

bool HostInfo::GetUserName(StrBuf &out, Environment *given)
{
    EnvironmentToUse env(given);
    if (const char *user = env->Get("USERNAME"))
    {
        out.Set(user);
        return true;
    }
    return Platform::LoginName(out);
}

bool HostInfo::GetUserFile(const char *base, StrBuf &out, Environment *given, const char *variable)
{
    EnvironmentToUse env(given);
    if (const char *value = env->Get(variable))
    {
        out.Set(value);
        return true;
    }
    StrBuf home;
    // Cleared first, so that without a home directory the length test at the end yields false
    // whatever out held before.
    out.Clear();
    if (env->GetHome(home))
    {
        out.Set(home);
        // For the trust file, a home of "/" gives "/.zvtrust" and "/home/u" gives
        // "/home/u/.zvtrust", with no doubled separator.
        if (home.Text()[home.Length() - 1] != '/') out << "/";
        out << "." << base;
    }
    return out.Length() > 0;
}

bool HostInfo::GetTicketFile(StrBuf &out, Environment *env)
{
    return GetUserFile("zvtickets", out, env, "ZVTICKETS");
}

bool HostInfo::GetTrustFile(StrBuf &out, Environment *env)
{
    return GetUserFile("zvtrust", out, env, "ZVTRUST");
}
