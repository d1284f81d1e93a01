// NetSslCredentials: fingerprint, dates, chain verification results and
// subject matching of a TLS certificate; key and certificate files of the
// accepting side.

#include "net/netsslcredentials.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "net/netutils.h"
#include "support/debug.h"
#include "support/environment.h"
#include "support/error.h"
#include "support/hostinfo.h"
#include "support/msgcatalog.h"
#include "support/platform/fileio.h"
#include "support/platform/filestatus.h"
#include "support/strutil.h"

namespace
{

// Verify results start with slots for depths 0 to 4, filled with -1 for "nothing recorded";
// RecordVerifyResult grows the vector when a chain is deeper.
const int initialVerifySlots = 5;
// Upper bound in bytes (20480) on the DER public key that GetFingerprintFromCert allocates a
// buffer for and hashes.
const int maxPublicKeyLength = 0x5000;

// ERR_error_string_n terminates the text within the size it is given, so a long message is cut
// rather than overrunning the buffer.
void OpenSslErrorText(unsigned long code, StrBuf &out)
{
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    out.Set(text);
}

// The text of the most recent error on the queue (empty when none).
void LastOpenSslErrorText(StrBuf &out)
{
    // Peeking leaves the entry on the queue, so reading the text here does not change what a later
    // caller finds there.
    unsigned long code = ERR_peek_last_error();
    if (code)
        OpenSslErrorText(code, out);
    else
        out.Clear();
}

// A null name gives empty text, which lets CodeDetail pass null when it has no certificate. A name
// longer than the buffer is cut to fit.
void NameOneLine(X509_NAME *name, StrBuf &out)
{
    char text[512];
    if (name && X509_NAME_oneline(name, text, sizeof(text)))
        out.Set(text);
    else
        out.Clear();
}

// Prints through a memory BIO because ASN1_TIME_print writes to a BIO. A null time, or one that
// cannot be printed, leaves out empty.
void PrintTime(const ASN1_TIME *t, StrBuf &out)
{
    out.Clear();
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio) return;
    if (t && ASN1_TIME_print(bio, t) > 0)
    {
        BUF_MEM *mem = nullptr;
        BIO_get_mem_ptr(bio, &mem);
        // The data belongs to the BIO and carries no terminator, so it is copied by length, and
        // before BIO_free releases it.
        if (mem) out.Set(mem->data, static_cast<unsigned>(mem->length));
    }
    BIO_free(bio);
}

// An entry of the form "%operation%: %arg%: %errmsg%".
void SetEntry(const char *operation, const StrPtr &text, Error *e)
{
    e->Set(MsgOs::SysError) << operation << text << StrRef("");
}

// Shared once-per-process index under which a verification context carries
// the credentials its callback fills.
CRYPTO_ONCE exIndexOnce = CRYPTO_ONCE_STATIC_INIT;
int exIndex = -1;

// CRYPTO_THREAD_run_once takes a function without arguments or result, so the index is handed back
// through exIndex.
void AllocateExIndex()
{
    exIndex = CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_X509_STORE_CTX, 0, nullptr, nullptr, nullptr,
                                      nullptr);
}

// SetPeerCertificate stores its object under this index and VerifyCallback looks it up there, so
// both must obtain it here. The run-once call makes concurrent first callers wait until the index
// is allocated.
int CredentialsExIndex()
{
    CRYPTO_THREAD_run_once(&exIndexOnce, AllocateExIndex);
    return exIndex;
}

} // namespace

// Without ZVSSLDIR the directory stays empty, which is no error yet: ValidateSslDir reports it
// when credentials are needed, and SetSslDir can fill it before then.
NetSslCredentials::NetSslCredentials()
    : verifyResults(initialVerifySlots, -1), certCountry("US"), certState("CA"),
      certLocality("Springfield"), certOrganisation("Quarnel Autogen Cert")
{
    HostInfo::GetHostName(certCommonName);
    Environment env;
    if (const char *dir = env.Get("ZVSSLDIR")) sslDir.Set(dir);
}

