// Message identifiers.
//
// An ErrorId is one entry of the message catalogue: a 32-bit code packing
// severity, argument count, generic code, subsystem and subcode, and a format
// text with %name% placeholders.  Programs recognise a message by subsystem
// and subcode (UniqueCode), never by its text.

#pragma once

#include <cstdint>

enum ErrorSeverity
{
    E_EMPTY = 0,  // nothing set
    E_INFO = 1,   // information only
    E_WARN = 2,   // a warning: Test() counts it as an error
    E_FAILED = 3, // the operation failed
    E_FATAL = 4   // the session cannot go on
};

// Generic codes: what kind of condition a message reports.
enum ErrorGeneric
{
    EV_NONE = 0,     // no particular kind
    EV_USAGE = 1,    // a command or argument used wrongly
    EV_UNKNOWN = 2,  // the named object does not exist
    EV_CONTEXT = 3,  // not valid where it was asked
    EV_ILLEGAL = 4,  // a value or request that is not allowed
    EV_NOTYET = 5,   // blocked by pending work
    EV_PROTECT = 6,  // locks and permissions
    EV_EMPTY = 17,   // nothing matched, nothing to do
    EV_FAULT = 33,   // internal inconsistency
    EV_CLIENT = 34,  // failure on the client side
    EV_ADMIN = 35,   // a matter for the server's administrator
    EV_CONFIG = 36,  // setup or configuration missing
    EV_UPGRADE = 37, // a program is too old
    EV_COMM = 38,    // connection and network failures
    EV_TOOBIG = 39   // size or resource limits
};

struct ErrorId
{
    int code;
    const char *fmt;

    static constexpr int Make(int severity, int args, int generic, int subsystem, int subcode)
    {
        return static_cast<int>(
            (static_cast<uint32_t>(severity) << 28) | (static_cast<uint32_t>(args) << 24) |
            (static_cast<uint32_t>(generic) << 16) | (static_cast<uint32_t>(subsystem) << 10) |
            static_cast<uint32_t>(subcode));
    }

    constexpr int Severity() const { return static_cast<int>(static_cast<uint32_t>(code) >> 28); }
    constexpr int ArgCount() const { return (code >> 24) & 0xf; }
    constexpr int Generic() const { return (code >> 16) & 0xff; }
    constexpr int SubSystem() const { return (code >> 10) & 0x3f; }
    constexpr int SubCode() const { return code & 0x3ff; }
    constexpr int UniqueCode() const { return code & 0xffff; }

    // Two ids are one message when subsystem and subcode agree.
    constexpr bool Matches(const ErrorId &other) const
    {
        return UniqueCode() == other.UniqueCode();
    }
};

// The report texts of the severities, indexed by severity.
extern const char *const ErrorSeverityText[5];
