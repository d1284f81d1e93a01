// The platform's path syntax (see pathsyntax.h).

#include "support/platform/pathsyntax.h"

namespace Platform
{

PathSyntax NativePathSyntax()
{
#ifdef _WIN32
    return PathSyntax::NT;
#else
    return PathSyntax::Posix;
#endif
}

} // namespace Platform