// Both ownership flags keep their default of false, so destroying the copy frees nothing. Whoever
// owns the key and certificates must therefore outlive the copy.
NetSslCredentials::NetSslCredentials(const NetSslCredentials &other)
    : privateKey(other.privateKey), certificate(other.certificate), chain(other.chain),
      verifyResults(initialVerifySlots, -1), fingerprint(other.fingerprint),
      certCountry(other.certCountry), certCommonName(other.certCommonName),
      certState(other.certState), certLocality(other.certLocality),
      certOrganisation(other.certOrganisation), certValidity(other.certValidity),
      sslDir(other.sslDir)
{
}

// ClearChain reads ownsCertificate to decide whether the chain is freed too, so the flag has to
// keep its value until both steps are done.
NetSslCredentials::~NetSslCredentials()
{
    if (ownsKey) EVP_PKEY_free(privateKey);
    ClearChain();
    if (ownsCertificate) X509_free(certificate);
}

// The chain has no ownership flag of its own and follows ownsCertificate; when that is false the
// pointers are dropped without being freed. Null entries, which VerifyCallback can leave for
// depths it has not met, are harmless to X509_free.
void NetSslCredentials::ClearChain()
{
    if (ownsCertificate)
        for (X509 *c : chain)
            X509_free(c);
    chain.clear();
}

// A depth outside the vector reads the same as one never recorded, so ValidateChain can step past
// the last slot without checking the size.
int NetSslCredentials::GetVerifyResult(int depth) const
{
    if (depth < 0 || depth >= static_cast<int>(verifyResults.size())) return -1;
    return verifyResults[static_cast<size_t>(depth)];
}

bool NetSslCredentials::IsSelfSigned() const
{
    return GetVerifyResult(0) != -1 && GetVerifyResult(1) == -1;
}

void NetSslCredentials::GetExpiration(StrBuf &out) const
{
    out.Clear();
    if (!certificate) return;
    // Empties the queue first, so that an error text traced below belongs to this call and not to
    // an earlier one.
    ERR_clear_error();
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio)
    {
        if (NetSslTraceLevel(1))
        {
            StrBuf text;
            LastOpenSslErrorText(text);
            Debug::Printf("%s Failed: %s\n", "NetSslCredentials::GetExpiration BIO_new",
                          text.Text());
        }
        return;
    }
    BUF_MEM *mem = nullptr;
    // mem stays null when printing fails, which leads to the trace branch below and leaves out
    // empty.
    if (ASN1_TIME_print(bio, X509_get0_notAfter(certificate)) > 0) BIO_get_mem_ptr(bio, &mem);
    if (mem && mem->length > 0)
        out.Set(mem->data, static_cast<unsigned>(mem->length));
    else if (NetSslTraceLevel(1))
        Debug::Printf("%s Failed.\n", "NetSslCredentials::GetExpiration BIO_get_mem_ptr");
    BIO_free(bio);
}

// Encodes the public key to DER, hashes it with SHA-1 and writes the digest as hexadecimal pairs.
// On failure e receives two messages, the failed step and then the general one, and the
// fingerprint held before stays as it was.
void NetSslCredentials::GetFingerprintFromCert(Error *e)
{
    if (!certificate)
    {
        e->Set(MsgRpc::SSLCredentialsDoNotExist);
        return;
    }

    const char *failure = nullptr;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned digestLength = 0;

    X509_PUBKEY *key = X509_get_X509_PUBKEY(certificate);
    // With a null output pointer i2d_X509_PUBKEY just returns the encoded length, which sizes the
    // buffer for the second call.
    int n = key ? i2d_X509_PUBKEY(key, nullptr) : 0;
    if (n < 1 || n > maxPublicKeyLength)
        failure = "GetFingerprintFromCert cert zero or too big";
    else
    {
        std::unique_ptr<unsigned char[]> der(new unsigned char[static_cast<size_t>(n)]);
        // i2d_X509_PUBKEY advances the pointer it is given, so it gets a copy and der keeps the
        // start of the buffer for the digest. A second length that differs from the first is
        // treated as an error.
        unsigned char *p = der.get();
        if (i2d_X509_PUBKEY(key, &p) != n)
            failure = "GetFingerprintFromCert OVERRUN";
        else if (!EVP_Digest(der.get(), static_cast<size_t>(n), digest, &digestLength, EVP_sha1(),
                             nullptr))
            failure = "GetFingerprintFromCert EVP_Digest";
        else if (NetSslTraceLevel(3))
            Debug::Printf("pubkey len is: %d\ndigest len is: %u\n", n, digestLength);
    }

    if (failure)
    {
        if (NetSslTraceLevel(1)) Debug::Printf("%s Failed.\n", failure);
        SetEntry(failure, StrRef("failed"), e);
        e->Set(MsgRpc::UnableGetPublicKeyToken);
        return;
    }

    fingerprint.Clear();
    for (unsigned i = 0; i < digestLength; ++i)
    {
        // The colon goes before each pair but the first: the 20 digest bytes become 40 digits and
        // 19 colons, 59 characters in all.
        if (i) fingerprint.Extend(':');
        StrUtil::HexEncode(reinterpret_cast<const char *>(digest + i), 1, fingerprint);
    }
    fingerprint.Terminate();
    if (NetSslTraceLevel(3))
        Debug::Printf("GetFingerprintFromCert Fingerprint is: %s\n", fingerprint.Text());
}

