// NetSslCredentials: the TLS identity material of one side of a connection
// and the checks made on it.
//
// On the connecting side the transport hands over the server's certificate
// after the handshake (SetPeerCertificate); the object computes its
// fingerprint and records, per chain depth, what verification against the
// client's certificate authorities found.  The trust check of the RPC layer
// and the trust command then ask ValidateChain and ValidateSubject.  On the
// accepting side ReadCredentials loads the private key and the certificate
// with its intermediates from the directory named by ZVSSLDIR.
//
// The fingerprint names a server in the trust file: the SHA-1 digest of the
// DER SubjectPublicKeyInfo of its certificate (the public key, so it
// survives renewals with the same key), as 20 upper-case hexadecimal pairs
// joined by ":".
//
// An object is used by one thread at a time.

#pragma once

#include <openssl/x509.h>

#include <vector>

#include "support/strbuf.h"

class Error;

class NetSslCredentials
{
public:
    // The SSL directory is taken from ZVSSLDIR once, here.
    NetSslCredentials();
    // Shares key, certificate and chain without owning them (one copy per
    // accepted connection); the verify results start afresh.
    NetSslCredentials(const NetSslCredentials &other);
    NetSslCredentials &operator=(const NetSslCredentials &) = delete;
    ~NetSslCredentials();

    X509 *GetCertificate() const { return certificate; }
    EVP_PKEY *GetPrivateKey() const { return privateKey; }
    // Accepting side: the intermediates in file order.  Connecting side: the
    // certificates verification met at depths 1, 2, ... (entry d - 1 for
    // depth d; null where none was met).
    const std::vector<X509 *> &GetChain() const { return chain; }
    const StrPtr &GetFingerprint() const { return fingerprint; }
    const StrPtr &GetSslDir() const { return sslDir; }
    void SetSslDir(const StrPtr &dir) { sslDir.Set(dir); }

    // The TLS context that takes over key and certificates clears these.
    void SetOwnsKey(bool owns) { ownsKey = owns; }
    void SetOwnsCertificate(bool owns) { ownsCertificate = owns; }

    // The certificate's notAfter time in the library's text form
    // ("Jan  2 03:04:05 2030 GMT"); empty without a certificate or when it
    // cannot be printed.
    void GetExpiration(StrBuf &out) const;

    // Computes the fingerprint of the certificate.
    void GetFingerprintFromCert(Error *e);

    // Verification only ever looked at the certificate itself: a result at
    // depth 0 and none at depth 1.
    bool IsSelfSigned() const;

    // The verify code recorded at a depth: -1 nothing recorded, 0 verified.
    int GetVerifyResult(int depth) const;

    // Accepting side: reads ZVSSLDIR/privatekey.txt (an RSA key) and
    // ZVSSLDIR/certificate.txt (certificate, then intermediates).
    void ReadCredentials(Error *e);
    void ValidateSslDir(Error *e);
    void ValidateCredentialFiles(Error *e);
    static void ValidateCertDateRange(X509 *cert, Error *e);

    // Connecting side, after a successful handshake: takes a reference to
    // the server's certificate (the caller keeps its own), checks its dates,
    // computes the fingerprint and, with a store, records the verify results
    // of the chain per depth.
    void SetPeerCertificate(X509 *cert, STACK_OF(X509) * peerChain, X509_STORE *store, Error *e);

    // Turns the recorded verify results into errors.  allowIgnorable lets
    // the codes that do not question where the chain ends pass.
    void ValidateChain(bool allowIgnorable, Error *e);

    // Checks that the certificate names the server asked for: the common
    // name against host or address, a one-label wildcard common name, then
    // the subjectAltName DNS and IP entries.  Either argument may be null.
    void ValidateSubject(const StrPtr *host, const StrPtr *address, Error *e);

    // The verify callback of SetPeerCertificate.
    static int VerifyCallback(int preverifyOk, X509_STORE_CTX *ctx);

private:
    void ClearChain();
    void RecordVerifyResult(int depth, int code);
    static void CodeDetail(int code, X509_STORE_CTX *ctx, X509 *cert, const char *separator,
                           StrBuf &out);

    EVP_PKEY *privateKey = nullptr;
    X509 *certificate = nullptr;
    std::vector<X509 *> chain;
    std::vector<int> verifyResults;
    StrBuf fingerprint;
    // Subject defaults of a certificate made for this host; carried and
    // copied, no operation here makes one.
    StrBuf certCountry;
    StrBuf certCommonName;
    StrBuf certState;
    StrBuf certLocality;
    StrBuf certOrganisation;
    int certValidity = 730;
    bool ownsKey = false;
    bool ownsCertificate = false;
    StrBuf sslDir;
};
