// Benchmarks of the message framing over a loopback TCP connection, against
// the raw socket throughput measured in the same run:
//
//   RawTcpStream          1 MiB send() calls on a plain socket pair, the
//                         receiver reading them back (the ceiling)
//   RpcLargeBodies/N      1 MiB message bodies through RpcTransport over
//                         NetTcpTransport; N = 0 plain, 1 deflated random
//                         bytes (the worst case), 2 deflated text-like bytes
//   RpcSmallMessages/N    messages of ten short variables (about 200 bytes);
//                         N = 0 plain, 1 deflated, 2 plain with TCP_NODELAY
//                         set again on both sockets before the transports
//                         take them, 3 plain with Nagle's algorithm turned
//                         back on after (the transport as it was before it
//                         set TCP_NODELAY itself: the last short push of a
//                         batch can wait for a delayed acknowledgement).
//                         3 against 0 is the before and after; run them in
//                         turns (scripts/benchratio.py).
//
// Each iteration sends a batch, then waits for the receiver's one-byte (or
// one-message) acknowledgement, so the time covers delivery, not only
// queueing.  Compare bytes_per_second of the Rpc rows with RawTcpStream.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bench/tcppair.h"
#include "net/nettcptransport.h"
#include "net/rpcrecvbuffer.h"
#include "net/rpcsendbuffer.h"
#include "net/rpctransport.h"

namespace
{

std::string RandomBytes(size_t n)
{
    std::string s(n, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < n; ++i)
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s[i] = static_cast<char>(x);
    }
    return s;
}

// Lines of a depot listing with varying numbers: compresses like real text.
std::string TextBytes(size_t n)
{
    std::string s;
    for (unsigned i = 0; s.size() < n; ++i)
        s += "//depot/main/src/module" + std::to_string(i % 97) + "/file" +
             std::to_string(i * 7919 % 100003) + ".cpp#" + std::to_string(i % 13 + 1) +
             " - edit change " + std::to_string(40000 + i) + " (text)\n";
    s.resize(n);
    return s;
}

void RawTcpStream(benchmark::State &state)
{
    const size_t block = 1 << 20;
    const int batch = 16;
    int fds[2];
    if (!TcpPair(fds))
    {
        state.SkipWithError("no loopback TCP pair");
        return;
    }
    const std::string data = RandomBytes(block);
    std::thread receiver(
        [fd = fds[1], block]
        {
            std::string buffer(block, '\0');
            size_t got = 0;
            for (;;)
            {
                ssize_t n = recv(fd, buffer.data(), block, 0);
                if (n <= 0) return;
                got += static_cast<size_t>(n);
                if (got >= block * batch)
                {
                    got -= block * batch;
                    char ack = 1;
                    send(fd, &ack, 1, MSG_NOSIGNAL);
                }
            }
        });
    for (auto _ : state)
    {
        for (int i = 0; i < batch; ++i)
        {
            size_t done = 0;
            while (done < block)
            {
                ssize_t n = send(fds[0], data.data() + done, block - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
        }
        char ack;
        recv(fds[0], &ack, 1, 0);
    }
    shutdown(fds[0], SHUT_WR);
    receiver.join();
    close(fds[0]);
    close(fds[1]);
    state.SetBytesProcessed(state.iterations() * batch * static_cast<int64_t>(block));
}
BENCHMARK(RawTcpStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs messages of the given body through RpcTransport: batch messages per
// iteration, each batch acknowledged by the receiver with a message of its
// own.
void RunRpc(benchmark::State &state, const std::string &body, int batch, bool deflate,
            bool noDelay = false, bool nagle = false)
{
    int fds[2];
    if (!TcpPair(fds))
    {
        state.SkipWithError("no loopback TCP pair");
        return;
    }
    if (noDelay)
    {
        int one = 1;
        setsockopt(fds[0], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(fds[1], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    auto sender = std::make_unique<RpcTransport>(new NetTcpTransport(fds[0], false));
    auto receiver = std::make_unique<RpcTransport>(new NetTcpTransport(fds[1], true));
    if (nagle)
    {
        int zero = 0;
        setsockopt(fds[0], IPPROTO_TCP, TCP_NODELAY, &zero, sizeof zero);
        setsockopt(fds[1], IPPROTO_TCP, TCP_NODELAY, &zero, sizeof zero);
    }
    Error sre, sse, rre, rse;
    if (deflate)
    {
        sender->StartSendCompression(&sse);
        receiver->StartRecvCompression(&rre);
    }
    RpcSendBuffer ackBody;
    ackBody.SetVar("func", StrRef("ack"));
    const StrPtr ack = ackBody.GetBody();

    std::thread server(
        [&]
        {
            RpcRecvBuffer in;
            for (int count = 0;;)
            {
                in.Clear();
                if (receiver->ReceiveMessage(*in.GetBuffer(), &rse, &rre) != 1) return;
                in.Parse(&rre);
                benchmark::DoNotOptimize(in.GetVar("func"));
                if (++count == batch)
                {
                    count = 0;
                    receiver->SendMessage(ack, &rse, &rre);
                    receiver->Flush(&rse, &rre);
                }
            }
        });

    const StrRef message(body.data(), static_cast<unsigned>(body.size()));
    StrBuf answer;
    for (auto _ : state)
    {
        for (int i = 0; i < batch; ++i)
            sender->SendMessage(message, &sse, &sre);
        answer.Clear();
        // Waiting for the answer pushes out what is still buffered.
        if (sender->ReceiveMessage(answer, &sse, &sre) != 1)
        {
            state.SkipWithError("no acknowledgement");
            break;
        }
    }
    sender->Flush(&sse, &sre);
    sender->Shutdown();
    server.join();
    sender.reset();
    receiver.reset();
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetBytesProcessed(state.iterations() * batch *
                            static_cast<int64_t>(body.size() + RpcTransport::headerSize));
}

std::string LargeBody(int kind)
{
    const size_t value = (1 << 20) - 32;
    RpcSendBuffer s;
    std::string bytes = kind == 2 ? TextBytes(value) : RandomBytes(value);
    s.SetVar("data", StrRef(bytes.data(), static_cast<unsigned>(bytes.size())));
    s.SetVar("func", StrRef("client-WriteFile"));
    return std::string(s.GetBody().Text(), s.GetBody().Length());
}

void RpcLargeBodies(benchmark::State &state)
{
    const int kind = static_cast<int>(state.range(0));
    RunRpc(state, LargeBody(kind), 16, kind != 0);
}
BENCHMARK(RpcLargeBodies)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void RpcSmallMessages(benchmark::State &state)
{
    RpcSendBuffer s;
    for (int i = 0; i < 9; ++i)
        s.SetVar(StrRef(("field" + std::to_string(i)).c_str()),
                 StrRef(("//depot/main/file" + std::to_string(i)).c_str()));
    s.SetVar("func", StrRef("client-FstatInfo"));
    const std::string body(s.GetBody().Text(), s.GetBody().Length());
    RunRpc(state, body, 10000, state.range(0) == 1, state.range(0) == 2, state.range(0) == 3);
}
BENCHMARK(RpcSmallMessages)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
