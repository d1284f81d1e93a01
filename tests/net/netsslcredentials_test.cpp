// NetSslCredentials against the openssl tool: fingerprints, expiry text,
// the verify results per depth compared with `openssl verify`, the chain
// verdicts, subject matching, and the key and certificate files of the
// accepting side.

#include "net/netsslcredentials.h"

#include "support/error.h"
#include "support/msgcatalog.h"
#include "tlscerts_fixture.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace netsslcredentials_test
{

namespace
{

using tlstest::GetCerts;

// Reads certificates in file order until PEM_read_X509 finds no further one. The caller owns each
// returned X509. A file that cannot be opened gives an empty vector, not a failure, so callers
// that need a certificate must check for one.
std::vector<X509 *> ReadPems(const std::string &path)
{
    std::vector<X509 *> out;
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return out;
    while (X509 *c = PEM_read_X509(f, nullptr, nullptr, nullptr))
        out.push_back(c);
    std::fclose(f);
    return out;
}

// A certificate as the handshake hands it over: the leaf, what the peer
// sent after it, and a store of trusted certificates.
struct Peer
{
    // Stays null when the leaf file yields no certificate; X509_free accepts null, so the
    // destructor needs no check.
    X509 *leaf = nullptr;
    STACK_OF(X509) *sent = sk_X509_new_null();
    X509_STORE *store = X509_STORE_new();

    // The Peer owns its leaf, stack and store, and the implicit copy would share those pointers,
    // so pass it by reference only.
    Peer(const std::string &leafPem, const std::vector<std::string> &chainPems,
         const std::vector<std::string> &trustedPems)
    {
        std::vector<X509 *> l = ReadPems(leafPem);
        if (!l.empty()) leaf = l[0];
        // Only the first certificate of the leaf file is used. The others belong to this code
        // after ReadPems and are released here.
        for (size_t i = 1; i < l.size(); ++i)
            X509_free(l[i]);
        // Pushing stores the bare pointer, so the reference from ReadPems passes to the stack and
        // is released by sk_X509_pop_free in the destructor.
        for (const std::string &p : chainPems)
            for (X509 *c : ReadPems(p))
                sk_X509_push(sent, c);
        for (const std::string &p : trustedPems)
            for (X509 *c : ReadPems(p))
            {
                // Unlike the stack, the store takes a reference of its own, so the one from
                // ReadPems has to be dropped right after.
                X509_STORE_add_cert(store, c);
                X509_free(c);
            }
    }
    ~Peer()
    {
        X509_free(leaf);
        sk_X509_pop_free(sent, X509_free);
        X509_STORE_free(store);
    }
};

// The return value copies the characters into a std::string before the local StrBuf is destroyed.
std::string Text(const Error &e)
{
    StrBuf b;
    e.Fmt(b);
    return b.Text();
}

class Credentials : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on fixture
    // certificates that could not be made.
    void SetUp() override
    {
        const tlstest::Certs &c = GetCerts();
        ASSERT_TRUE(c.ok) << c.error;
    }
};

TEST_F(Credentials, FingerprintIsTheDigestOfThePublicKey)
{
    const tlstest::Certs &c = GetCerts();
    for (const char *name : {"server", "selfSigned", "wrongHost", "rogue", "inter"})
    {
        SCOPED_TRACE(name);
        Peer peer(c.Pem(name), {}, {});
        ASSERT_NE(peer.leaf, nullptr);
        NetSslCredentials cred;
        Error e;
        // No store is passed: the fingerprint comes from the leaf alone, and an unverified chain
        // is not reported as an error by this call.
        cred.SetPeerCertificate(peer.leaf, peer.sent, nullptr, &e);
        ASSERT_FALSE(e.Test()) << Text(e);
        std::string tool = tlstest::ToolFingerprint(c.Pem(name));
        // Checks the tool's answer first; if the tool printed nothing, two empty strings would
        // otherwise compare equal and the test would pass.
        ASSERT_EQ(tool.size(), 59u);
        EXPECT_EQ(std::string(cred.GetFingerprint().Text()), tool);
    }
}

TEST_F(Credentials, RenewedCertificateOfTheSameKeyKeepsItsFingerprint)
{
    const tlstest::Certs &c = GetCerts();
    std::string prints[2];
    const char *names[2] = {"selfSigned", "selfSigned2"};
    for (int i = 0; i < 2; ++i)
    {
        Peer peer(c.Pem(names[i]), {}, {});
        NetSslCredentials cred;
        Error e;
        cred.SetPeerCertificate(peer.leaf, peer.sent, nullptr, &e);
        ASSERT_FALSE(e.Test()) << Text(e);
        // Copied into a std::string because cred, which supplies the text, ends with this
        // iteration while the comparison comes after the loop.
        prints[i] = cred.GetFingerprint().Text();
    }
    EXPECT_EQ(prints[0], prints[1]);
    // Another key gives another fingerprint.
    EXPECT_NE(prints[0], tlstest::ToolFingerprint(c.Pem("server")));
}

TEST_F(Credentials, ExpirationIsTheNotAfterTextOfTheTool)
{
    const tlstest::Certs &c = GetCerts();
    for (const char *name : {"server", "selfSigned2"})
    {
        Peer peer(c.Pem(name), {}, {});
        NetSslCredentials cred;
        // Starts with text in it to show that GetExpiration empties the buffer when there is no
        // certificate, rather than leaving the old content.
        StrBuf out("stale");
        cred.GetExpiration(out);
        EXPECT_EQ(out.Length(), 0u) << "no certificate, no text";
        Error e;
        cred.SetPeerCertificate(peer.leaf, peer.sent, nullptr, &e);
        cred.GetExpiration(out);
        EXPECT_EQ(std::string(out.Text()), tlstest::ToolEndDate(c.Pem(name))) << name;
    }
}

TEST_F(Credentials, OutOfDateCertificateIsRefusedBeforeAnythingElse)
{
    const tlstest::Certs &c = GetCerts();
    // Confirms through the tool that the fixture really is out of date: 10 is OpenSSL's
    // X509_V_ERR_CERT_HAS_EXPIRED. The issuing CA is trusted here, so the date is what fails.
    EXPECT_EQ(tlstest::ToolVerify(c.Pem("ca"), "", c.Pem("expired")).code, 10);
    Peer peer(c.Pem("expired"), {}, {c.Pem("ca")});
    NetSslCredentials cred;
    Error e;
    cred.SetPeerCertificate(peer.leaf, peer.sent, peer.store, &e);
    EXPECT_TRUE(e.CheckId(MsgRpc::CertificateDateRangeInvalid)) << Text(e);
    // A refused certificate is not kept: after the error the object has neither certificate nor
    // fingerprint to offer.
    EXPECT_EQ(cred.GetCertificate(), nullptr);
    EXPECT_EQ(cred.GetFingerprint().Length(), 0u);

    // A missing leaf is reported with a message of its own, distinct from the one for a bad date
    // range.
    Error none;
    cred.SetPeerCertificate(nullptr, nullptr, nullptr, &none);
    EXPECT_TRUE(none.CheckId(MsgRpc::SSLCredentialsDoNotExist));
}

// What verification of a received chain records, checked against `openssl
// verify` with the same trusted and untrusted certificates.
struct ChainCase
{
    const char *what;
    // Fixture name, turned into a path by Pem(); the names in sent and trusted are resolved in the
    // same way.
    const char *leaf;
    std::vector<std::string> sent;    // sent by the peer after the leaf
    std::vector<std::string> trusted; // in the store
    // This is not simply whether the leaf signed itself: the case "intermediate not sent" expects
    // true for a leaf issued by another certificate, because its failure is met at depth 0.
    bool selfSigned;                  // IsSelfSigned
    // Null means that ValidateChain must report nothing. Otherwise only the code of the last
    // message is compared, so earlier messages may differ.
    const ErrorId *strict;            // ValidateChain(false): the last message, or none
    const ErrorId *lenient;           // ValidateChain(true)
};

TEST_F(Credentials, ChainVerdictsFollowTheVerifyCodes)
{
    const tlstest::Certs &c = GetCerts();
    const ErrorId *chainFailed = &MsgRpc::CertificateChainFailedValidation;
    // The strict and lenient columns differ in one row only, the untrusted self-signed leaf:
    // strict refuses it and lenient accepts it. A missing or rogue intermediate is refused by
    // both, so lenient must not be read as skipping the chain check.
    const ChainCase cases[] = {
        {"trusted chain", "server", {"inter"}, {"ca"}, false, nullptr, nullptr},
        {"trusted, other issuer", "wrongHost", {}, {"ca"}, false, nullptr, nullptr},
        {"self-signed leaf", "selfSigned", {}, {"ca"}, true, chainFailed, nullptr},
        {"self-signed and trusted", "selfSigned", {}, {"selfSigned"}, true, nullptr, nullptr},
        // The leaf's issuer is unknown: a result at depth 0 only.
        {"intermediate not sent", "server", {}, {"ca"}, true, chainFailed, chainFailed},
        // The intermediate leads to no trusted root; even the lenient check
        // must refuse it.
        {"rogue intermediate", "rogue", {"rogueInter"}, {"ca"}, false, chainFailed, chainFailed},
        {"rogue root sent too",
         "rogue",
         {"rogueInter", "rogueRoot"},
         {"ca"},
         false,
         chainFailed,
         chainFailed},
    };
    for (const ChainCase &k : cases)
    {
        SCOPED_TRACE(k.what);
        std::vector<std::string> sent, trusted;
        for (const std::string &s : k.sent)
            sent.push_back(c.Pem(s));
        for (const std::string &s : k.trusted)
            trusted.push_back(c.Pem(s));

        // Declared outside the if block so that the directory object is still alive when the tool
        // reads untrusted.pem below.
        tlstest::ScratchDir scratch;
        std::string untrusted;
        if (!sent.empty())
        {
            untrusted = scratch.Path("untrusted.pem");
            // The tool gets a single file of untrusted certificates, so the PEM files are joined;
            // PEM blocks may simply follow one another. For "rogue root sent too" the file holds
            // rogueInter and then rogueRoot.
            std::string all;
            for (const std::string &s : sent)
                all += tlstest::ReadFile(s);
            FILE *f = std::fopen(untrusted.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fwrite(all.data(), 1, all.size(), f);
            std::fclose(f);
        }
        // Only the first trusted certificate reaches the tool, while Peer puts all of them in the
        // store. Each case therefore lists exactly one; with more, the two sides would verify
        // against different roots, and with none the index would be out of range.
        tlstest::VerifyVerdict tool = tlstest::ToolVerify(trusted[0], untrusted, c.Pem(k.leaf));
        // Stops on a negative code, since -1 is also what GetVerifyResult returns for a depth
        // without a result and could match by accident.
        ASSERT_GE(tool.code, 0);

        Peer peer(c.Pem(k.leaf), sent, trusted);
        NetSslCredentials cred;
        Error e;
        cred.SetPeerCertificate(peer.leaf, peer.sent, peer.store, &e);
        // A chain that does not verify is no error at this point. SetPeerCertificate records the
        // result per depth, and ValidateChain later turns the records into a verdict.
        ASSERT_FALSE(e.Test()) << Text(e);
        if (tool.code == 0)
        {
            EXPECT_EQ(cred.GetVerifyResult(0), 0);
            // Depths within the chain hold 0 and depths past its end hold -1, so "not above 0"
            // covers both without knowing how long the chain is.
            for (int d = 1; d < 6; ++d)
                EXPECT_LE(cred.GetVerifyResult(d), 0) << d;
        }
        else
        {
            // Verification stops at the first failure, met at the tool's depth.
            EXPECT_EQ(cred.GetVerifyResult(tool.depth), tool.code);
            // With a failure at depth 1, for example, depth 1 holds the tool's code and depths 0
            // and 2 to 5 must all read -1, including the leaf's.
            for (int d = 0; d < 6; ++d)
            {
                if (d != tool.depth)
                {
                    EXPECT_EQ(cred.GetVerifyResult(d), -1) << d;
                }
            }
        }
        EXPECT_EQ(cred.IsSelfSigned(), k.selfSigned);
        // Both checks run on the same object, strict first, so ValidateChain must not change the
        // recorded results. A new Error for each keeps the first verdict out of the second.
        for (bool lenient : {false, true})
        {
            Error v;
            cred.ValidateChain(lenient, &v);
            const ErrorId *want = lenient ? k.lenient : k.strict;
            if (!want)
            {
                EXPECT_FALSE(v.Test()) << lenient << ": " << Text(v);
            }
            else
            {
                // Has to be fatal: without a message the index on the next line would be -1.
                ASSERT_TRUE(v.Test()) << lenient;
                EXPECT_EQ(v.GetId(v.GetErrorCount() - 1)->code, want->code)
                    << lenient << ": " << Text(v);
            }
        }
    }
}

// A certificate made here for the cases the tool cannot make: a
// subjectAltName with an embedded NUL or a 5-byte IP address, a common
// name with an embedded NUL, no common name at all (cnLength 0).
X509 *MakeCert(const char *cn, GENERAL_NAME *san, int cnLength = -1)
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *x = X509_new();
    // The stored value 2 means X.509 version 3, the version that allows extensions such as
    // subjectAltName.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
    // Valid from one hour ago to one hour ahead, so that the date check in SetPeerCertificate
    // passes and the subject is what gets tested.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME *name = X509_get_subject_name(x);
    // A length of -1 lets OpenSSL measure cn up to its first NUL. A positive length takes exactly
    // that many bytes, which is how a NUL gets into the name, and 0 leaves the common name out
    // altogether.
    if (cnLength)
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>(cn), cnLength, -1, 0);
    // The issuer is the subject itself, which together with signing by its own key makes the
    // certificate self-signed. The name is copied.
    X509_set_issuer_name(x, name);
    if (san)
    {
        // MakeCert takes over san: the stack owns it after the push, the extension is stored in
        // encoded form, and freeing the stack frees san too.
        GENERAL_NAMES *names = sk_GENERAL_NAME_new_null();
        sk_GENERAL_NAME_push(names, san);
        X509_add1_ext_i2d(x, NID_subject_alt_name, names, 0, 0);
        GENERAL_NAMES_free(names);
    }
    // Signing comes last because the signature covers every field set above; a later change would
    // invalidate it.
    X509_sign(x, key, EVP_sha256());
    // The certificate keeps its own copy of the public key, so the local key can go. The returned
    // X509 belongs to the caller.
    EVP_PKEY_free(key);
    return x;
}

