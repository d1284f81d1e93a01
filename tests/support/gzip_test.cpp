// Gzip streams against the gzip tool and python3's zlib: what we write
// passes "gzip -t" and "gzip -dc" gives the input back; we read what
// "gzip -c" writes and hand-built headers with every optional field, fed in
// windows small enough to split each field; the header and trailer bytes are
// checked exactly, and damaged magic, data and trailers are errors.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/debug.h"
#include "support/error.h"
#include "support/gzip.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

namespace gzip_test
{

namespace
{

// What a CompressAll or UncompressAll run gives back. The tests tell three outcomes apart by it:
// ended true is a clean finish, error set is a failure, and neither means the stream never reached
// its end, as when a truncated input runs out.
struct Driven
{
    std::string output;
    Error error;
    // That 0 counts only when error is unset, since the coder also returns 0 on failure.
    bool ended = false;     // the last call returned 0
    size_t unreadInput = 0; // bytes of the last window left unread
};

// Compress in input windows of inWindow bytes into an output window of
// outWindow bytes, drained whenever it is full.
Driven CompressAll(const std::string &input, size_t inWindow, size_t outWindow)
{
    // Works in two phases: the first feeds every window until it is used up, the second calls
    // Compress with no input until it returns 0. Empty input skips the first phase, so the header
    // too must then come out of the second.
    Driven d;
    Gzip gzip;
    std::vector<char> out(outWindow);
    // Moves the filled part of the window to d.output and rewinds it, so the next Compress has
    // room. Without always it acts only on a full window, which lets output build up over several
    // calls as it would for a real caller.
    auto drain = [&](bool always)
    {
        if (always || gzip.outputPosition == gzip.outputEnd)
        {
            d.output.append(out.data(), gzip.outputPosition - out.data());
            gzip.outputPosition = out.data();
            gzip.outputEnd = out.data() + out.size();
        }
    };
    gzip.outputPosition = out.data();
    gzip.outputEnd = out.data() + out.size();
    for (size_t at = 0; at < input.size(); at += inWindow)
    {
        // Each window in an allocation of its own, so a read past it shows.
        std::vector<char> window(input.begin() + at,
                                 input.begin() + std::min(input.size(), at + inWindow));
        gzip.inputPosition = window.data();
        gzip.inputEnd = window.data() + window.size();
        // One call may stop early because the output window is full, so the same input window is
        // offered again until nothing of it is left. Only then may it be freed at the end of the
        // iteration.
        while (gzip.inputPosition != gzip.inputEnd)
        {
            if (!gzip.Compress(&d.error)) return d;
            drain(false);
        }
    }
    // The last window is gone by now, so its pointers must not stay in gzip. Equal pointers mean
    // no input, which the first phase never passes to Compress, and here that asks it to finish
    // the stream.
    gzip.inputPosition = gzip.inputEnd = nullptr;
    // The cap turns a coder that never finishes into a failed ASSERT_TRUE(d.ended) instead of a
    // hang.
    for (int calls = 0; calls < 10000000; ++calls)
    {
        if (!gzip.Compress(&d.error))
        {
            d.ended = !d.error.Test();
            break;
        }
        drain(false);
    }
    // Takes the last, partly filled window, which drain(false) leaves in place.
    drain(true);
    return d;
}

// Feeds the stream in windows of inWindow bytes and takes the output after each call, full or not.
// There is no signal for the end of input: the decoder has to find the end of the stream itself,
// and running out before that leaves both ended and error unset.
Driven UncompressAll(const std::string &input, size_t inWindow, size_t outWindow)
{
    Driven d;
    Gzip gzip;
    std::vector<char> out(outWindow);
    gzip.outputPosition = out.data();
    gzip.outputEnd = out.data() + out.size();
    // Lives outside the loop because a call may leave part of it unread; it is refilled only once
    // gzip has read it all.
    std::vector<char> window;
    size_t at = 0;
    for (long calls = 0; calls < 100000000; ++calls)
    {
        // Also loads the first window, which relies on a new Gzip having equal input pointers.
        if (gzip.inputPosition == gzip.inputEnd)
        {
            if (at >= input.size()) break; // ran out: the caller's "unexpected end"
            window.assign(input.begin() + at,
                          input.begin() + std::min(input.size(), at + inWindow));
            at += window.size();
            gzip.inputPosition = window.data();
            gzip.inputEnd = window.data() + window.size();
        }
        int more = gzip.Uncompress(&d.error);
        d.output.append(out.data(), gzip.outputPosition - out.data());
        gzip.outputPosition = out.data();
        if (!more)
        {
            d.ended = !d.error.Test();
            break;
        }
    }
    // The rest of the current window plus what was never loaded. With "tail" after a stream that
    // fits one window, the first term gives 4 and the second 0.
    d.unreadInput = static_cast<size_t>(gzip.inputEnd - gzip.inputPosition) + (input.size() - at);
    return d;
}

// The mt19937 sequence is fixed for a given seed, so two calls with the same arguments give the
// same bytes. The compress cases need that, as their content is made once for the input files and
// again in the test.
std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

std::string Compressible(size_t n)
{
    std::string text;
    while (text.size() < n)
        text += "line " + std::to_string(text.size() % 977) + " of a highly repetitive text\n";
    text.resize(n);
    return text;
}

// A file that can't be opened gives an empty string, which callers catch by checking the size.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Returns the command's standard output, binary bytes included. The exit status is not passed on
// and a failed popen gives an empty string, so callers have to judge success by the text.
std::string RunCommand(const std::string &command)
{
    std::string text;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, n);
    pclose(pipe);
    return text;
}

// Reads from the highest byte down: 01 02 00 00 gives 0x201, or 513. The unsigned char cast keeps
// bytes from 0x80 up from being sign-extended over the others. The caller makes sure that four
// bytes exist from at.
uint32_t LittleEndian(const std::string &bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// Writes the hand-built members (one file per header case) and prints the
// CRC-32 and length mod 2^32 of each further file named.
const char *fixtureScript = R"PY(
import os, struct, sys, zlib
d = sys.argv[1]
payload = open(os.path.join(d, 'payload'), 'rb').read()
def raw(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15, 8, 0)
    return c.compress(data) + c.flush()
def member(flags, extra=b'', name=b'', comment=b''):
    h = struct.pack('<BBBBIBB', 0x1f, 0x8b, 8, flags, 123456789, 2, 255)
    if flags & 4: h += struct.pack('<H', len(extra)) + extra
    if flags & 8: h += name + b'\0'
    if flags & 16: h += comment + b'\0'
    if flags & 2: h += struct.pack('<H', zlib.crc32(h) & 0xffff)
    return h + raw(payload) + struct.pack('<II', zlib.crc32(payload), len(payload) & 0xffffffff)
extra = bytes(range(256)) + b'\x1f\x8b\x08\x00' * 11
cases = {
    'plain': member(0),
    'extra': member(4, extra=extra),
    'extra-empty': member(4),
    'name': member(8, name=b'file-name.txt'),
    'name-empty': member(8),
    'comment': member(16, comment=b'a comment with\x01odd bytes\xff'),
    'hcrc': member(2),
    'all': member(0x1e, extra=extra, name=b'n.bin', comment=b'c'),
}
for n, b in cases.items():
    open(os.path.join(d, n + '.gz'), 'wb').write(b)
for f in sys.argv[2:]:
    data = open(f, 'rb').read()
    print(zlib.crc32(data), len(data) % 2**32)
)PY";

// The content is a function rather than a string, so the megabytes are built only when a test
// needs them. It must return the same bytes on every call.
struct CompressCase
{
    const char *name;
    std::string (*content)();
    size_t inWindow;
    size_t outWindow;
};

// A case's index ties together its input file, its row in trailers and its "ours" file, so all
// loops must go through the array in this order.
const CompressCase compressCases[] = {
    {"empty", [] { return std::string(); }, 4096, 4096},
    {"small", [] { return std::string("hello, gzip\n"); }, 4096, 4096},
    {"small in 1-byte windows", [] { return std::string("hello, gzip\n"); }, 1, 1},
    {"1 MiB random", [] { return RandomBytes(1 << 20, 7); }, 65536, 4096},
    {"1 MiB random, odd windows", [] { return RandomBytes(1 << 20, 8); }, 4099, 7},
    {"compressible 4 MiB", [] { return Compressible(4 << 20); }, 8192, 8192},
};

// Builds the python3 fixtures and reference checksums once for the whole suite; the tests then
// only read them and add files of their own to the shared directory.
class GzipOracle : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::string pattern = ::testing::TempDir() + "gzipXXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        // mkdtemp needs a writable, null-terminated buffer, as it replaces the X's in place.
        name.push_back(0);
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        // Path() dereferences this, so it has to be set before any file is named.
        directory = new std::string(name.data());
        // Must exist before the script runs, which packs these 23000 bytes into every header case.
        WriteFile(Path("payload"), Compressible(20000) + RandomBytes(3000, 3));
        std::string inputs;
        for (size_t i = 0; i < std::size(compressCases); ++i)
        {
            std::string path = Path("input" + std::to_string(i));
            WriteFile(path, compressCases[i].content());
            inputs += " '" + path + "'";
        }
        WriteFile(Path("fixture.py"), fixtureScript);
        std::istringstream lines(
            RunCommand("python3 '" + Path("fixture.py") + "' '" + *directory + "'" + inputs));
        uint32_t crc, length;
        // Stops at the first text that is not a number, so a script that failed leaves too few
        // rows, and the size check in the first test reports it.
        while (lines >> crc >> length)
            trailers->push_back({crc, length});
    }
    static void TearDownTestSuite()
    {
        RunCommand("rm -rf '" + *directory + "'");
        delete directory;
        directory = nullptr;
    }
    static std::string Path(const std::string &leaf) { return *directory + "/" + leaf; }

    static std::string *directory;
    static std::vector<std::pair<uint32_t, uint32_t>> *trailers;
};
std::string *GzipOracle::directory = nullptr;
std::vector<std::pair<uint32_t, uint32_t>> *GzipOracle::trailers =
    new std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(GzipOracle, OurOutputIsReadByGzipWithExactHeaderAndTrailer)
{
    ASSERT_EQ(trailers->size(), std::size(compressCases));
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    const std::string header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    for (size_t i = 0; i < std::size(compressCases); ++i)
    {
        const CompressCase &c = compressCases[i];
        std::string input = c.content();
        Driven d = CompressAll(input, c.inWindow, c.outWindow);
        ASSERT_TRUE(d.ended) << c.name;
        // 10 header bytes, at least 2 of deflate data and 8 of trailer; the offsets below rely on
        // it.
        ASSERT_GE(d.output.size(), 20u) << c.name;
        EXPECT_EQ(d.output.substr(0, 10), header) << c.name;
        EXPECT_EQ(LittleEndian(d.output, d.output.size() - 8), (*trailers)[i].first) << c.name;
        EXPECT_EQ(LittleEndian(d.output, d.output.size() - 4), (*trailers)[i].second) << c.name;

        std::string gz = Path("ours" + std::to_string(i) + ".gz");
        std::string in = Path("input" + std::to_string(i));
        WriteFile(gz, d.output);
        EXPECT_EQ(std::system(("gzip -t '" + gz + "'").c_str()), 0) << c.name;
        // The shell reports the status of cmp, the last in the pipe; a failure of gzip itself
        // shows in the -t check above.
        EXPECT_EQ(std::system(("gzip -dc '" + gz + "' | cmp -s - '" + in + "'").c_str()), 0)
            << c.name;
        // And our own reader agrees, trailer check included.
        Driven back = UncompressAll(d.output, 4096, 4096);
        EXPECT_TRUE(back.ended) << c.name;
        EXPECT_TRUE(back.output == input) << c.name;
    }
}

