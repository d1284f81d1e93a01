// NetSslTransport: the process-wide TLS contexts, the handshake loop, the
// TLS send-and-receive state machine and the orderly close.

#include "net/netssltransport.h"
#include "net/netssltransport_p.h"

#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/x509.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "net/netutils.h"
#include "net/platform/netsocket.h"
#include "support/debug.h"
#include "support/errorlog.h"
#include "support/msgcatalog.h"
#include "support/platform/fileio.h"
#include "support/platform/filestatus.h"
#include "support/timer.h"
#include "support/tunables.h"

namespace
{

// Raised once per process when a context with key logging is built.
const ErrorId KeylogWarning = {
    ErrorId::Make(E_WARN, 1, 38, 3, 450),
    "TLS key logging is on: the secrets of every connection are written to %file%."};

// The context of each side: null until built, then kept for the process.
std::atomic<SSL_CTX *> clientContext{nullptr};
std::atomic<SSL_CTX *> serverContext{nullptr};
std::timed_mutex clientContextLock;
std::timed_mutex serverContextLock;

// How long a transport waits for another one building the same context.
const std::chrono::milliseconds contextLockWait(1000);

// Input reaches the TLS layer through a buffer of 16 records filled with one
// read from the socket.  The TLS layer's own read-ahead is off: it moves
// what is left of its buffer to the front for every record (one and a half
// copies per byte at four records), where this buffer hands each record over
// in one copy.
constexpr long readBufferBytes = 16 * (16384 + 256);

// Records written gather here and go to the socket in one write: a write
// (and a poll) per 16 KiB record cost more than the encryption.
constexpr long writeBufferBytes = 16 * (16384 + 256);

const unsigned long compiledVersion = 0x300000C0UL;

// Takes the context lock of a side within the wait, or gives up: a transport
// that goes on without it could build the shared context a second time while
// the holder is still building it.
std::unique_lock<std::timed_mutex> LockContext(std::timed_mutex &lock)
{
    std::unique_lock<std::timed_mutex> hold(lock, contextLockWait);
    if (!hold.owns_lock() && NetSslTraceLevel(1))
        Debug::Printf("Unable to acquire lock on windows.\n");
    return hold;
}

void ErrorText(unsigned long code, StrBuf &out)
{
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    out.Set(text);
}

// After a labelled OpenSSL call: "Successfully called" or the failure with
// the library's text, at ssl level 3.
void StepTrace(const char *label)
{
    if (!NetSslTraceLevel(3)) return;
    unsigned long code = ERR_peek_error();
    if (code <= 1)
        Debug::Printf("%s: Successfully called\n", label);
    else
    {
        StrBuf text;
        ErrorText(code, text);
        Debug::Printf("%s Failed: %s\n", label, text.Text());
    }
}

// The traces of the send-and-receive state machine, one per event, so that
// they stay out of its way.  prefix is the side's "-> " or "<- "; call is
// "SSL_read" or "SSL_write".  At ssl level 1 unless said otherwise.

void TraceTransportClosed(const char *prefix)
{
    if (NetSslTraceLevel(1))
        Debug::Printf("%s NetSslTransport::SendOrReceive connection closed, returning w/o "
                      "doing anything.\n",
                      prefix);
}

void TraceMaxWaitExpired(const char *prefix)
{
    if (NetSslTraceLevel(1)) Debug::Printf("%s SSL SendOrReceive maxwait expired.\n", prefix);
}

// Bytes moved, at level 4.
void TraceMoved(const char *prefix, bool reading, int n)
{
    if (!NetSslTraceLevel(4)) return;
    if (reading)
        Debug::Printf("%s NetSslTransport::SendOrReceive recv %d bytes\n", prefix, n);
    else
        Debug::Printf("%s NetSslTransport send %d bytes\n\n", prefix, n);
}

// The call returned one of the library's codes (code is its name).
void TraceReturned(const char *prefix, const char *call, const char *code)
{
    if (NetSslTraceLevel(1)) Debug::Printf("%s %s returned %s\n", prefix, call, code);
}

// A system-level failure: what is "a syscall ERR: ", "an EOF." or "a system
// error: ", followed by detail.
void TraceEncountered(const char *prefix, const char *call, const char *what, const char *detail)
{
    if (NetSslTraceLevel(1)) Debug::Printf("%s %s encountered %s%s\n", prefix, call, what, detail);
}

void TraceProtocolFailure(const char *prefix, bool reading, const char *text)
{
    if (!NetSslTraceLevel(1)) return;
    if (reading)
        Debug::Printf("%s SSL protocol failed during write: %s\n", prefix, text);
    else
        Debug::Printf("%s SSL write failed: %s\n", prefix, text);
}

void TraceUnknownError(const char *prefix, const char *call, int code)
{
    if (NetSslTraceLevel(1))
        Debug::Printf("%s %s returned unknown error: %d\n", prefix, call, code);
}

// At level 3.
void TraceAttemptOnClosed(const char *prefix, const char *call)
{
    if (NetSslTraceLevel(3)) Debug::Printf("%s %s attempted on closed connection.\n", prefix, call);
}

// Sets in error what an SSL_ERROR_SYSCALL attempt that moved no bytes
// reported, for the direction ("read" or "write"): an error of the TLS
// library, then also failed (the attempt stops: true), an EOF or a system
// error.  Nothing when it moved bytes.
bool SetSyscallError(const char *prefix, const char *call, const char *direction, unsigned long f,
                     int n, int socketError, const ErrorId &failed, Error *error)
{
    StrBuf text;
    if (f)
    {
        ErrorText(f, text);
        error->Set(MsgOs::NetError) << direction << "socket" << text;
        TraceEncountered(prefix, call, "a syscall ERR: ", text.Text());
        error->Set(failed);
        return true;
    }
    if (n == 0)
    {
        text << call << " encountered an EOF.";
        error->Set(MsgOs::NetError) << direction << "socket" << text;
        TraceEncountered(prefix, call, "an EOF.", "");
    }
    else if (n < 0)
    {
        Error::SysErrorText(text, socketError);
        error->Set(MsgOs::NetError) << direction << "socket" << text;
        TraceEncountered(prefix, call, "a system error: ", text.Text());
    }
    return false;
}

void VersionText(unsigned long v, StrBuf &out)
{
    out.Clear();
    out << static_cast<int>(v >> 28) << "." << static_cast<int>((v >> 20) & 0xFF) << "."
        << static_cast<int>((v >> 12) & 0xFF);
}

// Appends one key-log line.  The file is made private to its owner; a line
// that cannot be written is reported and the connection goes on.
void KeylogCallback(const SSL *, const char *line)
{
    StrBuf path = Tunables::GetString(TS_SSL_KEYLOG_FILE);
    if (!path.Length()) return;
    Platform::OpenRequest request;
    request.access = 1;
    request.create = true;
    request.append = true;
    request.mode = 0600;
    int fd = Platform::OpenFile(path.Text(), request);
    Error e;
    if (fd < 0)
    {
        e.SetSysError("open", path.Text());
        errorLog.Report(e, ErrorLog::ER_DEFAULT);
        return;
    }
    StrBuf text(line);
    text.Extend('\n');
    if (Platform::WriteFile(fd, text.Text(), text.Length()) != static_cast<int64_t>(text.Length()))
    {
        e.SetSysError("write", path.Text());
        errorLog.Report(e, ErrorLog::ER_DEFAULT);
    }
    Platform::CloseFile(fd);
}

int LoadCACertsFromPath(SSL_CTX *ctx, const StrPtr &path)
{
    Platform::FileStatus st;
    if (Platform::StatPath(path.Text(), &st) != 0) return 0;
    ERR_clear_error();
    int rc;
    if (st.kind == Platform::FileKind::Directory)
    {
        rc = SSL_CTX_load_verify_locations(ctx, nullptr, path.Text());
        StepTrace("NetSslTransport::LoadSystemCACerts SSL_CTX_load_verify_locations path");
    }
    else
    {
        rc = SSL_CTX_load_verify_locations(ctx, path.Text(), nullptr);
        StepTrace("NetSslTransport::LoadSystemCACerts SSL_CTX_load_verify_locations file");
    }
    ERR_clear_error();
    return rc;
}

// Certificate authorities for verifying servers: the configured path, else
// the system's trusted certificates.
void LoadSystemCACerts(SSL_CTX *ctx)
{
    StrBuf path = Tunables::GetString(TS_SSL_CLIENT_CA_PATH);
    if (path.Length() && LoadCACertsFromPath(ctx, path)) return;
    ERR_clear_error();
    SSL_CTX_set_default_verify_paths(ctx);
    StepTrace("NetSslTransport::LoadSystemCACerts SSL_CTX_set_default_verify_paths");
    ERR_clear_error();
}

SSL_CTX *CreateContext(const char *name)
{
    bool client = std::strcmp(name, "Client") == 0;
    char label[128];
    if (NetSslTraceLevel(3))
        Debug::Printf("NetSslTransport::Ssl%sInit - Initializing CTX structure.\n", name);
    ERR_clear_error();
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_options(ctx, SSL_OP_NO_SSLv3);

    int tlsmin = Tunables::Get(T_SSL_TLS_VERSION_MIN);
    int tlsmax = Tunables::Get(T_SSL_TLS_VERSION_MAX);
    if (client)
    {
        // The client rows win when given, or when the general row is not.
        if (Tunables::IsSet(T_SSL_CLIENT_TLS_VERSION_MIN) ||
            !Tunables::IsSet(T_SSL_TLS_VERSION_MIN))
            tlsmin = Tunables::Get(T_SSL_CLIENT_TLS_VERSION_MIN);
        if (Tunables::IsSet(T_SSL_CLIENT_TLS_VERSION_MAX) ||
            !Tunables::IsSet(T_SSL_TLS_VERSION_MAX))
            tlsmax = Tunables::Get(T_SSL_CLIENT_TLS_VERSION_MAX);
    }
    if (tlsmin < 10) tlsmin = 10;
    if (tlsmin > 13) tlsmin = 13;
    if (tlsmax < 10) tlsmax = 10;
    if (NetSslTraceLevel(3))
        Debug::Printf("NetSslTransport::Ssl%sInit tlsmin=%d, tlsmax=%d\n", name, tlsmin, tlsmax);
    if (tlsmin < 12 || tlsmax < 12) SSL_CTX_set_security_level(ctx, 0);

    struct VersionOption
    {
        int version;
        uint64_t option;
        const char *text;
    };
    static const VersionOption versions[] = {
        {10, SSL_OP_NO_TLSv1, "NO_TLSv1.0"},
        {11, SSL_OP_NO_TLSv1_1, "NO_TLSv1.1"},
        {12, SSL_OP_NO_TLSv1_2, "NO_TLSv1.2"},
        {13, SSL_OP_NO_TLSv1_3, "NO_TLSv1.3"},
    };
    for (const VersionOption &v : versions)
        if (v.version < tlsmin)
        {
            SSL_CTX_set_options(ctx, v.option);
            std::snprintf(label, sizeof(label),
                          "NetSslTransport::Ssl%sInit SSL_CTX_set_options(%s)", name, v.text);
            StepTrace(label);
        }
    for (const VersionOption &v : versions)
        if (v.version > tlsmax)
        {
            SSL_CTX_set_options(ctx, v.option);
            std::snprintf(label, sizeof(label),
                          "NetSslTransport::Ssl%sInit SSL_CTX_set_options(%s)", name, v.text);
            StepTrace(label);
        }
    if (Tunables::Get(T_SSL_ENABLE_ETM) == 0) SSL_CTX_set_options(ctx, SSL_OP_NO_ENCRYPT_THEN_MAC);

    // The key-log path is honoured only when the process itself set it:
    // configuration and environment files cannot set this row.
    StrBuf keylog = Tunables::GetString(TS_SSL_KEYLOG_FILE);
    if (keylog.Length())
    {
        SSL_CTX_set_keylog_callback(ctx, KeylogCallback);
        Error warning;
        warning.Set(KeylogWarning) << keylog;
        errorLog.Report(warning, ErrorLog::ER_DEFAULT);
    }
    ERR_clear_error();
    return ctx;
}

} // namespace

