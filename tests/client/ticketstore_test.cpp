// The ticket and trust files: the line format read from files written by
// hand, the files we write checked by a parser of the test's own and by
// stat(1) and od(1), the lock file, and what a failed write leaves behind.

#include "client/ticketstore.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/debug.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

namespace ticketstore_test
{

namespace
{

// A scratch folder of its own for every test.
class Scratch
{
public:
    Scratch()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ticketstore.XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) dir = buf.data();
    }
    ~Scratch()
    {
        if (!dir.empty()) Run({"rm", "-rf", "--", dir});
    }
    std::string Path(const std::string &name) const { return dir + "/" + name; }

    // The names in the folder, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        if (DIR *d = opendir(dir.c_str()))
        {
            while (dirent *ent = readdir(d))
            {
                std::string n = ent->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs a program without a shell and returns its standard output.
    static std::string Run(const std::vector<std::string> &args, int *status = nullptr)
    {
        int fds[2];
        if (pipe(fds) != 0) return "";
        pid_t pid = fork();
        if (pid == 0)
        {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char *> argv;
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string out;
        char block[4096];
        ssize_t n;
        while ((n = read(fds[0], block, sizeof block)) > 0)
            out.append(block, static_cast<size_t>(n));
        close(fds[0]);
        int st = 0;
        waitpid(pid, &st, 0);
        if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return out;
    }

    std::string dir;
};

void WriteBytes(const std::string &path, const std::string &bytes, mode_t mode = 0600)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    chmod(path.c_str(), mode);
}

std::string ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The permission bits as stat(1) prints them.
std::string ModeByStat(const std::string &path)
{
    std::string out = Scratch::Run({"stat", "-c", "%a", path});
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The bytes as od(1) shows them, one character per cell.
std::string BytesByOd(const std::string &path)
{
    return Scratch::Run({"od", "-An", "-c", "-v", path});
}

// An independent reading of the line format: key before the first "=",
// then the split at the first ":" after a six-character marker, else at
// the last ":".  Lines must end in LF and carry no CR.
struct ParsedLine
{
    std::string key, user, value;
    bool operator==(const ParsedLine &o) const
    {
        return key == o.key && user == o.user && value == o.value;
    }
};

std::vector<ParsedLine> ParseIndependently(const std::string &bytes, std::string *fault)
{
    std::vector<ParsedLine> lines;
    size_t start = 0;
    while (start < bytes.size())
    {
        size_t nl = bytes.find('\n', start);
        if (nl == std::string::npos)
        {
            *fault = "last line has no line end";
            return lines;
        }
        std::string line = bytes.substr(start, nl - start);
        start = nl + 1;
        if (line.find('\r') != std::string::npos) *fault = "carriage return in \"" + line + "\"";
        size_t eq = line.find('=');
        if (eq == std::string::npos)
        {
            *fault = "no \"=\" in \"" + line + "\"";
            continue;
        }
        std::string rest = line.substr(eq + 1);
        bool marked = rest.compare(0, 6, "**++**") == 0 || rest.compare(0, 6, "++++++") == 0 ||
                      rest.compare(0, 6, "******") == 0;
        size_t colon = marked ? rest.find(':') : rest.rfind(':');
        if (colon == std::string::npos)
        {
            *fault = "no \":\" in \"" + line + "\"";
            continue;
        }
        lines.push_back({line.substr(0, eq), rest.substr(0, colon), rest.substr(colon + 1)});
    }
    return lines;
}

std::optional<std::string> LookupIn(const std::string &path, const char *address, const char *user)
{
    StrBuf p(path.c_str());
    TicketStore store(&p);
    const char *v = store.Lookup(StrRef(address), StrRef(user));
    if (!v) return std::nullopt;
    return std::string(v);
}

void UpdateIn(const std::string &path, const char *address, const char *user, const char *value,
              int remove, Error *e)
{
    StrBuf p(path.c_str());
    TicketStore store(&p);
    store.Update(StrRef(address), StrRef(user), StrRef(value), remove, e);
}

std::string Formatted(const Error &e)
{
    StrBuf text;
    e.Fmt(&text);
    return text.Text();
}

class TicketStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.dir.empty());
        path = scratch.Path("tickets");
    }
    Scratch scratch;
    std::string path;
    Tunables::Snapshot tunables;
};

} // namespace