TEST_F(GzipOracle, WeReadWhatGzipWritesInAnyWindowSize)
{
    std::string input = RandomBytes(50000, 11) + Compressible(200000);
    std::string path = Path("named-file.dat");
    WriteFile(path, input);
    std::string gz = RunCommand("gzip -c '" + path + "'");
    ASSERT_GT(gz.size(), 10u);
    // Bit 0x08 marks a stored file name. Without it this test would no longer cover skipping a
    // name written by the real tool.
    ASSERT_TRUE(gz[3] & 0x08) << "gzip -c stores the name";
    const size_t windows[] = {1, 7, 4096};
    for (size_t window : windows)
    {
        Driven d = UncompressAll(gz, window, window == 1 ? 13 : 4096);
        EXPECT_TRUE(d.ended) << window;
        EXPECT_FALSE(d.error.Test()) << window;
        EXPECT_TRUE(d.output == input) << window;
        EXPECT_EQ(d.unreadInput, 0u) << window;
    }
}

TEST_F(GzipOracle, OptionalHeaderFieldsAreSkippedAcrossWindows)
{
    const std::string payload = ReadFile(Path("payload"));
    const char *cases[] = {"plain",      "extra",   "extra-empty", "name",
                           "name-empty", "comment", "hcrc",        "all"};
    // The extra field is 300 bytes long, its two length bytes at offsets 10 and 11. A window of 11
    // ends right between them, while 4096 holds the whole header at once.
    const size_t windows[] = {1, 2, 3, 7, 11, 4096};
    for (const char *name : cases)
    {
        std::string gz = ReadFile(Path(std::string(name) + ".gz"));
        ASSERT_GT(gz.size(), 18u) << name;
        for (size_t window : windows)
        {
            Driven d = UncompressAll(gz, window, 1000);
            EXPECT_TRUE(d.ended) << name << " in windows of " << window;
            EXPECT_TRUE(d.output == payload) << name << " in windows of " << window;
        }
    }
}

