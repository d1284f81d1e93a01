// Helpers of the charset tests (see charset_fixture.h).

#include "charset_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

// Gives the tests scratch files and a way to ask an outside program for the right answer.
// WriteFile records each path in the TempDir, whose destructor unlinks the recorded files and then
// removes the folder, so a child's output file has to be created through WriteFile before the
// child fills it. Run connects such files to the child's stdin and stdout and waits for it to end.
// PythonUtf8Verdicts chains these steps: it packs the cases into one file, runs python3 once and
// unpacks the records it wrote.
extern char **environ;

namespace CharsetTest
{

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/charset-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy. If
    // it fails, dir stays empty and Ok() returns false.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) dir = buf.data();
}

TempDir::~TempDir()
{
    // rmdir removes only an empty folder, so the files must go first.
    for (const std::string &f : made)
        unlink(f.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WriteFile(TempDir &dir, const std::string &name, const std::string &bytes)
{
    const std::string path = dir.Path(name);
    // Recorded before the file is opened, so that a partly written file is removed too.
    dir.made.push_back(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool Run(const std::vector<std::string> &argv, const std::string &inFile,
         const std::string &outFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens take place in the child, leaving the parent's own stdin and stdout as they are.
    posix_spawn_file_actions_addopen(&actions, 0, inFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char *> args;
    // The pointers borrow the strings of argv, which outlive the call. argv must hold at least the
    // program name, as args[0] is used below.
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace
{

// Reads records (one length byte, the bytes) and writes per record: the
// result, the stop position and the length and bytes of the UTF-32LE form.
const char *pythonVerdicts = R"PY(
import sys
data = sys.stdin.buffer.read()
out = bytearray()
i = 0
while i < len(data):
    n = data[i]
    b = data[i + 1:i + 1 + n]
    i += 1 + n
    try:
        u = b.decode('utf-8').encode('utf-32-le')
        out += bytes((1, n, len(u))) + u
    except UnicodeDecodeError as e:
        code = 3 if e.reason == 'unexpected end of data' else 0
        out += bytes((code, e.start, 0))
sys.stdout.buffer.write(out)
)PY";

} // namespace

bool PythonUtf8Verdicts(const std::vector<std::string> &cases, std::vector<Utf8Verdict> *out)
{
    TempDir dir;
    if (!dir.Ok()) return false;
    std::string input;
    for (const std::string &c : cases)
    {
        // ASCII grows most: 60 bytes become 240, while 64 would become 256 and overflow the byte.
        if (c.size() > 60) // the UTF-32 length must fit in one byte
            return false;
        input += static_cast<char>(c.size());
        input += c;
    }
    // The empty verdicts file is written only to have it recorded for removal.
    if (!WriteFile(dir, "cases", input) || !WriteFile(dir, "verdicts", "")) return false;
    if (!Run({"python3", "-c", pythonVerdicts}, dir.Path("cases"), dir.Path("verdicts")))
        return false;
    const std::string v = ReadFile(dir.Path("verdicts"));
    out->clear();
    size_t i = 0;
    // A record for "A" is 1, 1, 4 and four bytes of UTF-32, so i advances by 7.
    while (i + 3 <= v.size())
    {
        Utf8Verdict verdict;
        verdict.result = static_cast<unsigned char>(v[i]);
        verdict.stop = static_cast<unsigned char>(v[i + 1]);
        const size_t n = static_cast<unsigned char>(v[i + 2]);
        verdict.utf32le = v.substr(i + 3, n);
        i += 3 + n;
        out->push_back(verdict);
    }
    // A record cut short leaves i beyond the end, so truncated output fails here as well as a
    // wrong number of records.
    return i == v.size() && out->size() == cases.size();
}

std::vector<std::string> Utf8Sample(int length, int count, unsigned seed)
{
    static const unsigned char edges[] = {
        0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1,
        0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFE, 0xFF};
    std::mt19937 rng(seed);
    auto pick = [&](bool first) -> char
    {
        switch (rng() % 4)
        {
        case 0:
            return static_cast<char>(rng() % 256);
        case 1:
            // The first byte falls in C2 to F4, the leads of well-formed multi-byte characters;
            // later ones fall in 80 to BF.
            return static_cast<char>(first ? 0xC2 + rng() % 0x33 : 0x80 + rng() % 0x40);
        case 2:
            return static_cast<char>(0x80 + rng() % 0x40);
        default:
            return static_cast<char>(edges[rng() % sizeof(edges)]);
        }
    };
    std::vector<std::string> cases;
    cases.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        std::string s;
        for (int j = 0; j < length; ++j)
            s += pick(j == 0);
        cases.push_back(s);
    }
    return cases;
}

} // namespace CharsetTest