std::timed_mutex &NetSslContextLock(bool accepting)
{
    return accepting ? serverContextLock : clientContextLock;
}

NetSslTransport::NetSslTransport(int socket, bool accepted)
    : NetTcpTransport(socket, accepted), encryptionLabel("encrypted")
{
}

NetSslTransport::NetSslTransport(int socket, bool accepted,
                                 const NetSslCredentials &endpointCredentials,
                                 const StrPtr *cipherList, const StrPtr *cipherSuites)
    : NetTcpTransport(socket, accepted), encryptionLabel("encrypted"),
      credentials(endpointCredentials), customCipherList(cipherList),
      customCipherSuites(cipherSuites)
{
}

NetSslTransport::~NetSslTransport()
{
    Close();
}

void NetSslTransport::ResetContexts()
{
    {
        std::lock_guard<std::timed_mutex> hold(clientContextLock);
        SSL_CTX_free(clientContext.exchange(nullptr));
    }
    std::lock_guard<std::timed_mutex> hold(serverContextLock);
    SSL_CTX_free(serverContext.exchange(nullptr));
}

void NetSslTransport::SslClientInit(Error *e)
{
    if (clientContext.load()) return;
    std::unique_lock<std::timed_mutex> hold = LockContext(clientContextLock);
    if (!hold.owns_lock())
    {
        e->Set(MsgRpc::FailCreateCtx) << "the connecting client";
        return;
    }
    if (clientContext.load()) return;

    unsigned long runtime = OpenSSL_version_num();
    if (NetSslTraceLevel(1))
    {
        StrBuf rt, ct;
        VersionText(runtime, rt);
        VersionText(compiledVersion, ct);
        Debug::Printf("%s OpenSSL runtime version %s\n", Prefix(), rt.Text());
        Debug::Printf("%s OpenSSL compile version %s\n", Prefix(), ct.Text());
    }
    if ((runtime >> 12) < (0x1000000FUL >> 12))
        e->Set(MsgRpc::SSLLibraryMustLeastVersion) << "1.0.0";
    if (e->Test())
    {
        if (NetSslTraceLevel(1))
            Debug::Printf("%s Version mismatch between compile OpenSSL version and runtime "
                          "OpenSSL version.\n",
                          Prefix());
        return;
    }
    SSL_CTX *ctx = CreateContext("Client");
    if (!ctx)
    {
        e->Set(MsgRpc::FailCreateCtx) << "the connecting client";
        return;
    }
    LoadSystemCACerts(ctx);
    clientContext.store(ctx);
}

