// The user's received-file limit end to end: the Python test server prints
// depot files of several blocks through client-OpenFile, client-WriteFile
// and client-CloseFile. A file that would pass the limit fails with its
// message while it arrives (the bytes on disk at that moment are looked at
// from the user's error callback, stat being the oracle), is discarded at
// its close and leaves a file it was to replace alone; a file at the limit
// or without one is written whole.

#include "client/clientfile.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "clientserver_fixture.h"
#include "support/error.h"

namespace receivedfilelimit_test
{

namespace
{

// Records, at each error, the size the file being received has on disk.
class SizeWatchingUser : public RecordingUser
{
public:
    void HandleError(Error *err) override
    {
        struct stat st;
        sizesAtErrors.push_back(::stat(watched.c_str(), &st) == 0 ? st.st_size : -1);
        RecordingUser::HandleError(err);
    }

    std::string watched;
    std::vector<long long> sizesAtErrors;
};

class ReceivedFileLimitTest : public ClientServerTest
{
protected:
    void Print(SizeWatchingUser &ui, const std::string &local, const std::string &depotPath)
    {
        Client client;
        Error e;
        client.Init(&e);
        ASSERT_FALSE(e.Test());
        std::string a0 = "-o", a1 = local, a2 = depotPath;
        char *argv[] = {a0.data(), a1.data(), a2.data()};
        client.SetArgv(3, argv);
        client.Run("print", &ui);
        client.Final(&e);
    }
};

} // namespace

TEST_F(ReceivedFileLimitTest, AFileThatWouldPassTheLimitIsStoppedAsItArrives)
{
    // 12500 * 16 = 200000 bytes, several blocks.
    constexpr long long size = 200000;
    StartServer(R"({"depot": {"//depot/big.bin": {"text": "0123456789abcdef", "repeat": 12500,
                                                  "type": "binary"}}})");
    struct Case
    {
        const char *name;
        long long limit;
        const char *existing; // a file the print replaces, or null
        bool written;
    };
    const Case cases[] = {
        {"no limit", 0, nullptr, true},
        {"exactly the file's size", size, nullptr, true},
        {"one byte short, a new file", size - 1, nullptr, false},
        {"a block's worth, a new file", 65536, nullptr, false},
        {"a block's worth, replacing a file", 65536, "kept as it was", false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string relative =
            "out-" + std::to_string(c.limit) + (c.existing ? "-replace.bin" : ".bin");
        const std::string local = PathOf(relative);
        if (c.existing) WriteFile(relative, c.existing);
        SizeWatchingUser ui;
        ui.watched = local;
        ui.SetReceivedFileLimit(c.limit);
        Print(ui, local, "//depot/big.bin");
        struct stat st;
        const bool there = ::stat(local.c_str(), &st) == 0;
        if (c.written)
        {
            EXPECT_TRUE(ui.With("error: ").empty()) << ::testing::PrintToString(ui.events);
            ASSERT_TRUE(there);
            EXPECT_EQ(st.st_size, size);
            continue;
        }
        const std::vector<std::string> errors = ui.With("error: ");
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(ui.events);
        EXPECT_NE(errors.front().find(" is larger than " + std::to_string(c.limit) +
                                      " bytes; the rest of it was not written."),
                  std::string::npos)
            << errors.front();
        // While it arrived: never more than the limit on disk, nor the
        // whole file.
        ASSERT_EQ(ui.sizesAtErrors.size(), 1u);
        if (!c.existing)
        {
            EXPECT_GE(ui.sizesAtErrors.front(), 0);
            EXPECT_LE(ui.sizesAtErrors.front(), c.limit);
            EXPECT_FALSE(there);
        }
        else
        {
            ASSERT_TRUE(there);
            EXPECT_EQ(ReadFile(relative), c.existing);
        }
    }
}

} // namespace receivedfilelimit_test
