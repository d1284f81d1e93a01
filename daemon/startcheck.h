// StartCheck: the lines of "duvadad --check", which checks what a start
// checks and does no work. Each check gives one line, on the console and in
// the log: "ok", or "FAILED" with what failed and how to mend it; the exit
// code is 0 when every check passed, 1 when one failed on this machine (the
// configuration, its conversions, folders, the lock), else 255 when one
// failed on the server's side. main runs the local checks, the converter
// (ISConverter::runCheck) the server's.

#pragma once

#include <QString>

#include "daemon/printline.h"

class StartCheck
{
public:
    enum Fault
    {
        LocalFault,
        ServerFault
    };

    // "[ok]      <check>: <detail>"
    void pass(const QString &check, const QString &detail);
    // "[FAILED]  <check>: <why> Mend: <mend>"
    void fail(const QString &check, const QString &why, const QString &mend, Fault fault);
    // A check that passes with a remark a start also makes.
    void warn(const QString &check, const QString &why);
    // A check that cannot be made after an earlier one failed.
    void skip(const QString &check, const QString &why);

    bool failed() const { return localFailed || serverFailed; }
    int exitCode() const;

private:
    void line(const QString &text, LinePriority priority = LinePriority::Info);

    bool localFailed = false;
    bool serverFailed = false;
};
