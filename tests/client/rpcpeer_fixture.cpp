// The socketpair peer for Rpc tests.

#include "tests/client/rpcpeer_fixture.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/msgcatalog.h"

namespace rpcpeer
{

// Gives Rpc tests a partner on the far end of a local stream socket, which reads and writes framed
// messages by hand. One end of the pair goes into a transport that the endpoint hands to the code
// under test; the other stays with the peer, whose script runs on its own thread. EncodeFrame and
// Peer::Read are the two directions of one wire format: a check byte, a four-byte body length,
// then the fields. Each side closes its own descriptor, and the script must finish before the
// peer's is closed.
const std::string *Find(const Message &m, const std::string &name)
{
    for (const auto &[n, v] : m)
        if (n == name) return &v;
    return nullptr;
}

std::string Func(const Message &m)
{
    const std::string *f = Find(m, "func");
    return f ? *f : std::string();
}

namespace
{

// Low byte first whatever the host's order: 300 goes out as 2c 01 00 00.
void PutLength(std::string &out, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

// Returns false on a field cut short, though the fields before it are already in m.
bool ParseBody(const std::string &body, Message *m)
{
    size_t p = 0;
    while (p < body.size())
    {
        size_t nul = body.find('\0', p);
        // After the name's NUL there must still be four length bytes, so the loop below stays
        // inside the body.
        if (nul == std::string::npos || nul + 5 > body.size()) return false;
        std::string name = body.substr(p, nul - p);
        uint32_t len = 0;
        for (int i = 0; i < 4; ++i)
            len |= static_cast<uint32_t>(static_cast<unsigned char>(body[nul + 1 + i])) << (8 * i);
        size_t value = nul + 5;
        // The 1 is the byte that closes a value and is not counted in its length.
        if (value + len + 1 > body.size()) return false;
        m->emplace_back(name, body.substr(value, len));
        p = value + len + 1;
    }
    return true;
}

} // namespace

std::string EncodeBody(const Message &m)
{
    std::string body;
    for (const auto &[name, value] : m)
    {
        body += name;
        body.push_back('\0');
        PutLength(body, static_cast<uint32_t>(value.size()));
        body += value;
        body.push_back('\0');
    }
    return body;
}

// The field func=ab makes a body of 5 + 4 + 2 + 1 = 12 bytes, so the header is 0c 0c 00 00 00: the
// check byte is the XOR of the four length bytes.
std::string EncodeFrame(const Message &m)
{
    std::string body = EncodeBody(m);
    std::string frame(1, '\0');
    PutLength(frame, static_cast<uint32_t>(body.size()));
    frame[0] = static_cast<char>(frame[1] ^ frame[2] ^ frame[3] ^ frame[4]);
    return frame + body;
}

StrBuf SocketTransport::GetRemoteAddress(int flags)
{
    std::string text = (flags & NAF_AS_WRITTEN) ? identity.remoteWritten : identity.remoteNumeric;
    // Cuts at the last colon, so colons within the host part survive; text without a colon is kept
    // whole.
    if (!(flags & NAF_PORT)) text = text.substr(0, text.rfind(':'));
    return StrBuf(text.c_str());
}

void SocketTransport::Send(const char *data, int length, Error *e)
{
    while (length > 0)
    {
        // MSG_NOSIGNAL turns a write to a closed partner into an error return; otherwise SIGPIPE
        // would end the test process.
        ssize_t n = fd < 0 ? -1 : ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
        {
            e->Set(MsgRpc::TCPSendFailed);
            return;
        }
        data += n;
        length -= static_cast<int>(n);
    }
}

// Returns 0 at end of input, and also once this side is closed, without setting an error; only a
// failed recv gives -1.
int SocketTransport::Receive(char *buffer, int size, Error *e)
{
    for (;;)
    {
        ssize_t n = fd < 0 ? 0 : ::recv(fd, buffer, static_cast<size_t>(size), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
        {
            e->Set(MsgRpc::TCPReceiveFailed);
            return -1;
        }
        return static_cast<int>(n);
    }
}

void SocketTransport::Close()
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

ScratchDir::ScratchDir()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rpctest.XXXXXX";
    // mkdtemp fills in the X's in place; on failure dir stays empty and the destructor removes
    // nothing.
    if (::mkdtemp(pattern.data())) dir = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

void ScratchDir::Write(const std::string &name, const std::string &content) const
{
    std::ofstream out(Path(name), std::ios::binary);
    out << content;
}

std::string ScratchDir::Read(const std::string &name) const
{
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives the transport away once; a second call returns null with the error set.
NetTransport *TestEndPoint::Connect(Error *e)
{
    NetTransport *t = transport;
    transport = nullptr;
    if (!t) e->Set(MsgRpc::ConnectionAttemptUnopenedRpc);
    return t;
}

Peer::Peer(Identity identity)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
    fd = fds[1];
    endpoint = new TestEndPoint(new SocketTransport(fds[0], std::move(identity)));
}

Peer::~Peer()
{
    // The script uses this object and its descriptor, so it must end before either goes away.
    Join();
    delete endpoint;
    Close();
}

// Ownership passes to the caller; an endpoint never taken is deleted by the destructor.
NetEndPoint *Peer::TakeEndPoint()
{
    NetEndPoint *e = endpoint;
    endpoint = nullptr;
    return e;
}

void Peer::Run(std::function<void(Peer &)> script)
{
    // Assigning over a thread that is still joinable terminates the process, so call Join before a
    // second Run.
    thread = std::thread([this, script = std::move(script)] { script(*this); });
}

void Peer::Join()
{
    if (thread.joinable()) thread.join();
}

bool Peer::ReadExactly(char *data, size_t n)
{
    while (n > 0)
    {
        ssize_t got = ::recv(fd, data, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool Peer::Read(Message *m)
{
    m->clear();
    unsigned char header[5];
    if (!ReadExactly(reinterpret_cast<char *>(header), 5)) return false;
    if (header[0] != (header[1] ^ header[2] ^ header[3] ^ header[4])) return false;
    // The top byte is widened to unsigned first, since shifting it as an int could reach the sign
    // bit.
    uint32_t len =
        header[1] | (header[2] << 8) | (header[3] << 16) | (static_cast<uint32_t>(header[4]) << 24);
    std::string body(len, '\0');
    if (!ReadExactly(body.data(), len)) return false;
    return ParseBody(body, m);
}

// Sends the bytes unframed and unchecked, so a script can also send a malformed frame; a failed
// send ends it silently.
void Peer::WriteRaw(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void Peer::Write(const Message &m)
{
    WriteRaw(EncodeFrame(m));
}

bool Peer::ReadsEndOfInput(std::string *bytes)
{
    char buffer[4096];
    for (;;)
    {
        // The five seconds start afresh after each piece received, so they bound the silence and
        // not the whole wait.
        struct pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false; // still open after 5 s: no end of input
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) return true;
        if (n > 0 && bytes) bytes->append(buffer, static_cast<size_t>(n));
        if (n < 0 && errno != EINTR) return false;
    }
}

void Peer::Close()
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace rpcpeer
