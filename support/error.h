// Errors of the client library.
//
// Every operation reports failure, warning or information through an Error
// passed by the caller.  An Error holds up to 20 messages, each started from
// a catalogue ErrorId and filled with named arguments bound by position with
// <<.  Text is made only when somebody formats the error (Fmt).  Errors that
// travel between server and client keep their codes (see errormarshall).

#pragma once

#include "support/errorid.h"
#include "support/strbuf.h"

class StrDict;
class ErrorPrivate;

class Error
{
public:
    static const int maxMessages = 20;

    // Fmt flags.
    enum FmtFlags
    {
        EF_INDENT = 1,  // a tab before each message
        EF_NEWLINE = 2, // a newline after the last message too
        EF_NOXLATE = 4, // do not use localised formats
        EF_CODE = 8     // each message starts with its unique code and ":"
    };

    Error() = default;
    Error(const Error &other) { *this = other; }
    virtual ~Error();

    virtual void Clear()
    {
        severity = E_EMPTY;
        systemCode = 0;
    }
    virtual bool Test() const { return severity > E_INFO; }

    bool IsInfo() const { return severity == E_INFO; }
    bool IsFatal() const { return severity == E_FATAL; }
    int GetSeverity() const { return severity; }
    int GetGeneric() const { return generic; }
    const char *FmtSeverity() const { return ErrorSeverityText[severity]; }

    Error &Set(const ErrorId &id);
    Error &operator<<(const StrPtr &arg);
    Error &operator<<(const StrPtr *arg) { return *this << *arg; }
    Error &operator<<(const char *arg);
    Error &operator<<(int arg);
    Error &operator<<(long long arg);

    Error &operator=(const Error &other);
    Error &Merge(const Error &other, int skipDuplicates = 0);

    void Fmt(StrBuf *buf, int flags = 0) const;
    void Fmt(StrBuf &buf, int flags = 0) const { Fmt(&buf, flags); }
    void Dump(const char *trace) const;
    void Snap();

    StrDict *GetDict() const;
    int GetErrorCount() const;
    const ErrorId *GetId(int i) const;
    bool CheckId(const ErrorId &id) const;
    bool CheckIds(const ErrorId &id) const;

    // Marshalled forms (errormarshall.h describes them).  Received data that
    // is malformed leaves the error holding "Invalid marshalled data
    // supplied as input." in place of what was sent.
    void Marshall1(StrDict &out, int raw = 0) const;
    void Marshall2(StrBuf &out) const;
    void UnMarshall1(StrDict &in);
    void UnMarshall2(const StrPtr &data);
    void UnMarshall0(const StrPtr &data);

    // System errors (errorsys.cpp): "%operation%: %arg%: %errmsg%" with the
    // system's text of the calling thread's last error.
    static void SysErrorText(StrBuf &out, int code);
    static void LastErrorText(StrBuf &out);
    static void LastNetErrorText(StrBuf &out);
    static int LastNetError();
    static bool IsNetError();
    static void SetLastNetError(int code);
    void SetSysError(const char *operation, const char *arg);
    // The same for a code the caller kept from the failed call.
    void SetSysError(const char *operation, const char *arg, int code);
    // The system's error code that SetSysError recorded, so that a caller
    // can tell a failure of this machine (a full disk, a read-only folder)
    // by its code, not by its text; 0 when none was set here. An error
    // rebuilt from what a peer sent never carries one.
    int GetSysErrorCode() const { return systemCode; }
    void SetNetError(const char *operation, const char *arg);
    void SetNetError2(const char *operation, const char *arg);

private:
    // Tests look into the private part through this peer
    // (tests/support/errortestpeer.h); nothing else outside Error does.
    friend class ErrorTestPeer;

    // For the marshalling members (errormarshall.cpp), which rebuild errors
    // from received data.
    ErrorPrivate *Private() const { return priv; }
    ErrorPrivate *MakePrivate();
    void SetSeverity(int s, int g)
    {
        severity = s;
        generic = g;
    }

    void ResetMessages();
    void CopyMessages(const Error &other);

    int severity = E_EMPTY;
    int generic = 0;
    int systemCode = 0;
    ErrorPrivate *priv = nullptr;
};