void NetSslCredentials::ValidateCertDateRange(X509 *cert, Error *e)
{
    // Both bounds are strict: a certificate is not valid at the very second
    // it starts or ends.
    time_t now = time(nullptr);
    // X509_cmp_time returns 0 for a time it cannot interpret. Both comparisons include 0, so a
    // certificate with an unreadable bound is refused as well.
    if (X509_cmp_time(X509_get0_notBefore(cert), &now) >= 0 ||
        X509_cmp_time(X509_get0_notAfter(cert), &now) <= 0)
        e->Set(MsgRpc::CertificateDateRangeInvalid);
}

void NetSslCredentials::ValidateSslDir(Error *e)
{
    Platform::FileStatus st;
    // The order of the tests matters: StatPath is not asked about an empty path, and st.kind is
    // read only after StatPath has succeeded and filled it.
    if (!sslDir.Length() || Platform::StatPath(sslDir.Text(), &st) != 0 ||
        st.kind != Platform::FileKind::Directory)
    {
        e->Set(MsgRpc::ZVSSLDIRNotDefinedDoesNot);
        return;
    }
    if (!Platform::IsOwnerOnly(sslDir.Text()))
    {
        if (NetSslTraceLevel(1))
            Debug::Printf("%s Failed.\n", "NetSslCredentials::ValidateSslDir CompareDirUid");
        e->Set(MsgRpc::ZVSSLDIRDirectoryKeyCertificateFiles);
    }
}

namespace
{

// Adds a slash only where one is missing: "/srv/ssl" and "/srv/ssl/" both give
// "/srv/ssl/privatekey.txt". The length test keeps an empty directory from being indexed at -1; it
// yields "/privatekey.txt".
void SslDirFile(const StrPtr &dir, const char *name, StrBuf &out)
{
    out.Set(dir);
    if (!out.Length() || out.Text()[out.Length() - 1] != '/') out.Extend('/');
    out.Append(name);
}

} // namespace

void NetSslCredentials::ValidateCredentialFiles(Error *e)
{
    // An error already in e, such as one from ValidateSslDir, is kept and the files are not looked
    // at.
    if (e->Test()) return;
    StrBuf keyPath, certPath;
    SslDirFile(sslDir, "privatekey.txt", keyPath);
    SslDirFile(sslDir, "certificate.txt", certPath);
    Platform::FileStatus st;
    // Both paths must be regular files before their ownership is checked. One message covers
    // either file missing or being of another kind.
    if (Platform::StatPath(keyPath.Text(), &st) != 0 || st.kind != Platform::FileKind::Regular ||
        Platform::StatPath(certPath.Text(), &st) != 0 || st.kind != Platform::FileKind::Regular)
    {
        e->Set(MsgRpc::EitherPrivatekeyTxtCertificateTxt);
        return;
    }
    if (!Platform::IsOwnerOnly(keyPath.Text()) || !Platform::IsOwnerOnly(certPath.Text()))
    {
        if (NetSslTraceLevel(1))
            Debug::Printf("%s Failed.\n",
                          "NetSslCredentials::ValidateCredentialFiles CompareFileUids");
        e->Set(MsgRpc::ZVSSLDIRDirectoryKeyCertificateFiles);
    }
}

