// The socketpair transport and its helpers.

#include "loopbacktransport_fixture.h"

#include "support/msgcatalog.h"
#include "support/platform/process.h"
#include "tests/testserver/testserver.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace loopback
{

namespace
{

// Moves bytes over a Unix socketpair for transport tests, and runs Python as a second zlib to
// compare with. LoopbackPair creates both ends: Take wraps one in a LoopbackTransport, while the
// test drives the other raw through the peer helpers, on threads when the data would fill the
// socket buffers. The transport's descriptor is non-blocking, so a send or receive that cannot go
// on waits in poll, in slices, until the socket is ready or the timeout passes. The deflate
// helpers pack their input for a script, and RunPython feeds it and collects what it prints.
const int slice = 100; // milliseconds between KeepAlive questions

// Adds the flag to those already set. Without it send and recv would block in the kernel, and
// neither timeoutMs nor the KeepAlive could end the wait.
void SetNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Works on blocking and non-blocking descriptors. It gives up without a report on an error or
// after 5 seconds with no room, so a test notices by the bytes that are absent at the other end.
void WriteAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0)
        {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
        {
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, 5000) <= 0) return;
            continue;
        }
        return;
    }
}

} // namespace

LoopbackTransport::LoopbackTransport(int descriptor) : fd(descriptor)
{
    SetNonBlocking(fd);
}

LoopbackTransport::~LoopbackTransport()
{
    Close();
}

bool LoopbackTransport::IsAlive()
{
    return fd >= 0 && alive;
}

// True means poll reported something, which may be an error or a hangup; the caller's next send or
// recv then finds out which. Time is checked after each slice, so a timeoutMs of 250 ends the wait
// at about 300 ms. An interrupted poll counts as an empty slice.
bool LoopbackTransport::WaitFor(short events, const char *operation, Error *e)
{
    auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        pollfd p = {fd, events, 0};
        int n = poll(&p, 1, slice);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR)
        {
            e->SetNetError(operation, "loopback");
            return false;
        }
        // Asked before the clock is read, so a dropped connection is reported as abandoned even
        // when the time is up too.
        if (keepAlive && !keepAlive->IsAlive())
        {
            e->Set(MsgRpc::Errortext) << "loopback wait abandoned";
            return false;
        }
        auto waited = std::chrono::steady_clock::now() - start;
        if (std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() >= timeoutMs)
        {
            e->Set(MsgRpc::Errortext) << "loopback wait timed out";
            return false;
        }
    }
}

void LoopbackTransport::Send(const char *data, int length, Error *e)
{
    // Counts calls of Send, failed ones included, not the system calls one Send may need.
    ++sendCalls;
    if (fd < 0)
    {
        e->Set(MsgRpc::Errortext) << "loopback closed";
        return;
    }
    int done = 0;
    while (done < length)
    {
        ssize_t n = send(fd, data + done, static_cast<size_t>(length - done), MSG_NOSIGNAL);
        if (n > 0)
        {
            done += static_cast<int>(n);
            bytesSent += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN)
        {
            // Each wait starts its own clock, so timeoutMs limits a stall and not the whole
            // transfer: a slow peer that keeps reading does not fail the send.
            if (!WaitFor(POLLOUT, "send", e)) return;
            continue;
        }
        e->SetNetError("send", "loopback");
        return;
    }
}

int LoopbackTransport::Receive(char *buffer, int size, Error *e)
{
    ++receiveCalls;
    if (fd < 0)
    {
        e->Set(MsgRpc::Errortext) << "loopback closed";
        return -1;
    }
    // With maxReceive at 1, the caller gets its data byte by byte, which shows whether it can join
    // split messages.
    if (maxReceive > 0 && size > maxReceive) size = maxReceive;
    for (;;)
    {
        ssize_t n = recv(fd, buffer, static_cast<size_t>(size), 0);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN)
        {
            e->SetNetError("recv", "loopback");
            return -1;
        }
        if (!WaitFor(POLLIN, "recv", e)) return -1;
    }
}

