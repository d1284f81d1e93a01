// Throughput of 1 MiB message bodies through RpcTransport over TLS, against
// the same over plain TCP in the same run:
//
//   TlsLargeBodies/0    plain NetTcpTransport on both ends (the reference)
//   TlsLargeBodies/12   NetSslTransport on both ends, TLS 1.2 with the
//                       accepting side's default cipher list
//   TlsLargeBodies/13   NetSslTransport on both ends, TLS 1.3
//
// Both ends are ours: the accepting side reads its key and certificate from
// a private scratch folder made for the run.  Each iteration sends 16
// bodies and waits for the receiver's acknowledgement.  Compare
// bytes_per_second of the TLS rows with row 0.  The rates:
//
//   bytes_per_second           over wall time, sender and receiver each on
//                              its own thread as in real use (on a loaded
//                              machine it also waits for the scheduler)
//   cpu_bytes_per_second       over the CPU time of the whole process, both
//                              ends together: every byte is encrypted and
//                              decrypted, so its ceiling is half of one
//                              core's cipher rate
//   sender_cpu_bytes_per_second, receiver_cpu_bytes_per_second
//                              over the CPU time of one end's thread alone,
//                              what one end of a real connection costs
//
//   AesGcm16k           one core's AES-256-GCM over 16 KiB blocks through
//                       the same crypto library, the reference the TLS rows
//                       are held against in the same run (what
//                       "openssl speed -evp aes-256-gcm -bytes 16384" does);
//                       cpu_bytes_per_second over the thread's CPU time
//   AesGcm16kOneKey     the same with the key set once and a new IV per
//                       block, as a TLS connection seals its records (and
//                       as the openssl command measures); AesGcm16k sets
//                       the key for every block

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>

#include "bench/benchserver.h"
#include "bench/tcppair.h"
#include "net/netsslcredentials.h"
#include "net/netssltransport.h"
#include "net/nettcptransport.h"
#include "net/rpcsendbuffer.h"
#include "net/rpctransport.h"
#include "support/debug.h"
#include "support/tunables.h"

