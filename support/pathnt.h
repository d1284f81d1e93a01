// Paths in Windows syntax: "\" and "/" both separate, "X:" names a drive,
// "\\server\share" a network share, and names compare with ASCII letters
// folded.
//
// The text is walked character by character in the path's charset, so the
// second byte of a double-byte character (0x5C in Shift-JIS, CP949 and the
// Chinese code pages) is never taken for a separator.  Built and tested on
// every platform; PathSys::Create returns it where this is the local syntax.

#pragma once

#include "support/pathsys.h"

class PathNT : public PathSys
{
public:
    // Starts with the process-wide client charset.
    PathNT();
    using PathSys::operator=;

    void SetSlashed(const StrPtr &root, const StrPtr &relative) override;
    void Join(const StrPtr &root, const StrPtr &local) override;
    int GetSlashed(const StrPtr &root, StrBuf &target) override;
    int StripLast(StrBuf *last) override;
    int LiesUnder(const StrPtr &root) override;
    void SetCharSet(int newCharSet) override { charset = newCharSet; }

    int GetCharSet() const { return charset; }

    static const char *PlatformName() { return "NT"; }

private:
    // Whether the last character of the text is a separator.
    int EndsWithSeparator();
    // When rest lies at or under root: moves rest past root (and one
    // separator after it) and answers 1; else leaves rest alone and answers 0.
    int StripRoot(StrPtr &rest, const StrPtr &root) const;
    // Makes sure the stepper's look-ahead ends at a zero byte.
    void TerminateText();

    int charset;
};