// Returns true once a step has moved bytes. False means there was nothing to do, the input ended,
// the time ran out or an error was set, so the caller must look at both errors to tell these
// apart.
bool LoopbackTransport::SendOrReceive(TransferWindow &w, Error *sendError, Error *recvError)
{
    if (!duplex) return NetTransport::SendOrReceive(w, sendError, recvError);
    // A direction whose error is already set drops out, and the other can still go on.
    bool wantSend = w.sendEnd > w.sendStart && !sendError->Test();
    bool wantReceive = w.recvLimit > w.recvEnd && !recvError->Test();
    if (fd < 0 || (!wantSend && !wantReceive)) return false;
    auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        // Asks about the wanted directions alone: a socket with room is ready for POLLOUT at once,
        // so asking without data to send would make the loop spin.
        pollfd p = {fd, static_cast<short>((wantSend ? POLLOUT : 0) | (wantReceive ? POLLIN : 0)),
                    0};
        int n = poll(&p, 1, slice);
        if (n < 0 && errno != EINTR)
        {
            (wantSend ? sendError : recvError)->SetNetError("poll", "loopback");
            return false;
        }
        if (n <= 0)
        {
            auto waited = std::chrono::steady_clock::now() - start;
            if (std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() >= timeoutMs)
            {
                (wantSend ? sendError : recvError)->Set(MsgRpc::Errortext)
                    << "loopback wait timed out";
                return false;
            }
            continue;
        }
        bool progress = false;
        // poll reports errors and hangups unasked. Trying the send on them turns the condition
        // into an errno that can be stored in sendError.
        if (wantSend && (p.revents & (POLLOUT | POLLERR | POLLHUP)))
        {
            ++sendCalls;
            ssize_t sent = send(fd, w.sendStart, static_cast<size_t>(w.sendEnd - w.sendStart),
                                MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0)
            {
                w.sendStart += sent;
                bytesSent += sent;
                progress = true;
            }
            else if (sent < 0 && errno != EAGAIN && errno != EINTR)
            {
                sendError->SetNetError("send", "loopback");
            }
        }
        if (wantReceive && (p.revents & (POLLIN | POLLERR | POLLHUP)))
        {
            ++receiveCalls;
            int size = static_cast<int>(w.recvLimit - w.recvEnd);
            if (maxReceive > 0 && size > maxReceive) size = maxReceive;
            ssize_t got = recv(fd, w.recvEnd, static_cast<size_t>(size), MSG_DONTWAIT);
            if (got > 0)
            {
                w.recvEnd += got;
                progress = true;
            }
            else if (got == 0)
            {
                // If the send above moved bytes, this step still counts as progress, and the next
                // call meets the end of input again.
                return progress; // end of input
            }
            else if (errno != EAGAIN && errno != EINTR)
            {
                recvError->SetNetError("recv", "loopback");
            }
        }
        // Progress in one direction wins over an error in the other; the error stays set, and the
        // next call leaves that direction out.
        if (progress) return true;
        if (sendError->Test() || recvError->Test()) return false;
    }
}

// Setting fd to -1 makes a second Close, such as the destructor's, do nothing, and makes IsAlive
// false.
void LoopbackTransport::Close()
{
    if (fd >= 0) close(fd);
    fd = -1;
}

// Closes the sending half: the peer reads the end of input but can still answer.
void LoopbackTransport::Shutdown()
{
    if (fd >= 0) shutdown(fd, SHUT_WR);
}

LoopbackPair::LoopbackPair()
{
    int fds[2] = {-1, -1};
    // Close-on-exec keeps both ends out of programs started meanwhile; an inherited copy would
    // hold the connection open and hide its end from the reader.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0)
    {
        mine = fds[0];
        peer = fds[1];
    }
}

LoopbackPair::~LoopbackPair()
{
    ClosePeer();
    // Once Take has run, the transport closes this descriptor. Closing it here as well could hit
    // an unrelated file that has since been given the same number.
    if (!transport && mine >= 0) close(mine);
}