// A file in the format as another program would write it, with every kind of
// line end and lines that do not parse.
TEST_F(TicketStoreTest, ReadsHandWrittenFile)
{
    WriteBytes(path, "localhost:1666=alice:T1\r\n"
                     "myhost:1666=bob:ABC\n"
                     "otherhost:1666=dom:bob:DOM\r"
                     "no equals sign\n"
                     "nocolon:=justtext\r\n"
                     "ssl:x:1666=**++**:AA:BB:CC\n"
                     "ssl:x:1666=++++++:DD:EE\n"
                     "wild:1=******:W\n"
                     "dup:1=carol:first\n"
                     "dup:1=carol:second\n"
                     "last:1=dave:unterminated");
    struct Case
    {
        const char *address, *user;
        std::optional<std::string> value;
    } cases[] = {
        {"1666", "alice", "T1"},           // a bare port is localhost
        {"LOCALHOST:1666", "alice", "T1"}, // keys ignore case
        {"myhost:1666", "BOB", "ABC"},     // users follow the case mode (1: ignore case)
        {"myhost:1666", "bo", std::nullopt},
        {"myhost:1667", "bob", std::nullopt},
        {"otherhost:1666", "dom:bob", "DOM"}, // user names end at the last colon
        {"otherhost:1666", "dom", std::nullopt},
        {"ssl:x:1666", "**++**", "AA:BB:CC"}, // a marker ends at the first colon
        {"ssl:x:1666", "++++++", "DD:EE"},
        {"wild:1", "anyone", "W"},          // a wildcard entry serves every user
        {"myhost:1666", "******", "ABC"},   // and a wildcard lookup finds any user
        {"wild:1", "**++**", std::nullopt}, // but never stands for a fingerprint
        {"wild:1", "++++++", std::nullopt},
        {"ssl:x:1666", "******", std::nullopt},
        {"dup:1", "carol", "first"}, // the first match in file order
        {"last:1", "dave", "unterminated"},
        {"nocolon:", "", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LookupIn(path, c.address, c.user), c.value) << c.address << " " << c.user;
}

TEST_F(TicketStoreTest, UserNamesFollowTheCaseMode)
{
    WriteBytes(path, "myhost:1666=Bob:ABC\n");
    const int saved = StrPtr::caseMode;
    StrPtr::caseMode = 0;
    EXPECT_EQ(LookupIn(path, "myhost:1666", "bob"), std::nullopt);
    EXPECT_EQ(LookupIn(path, "MYHOST:1666", "Bob"), "ABC"); // keys ignore case in every mode
    StrPtr::caseMode = 2;
    EXPECT_EQ(LookupIn(path, "myhost:1666", "bob"), std::nullopt);
    StrPtr::caseMode = saved;
}

TEST_F(TicketStoreTest, AStoreServesOneOperation)
{
    WriteBytes(path, "h:1=bob:V\nh:1=**++**:FP\n");
    StrBuf p(path.c_str());
    TicketStore store(&p);
    EXPECT_STREQ(store.Lookup(StrRef("h:1"), StrRef("bob")), "V");
    EXPECT_EQ(store.Lookup(StrRef("h:1"), StrRef("bob")), nullptr);
    StrBuf out("kept");
    store.List(StrRef("**++**"), out);
    EXPECT_STREQ(out.Text(), "kept");
    Error e;
    store.Update(StrRef("h:1"), StrRef("bob"), StrRef("new"), 0, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(ReadBytes(path), "h:1=bob:V\nh:1=**++**:FP\n");
}

TEST_F(TicketStoreTest, ListShowsExactlyOneMarker)
{
    WriteBytes(path, "a:1=**++**:AA:BB\n"
                     "b:2=++++++:CC\n"
                     "c:3=******:DD\n"
                     "d:4=bob:EE\n"
                     "e:5=**++**:FF\n");
    struct Case
    {
        const char *marker, *listed;
    } cases[] = {
        {"**++**", "a:1 AA:BB\ne:5 FF\n"},
        {"++++++", "b:2 CC\n"},
        {"******", "c:3 DD\n"},
    };
    for (const Case &c : cases)
    {
        StrBuf p(path.c_str());
        TicketStore store(&p);
        StrBuf out("> ");
        store.List(StrRef(c.marker), out);
        EXPECT_EQ(std::string(out.Text()), std::string("> ") + c.listed) << c.marker;
    }
}

// What we write, read back by the test's own parser, od(1) and stat(1).
TEST_F(TicketStoreTest, WrittenFileHasTheLineFormatAndOwnerOnlyMode)
{
    Error e;
    UpdateIn(path, "1666", "bob", "T1", 0, &e);
    UpdateIn(path, "myhost:1666", "dom:bob", "T2", 0, &e);
    UpdateIn(path, "ssl:x:1666", "**++**", "AA:BB:CC", 0, &e);
    UpdateIn(path, "LOCALHOST:1666", "BOB", "T3", 0, &e); // replaces the first entry
    ASSERT_FALSE(e.Test()) << Formatted(e);

    const std::string bytes = ReadBytes(path);
    std::string fault;
    std::vector<ParsedLine> lines = ParseIndependently(bytes, &fault);
    EXPECT_EQ(fault, "");
    std::vector<ParsedLine> expected = {{"localhost:1666", "BOB", "T3"},
                                        {"myhost:1666", "dom:bob", "T2"},
                                        {"ssl:x:1666", "**++**", "AA:BB:CC"}};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(bytes, "localhost:1666=BOB:T3\nmyhost:1666=dom:bob:T2\nssl:x:1666=**++**:AA:BB:CC\n");

    const std::string od = BytesByOd(path);
    EXPECT_EQ(od.find("\\r"), std::string::npos) << od;
    EXPECT_NE(od.find("\\n"), std::string::npos) << od;

    EXPECT_EQ(ModeByStat(path), "600");
    // Nothing beside it: neither the lock file nor a temporary file.
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"tickets"});

    EXPECT_EQ(LookupIn(path, "1666", "bob"), "T3");
    EXPECT_EQ(LookupIn(path, "ssl:x:1666", "**++**"), "AA:BB:CC");
}