void NetSslTransport::SslServerInit(Error *e)
{
    if (serverContext.load()) return;
    std::unique_lock<std::timed_mutex> hold = LockContext(serverContextLock);
    if (!hold.owns_lock())
    {
        e->Set(MsgRpc::FailCreateCtx) << "the accepting server";
        return;
    }
    if (serverContext.load()) return;

    if (!credentials.GetCertificate()) credentials.ReadCredentials(e);
    if (e->Test())
    {
        if (NetSslTraceLevel(1))
        {
            StrBuf text;
            e->Fmt(text);
            Debug::Printf("%s Failed: %s\n", "NetSslTransport::SslServerInit ReadCredentials",
                          text.Text());
        }
        e->Set(MsgRpc::FailCreateCtx) << "the accepting server";
        return;
    }
    SSL_CTX *ctx = CreateContext("Server");
    if (!ctx)
    {
        e->Set(MsgRpc::FailCreateCtx) << "the accepting server";
        return;
    }
    // The context takes its own references, so the credentials (the
    // endpoint's and every copy) may go on freeing theirs.
    ERR_clear_error();
    SSL_CTX_use_PrivateKey(ctx, credentials.GetPrivateKey());
    StepTrace("NetSslTransport::SslServerInit SSL_CTX_use_PrivateKey");
    SSL_CTX_use_certificate(ctx, credentials.GetCertificate());
    StepTrace("NetSslTransport::SslServerInit SSL_CTX_use_certificate");
    for (X509 *c : credentials.GetChain())
        if (c)
        {
            SSL_CTX_add1_chain_cert(ctx, c);
            StepTrace("NetSslTransport::SslServerInit SSL_CTX_add_extra_chain_cert");
        }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    ERR_clear_error();
    serverContext.store(ctx);
}

void NetSslTransport::CheckPeerProtocol(Error *e)
{
    switch (CheckHandshakePeek())
    {
    case NPR_NOT_TLS:
        if (NetSslTraceLevel(1))
            Debug::Printf("%s Handshake peek appears not to be for SSL.\n", Prefix());
        e->Set(MsgRpc::FailedClientConnectServerUsing);
        plainFallback = true;
        break;
    case NPR_UNKNOWN:
        if (NetSslTraceLevel(1))
        {
            StrBuf peer = GetRemoteAddress(NAF_PORT);
            Debug::Printf("%s Handshake peek from %s timed out.\n\n", Prefix(), peer.Text());
        }
        break;
    default:
        break;
    }
}

void NetSslTransport::GetServerFingerprint(StrBuf &out)
{
    out.Clear();
    if (!accepted && credentials.GetFingerprint().Length()) out.Set(credentials.GetFingerprint());
}

void NetSslTransport::RecordHandshakeFailure(Error *e)
{
    handshakeFailed = true;
    handshakeError = *e;
}