// Loads everything into local variables and replaces the members only after the key and every
// certificate have been accepted. A failure before that point leaves the credentials held earlier
// untouched, and each early return has to release what was loaded so far.
void NetSslCredentials::ReadCredentials(Error *e)
{
    StrBuf keyPath, certPath;
    SslDirFile(sslDir, "privatekey.txt", keyPath);
    SslDirFile(sslDir, "certificate.txt", certPath);

    // The directory is checked before the files in it. This also stops an empty directory, whose
    // paths built above would point into the file system root, before anything is opened.
    ValidateSslDir(e);
    // label follows the check that ran last, so the trace below names the one that failed.
    const char *label = "NetSslCredentials::ReadCredentials ValidateSslDir";
    if (!e->Test())
    {
        ValidateCredentialFiles(e);
        label = "NetSslCredentials::ReadCredentials ValidateCredentialFiles";
    }
    if (e->Test())
    {
        if (NetSslTraceLevel(1))
        {
            StrBuf text;
            e->Fmt(text);
            Debug::Printf("%s Failed: %s\n", label, text.Text());
        }
        return;
    }

    auto fileError = [e](const char *operation)
    {
        e->SetSysError(operation, "");
        e->Set(MsgRpc::EitherPrivatekeyTxtCertificateTxt);
    };
    // Reads the OpenSSL queue for the reason, then leaves two messages in e: the failed operation
    // with that reason, and the general one about the credential files.
    auto sslError = [e](const char *operation)
    {
        StrBuf text;
        LastOpenSslErrorText(text);
        if (NetSslTraceLevel(1)) Debug::Printf("%s Failed: %s\n", operation, text.Text());
        SetEntry(operation, text, e);
        e->Set(MsgRpc::EitherPrivatekeyTxtCertificateTxt);
    };

    // Errors left by earlier work on this thread would otherwise be reported by sslError as the
    // reason for a failure here.
    ERR_clear_error();
    FILE *keyFile = std::fopen(keyPath.Text(), "r");
    if (!keyFile)
    {
        fileError("fopen");
        return;
    }
    // With no callback given, a non-null last argument is taken as the passphrase, so an encrypted
    // key fails to load instead of prompting on the terminal.
    EVP_PKEY *key = PEM_read_PrivateKey(keyFile, nullptr, nullptr, const_cast<char *>(""));
    std::fclose(keyFile);
    if (!key)
    {
        sslError("NetSslCredentials::ReadCredentials PEM_read_PrivateKey");
        return;
    }
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
    {
        EVP_PKEY_free(key);
        e->Set(MsgRpc::FailLoadKeyNotType);
        return;
    }

    if (NetSslTraceLevel(2))
        Debug::Printf("NetSslCredentials::ReadCredentials cert='%s'\n", certPath.Text());
    FILE *certFile = std::fopen(certPath.Text(), "r");
    if (!certFile)
    {
        EVP_PKEY_free(key);
        fileError("fopen");
        return;
    }
    X509 *cert = PEM_read_X509(certFile, nullptr, nullptr, nullptr);
    if (!cert)
    {
        std::fclose(certFile);
        EVP_PKEY_free(key);
        sslError("NetSslCredentials::ReadCredentials PEM_read_X509");
        return;
    }
    std::vector<X509 *> intermediates;
    // Releases all that is held once the first certificate has been read. It must not be used
    // after the members have taken these objects over.
    auto giveUp = [&](const char *traceLabel)
    {
        if (NetSslTraceLevel(1)) Debug::Printf("%s Failed.\n", traceLabel);
        std::fclose(certFile);
        for (X509 *c : intermediates)
            X509_free(c);
        X509_free(cert);
        EVP_PKEY_free(key);
    };
    // The file stays open across this check, because the intermediates follow the first
    // certificate in the same file.
    ValidateCertDateRange(cert, e);
    if (e->Test())
    {
        giveUp("NetSslCredentials::ReadCredentials ValidateCertDateRange");
        return;
    }
    while (X509 *next = PEM_read_X509(certFile, nullptr, nullptr, nullptr))
    {
        // Stored before its dates are checked, so that giveUp frees this certificate along with
        // the others when the check fails.
        intermediates.push_back(next);
        ValidateCertDateRange(next, e);
        if (e->Test())
        {
            giveUp("NetSslCredentials::ReadCredentials ValidateCertDateRange (chain)");
            return;
        }
    }
    // The loop ends on the "no start line" of the end of the file.
    ERR_clear_error();
    std::fclose(certFile);

    // The old objects are released under the old ownership flags. Setting the flags to true first
    // would free a key or certificates that this object had merely borrowed.
    if (ownsKey) EVP_PKEY_free(privateKey);
    ClearChain();
    if (ownsCertificate) X509_free(certificate);
    privateKey = key;
    certificate = cert;
    chain = std::move(intermediates);
    ownsKey = true;
    ownsCertificate = true;
    // The fingerprint is computed from the member certificate, so this has to follow the
    // replacement. If it fails, e is set although the new key and certificates are already in
    // place.
    GetFingerprintFromCert(e);
}

