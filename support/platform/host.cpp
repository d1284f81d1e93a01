// getenv, getcwd, gethostname, getpwuid_r, uname and setlocale (see host.h).

#include "support/platform/host.h"

#include "support/platform/filedirs.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <vector>

namespace Platform
{

bool EnvironmentVariable(const char *name, StrBuf &out)
{
    const char *value = std::getenv(name);
    if (!value) return false;
    out.Set(value);
    return true;
}

// The std::string overload called here reports success as 0, which is turned into true.
bool CurrentDirectory(StrBuf &out)
{
    std::string dir;
    if (CurrentDirectory(&dir) != 0) return false;
    out.Set(dir.c_str());
    return true;
}

bool HostName(StrBuf &out)
{
    char name[HOST_NAME_MAX + 1];
    if (gethostname(name, sizeof name) != 0) return false;
    // A name cut to fit may come back without its terminator, so the last byte is always set.
    name[sizeof name - 1] = 0;
    out.Set(name);
    return true;
}

namespace
{

// The password entry of a user; the fields point into buffer.
bool EntryOf(uid_t user, passwd &entry, std::vector<char> &buffer)
{
    // sysconf gives -1 when it has no size to suggest; the search then starts at 4096 bytes.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    buffer.resize(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
    for (;;)
    {
        passwd *found = nullptr;
        const int rc = getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. The buffer doubles, from 4096 through 8192 and so
        // on, until it has reached 1 MiB; an ERANGE at that size ends the loop with false.
        if (rc == ERANGE && buffer.size() < (1u << 20))
        {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An unknown user is no error to getpwuid_r: it returns 0 and leaves found null, so both
        // are checked.
        return rc == 0 && found;
    }
}

// Asks for the effective user id, which differs from the real one in a set-user-ID program.
bool OwnEntry(passwd &entry, std::vector<char> &buffer)
{
    return EntryOf(geteuid(), entry, buffer);
}

} // namespace

bool UserNameOf(unsigned user, StrBuf &out)
{
    passwd entry;
    // Must live as long as entry is used, since pw_name points into it. An empty name counts as
    // none.
    std::vector<char> buffer;
    if (!EntryOf(static_cast<uid_t>(user), entry, buffer) || !entry.pw_name || !*entry.pw_name)
        return false;
    out.Set(entry.pw_name);
    return true;
}

bool LoginName(StrBuf &out)
{
    passwd entry;
    std::vector<char> buffer;
    if (!OwnEntry(entry, buffer) || !entry.pw_name || !*entry.pw_name) return false;
    out.Set(entry.pw_name);
    return true;
}

// Reads the password database only; the HOME variable has no say here.
bool LoginHomeDirectory(StrBuf &out)
{
    passwd entry;
    std::vector<char> buffer;
    if (!OwnEntry(entry, buffer) || !entry.pw_dir || !*entry.pw_dir) return false;
    out.Set(entry.pw_dir);
    return true;
}

bool SystemVersion(StrBuf &out)
{
    utsname names;
    if (uname(&names) != 0) return false;
    // "6.1.0-18-amd64" gives "6.1".
    const char *release = names.release;
    const char *end = release;
    int dots = 0;
    // The cast keeps a byte above 127 from reaching isdigit as a negative value, which is
    // undefined.
    while (*end && (std::isdigit(static_cast<unsigned char>(*end)) || *end == '.'))
    {
        // The second dot stops the scan before it is taken in; a release with one dot, such as
        // "6.12-rc1", stops at the "-" and gives "6.12".
        if (*end == '.' && ++dots == 2) break;
        ++end;
    }
    if (end == release) return false;
    out.Set(release, static_cast<unsigned>(end - release));
    return true;
}

bool LocaleName(StrBuf &out)
{
    // A null locale only asks for the current name and changes nothing.
    const char *name = std::setlocale(LC_ALL, nullptr);
    if (!name) return false;
    out.Set(name);
    return true;
}

} // namespace Platform