void NetSslTransport::DoHandshake(Error *e)
{
    if (ssl) return;
    if (handshakeFailed)
    {
        // Once failed, for good: a second attempt could reach a server whose
        // certificate nobody looked at.
        if (!e->Test()) *e = handshakeError;
        return;
    }

    bool ok = false;
    const char *side = accepted ? "server" : "client";
    ERR_clear_error();
    SSL_CTX *ctx = accepted ? serverContext.load() : clientContext.load();
    ssl = ctx ? SSL_new(ctx) : nullptr;
    StepTrace("NetSslTransport::DoHandshake SSL_new");
    if (!ssl)
    {
        StrBuf text;
        ErrorText(ERR_peek_last_error(), text);
        e->Set(MsgOs::NetError) << "NetSslTransport::DoHandshake SSL_new"
                                << "socket" << text;
        lastRead = 1;
    }
    else
    {
        if (accepted)
        {
            const char *list = "AES256-SHA";
            const char *label = "NetSslTransport::DoHandshake SSL_set_cipher_list primary";
            if (customCipherList)
            {
                list = customCipherList->Text();
                label = "NetSslTransport::DoHandshake SSL_set_cipher_list custom";
            }
            else if (Tunables::Get(T_SSL_SECONDARY_SUITE))
            {
                list = "CAMELLIA256-SHA";
                label = "NetSslTransport::DoHandshake SSL_set_cipher_list secondary";
            }
            SSL_set_cipher_list(ssl, list);
            StepTrace(label);
            SSL_set_num_tickets(ssl, 0);
            if (customCipherSuites)
            {
                SSL_set_ciphersuites(ssl, customCipherSuites->Text());
                StepTrace("NetSslTransport::DoHandshake SSL_set_ciphersuites custom");
            }
        }
        else
        {
            SSL_set_cipher_list(ssl, "AES256-SHA:CAMELLIA256-SHA:HIGH");
            StepTrace("NetSslTransport::DoHandshake SSL_set_cipher_list primary+secondary+high");
            StrBuf host(port.Host());
            if (!host.Length()) host.Set("localhost");
            SSL_set_tlsext_host_name(ssl, host.Text());
            if (NetSslTraceLevel(3))
            {
                StrBuf label("NetSslTransport::DoHandshake SSL_set_tlsext_host_name: \"");
                label << host << "\"";
                StepTrace(label.Text());
            }
        }
        ERR_clear_error();

        if (NetSslTraceLevel(2))
        {
            Debug::Printf("List of Cipher Suites supported:\n");
            const char *c;
            for (int i = 0; (c = SSL_get_cipher_list(ssl, i)); ++i)
                Debug::Printf("  Priority %d: %s\n", i + 1, c);
        }

        bio = BIO_new_socket(sock, BIO_NOCLOSE);
        BIO *buffered = bio ? BIO_new(BIO_f_buffer()) : nullptr;
        BIO *readBuffer = buffered ? BIO_new(BIO_f_buffer()) : nullptr;
        if (readBuffer && (BIO_set_write_buffer_size(buffered, writeBufferBytes) <= 0 ||
                           BIO_set_read_buffer_size(readBuffer, readBufferBytes) <= 0))
        {
            BIO_free(readBuffer);
            readBuffer = nullptr;
        }
        if (bio && !readBuffer)
        {
            BIO_free(buffered);
            BIO_free(bio);
            bio = nullptr;
        }
        if (!bio)
        {
            StrBuf text;
            ErrorText(ERR_peek_last_error(), text);
            e->Set(MsgOs::NetError) << "NetSslTransport::DoHandshake BIO_new_socket"
                                    << "socket" << text;
            lastRead = 1;
        }
        else
        {
            // Reads and writes each go through their own buffer, and each
            // buffer holds a reference to the socket BIO.  Records are read
            // many at a time, not with a read for each record's header and
            // another for its body (two reads and two polls per record).
            BIO_up_ref(bio);
            BIO_push(buffered, bio);
            BIO_push(readBuffer, bio);
            SSL_set_bio(ssl, readBuffer, buffered);
            held = 0;
            bool blocking = Tunables::Get(T_SSL_HANDSHAKE_BLOCKING) != 0;
            if (blocking) SetSockBlocking(sock, true);
            bool shaken = SslHandshake(e);
            if (blocking) SetSockBlocking(sock, false);
            if (!shaken)
                lastRead = 1;
            else if (accepted)
                ok = true;
            else
            {
                X509 *cert = SSL_get1_peer_certificate(ssl);
                credentials.SetPeerCertificate(cert, SSL_get_peer_cert_chain(ssl),
                                               SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl)), e);
                if (e->Test())
                {
                    if (NetSslTraceLevel(2)) Debug::Printf("(a) connect: Credential error");
                }
                else
                {
                    if (NetSslTraceLevel(1))
                        Debug::Printf("NetSslTransport::DoHandshake %s certificate received\n",
                                      credentials.IsSelfSigned() ? "self-signed" : "chain");
                    if (NetSslTraceLevel(2))
                    {
                        char subject[512] = "", issuer[512] = "";
                        X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof(subject));
                        X509_NAME_oneline(X509_get_issuer_name(cert), issuer, sizeof(issuer));
                        Debug::Printf("Server certificate:\n\t subject: %s\n\t issuer: %s\n",
                                      subject, issuer);
                    }
                    ok = true;
                }
                X509_free(cert);
            }
        }
    }
    if (ok) return;

    // The failure tail: the SSL object goes, and the transport stays unusable.
    if (NetSslTraceLevel(1))
        Debug::Printf("%s NetSslTransport::DoHandshake In fail error code.\n", Prefix());
    ERR_clear_error();
    if (ssl) SSL_free(ssl);
    StepTrace("NetSslTransport::DoHandshake SSL_free");
    ssl = nullptr;
    bio = nullptr;
    if (NetSslTraceLevel(1))
        Debug::Printf("%s NetSslTransport::DoHandshake failed on %s side.\n", Prefix(), side);
    if (!e->Test())
    {
        if (accepted)
            e->Set(MsgRpc::SSLConnectionAcceptFailed) << port.Text() << "";
        else
            e->Set(MsgRpc::SSLConnectFailed) << port.Text() << ""
                                             << "";
    }
    lastRead = 1;
    RecordHandshakeFailure(e);
}