// Replaces any earlier peer state, then runs the date check, the fingerprint and the chain
// verification in that order. Faults of the chain are not put into e; they are recorded per depth
// for ValidateChain to judge later.
void NetSslCredentials::SetPeerCertificate(X509 *cert, STACK_OF(X509) * peerChain,
                                           X509_STORE *store, Error *e)
{
    if (!cert)
    {
        e->Set(MsgRpc::SSLCredentialsDoNotExist);
        return;
    }

    // Results and chain of an earlier peer must go first, or ValidateChain would mix them with
    // those of the new certificate. ClearChain runs before ownsCertificate changes because it
    // depends on the old value.
    verifyResults.assign(initialVerifySlots, -1);
    ClearChain();
    if (ownsCertificate) X509_free(certificate);
    fingerprint.Clear();

    // Our own references: the answers are read after the connection (and
    // the verification context) may be gone.
    X509_up_ref(cert);
    certificate = cert;
    // This also makes the object owner of the chain entries, for which VerifyCallback takes
    // references of its own.
    ownsCertificate = true;

    ValidateCertDateRange(certificate, e);
    if (!e->Test()) GetFingerprintFromCert(e);
    if (e->Test())
    {
        // A certificate that fails here is not kept: GetCertificate returns null afterwards, and
        // the verify results remain at -1.
        X509_free(certificate);
        certificate = nullptr;
        fingerprint.Clear();
        return;
    }

    // A chain that could not be verified at all must not read as a clean
    // one: the failure is recorded at the leaf.
    X509_STORE_CTX *ctx = store ? X509_STORE_CTX_new() : nullptr;
    // Without a store ctx is null and the else branch records X509_V_ERR_UNSPECIFIED at depth 0.
    // ValidateChain does not count that code as ignorable, so it fails there even with
    // allowIgnorable.
    if (ctx && X509_STORE_CTX_init(ctx, store, certificate, peerChain))
    {
        // The callback and the object pointer are set after X509_STORE_CTX_init, since that call
        // sets the context up afresh. VerifyCallback needs both when X509_verify_cert runs.
        X509_STORE_CTX_set_verify_cb(ctx, VerifyCallback);
        X509_STORE_CTX_set_flags(ctx, 0);
        X509_STORE_CTX_set_ex_data(ctx, CredentialsExIndex(), this);
        // The result itself tells nothing more than the callback recorded.
        (void)X509_verify_cert(ctx);
    }
    else
        RecordVerifyResult(0, X509_V_ERR_UNSPECIFIED);
    X509_STORE_CTX_free(ctx);
    // What verification left on the thread's error queue must not be taken for the failure of a
    // later TLS call.
    ERR_clear_error();
}

void NetSslCredentials::RecordVerifyResult(int depth, int code)
{
    if (depth < 0) return;
    size_t d = static_cast<size_t>(depth);
    // Grows by about half to avoid a resize per depth: depth 5 with five slots gives max(6, 7) = 7
    // slots. The new ones hold -1, so skipped depths still read as unrecorded.
    if (d >= verifyResults.size()) verifyResults.resize(std::max(d + 1, d * 3 / 2), -1);
    verifyResults[d] = code;
}

