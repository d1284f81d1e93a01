// The console's text progress, byte for byte as it draws: the description,
// the status after it (percentage, count or nothing, a space and the
// spinner), the backspaces that erase the previous status, the redraw
// every 40 updates, the end of the line; and one indicator at a time.

#include "client/clientprogresstext.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client/clientuserprogress.h"

namespace clientprogresstext_test
{

namespace
{

class CapturingConsole : public ClientUserConsole
{
public:
    void Write(int stream, const char *data, int length) override
    {
        out.append(data, static_cast<size_t>(length));
    }
    void Flush(int) override { ++flushes; }
    std::string out;
    int flushes = 0;
};

std::string Backspaces(int n)
{
    return std::string(static_cast<size_t>(n), '\b');
}

} // namespace

TEST(ClientProgressTextTest, DrawsStatusInPlace)
{
    struct Case
    {
        const char *what;
        int units, total;
        std::vector<int> positions;
        int done;
        std::string drawn;
    } cases[] = {
        {"percentage",
         0,
         200,
         {50, 100, 200},
         ClientProgress::DoneSucceeded,
         "Sending 25% |" + Backspaces(5) + "50% /" + Backspaces(5) + "100% -\bfinishing\n"},
        {"count",
         3,
         0,
         {7, 1234},
         ClientProgress::DoneFailed,
         "Sending 7 |" + Backspaces(3) + "1234 /\bfailed!\n"},
        {"spinner only",
         0,
         0,
         {1, 2, 3, 4, 5},
         1,
         "Sending  |\b\b /\b\b -\b\b \\\b\b |\bfinishing\n"},
        {"percentage truncated",
         0,
         3,
         {1, 2},
         0,
         "Sending 33% |" + Backspaces(5) + "66% /\bfinishing\n"},
        {"nothing drawn before done", 0, 0, {}, 0, "Sending finishing\n"},
    };
    for (const Case &c : cases)
    {
        CapturingConsole console;
        {
            ClientProgressText progress(ClientProgress::TypeSendFile, &console);
            EXPECT_EQ(progress.GetType(), ClientProgress::TypeSendFile);
            progress.Description(StrRef("Sending"), c.units);
            progress.Total(c.total);
            for (int p : c.positions)
                EXPECT_EQ(progress.Update(p), 0);
            progress.Done(c.done);
            // Nothing more once done.
            progress.Update(1);
        }
        EXPECT_EQ(console.out, c.drawn) << c.what;
        EXPECT_EQ(console.flushes, static_cast<int>(c.positions.size())) << c.what;
    }
}

// After forty updates the line is drawn again from its start; the next
// status erases nothing.
TEST(ClientProgressTextTest, RedrawsTheLineEveryFortyUpdates)
{
    CapturingConsole console;
    ClientProgressText progress(0, &console);
    progress.Description(StrRef("Receiving"), 0);
    progress.Total(100);
    std::string expected = "Receiving ";
    const char spinner[] = "|/-\\";
    for (int i = 0; i < 85; ++i)
    {
        const int sinceLine = i % 40;
        if (i > 0 && sinceLine == 0) expected += "\rReceiving ";
        if (sinceLine > 0) expected += Backspaces(i - 1 >= 10 ? 5 : 4);
        expected += std::to_string(i) + "% " + spinner[sinceLine % 4];
        progress.Update(i);
    }
    EXPECT_EQ(console.out, expected);
    // A new description starts the count again.
    console.out.clear();
    progress.Description(StrRef("Again"), 0);
    progress.Update(1);
    EXPECT_EQ(console.out, "Again 1% |");
    progress.Done(0);
}

// One text indicator draws at a time: the console user makes no second one
// until the first is done or gone.
TEST(ClientProgressTextTest, OneIndicatorAtATime)
{
    CapturingConsole console;
    ClientUserProgress user;
    user.SetConsole(&console);
    ASSERT_FALSE(ClientProgressText::IsActive());
    std::unique_ptr<ClientProgress> first(user.CreateProgress(ClientProgress::TypeReceiveFile));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(ClientProgressText::IsActive());
    EXPECT_EQ(user.CreateProgress(ClientProgress::TypeReceiveFile), nullptr);
    EXPECT_EQ(user.CreateProgress(1, int64_t{1 << 20}), nullptr);
    // Below 1024 bytes no indicator is asked for at all.
    EXPECT_EQ(user.CreateProgress(1, int64_t{1023}), nullptr);

    first->Description(StrRef("x"), 0);
    first->Done(0);
    EXPECT_FALSE(ClientProgressText::IsActive());
    std::unique_ptr<ClientProgress> second(user.CreateProgress(2, int64_t{4096}));
    ASSERT_NE(second, nullptr);
    // The first, done, going away does not lower the second's flag.
    first.reset();
    EXPECT_TRUE(ClientProgressText::IsActive());
    // An indicator dropped before it is done lowers the flag.
    second.reset();
    EXPECT_FALSE(ClientProgressText::IsActive());
    std::unique_ptr<ClientProgress> third(user.CreateProgress(2));
    EXPECT_NE(third, nullptr);
    third->Description(StrRef("y"), 0);
    third->Update(1);
    EXPECT_EQ(console.out, "x finishing\ny  |");
}

} // namespace clientprogresstext_test
