// The tests' way into an Error's private part (support/error_p.h).
//
// Error keeps its private part and the severity setter to itself and its
// marshalling members; the tests that build errors whose values live
// outside them, or that check where binding stopped, go through this friend.

#pragma once

#include "support/error.h"
#include "support/error_p.h"

class ErrorTestPeer
{
public:
    static ErrorPrivate *Private(const Error &e) { return e.Private(); }
    static ErrorPrivate *MakePrivate(Error &e) { return e.MakePrivate(); }
};