// Builds a name from raw bytes with no check of their content, so malformed values survive. The
// caller owns the result until it hands it to MakeCert.
GENERAL_NAME *RawName(int type, const char *bytes, int length)
{
    GENERAL_NAME *g = GENERAL_NAME_new();
    // A DNS name is an IA5String and an IP address an octet string. Other types would need their
    // own ASN.1 type here.
    ASN1_STRING *s = type == GEN_DNS ? ASN1_IA5STRING_new() : ASN1_OCTET_STRING_new();
    ASN1_STRING_set(s, bytes, length);
    // The set0 call moves ownership of s into g, so s must not be freed separately.
    GENERAL_NAME_set0_value(g, type, s);
    return g;
}

// What ValidateSubject must report: nothing, CertificateSSubjectDoesntMatch, or
// CertificateMalformed.
enum Verdict
{
    MATCH,
    MISMATCH,
    MALFORMED
};

struct SubjectCase
{
    const char *cert; // a fixture certificate, or null for `made`
    int made;         // 0 wildcard, 1 NUL in SAN, 2 bad IP length, 3 NUL in CN,
                      // 4 no CN and an empty SAN name
    const char *host;
    // Null means that no address is passed at all. For the host this differs from "", which is
    // passed as an empty name.
    const char *address;
    Verdict verdict;
    // Takes effect only for fixture certificates, since the ones made in memory have no file for
    // the tool to read.
    bool toolAgrees; // both rules give the same answer here
};

