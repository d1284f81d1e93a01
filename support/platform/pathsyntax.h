// Which path syntax the local file system uses, for PathSys::Create.
//
// The one place that knows the platform's path rules: everything above asks
// here instead of testing the build target itself.

#pragma once

namespace Platform
{

enum class PathSyntax
{
    NT,   // backslashes, drive letters and shares
    Posix // "/" only, byte-exact names
};

PathSyntax NativePathSyntax();

} // namespace Platform