namespace
{

double ProcessCpuSeconds()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The CPU time of one thread of this process, read from any thread.
double ThreadCpuSeconds(pthread_t thread)
{
    clockid_t clock;
    struct timespec now = {};
    if (pthread_getcpuclockid(thread, &clock) != 0 || ::clock_gettime(clock, &now) != 0) return 0;
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Removed with everything in it when the program ends.
struct TempFolder
{
    std::string path;
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// A private folder with privatekey.txt (RSA) and certificate.txt, made once.
const std::string &SslDir()
{
    static const TempFolder dir{
        []
        {
            std::string pattern = Bench::makeScratchDir("tlsbench");
            if (pattern.empty()) return std::string();
            EVP_PKEY *key = EVP_RSA_gen(2048);
            X509 *cert = X509_new();
            X509_set_version(cert, 2);
            ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
            X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
            X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
            X509_set_pubkey(cert, key);
            X509_NAME *name = X509_get_subject_name(cert);
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char *>("localhost"), -1, -1,
                                       0);
            X509_set_issuer_name(cert, name);
            X509_sign(cert, key, EVP_sha256());
            std::string keyPath = pattern + "/privatekey.txt",
                        certPath = pattern + "/certificate.txt";
            umask(077);
            FILE *f = std::fopen(keyPath.c_str(), "w");
            PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
            std::fclose(f);
            f = std::fopen(certPath.c_str(), "w");
            PEM_write_X509(f, cert);
            std::fclose(f);
            X509_free(cert);
            EVP_PKEY_free(key);
            return pattern;
        }()};
    return dir.path;
}

std::string LargeBody()
{
    const size_t value = (1 << 20) - 32;
    std::string bytes(value, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (char &c : bytes)
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
    }
    RpcSendBuffer s;
    s.SetVar("data", StrRef(bytes.data(), static_cast<unsigned>(bytes.size())));
    s.SetVar("func", StrRef("client-WriteFile"));
    return std::string(s.GetBody().Text(), s.GetBody().Length());
}

void TlsLargeBodies(benchmark::State &state)
{
    const int version = static_cast<int>(state.range(0));
    const int batch = 16;
    Tunables::Snapshot saved;
    Debug::SetLevels("net.maxclosewait=0");
    if (version == 13)
        Debug::SetLevels("ssl.tls.version.max=13,ssl.client.tls.version.min=13");
    else if (version == 12)
        Debug::SetLevels("ssl.client.tls.version.max=12");
    NetSslTransport::ResetContexts();

    int fds[2];
    if (!TcpPair(fds))
    {
        state.SkipWithError("no loopback TCP pair");
        return;
    }
    NetTcpTransport *client, *server;
    NetSslCredentials credentials;
    if (version)
    {
        credentials.SetSslDir(StrRef(SslDir().c_str()));
        auto *c = new NetSslTransport(fds[0], false);
        auto *s = new NetSslTransport(fds[1], true, credentials, nullptr, nullptr);
        Error ce, se;
        c->SslClientInit(&ce);
        s->SslServerInit(&se);
        std::thread accepting([&] { s->DoHandshake(&se); });
        c->DoHandshake(&ce);
        accepting.join();
        client = c;
        server = s;
        if (ce.Test() || se.Test())
        {
            StrBuf text;
            (ce.Test() ? ce : se).Fmt(text);
            state.SkipWithError(text.Text());
            delete client;
            delete server;
            return;
        }
    }
    else
    {
        client = new NetTcpTransport(fds[0], false);
        server = new NetTcpTransport(fds[1], true);
    }
    auto sender = std::make_unique<RpcTransport>(client);
    auto receiver = std::make_unique<RpcTransport>(server);
    Error sre, sse, rre, rse;
    RpcSendBuffer ackBody;
    ackBody.SetVar("func", StrRef("ack"));
    const StrPtr ack = ackBody.GetBody();

    std::thread serving(
        [&]
        {
            StrBuf in;
            for (int count = 0;;)
            {
                in.Clear();
                if (receiver->ReceiveMessage(in, &rse, &rre) != 1) return;
                if (++count == batch)
                {
                    count = 0;
                    receiver->SendMessage(ack, &rse, &rre);
                    receiver->Flush(&rse, &rre);
                }
            }
        });

    const std::string body = LargeBody();
    const StrRef message(body.data(), static_cast<unsigned>(body.size()));
    StrBuf answer;
    const pthread_t sending = pthread_self();
    const double cpuStart = ProcessCpuSeconds();
    const double senderStart = ThreadCpuSeconds(sending);
    const double receiverStart = ThreadCpuSeconds(serving.native_handle());
    for (auto _ : state)
    {
        for (int i = 0; i < batch; ++i)
            sender->SendMessage(message, &sse, &sre);
        answer.Clear();
        if (sender->ReceiveMessage(answer, &sse, &sre) != 1)
        {
            state.SkipWithError("no acknowledgement");
            break;
        }
    }
    const double cpu = ProcessCpuSeconds() - cpuStart;
    const double senderCpu = ThreadCpuSeconds(sending) - senderStart;
    // The receiver has sent its last acknowledgement and waits for input.
    const double receiverCpu = ThreadCpuSeconds(serving.native_handle()) - receiverStart;
    sender->Flush(&sse, &sre);
    // A TLS receiver sees the end only when the connection goes.
    sender.reset();
    serving.join();
    receiver.reset();
    NetSslTransport::ResetContexts();
    const int64_t bytes =
        state.iterations() * batch * static_cast<int64_t>(body.size() + RpcTransport::headerSize);
    state.SetBytesProcessed(bytes);
    if (cpu > 0) state.counters["cpu_bytes_per_second"] = double(bytes) / cpu;
    if (senderCpu > 0) state.counters["sender_cpu_bytes_per_second"] = double(bytes) / senderCpu;
    if (receiverCpu > 0)
        state.counters["receiver_cpu_bytes_per_second"] = double(bytes) / receiverCpu;
}
BENCHMARK(TlsLargeBodies)->Arg(0)->Arg(12)->Arg(13)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two AES-256-GCM references (above): the key set for every block, or
// once with a new IV per block.
void SealBlocks(benchmark::State &state, bool keyPerBlock)
{
    constexpr int block = 16384;
    std::string in(block, '\x5a'), out(block + 16, '\0');
    unsigned char key[32] = {1}, iv[12] = {2}, tag[16];
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!keyPerBlock) EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
    int length = 0;
    const double cpuStart = ThreadCpuSeconds(pthread_self());
    for (auto _ : state)
    {
        if (keyPerBlock)
        {
            EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
        }
        else
        {
            ++iv[11];
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
        }
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &length,
                          reinterpret_cast<const unsigned char *>(in.data()), block);
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + length, &length);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, sizeof tag, tag);
        benchmark::DoNotOptimize(tag);
    }
    const double cpu = ThreadCpuSeconds(pthread_self()) - cpuStart;
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * block);
    if (cpu > 0) state.counters["cpu_bytes_per_second"] = double(state.iterations()) * block / cpu;
}

void AesGcm16k(benchmark::State &state)
{
    SealBlocks(state, true);
}
BENCHMARK(AesGcm16k)->UseRealTime();

void AesGcm16kOneKey(benchmark::State &state)
{
    SealBlocks(state, false);
}
BENCHMARK(AesGcm16kOneKey)->UseRealTime();

} // namespace
