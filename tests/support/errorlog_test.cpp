// The error log: the report text with and without its header, the tag,
// the standard error stream and its system-log fallback, and Abort, whose
// exit status is checked in a child process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "support/error.h"
#include "support/errorlog.h"

namespace errorlog_test
{

namespace
{

// Fills Error objects from four fixed ids of different severity and compares what errorLog writes
// with exact strings. A StderrCapture redirects descriptor 2, the log call runs, and Text() puts
// the descriptor back before it reads the file. Calls that are expected to return run in the test
// process this way, while those that end the process or need descriptor 2 closed run in a
// death-test child. The tests share the global errorLog, so the fixture resets its tag after each
// one.
const ErrorId infoId = {ErrorId::Make(E_INFO, 0, 0, 14, 920), "all is well"};
const ErrorId warnId = {ErrorId::Make(E_WARN, 0, 0, 14, 921), "watch out"};
const ErrorId failId = {ErrorId::Make(E_FAILED, 1, 38, 14, 922), "connect to %host% failed"};
const ErrorId fatalId = {ErrorId::Make(E_FATAL, 0, 0, 14, 923), "cannot go on"};

// Points the standard error descriptor at a temporary file while it lives.
class StderrCapture
{
public:
    // The original descriptor is duplicated before dup2 replaces it; without that copy there would
    // be nothing to restore.
    StderrCapture() : file(std::tmpfile()), saved(dup(STDERR_FILENO))
    {
        // Text buffered earlier has to reach the real standard error first, or it would land in
        // the capture.
        std::fflush(stderr);
        dup2(fileno(file), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        Restore();
        std::fclose(file);
    }
    std::string Text()
    {
        Restore();
        std::string text;
        // Descriptor 2 shared its file offset with this stream, so after the writes the offset
        // stands at the end and a read from there would give nothing.
        std::rewind(file);
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), file)) > 0)
            text.append(buf, n);
        return text;
    }

private:
    void Restore()
    {
        // A second call does nothing, so the destructor can follow Text() without closing the
        // saved descriptor twice.
        if (saved < 0) return;
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        saved = -1;
    }

    std::FILE *file;
    int saved;
};

class ErrorLogTest : public ::testing::Test
{
protected:
    void TearDown() override { errorLog.tag = "Error"; }

    std::string Reported(const Error &e, int flags)
    {
        StderrCapture capture;
        errorLog.Report(e, flags);
        return capture.Text();
    }
};

struct ReportCase
{
    const char *name;
    const ErrorId *id;
    int flags;
    std::string text;
};

const ReportCase reportCases[] = {
    {"failure with header", &failId, ErrorLog::ER_DEFAULT,
     "Error error:\n\tconnect to db:1666 failed\n"},
    {"fatal with header", &fatalId, ErrorLog::ER_DEFAULT, "Error error:\n\tcannot go on\n"},
    {"warning with header", &warnId, ErrorLog::ER_DEFAULT, "Error warning:\n\twatch out\n"},
    {"information with header", &infoId, ErrorLog::ER_DEFAULT, "Error info:\n\tall is well\n"},
    {"abort flags are the header form", &failId, ErrorLog::ER_ABORT,
     "Error error:\n\tconnect to db:1666 failed\n"},
    {"without the header bit: the text alone", &failId, 1, "connect to db:1666 failed\n"},
    {"no flags at all", &warnId, 0, "watch out\n"},
};

TEST_F(ErrorLogTest, ReportText)
{
    for (const ReportCase &c : reportCases)
    {
        SCOPED_TRACE(c.name);
        Error e;
        // Only failId has a placeholder; with the other ids the bound value leaves no trace in the
        // expected text.
        e.Set(*c.id) << "db:1666";
        EXPECT_EQ(Reported(e, c.flags), c.text);
    }
}

TEST_F(ErrorLogTest, SeveralMessagesAreEachIndentedLastSetFirst)
{
    Error e;
    e.Set(failId) << "db:1666";
    e.Set(warnId);
    // The header takes its word from the failure, the more severe of the two, although the warning
    // was set later.
    EXPECT_EQ(Reported(e, ErrorLog::ER_DEFAULT),
              "Error error:\n\twatch out\n\tconnect to db:1666 failed\n");
}

TEST_F(ErrorLogTest, TagStartsTheHeader)
{
    errorLog.tag = "trust";
    Error e;
    e.Set(fatalId);
    EXPECT_EQ(Reported(e, ErrorLog::ER_DEFAULT), "trust error:\n\tcannot go on\n");
}

TEST_F(ErrorLogTest, EmptyErrorWritesNothing)
{
    Error e;
    EXPECT_EQ(Reported(e, ErrorLog::ER_DEFAULT), "");
    e.Set(failId);
    e.Clear();
    EXPECT_EQ(Reported(e, ErrorLog::ER_DEFAULT), "");
}

// Status 7 is reached only if Report returns. The empty pattern accepts whatever the child wrote.
TEST_F(ErrorLogTest, WithoutStandardErrorTheReportGoesToTheSystemLog)
{
    // In a child, with descriptor 2 closed: the report must not fail and
    // the program goes on.  (The system log itself is not read back.)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            close(STDERR_FILENO);
            Error e;
            e.Set(failId) << "db:1666";
            errorLog.Report(e, ErrorLog::ER_DEFAULT);
            _exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

struct AbortCase
{
    const char *name;
    const ErrorId *id; // null: an empty error
    bool ends;
};

const AbortCase abortCases[] = {
    {"empty", nullptr, false},  {"information", &infoId, false}, {"warning", &warnId, true},
    {"failure", &failId, true}, {"fatal", &fatalId, true},
};

TEST_F(ErrorLogTest, AbortEndsTheProcessOnlyForErrors)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const AbortCase &c : abortCases)
    {
        SCOPED_TRACE(c.name);
        Error e;
        if (c.id) e.Set(*c.id) << "db:1666";
        if (c.ends)
        {
            StrBuf text;
            e.Fmt(&text);
            // For warnId the child must exit with 255 after writing the header "Error warning:"
            // and the indented line "watch out".
            EXPECT_EXIT(errorLog.Abort(e), ::testing::ExitedWithCode(255),
                        ::testing::HasSubstr(std::string("Error ") + e.FmtSeverity() + ":\n\t" +
                                             text.Text() + "\n"));
        }
        else
        {
            // These cases run in the test process itself, so an Abort that ended the process would
            // take the whole test program down with it.
            StderrCapture capture;
            errorLog.Abort(e); // returns
            EXPECT_EQ(capture.Text(), "");
        }
    }
}

} // namespace

} // namespace errorlog_test
