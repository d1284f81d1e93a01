// Date-time values of the client library.
//
// PreciseDateTime is a point in time as seconds since 1970-01-01 00:00:00 UTC
// and nanoseconds within the second; its text form (local time) starts every
// trace prefix.  DateTime::Now is the current time in whole
// seconds, as lock-file ages use it.

#pragma once

#include <cstdint>

class StrBuf;

class PreciseDateTime
{
public:
    // Room Format needs, terminator included.
    static constexpr int FormatSize = 40;

    PreciseDateTime() = default;
    PreciseDateTime(int64_t seconds, int32_t nanoseconds)
        : seconds(seconds), nanoseconds(nanoseconds)
    {
    }

    // Sets this value to the current time, with millisecond resolution (the
    // nanoseconds are a multiple of 1000000, as the system time is kept
    // in milliseconds).  Returns this value.
    PreciseDateTime &Now();

    // The local time as "%04d/%02d/%02d %02d:%02d:%02d %09d" (year, month,
    // day, hour, minute, second, nanoseconds), or "1970/01/01" when the local
    // time cannot be computed.  The buffer holds FormatSize bytes.
    void Format(char *buffer) const;
    void Format(StrBuf &out) const;

    // Later when the seconds are greater, or equal with greater nanoseconds.
    bool IsLaterThan(const PreciseDateTime &other) const
    {
        return seconds > other.seconds ||
               (seconds == other.seconds && nanoseconds > other.nanoseconds);
    }

    int64_t Seconds() const { return seconds; }
    int32_t Nanoseconds() const { return nanoseconds; }
    void Set(int64_t s, int32_t ns)
    {
        seconds = s;
        nanoseconds = ns;
    }

private:
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
};

class DateTime
{
public:
    // The current time in whole seconds since the epoch.
    static int64_t Now();

    // Between the server's seconds and the file system's time values: both count seconds since the
    // epoch, so both are the identity.
    static int64_t ServerToFileSystem(int64_t seconds) { return seconds; }
    static int64_t FileSystemToServer(int64_t seconds) { return seconds; }
};