// Without a store to verify against, the chain is not taken for a clean one.
TEST_F(Credentials, UnverifiedChainNeverPasses)
{
    const tlstest::Certs &c = GetCerts();
    Peer peer(c.Pem("server"), {}, {});
    NetSslCredentials cred;
    Error e;
    cred.SetPeerCertificate(peer.leaf, peer.sent, nullptr, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    // Above 0 means a recorded failure at the leaf. It is neither the 0 of success nor the -1 of a
    // depth never checked, so ValidateChain has something to refuse.
    EXPECT_GT(cred.GetVerifyResult(0), 0);
    for (bool lenient : {false, true})
    {
        Error v;
        cred.ValidateChain(lenient, &v);
        EXPECT_TRUE(v.Test()) << lenient;
    }
}

TEST_F(Credentials, SubjectMustNameTheServerAskedFor)
{
    const tlstest::Certs &c = GetCerts();
    const SubjectCase cases[] = {
        {"server", 0, "localhost", nullptr, MATCH, true},
        {"server", 0, "LocalHost", nullptr, MATCH, true},
        {"server", 0, nullptr, "127.0.0.1", MATCH, true},
        {"server", 0, "elsewhere", "127.0.0.2", MISMATCH, true},
        {"wrongHost", 0, "localhost", "127.0.0.1", MISMATCH, true},
        {"wrongHost", 0, "wrong.example", nullptr, MATCH, true},
        {nullptr, 0, "a.example.com", nullptr, MATCH, true},
        {nullptr, 0, "a.b.example.com", nullptr, MISMATCH, true},
        {nullptr, 0, "example.com", nullptr, MISMATCH, true},
        {nullptr, 1, "bad", nullptr, MALFORMED, false},
        {nullptr, 2, nullptr, "127.0.0.1", MALFORMED, false},
        // The wildcard never stands for an empty label.
        {nullptr, 0, ".example.com", nullptr, MISMATCH, false},
        // A common name cut short at a NUL is not the name asked for.
        {nullptr, 3, "localhost", nullptr, MISMATCH, false},
        // An address written without a host ("ssl:1666") has an empty host,
        // which no missing or empty name matches.
        {nullptr, 4, "", nullptr, MISMATCH, false},
    };
    for (const SubjectCase &k : cases)
    {
        SCOPED_TRACE(std::string(k.cert ? k.cert : "made") + " " + std::to_string(k.made) + " " +
                     (k.host ? k.host : "-") + " " + (k.address ? k.address : "-"));
        X509 *x = nullptr;
        std::string pem;
        if (k.cert)
        {
            pem = c.Pem(k.cert);
            // Needs at least one certificate in the file. The path stays in pem because the tool
            // reads the same file further down.
            x = ReadPems(pem)[0];
        }
        else if (k.made == 0)
            x = MakeCert("*.example.com", nullptr);
        else if (k.made == 1)
            x = MakeCert("nomatch", RawName(GEN_DNS, "bad\0host", 8));
        else if (k.made == 2)
            x = MakeCert("nomatch", RawName(GEN_IPADD, "\x7f\0\0\x01\x01", 5));
        else if (k.made == 3)
            x = MakeCert("localhost\0.evil.example", nullptr, 23);
        else
            x = MakeCert("", RawName(GEN_DNS, "", 0), 0);

        NetSslCredentials cred;
        Error e;
        cred.SetPeerCertificate(x, nullptr, nullptr, &e);
        ASSERT_FALSE(e.Test()) << Text(e);
        StrBuf host(k.host ? k.host : ""), address(k.address ? k.address : "");
        Error v;
        // The buffers always exist, but a null in the table is passed on as a null pointer, so
        // "not given" and "empty" stay separate inputs.
        cred.ValidateSubject(k.host ? &host : nullptr, k.address ? &address : nullptr, &v);
        switch (k.verdict)
        {
        case MATCH:
            EXPECT_FALSE(v.Test()) << Text(v);
            break;
        case MISMATCH:
            EXPECT_TRUE(v.CheckId(MsgRpc::CertificateSSubjectDoesntMatch)) << Text(v);
            break;
        case MALFORMED:
            EXPECT_TRUE(v.CheckId(MsgRpc::CertificateMalformed)) << Text(v);
            // A malformed name must be reported as such and not pass for an ordinary mismatch.
            EXPECT_FALSE(v.CheckId(MsgRpc::CertificateSSubjectDoesntMatch));
            break;
        }
        if (k.toolAgrees && k.cert)
        {
            std::vector<std::string> argv = {"openssl", "x509", "-in", pem, "-noout"};
            if (k.host) argv.insert(argv.end(), {"-checkhost", k.host});
            if (k.address) argv.insert(argv.end(), {"-checkip", k.address});
            std::string out;
            tlstest::Run(argv, &out);
            // The tool writes "does match" or "does NOT match", so the lower-case text is found
            // only on success. With both options given, one matching line is enough.
            bool toolMatch = out.find(" does match") != std::string::npos;
            EXPECT_EQ(toolMatch, k.verdict == MATCH) << out;
        }
        X509_free(x);
    }

    // Pins the whole message: the certificate's name comes first, then the host asked for. One
    // Error serves both calls, so a failure in SetPeerCertificate would also change the text.
    Error v;
    StrBuf host("elsewhere");
    Peer peer(c.Pem("server"), {}, {});
    NetSslCredentials cred;
    cred.SetPeerCertificate(peer.leaf, nullptr, nullptr, &v);
    cred.ValidateSubject(&host, nullptr, &v);
    EXPECT_EQ(Text(v), "Certificate's subject (localhost) doesn't match ZVPORT (elsewhere).");
}

TEST_F(Credentials, CopySharesTheCertificateWithoutOwningIt)
{
    const tlstest::Certs &c = GetCerts();
    Peer peer(c.Pem("server"), {}, {});
    // On the heap so that it can be deleted while the copy is still in use. The copy is destroyed
    // at the end of the test, before the Peer that holds the certificate.
    auto *original = new NetSslCredentials;
    Error e;
    original->SetPeerCertificate(peer.leaf, nullptr, nullptr, &e);
    NetSslCredentials copy(*original);
    EXPECT_EQ(copy.GetCertificate(), original->GetCertificate());
    EXPECT_EQ(std::string(copy.GetFingerprint().Text()), original->GetFingerprint().Text());
    // The copy has the certificate and fingerprint but no verify result: -1 is the value for a
    // depth with nothing recorded.
    EXPECT_EQ(copy.GetVerifyResult(0), -1);
    delete original;
    // The peer still holds its reference; the copy freeing nothing is what
    // the sanitizer checks here.
}

// The accepting side's files: ZVSSLDIR/privatekey.txt and certificate.txt.
TEST_F(Credentials, ReadCredentialsChecksFolderFilesAndKeyType)
{
    tlstest::ScratchDir dir;
    std::string key = dir.Path("ssl/privatekey.txt"), cert = dir.Path("ssl/certificate.txt");
    std::string out;
    ASSERT_EQ(mkdir(dir.Path("ssl").c_str(), 0700), 0);
    ASSERT_EQ(tlstest::Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                            key, "-out", cert, "-subj", "/CN=localhost", "-days", "10"},
                           &out),
              0)
        << out;
    // Set explicitly so that the modes do not depend on the umask or on how the tool creates its
    // files.
    chmod(key.c_str(), 0600);
    chmod(cert.c_str(), 0600);

    // A folder that does not exist gets a different message from one whose permissions are too
    // open.
    NetSslCredentials missing;
    missing.SetSslDir(StrRef(dir.Path("nothere").c_str()));
    Error e;
    missing.ReadCredentials(&e);
    EXPECT_TRUE(e.CheckId(MsgRpc::ZVSSLDIRNotDefinedDoesNot)) << Text(e);

    NetSslCredentials cred;
    cred.SetSslDir(StrRef(dir.Path("ssl").c_str()));
    Error ok;
    cred.ReadCredentials(&ok);
    ASSERT_FALSE(ok.Test()) << Text(ok);
    EXPECT_NE(cred.GetPrivateKey(), nullptr);
    EXPECT_EQ(std::string(cred.GetFingerprint().Text()), tlstest::ToolFingerprint(cert));

    // Only the folder is too open here; the files are still 0600. The same object reads again, so
    // each call must check the modes anew.
    chmod(dir.Path("ssl").c_str(), 0755);
    Error open;
    cred.ReadCredentials(&open);
    EXPECT_TRUE(open.CheckId(MsgRpc::ZVSSLDIRDirectoryKeyCertificateFiles)) << Text(open);
    // The folder is closed again before the key is opened up. Both faults give the same message,
    // so only one may be present for the test to show which check fired.
    chmod(dir.Path("ssl").c_str(), 0700);
    chmod(key.c_str(), 0644);
    Error readable;
    cred.ReadCredentials(&readable);
    EXPECT_TRUE(readable.CheckId(MsgRpc::ZVSSLDIRDirectoryKeyCertificateFiles)) << Text(readable);
    chmod(key.c_str(), 0600);

    // An EC key is refused; a chain is read in file order.
    ASSERT_EQ(tlstest::Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                            "-subj", "/CN=localhost", "-days", "10"},
                           &out),
              0)
        << out;
    // The tool has written both files again. Closing them makes sure that the key type is refused
    // and not the file mode.
    chmod(key.c_str(), 0600);
    chmod(cert.c_str(), 0600);
    Error ec;
    cred.ReadCredentials(&ec);
    EXPECT_TRUE(ec.CheckId(MsgRpc::FailLoadKeyNotType)) << Text(ec);
}

} // namespace

} // namespace netsslcredentials_test