// Step 5 of the handshake failures: protocol errors and unexpected codes.
void NetSslTransport::HandshakeFailed(int code, unsigned long sslError, const char *reason,
                                      Error *e)
{
    static const char *const names[] = {" (None)",
                                        " (SSL_Protocol)",
                                        " (Want_Read)",
                                        " (Want_Write)",
                                        " (Want_X509_Lookup)",
                                        " (Syscall)",
                                        " (Zero_Return)",
                                        " (Want_Connect)",
                                        " (Want_Accept)",
                                        " (Want_Async)",
                                        " (Want_Async_Job)",
                                        " (Want_Client_Hello_CB",
                                        " (Want_Retry_Verify"};
    int socketError = errno;
    StrBuf detail, text;
    if (sslError) ErrorText(sslError, text);
    if (code == SSL_ERROR_SSL)
        detail.Set(" (SSL protocol error)");
    else if (sslError)
    {
        detail << "{" << (code >= 0 && code <= 12 ? names[code] : "(unknown)") << ": " << text
               << ": " << static_cast<int64_t>(sslError) << "}";
    }
    if (sslError)
        detail << " [" << text << " {" << static_cast<int64_t>(sslError) << "}]";
    else if (code != SSL_ERROR_SSL)
    {
        StrBuf sys;
        Error::SysErrorText(sys, socketError);
        detail << " (" << sys << ")";
    }
    if (NetSslTraceLevel(1))
        Debug::Printf("%s (6%s) NetSslTransport::SslHandshake failed on %s side: %d %s, errno=%d\n",
                      Prefix(), accepted ? "a" : "b", accepted ? "server" : "client", code,
                      detail.Text(), socketError);
    if (accepted)
        e->Set(MsgRpc::SSLConnectionAcceptFailed) << reason << detail;
    else
        e->Set(MsgRpc::SSLConnectFailed) << port.Text() << reason << detail;
}

// Step 4: system-call failures and a peer that closed.
void NetSslTransport::HandshakeFailedWith(unsigned long sslError, int socketError,
                                          const char *reason, bool withSslText, Error *e)
{
    StrBuf text;
    if (sslError)
    {
        if (withSslText) ErrorText(sslError, text);
    }
    else
    {
        Error::SysErrorText(text, socketError);
        e->Set(MsgOs::NetError) << (accepted ? "accept" : "connect") << "socket" << text;
    }
    if (NetSslTraceLevel(1))
        Debug::Printf("%s (8%s) SslHandshake failed on %s side: %s: <%s>\n", Prefix(),
                      accepted ? "a" : "b", accepted ? "server" : "client", reason, text.Text());
    if (accepted)
        e->Set(MsgRpc::SSLConnectionAcceptFailed) << reason << text;
    else
        e->Set(MsgRpc::SSLConnectFailed) << port.Text() << reason << text;
}

bool NetSslTransport::SslHandshake(Error *e)
{
    int maxWait = GetMaxWaitMs();
    int timeout = Tunables::Get(T_SSL_CLIENT_TIMEOUT) * 1000;
    // A long silence limit lengthens the handshake's bound too, unless a
    // minimum rate is set: a handshake brings a few kilobytes, so a peer
    // that trickles them must not hold the link for the whole silence limit;
    // the handshake then keeps its own bound.
    if (maxWait > timeout && !minRate.IsOn()) timeout = maxWait;
    int step = maxWait >= 1 && maxWait <= 500 ? maxWait : 500;
    int counter = 0;
    int wantRead = 0, wantWrite = 0;

    for (;;)
    {
        ERR_clear_error();
        errno = 0;
        int ret = accepted ? SSL_accept(ssl) : SSL_connect(ssl);
        int socketError = errno;
        int code = SSL_get_error(ssl, ret);
        unsigned long f = ERR_get_error();
        bool finished = SSL_is_init_finished(ssl);

        if (!finished && NetSslTraceLevel(1) && socketError && !NetSocket::IsRetryable(socketError))
        {
            StrBuf sys;
            Error::SysErrorText(sys, socketError);
            Debug::Printf("%s (0) SslHandshake ret=%d, errno=%d (%s), state=%d (%s) [%s], "
                          "finished=%s\n",
                          Prefix(), ret, socketError, sys.Text(), SSL_get_state(ssl),
                          SSL_state_string(ssl), SSL_state_string_long(ssl), "false");
        }
        if (finished != (ret == 1))
            Debug::Printf("(0a) SslHandshake: done=%d, ret=%d\n", finished, ret);
        if (finished || ret == 1)
        {
            if (NetSslTraceLevel(1))
                Debug::Printf("%s (1) NetSslTransport::SslHandshake protocol=%s\n", Prefix(),
                              SSL_get_version(ssl));
            return true;
        }

        // This library reports a peer that closed without a close notify
        // as a protocol error; it is the peer going away all the same.
        if (code == SSL_ERROR_SSL && f && ERR_GET_LIB(f) == ERR_LIB_SSL &&
            ERR_GET_REASON(f) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
            code = SSL_ERROR_ZERO_RETURN;

        StrBuf text;
        switch (code)
        {
        case SSL_ERROR_NONE:
            return true;
        case SSL_ERROR_SSL:
            if (f)
            {
                ErrorText(f, text);
                if (NetSslTraceLevel(1))
                    Debug::Printf("%s (5) SSL Handshake Failed: %s\n", Prefix(), text.Text());
                StrBuf detail;
                detail << text << " {" << static_cast<int64_t>(f) << "}";
                e->Set(MsgRpc::SSLProtocolErrorFixTLS) << port.Text() << detail;
            }
            else
                e->Set(MsgRpc::SSLProtocolErrorFixTLS) << port.Text() << "";
            HandshakeFailed(code, f, "(SSL protocol error)", e);
            return false;
        case SSL_ERROR_WANT_READ:
            wantRead = 1;
            if (NetSslTraceLevel(3))
                Debug::Printf("%s (3a) NetSslTransport::SslHandshake WANT_READ ret=%d\n", Prefix(),
                              ret);
            break;
        case SSL_ERROR_WANT_WRITE:
            wantWrite = 1;
            if (NetSslTraceLevel(3))
                Debug::Printf("%s (3b) NetSslTransport::SslHandshake WANT_WRITE ret=%d\n", Prefix(),
                              ret);
            break;
        case SSL_ERROR_WANT_CONNECT:
        case SSL_ERROR_WANT_ACCEPT:
            break;
        case SSL_ERROR_SYSCALL:
            if (ret == -1 && NetSocket::IsRetryable(socketError))
            {
                wantRead = SSL_want_read(ssl) ? 1 : 0;
                wantWrite = SSL_want_write(ssl) ? 1 : 0;
                if (wantRead || wantWrite) break;
                if (NetSslTraceLevel(1))
                    Debug::Printf("%s (4) NetSslTransport::SslHandshake SYSCALL %s ret=%d\n",
                                  Prefix(), "not readable or writable", ret);
                HandshakeFailedWith(f, socketError, "(syscall failed: not readable or writable)",
                                    true, e);
                return false;
            }
            if (NetSslTraceLevel(1))
                Debug::Printf("%s (4a) NetSslTransport::SslHandshake %s %s ret=%d\n", Prefix(),
                              "SYSCALL", "no retry", ret);
            if (f && ERR_GET_LIB(f) == ERR_LIB_SSL &&
                (ERR_GET_REASON(f) == 191 || ERR_GET_REASON(f) == 258))
            {
                ErrorText(f, text);
                e->Set(MsgRpc::SSLProtocolErrorFixTLS) << port.Text() << text;
                HandshakeFailedWith(f, socketError, "(TLS protocol)", false, e);
                return false;
            }
            HandshakeFailedWith(f, socketError, "(syscall failed: no retry)", true, e);
            return false;
        case SSL_ERROR_ZERO_RETURN:
        {
            if (NetSslTraceLevel(1))
                Debug::Printf(accepted ? "%s (2a) SSL_accept returned SSL_ERROR_ZERO_RETURN\n"
                                       : "%s (2b) SSL_connect returned SSL_ERROR_ZERO_RETURN\n",
                              Prefix());
            if (f) ErrorText(f, text);
            e->Set(MsgRpc::SSLProtocolErrorFixTLS) << port.Text() << text;
            StrBuf peer = GetRemoteAddress(NAF_PORT);
            e->Set(MsgRpc::SSLReceivedEOFClosingConnection) << peer;
            HandshakeFailedWith(f, socketError, "(connection closed)", false, e);
            return false;
        }
        default:
            HandshakeFailed(code, f, "", e);
            return false;
        }

        // Wait for the socket, then try again.
        auto started = std::chrono::steady_clock::now();
        int rc = selectSet.Wait(wantRead, wantWrite, step);
        if (rc < 0)
        {
            e->SetSysError("select", "socket");
            return false;
        }
        counter += static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - started)
                                        .count());
        if (NetSslTraceLevel(3))
            Debug::Printf("%s (7) NetSslTransport::SslHandshake select=%dms, tv=%dms, "
                          "counter=%dms, timeout=%dms)\n",
                          Prefix(), rc, step, counter, timeout);
        // A caller that gives the link up (a program that stops) ends a
        // handshake with a silent peer too, as it ends a silent receive.
        if (!accepted && keepAlive && !keepAlive->IsAlive())
        {
            e->Set(MsgRpc::TCPReceiveInterruptedClient);
            return false;
        }
        if (counter > 10)
        {
            if (counter > timeout)
            {
                if (NetSslTraceLevel(1))
                    Debug::Printf("%s (7a) NetSslTransport::SslHandshake failed on %s side: %d "
                                  "(timeout after %dms, timeout=%dms)\n",
                                  Prefix(), accepted ? "server" : "client", 0, counter, timeout);
                if (accepted)
                    e->Set(MsgRpc::SSLConnectionAcceptFailedTimeout) << port.Text();
                else
                    e->Set(MsgRpc::SSLConnectTimedOut) << port.Text();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            counter += 1;
        }
    }
}