TEST(Gzip, CompressingNothingIsHeaderEndBlockAndZeroTrailer)
{
    Driven d = CompressAll("", 1, 64);
    ASSERT_TRUE(d.ended);
    const std::string expected("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"
                               "\x03\x00"
                               "\x00\x00\x00\x00\x00\x00\x00\x00",
                               20);
    // 03 00 is a final block with fixed codes that holds only the end mark; CRC and length of no
    // data are both zero.
    EXPECT_TRUE(d.output == expected);
    Driven tiny = CompressAll("", 1, 1); // one byte of output room at a time
    EXPECT_TRUE(tiny.output == expected);
}

TEST(Gzip, LevelZeroStoresButStaysValid)
{
    Tunables::Snapshot keep;
    Debug::SetLevels("zlib.compression.level=0");
    // Makes sure the setting took hold, as the checks below mean nothing at another level.
    ASSERT_EQ(Tunables::Get(T_ZLIB_COMPRESSION_LEVEL), 0);
    std::string input = Compressible(100000);
    Driven d = CompressAll(input, 4096, 4096);
    ASSERT_TRUE(d.ended);
    EXPECT_GT(d.output.size(), input.size()); // nothing was squeezed
    // Byte 10 is the first after the header; mask 0x06 picks the two block type bits above the
    // final-block bit, and 00 means stored.
    EXPECT_EQ(static_cast<unsigned char>(d.output[10]) & 0x06, 0) << "first block is stored";
    Driven back = UncompressAll(d.output, 999, 4096);
    EXPECT_TRUE(back.ended);
    EXPECT_TRUE(back.output == input);
}