// Adds the fact behind a verify code: the issuer, the date that failed or the policy state. Other
// codes add nothing. cert may be null, which leaves the value empty, and ctx is null when
// ValidateChain calls after verification has ended.
void NetSslCredentials::CodeDetail(int code, X509_STORE_CTX *ctx, X509 *cert, const char *separator,
                                   StrBuf &out)
{
    StrBuf text;
    switch (code)
    {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        NameOneLine(cert ? X509_get_issuer_name(cert) : nullptr, text);
        out << "issuer= " << text;
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        PrintTime(cert ? X509_get0_notBefore(cert) : nullptr, text);
        out << "notBefore=" << text;
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        PrintTime(cert ? X509_get0_notAfter(cert) : nullptr, text);
        out << "notAfter=" << text;
        break;
    case X509_V_ERR_NO_EXPLICIT_POLICY:
        // The policy tree is gone once verification is over; only the
        // callback can list it.
        out << "Require explicit Policy: "
            << (ctx && X509_STORE_CTX_get_explicit_policy(ctx) ? "True" : "False");
        out << separator << "Authority Policies: <empty>" << separator << "User Policies: <empty>";
        break;
    default:
        break;
    }
}

// Runs inside X509_verify_cert, records the code for the depth and keeps the certificate met
// there. It observes without overruling: preverifyOk is returned unchanged, so a failed check
// still ends verification.
int NetSslCredentials::VerifyCallback(int preverifyOk, X509_STORE_CTX *ctx)
{
    auto *self =
        static_cast<NetSslCredentials *>(X509_STORE_CTX_get_ex_data(ctx, CredentialsExIndex()));
    if (!self) return preverifyOk;

    int code = X509_STORE_CTX_get_error(ctx);
    int depth = X509_STORE_CTX_get_error_depth(ctx);
    X509 *current = X509_STORE_CTX_get_current_cert(ctx);
    self->RecordVerifyResult(depth, code);

    if (depth > 0)
    {
        // The leaf at depth 0 is held in certificate, so depth 1 goes to slot 0. A first call at
        // depth 3 sizes the chain to three entries, with slots 0 and 1 null until those depths are
        // met.
        size_t slot = static_cast<size_t>(depth - 1);
        if (self->chain.size() <= slot) self->chain.resize(slot + 1, nullptr);
        // The callback can run more than once for a depth. Comparing the pointers avoids taking a
        // second reference to the same certificate, and a different one replaces the old after
        // that is freed.
        if (current && self->chain[slot] != current)
        {
            if (self->chain[slot]) X509_free(self->chain[slot]);
            X509_up_ref(current);
            self->chain[slot] = current;
        }
    }

    if (NetSslTraceLevel(2))
    {
        StrBuf line, name;
        line << "depth=" << depth << " ";
        if (current)
        {
            NameOneLine(X509_get_subject_name(current), name);
            line << name;
        }
        else
            line << " <no cert>";
        line << "\n";
        if (!preverifyOk)
            line << "verify error:num=" << code << ":" << X509_verify_cert_error_string(code)
                 << "\n";
        CodeDetail(code, ctx, current, "\n", line);
        line << "\n";
        if (preverifyOk) line << "verify return:" << preverifyOk << "\n";
        Debug::Printf("%s", line.Text());
    }
    return preverifyOk;
}

