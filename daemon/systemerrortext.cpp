// systemErrorText (see systemerrortext.h): the client library's text for
// the code, in the locale's encoding, as the other system messages.

#include "daemon/systemerrortext.h"

#include "support/error.h"
#include "support/strbuf.h"

QString systemErrorText(int code)
{
    StrBuf reason;
    Error::SysErrorText(reason, code);
    return QString::fromLocal8Bit(reason.Text(), reason.Length());
}
