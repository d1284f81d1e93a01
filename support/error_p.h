// The private class of Error (error.h): ErrorPrivate holds an Error's
// messages, their argument values and, when the formats are not the
// catalogue's own, private copies of them.  Only the Error itself, the code
// that marshals errors and the tests' peer (ErrorTestPeer) use it.
//
// Of the two kinds of _p.h this is the private class of a public one, not
// internals shared with tests.

#pragma once

#include "support/bufferdict.h"
#include "support/error.h"

class ErrorPrivate
{
public:
    // Where the fmt pointers of ids point.
    enum FmtSource
    {
        FMT_CATALOGUE = 0, // static catalogue texts
        FMT_COPIES = 1,    // into fmtCopies
        FMT_OUTSIDE = 2    // into a buffer or dictionary outside the error
    };

    ErrorPrivate() : varSource(&vars) {}
    ErrorPrivate(const ErrorPrivate &) = delete;
    ErrorPrivate &operator=(const ErrorPrivate &) = delete;

    StrDict *varSource;
    BufferDict vars;
    int count = 0;
    ErrorId ids[Error::maxMessages] = {};
    StrBuf fmtCopies;
    int fmtSource = FMT_CATALOGUE;
    const char *walk = nullptr;
};