// Walks the recorded depths from the leaf upwards and stops at the first fault that does not pass.
// SetPeerCertificate has to run first; with nothing recorded there is nothing to report.
void NetSslCredentials::ValidateChain(bool allowIgnorable, Error *e)
{
    if (NetSslTraceLevel(2))
        Debug::Printf("NetSslCredentials::ValidateChain checking for verify errors\n");
    if (e->Test()) return;

    for (int depth = 0; !e->Test(); ++depth)
    {
        int code = GetVerifyResult(depth);
        // An unrecorded depth ends the walk only when the chain has no certificate beyond it. With
        // two chain entries, a gap at depth 1 is stepped over (2 < 2 is false), while depth 3 ends
        // the loop (2 < 4).
        if (code == -1 && static_cast<int>(chain.size()) < depth + 1) break;
        if (code == 0 || code == -1) continue;

        bool ignorable = code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
                         code == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
                         code == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
                         code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
                         code == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE ||
                         code == X509_V_ERR_CERT_CHAIN_TOO_LONG ||
                         code == X509_V_ERR_INVALID_PURPOSE || code == X509_V_ERR_INVALID_CA;
        // Even when the caller lets the lesser faults pass, a chain must end
        // at a trusted anchor: a missing or untrusted issuer (2, 19, 20, 21)
        // or an issuer that is no authority (79) never passes, or anyone
        // could make up an intermediate for any host name.
        bool endsUntrusted = code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
                             code == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
                             code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
                             code == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE ||
                             code == X509_V_ERR_INVALID_CA;
        // What can pass is a self-signed leaf, a chain that is too long or an unsuitable purpose.
        // A missing local issuer (20) is ignorable but also endsUntrusted, so it fails whatever
        // allowIgnorable says.
        bool passes = allowIgnorable && ignorable && !endsUntrusted;

        // Depth d above the leaf is chain entry d - 1. The bound matters because a code can be
        // recorded at a depth for which no certificate was kept.
        X509 *cert = depth == 0 ? certificate
                     : static_cast<size_t>(depth) <= chain.size()
                         ? chain[static_cast<size_t>(depth - 1)]
                         : nullptr;
        StrBuf detail, name;
        detail << "depth=" << depth << " ";
        if (cert)
        {
            NameOneLine(X509_get_subject_name(cert), name);
            detail << name;
        }
        else
            detail << " <no cert>";
        detail << " ";
        CodeDetail(code, nullptr, cert, " ", detail);

        StrBuf codeText;
        OpenSslErrorText(static_cast<unsigned long>(code), codeText);
        const char *verifyText = X509_verify_cert_error_string(code);
        const char *label = "NetSslCredentials::ValidateChain X509_verify_cert";
        if (!passes)
        {
            // The detailed message comes first and the general one second. The general one depends
            // on ignorable alone, so a fault that was refused for its untrusted end still reads as
            // a chain failure.
            e->Set(MsgOs::NetErrorText) << label << codeText << verifyText << detail;
            e->Set(ignorable ? MsgRpc::CertificateChainFailedValidation
                             : MsgRpc::CertificateFailedValidation);
        }
        else if (NetSslTraceLevel(2))
            Debug::Printf("%s ignoring failure: %s: %s %s\n", label, codeText.Text(), verifyText,
                          detail.Text());
    }
}

namespace
{

bool EqualNoCase(const char *a, const char *b)
{
    return StrPtr::CompareNoCase(a, b) == 0;
}

// The numeric text of a raw IPv4 or IPv6 address, IPv6 in brackets.
bool AddressText(const unsigned char *raw, int length, StrBuf &out)
{
    // INET6_ADDRSTRLEN is the larger of the two address text sizes, so the buffer also serves
    // IPv4.
    char text[INET6_ADDRSTRLEN];
    if (length == 4)
    {
        if (!inet_ntop(AF_INET, raw, text, sizeof(text))) return false;
        out.Set(text);
        return true;
    }
    if (!inet_ntop(AF_INET6, raw, text, sizeof(text))) return false;
    out.Set("[");
    out.Append(text);
    out.Append("]");
    return true;
}

} // namespace

