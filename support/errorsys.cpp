// System errors: the system's message text for an error code, and errors
// made of a failed call's name, its object and that text.
//
// Each operation reads the calling thread's last error first, before
// anything it does could change it.  On this platform sockets report
// through errno as every other call does; a socket error is shown with its
// errno symbol followed by the system's text.

#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/platform/syserror.h"

void Error::SysErrorText(StrBuf &out, int code)
{
    // A call that failed for lack of handles may have set only the C
    // library's error.
    const int tooMany = Platform::TooManyOpenFilesCode();
    if (code == 0 && Platform::LastError() == tooMany)
        code = tooMany;
    char text[256];
    Platform::ErrorText(code, text, sizeof(text));
    out.Set(text);
}

void Error::LastErrorText(StrBuf &out)
{
    SysErrorText(out, Platform::LastError());
}

void Error::LastNetErrorText(StrBuf &out)
{
    SysErrorText(out, Platform::LastError());
}

int Error::LastNetError()
{
    return Platform::LastError();
}

bool Error::IsNetError()
{
    return Platform::LastError() != 0;
}

void Error::SetLastNetError(int code)
{
    Platform::SetLastError(code);
}

void Error::SetSysError(const char *operation, const char *arg)
{
    const int code = Platform::LastError();
    StrBuf text;
    SysErrorText(text, code);
    Set(MsgOs::SysError) << operation << arg << text;
}

void Error::SetNetError(const char *operation, const char *arg)
{
    const int code = Platform::LastError();
    // No error at all still gives a message: the caller saw a failure, and
    // an empty error here would report it as success.
    if (code == 0)
    {
        SetSysError(operation, arg);
        return;
    }
    const char *name = Platform::ErrorName(code);
    if (!name)
    {
        Set(MsgOs::NetErrorUnknown) << operation << arg << code;
        return;
    }
    StrBuf text;
    SysErrorText(text, code);
    Set(MsgOs::NetErrorText) << operation << arg << name << text;
}

void Error::SetNetError2(const char *operation, const char *arg)
{
    const int code = Platform::LastError();
    StrBuf text;
    SysErrorText(text, code);
    Set(MsgOs::SysError2) << operation << arg << text;
}
