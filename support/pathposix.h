// Paths in POSIX syntax: "/" is the only separator, there are no drives
// or shares, and names compare byte for byte.
//
// Walks bytes, not characters: "/" (0x2F) is never part of a multi-byte
// character in any charset the client supports, so no charset is needed.
// This is the syntax PathSys::Create returns on Linux.

#pragma once

#include "support/pathsys.h"

class PathPosix : public PathSys
{
public:
    PathPosix() = default;
    using PathSys::operator=;

    void SetSlashed(const StrPtr &root, const StrPtr &relative) override;
    void Join(const StrPtr &root, const StrPtr &local) override;
    int GetSlashed(const StrPtr &root, StrBuf &target) override;
    int StripLast(StrBuf *last) override;
    int LiesUnder(const StrPtr &root) override;

    static const char *PlatformName() { return "UNIX"; }

private:
    // As PathNT::StripRoot, comparing bytes exactly.
    static int StripRoot(StrPtr &rest, const StrPtr &root);
};