// Sets both Errors from the failed handshake: nothing moves on such a
// transport.
void NetSslTransport::RefuseAfterFailedHandshake(const TransferWindow &w, Error *sendError,
                                                 Error *recvError)
{
    if (w.sendStart < w.sendEnd && !sendError->Test())
    {
        *sendError = handshakeError;
        sendError->Set(MsgRpc::SSLSendFailed);
    }
    if (w.recvEnd < w.recvLimit && !recvError->Test())
    {
        *recvError = handshakeError;
        recvError->Set(MsgRpc::SSLReceiveFailed);
    }
}

// What to wait for before the next attempt, and for how long: no wait when
// the TLS layer holds decrypted input, rounds of at most 500 ms (or the
// keep-alive's poll interval) while a keep-alive or a maximum wait must be
// asked, else until the socket is ready.
NetSslTransport::SelectWait NetSslTransport::ChooseWait(const SslWaits &waits, bool doRead,
                                                        bool doWrite, int pending, int maxWait)
{
    const bool waitRead = doRead || waits.writeWaitsOnRead || waits.readWaitsOnRead;
    const bool waitWrite = doWrite || waits.writeWaitsOnWrite || waits.readWaitsOnWrite;
    SelectWait wait;
    wait.readable = waitRead ? 1 : 0;
    wait.writable = waitWrite ? 1 : 0;
    bool capped = false;
    if (waitRead && pending)
        wait.ms = 0;
    else if (waitRead && keepAlive)
    {
        wait.ms = maxWait ? maxWait : 500;
        if (wait.ms > 500) wait.ms = 500;
        capped = true;
    }
    else if (maxWait)
    {
        wait.ms = maxWait > 500 ? 500 : maxWait;
        capped = true;
    }
    if (capped && keepAlive && keepAlive->GetPollInterval() >= 1)
        wait.ms = keepAlive->GetPollInterval();
    return wait;
}

