// The receiving side's own bound on a frame, end to end: the Python test
// server sends, in place of a tagged record or of the blocks of a printed
// file, a frame whose header announces a given body length (the body is the
// real message padded to that length). A frame at the bound is accepted and
// the command ends as usual (the printed bytes judged by sha256sum); one
// byte more, or a header announcing hundreds of MiB, ends the command with
// the over-limit error on a link that is not used again, and nothing large
// is ever allocated for it (the largest allocation as the sanitizer's
// runtime reports it, else the growth of the peak resident size).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "clientserver_fixture.h"
#include "net/rpctransport.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

// Present in every sanitizer's runtime; null in a build without one.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *))
    __attribute__((weak));

namespace rpcframelimit_test
{

using ::testing::HasSubstr;

namespace
{

constexpr uint64_t mebibyte = 1024 * 1024;
// The bounds by default: 4 MiB for a message, the largest block of file
// data (10 MiB) with 64 KiB for the rest of its message.
constexpr unsigned defaultMessageBound = 4194304;
constexpr unsigned defaultFileDataBound = 10551296;

std::string Text(const Error &e)
{
    StrBuf text;
    e.Fmt(&text);
    return text.Text();
}

std::atomic<size_t> largestAllocation{0};

void OnAllocation(const volatile void *, size_t size)
{
    size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size))
    {
    }
}

void OnFree(const volatile void *) {}

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"); -1 if absent.
int64_t StatusBytes(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stoll(line.substr(field.size() + 1)) * 1024;
    return -1;
}

// The most memory a piece of work took at once: its largest single
// allocation where the sanitizer's runtime reports allocations, else how far
// the peak resident size rose above what was resident before.
class MemoryWatch
{
public:
    MemoryWatch()
    {
        static const bool hooked = __sanitizer_install_malloc_and_free_hooks &&
                                   __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree);
        useHooks = hooked;
        largestAllocation = 0;
        if (!useHooks)
        {
            // Writing 5 resets the peak to what is resident now.
            std::ofstream("/proc/self/clear_refs") << "5";
            before = StatusBytes("VmRSS");
        }
    }

    uint64_t Most() const
    {
        if (useHooks) return largestAllocation.load();
        const int64_t peak = StatusBytes("VmHWM");
        return peak > before ? uint64_t(peak - before) : 0;
    }

private:
    bool useHooks = false;
    int64_t before = 0;
};

// What a hostile frame may cost at most: a few receive pieces, far from
// the hundreds of MiB the frames below announce.
constexpr uint64_t smallCost = 16 * mebibyte;

class RpcFrameLimitTest : public ClientServerTest
{
protected:
    // Starts a server whose depot holds //depot/a.bin (three blocks of
    // 1000 bytes) and that puts a frame of length body bytes in place of
    // frames messages calling function ("client-FstatInfo" for the
    // record of an fstat, "client-WriteFile" for the blocks of a print).
    void StartWithFrame(const std::string &command, const std::string &function, uint64_t length,
                        int frames)
    {
        StartServer(R"({"blockSize": 1000,
                        "depot": {"//depot/a.bin": {"text": "0123456789", "repeat": 300,
                                                    "type": "binary"}},
                        "failures": [{"command": ")" +
                    command + R"(", "do": "frame", "inPlaceOf": ")" + function +
                    R"(", "length": )" + std::to_string(length) + R"(, "frames": )" +
                    std::to_string(frames) + "}]}");
    }

    // Runs the command with these arguments on a fresh client; the error
    // the client ends with, and whether its link was dropped.
    struct Outcome
    {
        std::string finalError;
        bool dropped = false;
        uint64_t most = 0; // MemoryWatch::Most over the command
    };
    Outcome Run(const std::string &command, std::vector<std::string> arguments)
    {
        Outcome outcome;
        Client client;
        Error e;
        client.Init(&e);
        EXPECT_FALSE(e.Test()) << Text(e) << server->Log();
        std::vector<char *> argv;
        for (std::string &a : arguments)
            argv.push_back(a.data());
        client.SetArgv(static_cast<int>(argv.size()), argv.data());
        {
            MemoryWatch watch;
            client.Run(command.c_str(), &ui);
            outcome.most = watch.Most();
        }
        outcome.dropped = client.Dropped();
        Error final;
        client.Final(&final);
        outcome.finalError = Text(final);
        return outcome;
    }

    RecordingUser ui;
};

std::string OverLimitText(uint64_t length, unsigned limit, const char *tunable)
{
    return "RpcTransport: partner sent a message of " + std::to_string(length) +
           " bytes, over the limit of " + std::to_string(limit) + " bytes (" + tunable + ").";
}

// A header over both limits: its function is not known yet, so both are named.
std::string OverBothLimitsText(uint64_t length, unsigned messageLimit, unsigned fileDataLimit)
{
    return "RpcTransport: partner sent a message of " + std::to_string(length) +
           " bytes, over both limits: " + std::to_string(messageLimit) +
           " bytes for a message (rpc.message.maxsize) and " + std::to_string(fileDataLimit) +
           " bytes for one that carries file data (rpc.filedata.maxsize).";
}

} // namespace