LoopbackTransport *LoopbackPair::Take()
{
    transport = new LoopbackTransport(mine);
    return transport;
}

// peer becomes -1 so that the destructor leaves the descriptor to the new transport; the raw peer
// helpers have nothing to work on from then on.
LoopbackTransport *LoopbackPair::TakePeer()
{
    LoopbackTransport *t = new LoopbackTransport(peer);
    peer = -1;
    return t;
}

void LoopbackPair::WritePeer(const std::string &bytes)
{
    WriteAll(peer, bytes);
}

std::string LoopbackPair::ReadPeerAvailable(int waitMs)
{
    std::string out;
    char buffer[65536];
    for (;;)
    {
        pollfd p = {peer, POLLIN, 0};
        // The wait starts anew after each piece, so waitMs is the length of the silence that ends
        // the read, not a limit on the whole call.
        if (poll(&p, 1, waitMs) <= 0) return out;
        ssize_t n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) return out;
        out.append(buffer, static_cast<size_t>(n));
    }
}

std::string LoopbackPair::ReadPeerToEnd()
{
    std::string out;
    char buffer[65536];
    for (;;)
    {
        pollfd p = {peer, POLLIN, 0};
        // Five seconds of silence also end the read, so a transport left open gives a short result
        // and not a hung test.
        if (poll(&p, 1, 5000) <= 0) return out;
        ssize_t n = recv(peer, buffer, sizeof buffer, 0);
        if (n <= 0) return out;
        out.append(buffer, static_cast<size_t>(n));
    }
}

void LoopbackPair::ShutdownPeer()
{
    if (peer >= 0) shutdown(peer, SHUT_WR);
}

void LoopbackPair::ClosePeer()
{
    if (peer >= 0) close(peer);
    peer = -1;
}

std::thread LoopbackPair::WritePeerAsync(std::string bytes, bool shutdownAfter)
{
    // The thread keeps its own copy of the number, but the descriptor must stay open until the
    // thread is joined.
    int fd = peer;
    return std::thread(
        [fd, bytes = std::move(bytes), shutdownAfter]
        {
            WriteAll(fd, bytes);
            if (shutdownAfter) shutdown(fd, SHUT_WR);
        });
}

std::thread LoopbackPair::ReadPeerAsync(std::string *out)
{
    // Both this pair and out must outlive the thread; out is assigned once, at the end, so read it
    // after the join.
    return std::thread([this, out] { *out = ReadPeerToEnd(); });
}