// One SSL_read into the window.  doWrite says whether bytes wait to be sent:
// a read that meets a closed connection then fails instead of ending quietly.
NetSslTransport::TransferStep NetSslTransport::DriveRead(TransferWindow &w, bool doWrite,
                                                         SslWaits &waits, Error *recvError)
{
    const char *const call = "SSL_read";
    waits.readWaitsOnWrite = waits.readWaitsOnRead = false;
    ERR_clear_error();
    errno = 0;
    int room = static_cast<int>(w.recvLimit - w.recvEnd);
    int n = SSL_read(ssl, w.recvEnd, room);
    int socketError = errno;
    int code = SSL_get_error(ssl, n);
    unsigned long f = ERR_get_error();
    // A peer gone without a close notify is reported as a protocol
    // error by this library; it is the end of the peer's data.
    if (code == SSL_ERROR_SSL && f && ERR_GET_LIB(f) == ERR_LIB_SSL &&
        ERR_GET_REASON(f) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
    {
        code = SSL_ERROR_SYSCALL;
        f = 0;
        n = 0;
    }
    StrBuf text;
    switch (code)
    {
    case SSL_ERROR_NONE:
        lastRead = 1;
        if (n <= 0) return TransferStep::TryWrite;
        TraceMoved(Prefix(), true, n);
        w.recvEnd += n;
        return TransferStep::Moved;
    case SSL_ERROR_WANT_READ:
        TraceReturned(Prefix(), call, "SSL_ERROR_WANT_READ");
        waits.readWaitsOnRead = true;
        return TransferStep::Again;
    case SSL_ERROR_WANT_WRITE:
        TraceReturned(Prefix(), call, "SSL_ERROR_WANT_WRITE");
        waits.readWaitsOnWrite = true;
        return TransferStep::Again;
    case SSL_ERROR_SYSCALL:
        if (n < 0 && !f && NetSocket::IsRetryable(socketError)) return TransferStep::TryWrite;
        if (SetSyscallError(Prefix(), call, "read", f, n, socketError, MsgRpc::SSLReceiveFailed,
                            recvError))
            return TransferStep::Stopped;
        if (n > 0)
        {
            lastRead = 1;
            w.recvEnd += n;
        }
        return TransferStep::Moved;
    case SSL_ERROR_ZERO_RETURN:
        TraceReturned(Prefix(), call, "SSL_ERROR_ZERO_RETURN");
        return TransferStep::Stopped;
    case SSL_ERROR_SSL:
        if (f)
        {
            ErrorText(f, text);
            TraceProtocolFailure(Prefix(), true, text.Text());
        }
        recvError->Set(MsgRpc::SSLProtocolErrorFixTLS) << port.Text() << text;
        [[fallthrough]];
    default:
        if (n != 0 || doWrite)
        {
            errno = socketError;
            recvError->SetNetError("read", "socket");
            recvError->Set(MsgRpc::SSLReceiveFailed);
            if (n != 0) TraceUnknownError(Prefix(), call, code);
        }
        else
            TraceAttemptOnClosed(Prefix(), call);
        return TransferStep::Stopped;
    }
}

// One SSL_write from the window; never answers TryWrite.
NetSslTransport::TransferStep NetSslTransport::DriveWrite(TransferWindow &w, SslWaits &waits,
                                                          Error *sendError)
{
    const char *const call = "SSL_write";
    waits.writeWaitsOnWrite = waits.writeWaitsOnRead = false;
    ERR_clear_error();
    errno = 0;
    int length = static_cast<int>(w.sendEnd - w.sendStart - held);
    int n = SSL_write(ssl, w.sendStart + held, length);
    int socketError = errno;
    int code = SSL_get_error(ssl, n);
    unsigned long f = ERR_get_error();
    StrBuf text;
    switch (code)
    {
    case SSL_ERROR_NONE:
        lastRead = 0;
        if (n <= 0) return TransferStep::Again;
        TraceMoved(Prefix(), false, n);
        held += static_cast<size_t>(n);
        return TransferStep::Moved;
    case SSL_ERROR_WANT_READ:
        TraceReturned(Prefix(), call, "SSL_ERROR_WANT_READ");
        waits.writeWaitsOnRead = true;
        return TransferStep::Again;
    case SSL_ERROR_WANT_WRITE:
        TraceReturned(Prefix(), call, "SSL_ERROR_WANT_WRITE");
        waits.writeWaitsOnWrite = true;
        return TransferStep::Again;
    case SSL_ERROR_SYSCALL:
        if (n < 0 && !f && NetSocket::IsRetryable(socketError)) return TransferStep::Again;
        if (SetSyscallError(Prefix(), call, "write", f, n, socketError, MsgRpc::SSLSendFailed,
                            sendError))
            return TransferStep::Stopped;
        if (n > 0)
        {
            lastRead = 0;
            held += static_cast<size_t>(n);
        }
        return TransferStep::Moved;
    case SSL_ERROR_ZERO_RETURN:
        TraceReturned(Prefix(), call, "SSL_ERROR_ZERO_RETURN");
        return TransferStep::Stopped;
    case SSL_ERROR_SSL:
        if (f)
        {
            ErrorText(f, text);
            TraceProtocolFailure(Prefix(), false, text.Text());
        }
        sendError->Set(MsgRpc::SSLProtocolErrorFixTLS) << port.Text() << text;
        [[fallthrough]];
    default:
        if (n != 0)
        {
            errno = socketError;
            sendError->SetNetError("write", "socket");
            sendError->Set(MsgRpc::SSLSendFailed);
            TraceUnknownError(Prefix(), call, code);
        }
        else
            TraceAttemptOnClosed(Prefix(), call);
        return TransferStep::Stopped;
    }
}

// Pushes the write buffer to the socket: Moved once it is empty.
NetSslTransport::TransferStep NetSslTransport::FlushHeld(SslWaits &waits, Error *sendError)
{
    waits.writeWaitsOnWrite = waits.writeWaitsOnRead = false;
    BIO *out = SSL_get_wbio(ssl);
    ERR_clear_error();
    errno = 0;
    if (BIO_flush(out) > 0) return TransferStep::Moved;
    int socketError = errno;
    if (BIO_should_retry(out) || NetSocket::IsRetryable(socketError))
    {
        waits.writeWaitsOnWrite = true;
        return TransferStep::Again;
    }
    errno = socketError;
    sendError->SetNetError("write", "socket");
    sendError->Set(MsgRpc::SSLSendFailed);
    return TransferStep::Stopped;
}

// The state machine: wait for the socket, then read when the TLS layer can
// give input and no write is held up inside it, then write.  Each attempt
// that the TLS layer turns down records what it waits for, and the next
// round waits for that.
bool NetSslTransport::SendOrReceive(TransferWindow &w, Error *sendError, Error *recvError)
{
    if (plainFallback) return NetTcpTransport::SendOrReceive(w, sendError, recvError);
    if (sock < 0)
    {
        TraceTransportClosed(Prefix());
        return false;
    }

    int maxWait = GetMaxWaitMs();
    if (!ssl)
    {
        if (handshakeFailed)
        {
            RefuseAfterFailedHandshake(w, sendError, recvError);
            return false;
        }
        DoHandshake(sendError);
        if (sendError->Test() || !ssl) return false;
    }
    Timer timer;
    if (maxWait) timer.Start();

    // The rate of an answer under way (netminrate.h), judged after every
    // poll like the maximum wait.
    struct RateCall
    {
        NetMinRate &rate;
        const TransferWindow &w;
        const char *recvStart;
        const char *sendStart;
        ~RateCall() { rate.EndCall(w.recvEnd - recvStart, w.sendStart - sendStart); }
    } rateCall{minRate, w, w.recvEnd, w.sendStart};
    minRate.BeginCall(w.recvEnd < w.recvLimit && !recvError->Test(),
                      w.sendStart < w.sendEnd && !sendError->Test());

    SslWaits waits;
    // A bulk stream's next records are usually on the socket already: the
    // first read of a call is tried before any poll, and a read that finds
    // nothing says so and waits like any other.
    bool readFirst = true;
    for (;;)
    {
        bool doRead = w.recvEnd < w.recvLimit && !recvError->Test();
        // A caller that gave up the bytes taken earlier starts afresh.
        if (held > static_cast<size_t>(w.sendEnd - w.sendStart)) held = 0;
        bool doWrite = w.sendStart < w.sendEnd && !sendError->Test();
        if (!doRead && !doWrite) return false;

        // Input the TLS layer holds: decrypted bytes, part of a record, or
        // records in the read buffer.  Part of a record that the last read
        // found incomplete needs the socket, so it does not count.
        const bool inputHeld = SSL_pending(ssl) > 0 ||
                               (SSL_has_pending(ssl) && !waits.readWaitsOnRead) ||
                               BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0;
        int pending = inputHeld ? 1 : 0;
        SelectWait wait = ChooseWait(waits, doRead, doWrite, pending, maxWait);
        if (wait.ms < 0 && minRate.IsOn()) wait.ms = 500;
        // Only input the TLS layer already holds to take: the socket has
        // nothing to say about it, so no poll (one per record otherwise).
        const bool heldInputOnly =
            doRead && (pending || readFirst) && !doWrite && !waits.readWaitsOnWrite;
        readFirst = false;
        if (heldInputOnly)
            wait.writable = 0;
        else if (selectSet.Wait(wait.readable, wait.writable, wait.ms) < 0)
        {
            recvError->SetSysError("select", "socket");
            return false;
        }

        // Checked after every poll, not only after a silent one as the
        // plain transport does, on purpose: here a socket that polls ready
        // may give only part of a record or a handshake message, which
        // moves nothing for the caller, so a peer trickling bytes would
        // otherwise hold the call past the limit. The error goes to the
        // side that waited, since a write may wait on a read.
        if (maxWait && timer.ElapsedMs() >= maxWait)
        {
            lastRead = 0;
            TraceMaxWaitExpired(Prefix());
            Error *target = doRead ? recvError : sendError;
            target->Set(MsgRpc::TCPExceededMaximumConfiguredDuration)
                << (doRead ? "receive" : "send") << maxWait / 1000;
            return false;
        }
        if (!minRate.Check(recvError))
        {
            lastRead = 0;
            return false;
        }
        if (doRead && keepAlive && !keepAlive->IsAlive())
        {
            lastRead = 0;
            recvError->Set(MsgRpc::TCPReceiveInterruptedClient);
            return false;
        }

        bool read = !(waits.writeWaitsOnWrite || waits.writeWaitsOnRead || !doRead);
        if (read && !pending && !wait.readable && !(wait.writable && waits.readWaitsOnWrite))
            read = false;
        // A read that only waits for more input must not hold back the
        // write: the peer may be waiting for our bytes before it sends.
        if (!read && waits.readWaitsOnWrite) continue;

        if (read)
        {
            TransferStep step = DriveRead(w, doWrite, waits, recvError);
            if (step == TransferStep::Moved) return true;
            if (step == TransferStep::Stopped) return false;
            if (step == TransferStep::Again) continue;
        }

        // The write decision.
        if (!(doWrite && (wait.writable || (wait.readable && waits.writeWaitsOnRead)))) continue;
        // Records go into the write buffer without a poll each; the window
        // moves once the buffer has reached the socket.
        TransferStep step = TransferStep::Moved;
        while (step == TransferStep::Moved && !sendError->Test())
        {
            if (w.sendStart + held < w.sendEnd)
            {
                step = DriveWrite(w, waits, sendError);
                continue;
            }
            step = FlushHeld(waits, sendError);
            if (step == TransferStep::Moved)
            {
                w.sendStart += held;
                held = 0;
                return true;
            }
        }
        if (step == TransferStep::Moved) return true;
        if (step == TransferStep::Stopped) return false;
    }
}

void NetSslTransport::Drain()
{
    if (lastRead == 1) DrainBeforeClose();
}

void NetSslTransport::Close()
{
    if (sock < 0) return;
    if (NetSslTraceLevel(1))
    {
        StrBuf local = GetLocalAddress(NAF_PORT), peer = GetRemoteAddress(NAF_PORT);
        Debug::Printf("%s NetSslTransport %s closing %s\n", Prefix(), local.Text(), peer.Text());
    }
    if (NetSslTraceLevel(4)) Debug::Printf("%s NetSslTransport lastRead=%d\n", Prefix(), lastRead);
    Drain();
    if (ssl)
    {
        ERR_clear_error();
        if (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN)
        {
            SSL_shutdown(ssl);
            StepTrace("NetSslTransport::Close SSL_shutdown");
        }
        else
        {
            SSL_clear(ssl);
            StepTrace("NetSslTransport::Close SSL_clear");
        }
        // SSL_free frees the socket BIO, which leaves the socket open.
        SSL_free(ssl);
        StepTrace("NetSslTransport::Close SSL_free");
        ERR_clear_error();
        ssl = nullptr;
        bio = nullptr;
    }
    Drain();
    CloseSocket();
}