// Tries the common name against host, then address, then as a wildcard, and turns to the
// subjectAltName entries only when none of these match. The first match returns or ends the
// search; no match sets an error.
void NetSslCredentials::ValidateSubject(const StrPtr *host, const StrPtr *address, Error *e)
{
    // Without a certificate, or with neither name given, there is nothing to compare and e is left
    // as it was.
    if (!certificate || (!host && !address)) return;
    if (NetSslTraceLevel(2))
        Debug::Printf("NetSslCredentials::ValidateSubject checking for subject match\n");

    char cn[257] = {0};
    X509_NAME *subject = X509_get_subject_name(certificate);
    // The size passed includes the terminator, and the result is the copied length, or negative
    // when the subject has no common name. In that case cn stays empty and cnUsable is false.
    int copied = X509_NAME_get_text_by_NID(subject, NID_commonName, cn, 256);
    // An empty name names nothing (an address written without a host has an
    // empty host), and a name cut short by an embedded NUL is not the name
    // the certificate carries: neither may match.
    bool cnUsable = cn[0] && copied > 0 && std::strlen(cn) == static_cast<size_t>(copied);

    if (cnUsable && host && EqualNoCase(host->Text(), cn))
    {
        if (NetSslTraceLevel(2))
            Debug::Printf("NetSslCredentials::ValidateSubject matched: CN == %s\n", host->Text());
        return;
    }
    if (cnUsable && address && EqualNoCase(address->Text(), cn))
    {
        if (NetSslTraceLevel(2))
            Debug::Printf("NetSslCredentials::ValidateSubject matched: CN == %s\n",
                          address->Text());
        return;
    }
    if (cnUsable && host && cn[0] == '*' && cn[1] == '.')
    {
        // Compares from the first dot of the host: "*.example.com" matches "a.example.com", as
        // both leave ".example.com". "a.b.example.com" leaves ".b.example.com" and does not match,
        // nor does ".example.com", whose first label is empty.
        const char *dot = std::strchr(host->Text(), '.');
        // The wildcard stands for exactly one label, and a label is never
        // empty.
        if (dot && dot != host->Text() && std::strcmp(cn + 1, dot) == 0)
        {
            if (NetSslTraceLevel(2))
                Debug::Printf(
                    "NetSslCredentials::ValidateSubject matched: Wildcard CN (%s) == %s\n", cn,
                    host->Text());
            return;
        }
    }

    bool matched = false;
    // The result is null when the certificate has no such extension or it cannot be decoded; the
    // names tried above are then all there is. Otherwise the decoded list belongs to this method
    // and is freed after the loop, which is left by break rather than return.
    auto *names = static_cast<GENERAL_NAMES *>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (names)
    {
        int count = sk_GENERAL_NAME_num(names);
        for (int i = 0; i < count && !matched && !e->Test(); ++i)
        {
            const GENERAL_NAME *entry = sk_GENERAL_NAME_value(names, i);
            if (entry->type == GEN_DNS && host)
            {
                const ASN1_IA5STRING *dns = entry->d.dNSName;
                const char *text = reinterpret_cast<const char *>(ASN1_STRING_get0_data(dns));
                int length = ASN1_STRING_length(dns);
                // The entry carries its own length and may contain a NUL. For "a", NUL, "b" the
                // length is 3 but the text stops at 1, and such a name is refused as malformed
                // instead of being compared by its first part.
                int textLength = static_cast<int>(strnlen(text, static_cast<size_t>(length)));
                if (length != textLength)
                {
                    if (NetSslTraceLevel(1))
                        Debug::Printf("NetSslCredentials::ValidateSubject SAN length (%d) "
                                      "doesn't match string length (%d)!\n",
                                      length, textLength);
                    e->Set(MsgRpc::CertificateMalformed);
                    break;
                }
                std::string name(text, static_cast<size_t>(length));
                // The length test keeps an empty entry from matching an empty host.
                if (length && EqualNoCase(name.c_str(), host->Text()))
                {
                    matched = true;
                    if (NetSslTraceLevel(2))
                        Debug::Printf("NetSslCredentials::ValidateSubject matched: SAN == %s\n",
                                      host->Text());
                }
            }
            else if (entry->type == GEN_IPADD && address)
            {
                const ASN1_OCTET_STRING *ip = entry->d.iPAddress;
                int length = ASN1_STRING_length(ip);
                StrBuf text;
                // The length is checked before AddressText runs, because that function reads 16
                // bytes for any length other than 4.
                if ((length != 4 && length != 16) ||
                    !AddressText(ASN1_STRING_get0_data(ip), length, text))
                {
                    if (NetSslTraceLevel(1))
                        Debug::Printf("NetSslCredentials::ValidateSubject Bad sized IP Address "
                                      "in cert: %d\n",
                                      length);
                    e->Set(MsgRpc::CertificateMalformed);
                    break;
                }
                // The comparison is textual, so address has to be written as inet_ntop writes it,
                // with IPv6 in brackets: "[2001:db8::1]" matches, the same address with its zeros
                // spelled out does not.
                if (EqualNoCase(text.Text(), address->Text()))
                {
                    matched = true;
                    if (NetSslTraceLevel(2))
                        Debug::Printf("NetSslCredentials::ValidateSubject matched: SAN == %s\n",
                                      address->Text());
                }
            }
        }
        GENERAL_NAMES_free(names);
    }

    // A malformed entry has already set its own error, which is kept instead of adding a mismatch.
    // The early return guarantees that address is set when host is null.
    if (!matched && !e->Test())
        e->Set(MsgRpc::CertificateSSubjectDoesntMatch)
            << cn << (host ? host->Text() : address->Text());
}
