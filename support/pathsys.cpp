// The path factory and the helpers shared by the path syntaxes.

#include "support/pathsys.h"

#include <functional>

#include "support/pathnt.h"
#include "support/pathposix.h"
#include "support/platform/pathsyntax.h"

PathSys *PathSys::Create()
{
    if (Platform::NativePathSyntax() == Platform::PathSyntax::NT) return new PathNT;
    return new PathPosix;
}

// Takes over the object from Create at once, so the caller never has to delete it.
std::unique_ptr<PathSys> PathSys::CreateUnique()
{
    return std::unique_ptr<PathSys>(Create());
}

const char *PathSys::PlatformName()
{
    if (Platform::NativePathSyntax() == Platform::PathSyntax::NT) return PathNT::PlatformName();
    return PathPosix::PlatformName();
}

// Exact and case-sensitive: "NULL" or "null/" is an ordinary root.
bool PathSys::IsNullRoot(const StrPtr &root)
{
    return root.Length() == 4 && std::memcmp(root.Text(), "null", 4) == 0;
}

bool PathSys::Aliases(const StrPtr &text) const
{
    // The shared empty buffer is never written, so a view of it is safe.
    if (Size() == 0) return false;
    // The function objects order unrelated pointers too, which the built-in operators do not
    // promise.
    std::less_equal<const char *> le;
    std::less<const char *> lt;
    return le(buffer, text.Text()) && lt(text.Text(), buffer + Size());
}

void PathSys::Truncate(unsigned n)
{
    // Returning here also keeps an empty path from writing to the shared empty buffer.
    if (n >= length) return;
    length = n;
    buffer[n] = 0;
}

void PathSys::SplitLast(StrBuf *last, unsigned componentStart, unsigned keep)
{
    const char *t = Text();
    const unsigned n = Length();
    if (last == this)
    {
        // The component is a view into the buffer that Set rewrites, so it is copied out first;
        // keep plays no part here. Otherwise "a/bc" with componentStart 2 and keep 1 gives last
        // "bc" and leaves "a".
        StrBuf component(StrPtr(t + componentStart, n - componentStart));
        Set(component);
        return;
    }
    if (last) last->Set(t + componentStart, n - componentStart);
    Truncate(keep);
}