// Names one byte of a good stream, the bits to flip in it and the error that must follow.
struct DamageCase
{
    const char *name;
    size_t offsetFromEnd; // 0: from the start, see offset
    size_t offset;
    unsigned char xorMask;
    const ErrorId *expected;
};

const DamageCase damageCases[] = {
    {"method 7", 0, 2, 0x0F, &MsgSupp::GzipMagicHeaderWrong}, // 1F 8B 07
    {"first magic byte", 0, 0, 0x01, &MsgSupp::GzipMagicHeaderWrong},
    {"second magic byte", 0, 1, 0x80, &MsgSupp::GzipMagicHeaderWrong},
    {"reserved flag bit", 0, 3, 0x20, &MsgSupp::GzipMagicHeaderWrong},
    {"CRC byte flipped", 8, 0, 0x01, &MsgSupp::InflateFailed},
    {"last CRC byte flipped", 5, 0, 0x80, &MsgSupp::InflateFailed},
    {"ISIZE changed", 4, 0, 0x01, &MsgSupp::InflateFailed},
    {"ISIZE high byte changed", 1, 0, 0x01, &MsgSupp::InflateFailed},
    {"block type 3", 0, 10, 0x06, &MsgSupp::InflateFailed},
};

TEST(Gzip, DamagedStreamsAreErrors)
{
    std::string input = Compressible(30000);
    Driven good = CompressAll(input, 4096, 4096);
    ASSERT_TRUE(good.ended);
    for (const DamageCase &c : damageCases)
    {
        std::string bad = good.output;
        // A nonzero offsetFromEnd wins over offset: 8 is the first CRC byte, 5 the last, 4 the
        // first length byte and 1 the very last byte of the stream.
        size_t at = c.offsetFromEnd ? bad.size() - c.offsetFromEnd : c.offset;
        bad[at] = static_cast<char>(bad[at] ^ c.xorMask);
        // With 1 each header and trailer byte arrives in a call of its own; with 4096 they come in
        // larger pieces. The damage must be found either way.
        for (size_t window : {size_t(1), size_t(4096)})
        {
            Driven d = UncompressAll(bad, window, 512);
            EXPECT_FALSE(d.ended) << c.name;
            ASSERT_TRUE(d.error.Test()) << c.name;
            EXPECT_TRUE(d.error.CheckId(*c.expected)) << c.name;
            EXPECT_TRUE(d.error.IsFatal()) << c.name;
        }
    }
}

TEST(Gzip, TruncatedStreamAsksForMoreAndTrailingBytesStayUnread)
{
    std::string input = RandomBytes(5000, 5);
    Driven good = CompressAll(input, 4096, 4096);
    ASSERT_TRUE(good.ended);
    // Cuts inside the header, right after it, within the data, just before the trailer and one
    // byte short of the end.
    const size_t cuts[] = {5, 10, 100, good.output.size() - 8, good.output.size() - 1};
    for (size_t cut : cuts)
    {
        Driven d = UncompressAll(good.output.substr(0, cut), 64, 4096);
        EXPECT_FALSE(d.ended) << cut;
        EXPECT_FALSE(d.error.Test()) << cut; // the caller reports the short input
    }
    // The window is larger than the whole stream, so the tail lies in the same window as the
    // trailer, where a decoder could easily read too far.
    Driven extra = UncompressAll(good.output + "tail", 1 << 20, 1 << 20);
    EXPECT_TRUE(extra.ended);
    EXPECT_TRUE(extra.output == input);
    EXPECT_EQ(extra.unreadInput, 4u);
}

} // namespace

} // namespace gzip_test