// The announcements of the attacks seen: 0x1FFFFFFE bytes for the first
// tagged record, 128 MiB for every block of a printed file. Each is refused
// from its header, and what the client took meanwhile stays small.
TEST_F(RpcFrameLimitTest, AHugeAnnouncedFrameIsRefusedBeforeItsBodyIsRead)
{
    struct Case
    {
        const char *name;
        const char *command;
        const char *function;
        uint64_t length;
        int frames;
    } cases[] = {
        {"the largest frame as the first tagged record", "fstat", "client-FstatInfo", 0x1FFFFFFE,
         1},
        {"128 MiB in place of every file block", "print", "client-WriteFile", 128 * mebibyte, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        StartWithFrame(c.command, c.function, c.length, c.frames);
        ui.events.clear();
        const std::string target = PathOf("printed.bin");
        const Outcome outcome = c.command == std::string("print")
                                    ? Run("print", {"-o", target, "//depot/a.bin"})
                                    : Run("fstat", {"//depot/a.bin"});
        // The header is checked against the larger bound, the file data one,
        // and the refusal names both, the function being unknown then.
        const std::string refused =
            OverBothLimitsText(c.length, defaultMessageBound, defaultFileDataBound);
        EXPECT_EQ(outcome.finalError, refused) << server->Log();
        EXPECT_TRUE(outcome.dropped);
        EXPECT_THAT(ui.With("message: "), ::testing::ElementsAre("message: " + refused))
            << ::testing::PrintToString(ui.events);
        EXPECT_TRUE(ui.With("stat:").empty());
        EXPECT_LT(outcome.most, smallCost) << "bytes taken at once";
        // Nothing of the print is left under the target's name.
        EXPECT_EQ(ReadFile("printed.bin"), "<missing>");
        EXPECT_EQ(AnyLog("frame " + std::to_string(c.length) + " in place of " + c.function).size(),
                  1u)
            << server->Log();
        server->Stop();
    }
}

// Just at each bound the frame is accepted and the command ends as usual;
// one byte over it is refused, with the bound and the tunable that sets it
// named. A record is held to the message bound, a file block to the file
// data bound, and either bound follows its tunable.
TEST_F(RpcFrameLimitTest, AFrameAtTheBoundIsAcceptedAndOneByteOverIsRefused)
{
    struct Case
    {
        const char *name;
        const char *levels; // tunables set for the case, or ""
        const char *command;
        const char *function;
        unsigned bound;
        int over; // bytes past the bound
    } cases[] = {
        {"a record at the message bound", "", "fstat", "client-FstatInfo", defaultMessageBound, 0},
        {"a record one byte over it", "", "fstat", "client-FstatInfo", defaultMessageBound, 1},
        {"a file block at the file data bound", "", "print", "client-WriteFile",
         defaultFileDataBound, 0},
        {"a file block one byte over it", "", "print", "client-WriteFile", defaultFileDataBound, 1},
        {"a record at a lowered message bound", "rpc.message.maxsize=64K", "fstat",
         "client-FstatInfo", 65536, 0},
        {"a record one byte over the lowered bound", "rpc.message.maxsize=64K", "fstat",
         "client-FstatInfo", 65536, 1},
        {"a file block one byte over a lowered file data bound", "rpc.filedata.maxsize=20000",
         "print", "client-WriteFile", 20000, 1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Tunables::Snapshot restore;
        if (*c.levels) Debug::SetLevels(c.levels);
        const bool record = c.command == std::string("fstat");
        const uint64_t length = uint64_t(c.bound) + c.over;
        StartWithFrame(c.command, c.function, length, 1);
        ui.events.clear();
        const std::string local = "bound-" + std::to_string(&c - cases) + ".bin";
        const Outcome outcome = record ? Run("fstat", {"//depot/a.bin"})
                                       : Run("print", {"-o", PathOf(local), "//depot/a.bin"});
        EXPECT_EQ(AnyLog("frame " + std::to_string(length) + " in place of").size(), 1u)
            << server->Log();
        if (c.over == 0)
        {
            EXPECT_EQ(outcome.finalError, "") << server->Log();
            EXPECT_FALSE(outcome.dropped);
            if (record)
            {
                ASSERT_EQ(ui.With("stat:").size(), 1u) << ::testing::PrintToString(ui.events);
                EXPECT_THAT(ui.With("stat:")[0], HasSubstr("depotFile=//depot/a.bin"));
            }
            else
            {
                // The depot's bytes, as another program sums them.
                EXPECT_EQ(RunLine("sha256sum < '" + PathOf(local) + "' | cut -d' ' -f1"),
                          RunLine("for i in $(seq 300); do printf 0123456789; done | sha256sum"
                                  " | cut -d' ' -f1"));
            }
            continue;
        }
        // A frame within the larger bound is refused by its function's own
        // limit; one over it from its header, which names both.
        const std::string refused =
            length > RpcTransport::ReceiveLimit()
                ? OverBothLimitsText(length, RpcTransport::MessageLimit(),
                                     RpcTransport::FileDataLimit())
                : OverLimitText(length, c.bound,
                                record ? "rpc.message.maxsize" : "rpc.filedata.maxsize");
        EXPECT_EQ(outcome.finalError, refused) << server->Log();
        EXPECT_TRUE(outcome.dropped);
        EXPECT_TRUE(ui.With("stat:").empty());
        if (!record)
        {
            EXPECT_EQ(ReadFile(local), "<missing>");
        }
        server->Stop();
    }
}

} // namespace rpcframelimit_test