// Values that would split into other lines (a hostile server's "ticket")
// are refused and the file stays as it was.
TEST_F(TicketStoreTest, ValuesThatWouldBreakTheLineAreRefused)
{
    Error e;
    UpdateIn(path, "1666", "bob", "T1", 0, &e);
    ASSERT_FALSE(e.Test()) << Formatted(e);
    const std::string before = ReadBytes(path);
    const struct
    {
        std::string address, user, value;
    } rows[] = {
        {"1666", "bob", "T2\nevil:1666=bob:T9"},
        {"1666", "bob", "T2\rX"},
        {"1666", "bob", std::string("T2\0X", 4)},
        {"1666", "bob\nmallory", "T2"},
        {"evil=1666", "bob", "T2"},
        {"1666\n", "bob", "T2"},
    };
    for (const auto &row : rows)
    {
        Error refused;
        StrBuf p(path.c_str());
        TicketStore store(&p);
        store.Update(StrRef(row.address.data(), static_cast<int>(row.address.size())),
                     StrRef(row.user.data(), static_cast<int>(row.user.size())),
                     StrRef(row.value.data(), static_cast<int>(row.value.size())), 0, &refused);
        EXPECT_TRUE(refused.CheckIds(MsgClient::InvalidMarshalledDataSuppliedInput))
            << row.address << "|" << row.user << "|" << row.value;
        EXPECT_EQ(ReadBytes(path), before);
    }
    EXPECT_EQ(LookupIn(path, "1666", "bob"), "T1");
}

// A world-readable old file and a umask that lets everything through: the
// rewritten file is still for its owner alone.
TEST_F(TicketStoreTest, RewrittenFileHasNoGroupOrOtherBits)
{
    WriteBytes(path, "h:1=bob:OLD\n", 0666);
    const mode_t old = umask(0);
    Error e;
    UpdateIn(path, "h:1", "bob", "NEW", 0, &e);
    umask(old);
    ASSERT_FALSE(e.Test()) << Formatted(e);
    EXPECT_EQ(ModeByStat(path), "600");
    EXPECT_EQ(ReadBytes(path), "h:1=bob:NEW\n");
}

TEST_F(TicketStoreTest, WildcardEntryBecomesTheUsersOwnButNeverAFingerprint)
{
    WriteBytes(path, "h:1=******:W\n");
    Error e;
    UpdateIn(path, "h:1", "**++**", "AA:BB", 0, &e);
    ASSERT_FALSE(e.Test()) << Formatted(e);
    EXPECT_EQ(ReadBytes(path), "h:1=******:W\nh:1=**++**:AA:BB\n");

    UpdateIn(path, "h:1", "bob", "X", 0, &e);
    ASSERT_FALSE(e.Test()) << Formatted(e);
    EXPECT_EQ(ReadBytes(path), "h:1=bob:X\nh:1=**++**:AA:BB\n");

    // Removing a fingerprint leaves user entries alone.
    UpdateIn(path, "h:1", "**++**", "", 1, &e);
    ASSERT_FALSE(e.Test()) << Formatted(e);
    EXPECT_EQ(ReadBytes(path), "h:1=bob:X\n");
}

