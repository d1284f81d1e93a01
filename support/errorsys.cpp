// System errors: the system's message text for an error code, and errors
// made of a failed call's name, its object and that text.
//
// Each operation reads the calling thread's last error first, before
// anything it does could change it.  On this platform sockets report
// through errno as every other call does; a socket error is shown with its
// errno symbol followed by the system's text.

#include "support/error.h"

#include <cstring>
#include <memory>

#include "support/charsetcvt.h"
#include "support/clientcharset.h"
#include "support/errorsys_p.h"
#include "support/msgcatalog.h"
#include "support/platform/syserror.h"

void ErrorSys::SystemTextToUTF8(StrBuf &out, const char *text, int systemCharSet)
{
    const int length = static_cast<int>(std::strlen(text));
    bool ascii = true;
    for (int i = 0; i < length && ascii; ++i)
        ascii = static_cast<unsigned char>(text[i]) < 0x80;
    std::unique_ptr<CharSetCvt> cvt;
    if (!ascii && systemCharSet > CharSetApi::CS_UTF8)
        cvt.reset(CharSetCvt::CreateConverter(systemCharSet, CharSetApi::CS_UTF8));
    int converted = 0;
    const char *result = cvt ? cvt->ConvertStepping(text, length, &converted) : nullptr;
    if (result)
        out.Set(result, static_cast<unsigned>(converted));
    else
        out.Set(text);
}

void Error::SysErrorText(StrBuf &out, int code)
{
    // A call that failed for lack of handles may have set only the C
    // library's error.
    const int tooMany = Platform::TooManyOpenFilesCode();
    if (code == 0 && Platform::LastError() == tooMany) code = tooMany;
    char text[256];
    Platform::ErrorText(code, text, sizeof(text));
    // The system writes its texts in the locale's charset; a UTF-8 client
    // shows them as UTF-8.
    if (ClientCharSet() == CharSetApi::CS_UTF8)
        ErrorSys::SystemTextToUTF8(out, text, CharSetApi::Discover());
    else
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
    SetSysError(operation, arg, Platform::LastError());
}

void Error::SetSysError(const char *operation, const char *arg, int code)
{
    StrBuf text;
    SysErrorText(text, code);
    Set(MsgOs::SysError) << operation << arg << text;
    systemCode = code;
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