int RunPython(const std::string &script, const std::vector<std::string> &args,
              const std::string &input, std::string *out, std::string *err)
{
    int in[2], output[2], error[2];
    if (Platform::MakePipe(in) || Platform::MakePipe(output) || Platform::MakePipe(error))
        return -1;
    std::vector<std::string> words = {testserver::Python(), "-c", script};
    words.insert(words.end(), args.begin(), args.end());
    // argv points into the strings of words, so words must not change between here and the spawn.
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int pid = Platform::SpawnProcess(argv.data(), in[0], output[1], error[1], false);
    // The child has its own copies of these ends. If the parent kept the write ends open, the
    // reads below would never see the end of the output.
    close(in[0]);
    close(output[1]);
    close(error[1]);
    if (pid < 0)
    {
        close(in[1]);
        close(output[0]);
        close(error[0]);
        return -1;
    }
    // Input, output and errors move at the same time. Done in turn, the child could block on a
    // full output pipe while the parent blocks on a full input pipe.
    std::thread writer(
        [fd = in[1], &input]
        {
            size_t done = 0;
            while (done < input.size())
            {
                int n = Platform::WriteDescriptor(fd, input.data() + done,
                                                  static_cast<int>(input.size() - done));
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            // Gives the script the end of its input, which sys.stdin.buffer.read() waits for.
            close(fd);
        });
    std::string errors;
    std::thread errorReader(
        [fd = error[0], &errors]
        {
            char buffer[4096];
            int n;
            while ((n = Platform::ReadDescriptor(fd, buffer, sizeof buffer)) > 0)
                errors.append(buffer, static_cast<size_t>(n));
            close(fd);
        });
    out->clear();
    char buffer[65536];
    int n;
    while ((n = Platform::ReadDescriptor(output[0], buffer, sizeof buffer)) > 0)
        out->append(buffer, static_cast<size_t>(n));
    close(output[0]);
    writer.join();
    // errors belongs to the reader thread until this join, so it is used after it.
    errorReader.join();
    if (err) *err += errors;
    int status = -1;
    Platform::WaitProcess(pid, &status);
    return status;
}

namespace
{

void PutU32(std::string &out, size_t n)
{
    uint32_t v = static_cast<uint32_t>(n);
    out.append(reinterpret_cast<const char *>(&v), 4);
}

} // namespace

std::vector<std::string> PythonDeflateStreams(const std::vector<std::vector<std::string>> &streams,
                                              const std::string &flushMode)
{
    // Streams go in as counted records of counted parts, and come back as
    // counted records.
    std::string input;
    // One stream of the parts "ab" and "c" becomes the numbers 1, 2, 2, then ab, then 1, then c:
    // four counts of 4 bytes and 3 bytes of data, 19 in all.
    PutU32(input, streams.size());
    for (const auto &parts : streams)
    {
        PutU32(input, parts.size());
        for (const auto &part : parts)
        {
            PutU32(input, part.size());
            input += part;
        }
    }
    // The window value -15 makes raw deflate, with no zlib header or checksum. With Z_FINISH, the
    // parts before the last get Z_SYNC_FLUSH, since a finished compressor takes no more data.
    const std::string script = "import sys, struct, zlib\n"
                               "data = sys.stdin.buffer.read()\n"
                               "mode = getattr(zlib, sys.argv[1])\n"
                               "pos = 0\n"
                               "def u32():\n"
                               "    global pos\n"
                               "    v = struct.unpack('<I', data[pos:pos+4])[0]; pos += 4\n"
                               "    return v\n"
                               "out = sys.stdout.buffer\n"
                               "for s in range(u32()):\n"
                               "    z = zlib.compressobj(-1, zlib.DEFLATED, -15, 8)\n"
                               "    count = u32(); res = b''\n"
                               "    for k in range(count):\n"
                               "        n = u32(); part = data[pos:pos+n]; pos += n\n"
                               "        m = mode if mode != zlib.Z_FINISH or k == count - 1 "
                               "else zlib.Z_SYNC_FLUSH\n"
                               "        res += z.compress(part) + z.flush(m)\n"
                               "    out.write(struct.pack('<I', len(res)) + res)\n";
    std::string out;
    RunPython(script, {flushMode}, input, &out);
    std::vector<std::string> result;
    size_t pos = 0;
    // Stops at a cut-off count, and substr shortens a record whose data is cut off, so broken
    // output cannot cause a read past the end.
    while (pos + 4 <= out.size() && result.size() < streams.size())
    {
        uint32_t n;
        std::memcpy(&n, out.data() + pos, 4);
        pos += 4;
        result.push_back(out.substr(pos, n));
        pos += n;
    }
    // Streams that did not come back become empty strings, so the result matches streams by index
    // and PythonDeflate can take element 0 even when the script failed.
    result.resize(streams.size());
    return result;
}

std::string PythonDeflate(const std::vector<std::string> &parts, const std::string &flushMode)
{
    return PythonDeflateStreams({parts}, flushMode)[0];
}

std::string PythonInflate(const std::string &compressed)
{
    // A decompressobj returns what it has so far, where zlib.decompress would raise an error on a
    // stream with no final block. If the script fails on bad data, the result is empty.
    const std::string script = "import sys, zlib\n"
                               "d = zlib.decompressobj(-15)\n"
                               "sys.stdout.buffer.write(d.decompress(sys.stdin.buffer.read()))\n";
    std::string out;
    RunPython(script, {}, compressed, &out);
    return out;
}

} // namespace loopback