TEST_F(TicketStoreTest, RemoveDropsTheFirstMatchAndUnparsableLines)
{
    const std::string original = "a:1=bob:A\r\ngarbage\nb:2=bob:B\nb:2=bob:B2\nc:3=nocolon\n";
    WriteBytes(path, original);
    Error e;
    UpdateIn(path, "z:9", "bob", "", 1, &e); // not there
    ASSERT_FALSE(e.Test()) << Formatted(e);
    EXPECT_EQ(ReadBytes(path), "a:1=bob:A\nb:2=bob:B\nb:2=bob:B2\n");

    UpdateIn(path, "B:2", "bob", "", 1, &e);
    ASSERT_FALSE(e.Test()) << Formatted(e);
    EXPECT_EQ(ReadBytes(path), "a:1=bob:A\nb:2=bob:B2\n");

    // The last entry gone leaves an empty, still private file.
    UpdateIn(path, "a:1", "bob", "", 1, &e);
    UpdateIn(path, "b:2", "bob", "", 1, &e);
    ASSERT_FALSE(e.Test()) << Formatted(e);
    EXPECT_EQ(ReadBytes(path), "");
    EXPECT_EQ(ModeByStat(path), "600");
}

TEST_F(TicketStoreTest, EmptyPathOrDirectoryIsASilentNoOp)
{
    const std::string dir = scratch.Path("adir");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    for (const std::string &p : {std::string(), dir})
    {
        StrBuf text(p.c_str());
        {
            TicketStore store(&text);
            Error e;
            store.Update(StrRef("h:1"), StrRef("bob"), StrRef("V"), 0, &e);
            EXPECT_FALSE(e.Test()) << Formatted(e);
        }
        {
            TicketStore store(&text);
            EXPECT_EQ(store.Lookup(StrRef("h:1"), StrRef("bob")), nullptr);
        }
        {
            TicketStore store(&text);
            StrBuf out;
            store.List(StrRef("**++**"), out);
            EXPECT_EQ(out.Length(), 0u);
        }
    }
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"adir"});
    TicketStore none(nullptr);
    EXPECT_EQ(none.Lookup(StrRef("h:1"), StrRef("bob")), nullptr);
}

TEST_F(TicketStoreTest, MissingFileIsEmptyAndUnusableFolderFailsTheUpdate)
{
    EXPECT_EQ(LookupIn(path, "h:1", "bob"), std::nullopt);

    // A path below a regular file: no lock file can be made there.
    WriteBytes(scratch.Path("plain"), "x");
    Error e;
    UpdateIn(scratch.Path("plain/tickets"), "h:1", "bob", "V", 0, &e);
    EXPECT_TRUE(e.Test());
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"plain"});
}

// A write that fails part-way (here the file-size limit) leaves the old file
// as it was and no temporary file or lock behind.
TEST_F(TicketStoreTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    std::string big = "h:1=bob:OLD\n";
    for (int i = 0; i < 200; ++i)
        big += "host" + std::to_string(i) + ":1666=user:" + std::string(40, 'T') + "\n";
    WriteBytes(path, big);

    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);

    Error e;
    UpdateIn(path, "h:1", "bob", "NEW", 0, &e);

    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_TRUE(e.Test());
    EXPECT_EQ(ReadBytes(path), big);
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"tickets"});
}

TEST_F(TicketStoreTest, HeldLockFailsTheUpdateAndStaleLockIsTaken)
{
    WriteBytes(path, "h:1=bob:OLD\n");
    const std::string lock = path + ".lck";
    WriteBytes(lock, "");
    Debug::SetLevels("filesys.locktry=2"); // one try, one pause

    Error e;
    UpdateIn(path, "h:1", "bob", "NEW", 0, &e);
    EXPECT_TRUE(e.Test());
    EXPECT_TRUE(e.CheckId(MsgSupp::TooManyTrysGetLock)) << Formatted(e);
    EXPECT_EQ(ReadBytes(path), "h:1=bob:OLD\n");
    EXPECT_EQ(access(lock.c_str(), F_OK), 0) << "another writer's lock was removed";

    // A lock file older than filesys.lockdelay was left by a writer that is
    // gone.
    utimbuf old = {time(nullptr) - 3600, time(nullptr) - 3600};
    ASSERT_EQ(utime(lock.c_str(), &old), 0);
    Debug::SetLevels("filesys.locktry=5");
    e.Clear();
    UpdateIn(path, "h:1", "bob", "NEW", 0, &e);
    EXPECT_FALSE(e.Test()) << Formatted(e);
    EXPECT_EQ(ReadBytes(path), "h:1=bob:NEW\n");
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"tickets"});
}

// Tickets are secrets: nothing the store does reaches the trace output, at
// any level.
TEST_F(TicketStoreTest, TicketsAreNeverTraced)
{
    Debug::SetLevels("9"); // every debug category
    WriteBytes(path, "h:1=bob:SECRET-OLD\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Error e;
    UpdateIn(path, "h:1", "bob", "SECRET-NEW", 0, &e);
    LookupIn(path, "h:1", "bob");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(e.Test()) << Formatted(e);
    EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
    EXPECT_EQ(err.find("SECRET"), std::string::npos) << err;
}

} // namespace ticketstore_test
