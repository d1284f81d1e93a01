// The trust command against the TLS test server and openssl s_server: the
// options with their usage and help texts and the combination rules;
// listing, confirming, installing and removing primary and replacement
// fingerprints; the addresses entries go under (ssl.client.trust.name).
// The fingerprint is checked against the openssl tool's
// `x509 -pubkey | pkey -pubin -outform DER | sha1sum`; the trust file stays
// readable by its owner only and is replaced by renaming a complete file.

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "client/clientuser.h"
#include "clientserver_fixture.h"
#include "net/netssltransport.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/tunables.h"
#include "tests/net/tlscerts_fixture.h"

namespace clienttrust_test
{

using ::testing::HasSubstr;
using ::testing::Not;

namespace
{

// Stands in for the terminal: it plays back prepared input and keeps what the client writes, so a
// test can compare whole texts instead of looking for fragments.
class ScriptedConsole : public ClientUserConsole
{
public:
    // Stream 2 is collected in err and any other stream in out. The given length decides how much
    // is taken, so data needs no terminating zero.
    void Write(int stream, const char *data, int length) override
    {
        (stream == 2 ? err : out).append(data, static_cast<size_t>(length));
    }
    void Flush(int) override {}
    // Hands out one byte per call, however large the buffer, and 0 once the input is used up.
    // "y\n" therefore takes two calls before the end shows, and an empty input is at its end from
    // the first call.
    int Read(char *buf, int length) override
    {
        if (taken >= input.size() || length <= 0) return 0;
        *buf = input[taken++];
        return 1;
    }
    std::string input, out, err;
    size_t taken = 0;
};

// The results of one client run, copied out of the console and the client because both are gone
// when the caller looks at them.
struct TrustRun
{
    std::string out, err;
    int errors = 0;
    int final = 0;
    bool prompted = false;
};

// The question ends in a space without a newline, and the typed answer is not echoed into out.
// Whatever the client prints next therefore follows on the same line, which the expected texts
// rely on.
const char prompt[] = "Are you sure you want to establish trust (yes/no)? ";
// A well-formed fingerprint of 20 bytes, written as 20 pairs and 19 colons, which serves as a key
// other than the one the server presents.
const char bogus[] = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33";

// The openssl tool's SHA-1 of the certificate's DER public key, as
// "AB:CD:..." upper case.
std::string ToolPipelineFingerprint(const std::string &pem)
{
    // sha1sum prints a digest even for empty input, so a failed openssl step still gives a value
    // of the right length. Callers therefore compare the result with a second source as well.
    const std::string command = "openssl x509 -in '" + pem +
                                "' -noout -pubkey | openssl pkey -pubin -outform DER | sha1sum";
    std::string hex;
    if (FILE *p = popen(command.c_str(), "r"))
    {
        char line[256] = {};
        if (fgets(line, sizeof(line), p)) hex = line;
        pclose(p);
    }
    std::string fingerprint;
    // The line holds the digest, then blanks and a file name. The loop stops at the first pair
    // that does not start with a hex digit, so "ab12  -" becomes "AB:12". The test on i + 1 covers
    // an empty line, and the cast keeps a negative char out of isxdigit.
    for (size_t i = 0; i + 1 < hex.size() && std::isxdigit(static_cast<unsigned char>(hex[i]));
         i += 2)
    {
        if (!fingerprint.empty()) fingerprint += ":";
        fingerprint += static_cast<char>(std::toupper(hex[i]));
        fingerprint += static_cast<char>(std::toupper(hex[i + 1]));
    }
    return fingerprint;
}

class TrustCommandTest : public ClientServerTest
{
protected:
    void SetUp() override
    {
        ClientServerTest::SetUp();
        // With a charset set the client does no discovery first, so the trust command is where
        // these tests meet the server key. ZVTRUST then points the client at the file that the
        // tests read and write.
        SetVariable("ZVCHARSET", "none");
        SetVariable("ZVTRUST", PathOf("home/trust").c_str());
    }

    std::string Numeric(int port) const { return "127.0.0.1:" + std::to_string(port); }
    std::string Numeric() const { return Numeric(server->Port()); }
    std::string Label() const { return "'" + server->Address() + "' (" + Numeric() + ")"; }
    // Gives the whole trust file, or "<missing>" when there is none, which lets a test tell a file
    // that was not created from an empty one.
    std::string Trust() const { return ReadFile("home/trust"); }

    // Goes through a whole client life, from Init over SetArgv and Run to Final. Two calls in one
    // test share no client, so what one leaves for the next is the trust file.
    TrustRun Run(const std::vector<std::string> &args, const std::string &typed = "")
    {
        TrustRun run;
        ScriptedConsole console;
        console.input = typed;
        ClientUser ui;
        ui.SetConsole(&console);
        Client client;
        Error e;
        client.Init(&e);
        // An ASSERT can't be used in a function that returns a value, so a failed Init is recorded
        // here and the run goes on.
        EXPECT_FALSE(e.Test()) << server->Log();
        // SetArgv takes pointers to writable characters, so the arguments are copied. The copies
        // must stay alive and unmoved until Run is done, hence words is complete before the
        // pointers are taken.
        std::vector<std::string> words(args);
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        client.SetArgv(static_cast<int>(argv.size()), argv.data());
        client.Run("trust", &ui);
        run.errors = client.GetErrors();
        run.final = client.Final(&e);
        run.out = console.out;
        run.err = console.err;
        run.prompted = console.out.find(prompt) != std::string::npos;
        return run;
    }

    // Builds the text for an unknown key from the running server's address, so the server has to
    // be started before this is called.
    std::string Notice(const std::string &fingerprint) const
    {
        return "The fingerprint of the server of your ZVPORT setting\n" + Label() +
               " is not known.\nThat fingerprint is " + fingerprint + "\n";
    }
};

// What stat tells about a file. The inode shows whether a file was replaced by another, which its
// content can't. A missing file keeps the defaults: false, 0 and 0.
struct FileFacts
{
    bool exists = false;
    unsigned mode = 0;
    ino_t inode = 0;
};

FileFacts Facts(const std::string &path)
{
    FileFacts f;
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
    {
        f.exists = true;
        // Drops the file type bits and keeps the permissions, so a regular file's 0100600 compares
        // equal to 0600.
        f.mode = st.st_mode & 07777;
        f.inode = st.st_ino;
    }
    return f;
}

} // namespace

TEST_F(TrustCommandTest, OptionsUsageAndHelp)
{
    StartServer("", true);
    const std::string usage = "zv [ -p port ] trust [ -y -n -d -l -f -r -i <fingerprint> ]\n"
                              "\tOnly one of -y -n -d -l -i is allowed.\n"
                              "\tUse zv trust -h for detailed help.\n";
    struct Case
    {
        std::vector<std::string> args;
        const char *first; // the first message, before the usage text
    } refused[] = {
        {{"-y", "-n"}, "Too many options on command!"},
        {{"-l", "-d"}, "Too many options on command!"},
        {{"-h", "-y"}, "Too many options on command!"},
        {{"-yn"}, "Too many options on command!"},
        {{"--yes", "--no"}, "Too many options on command!"},
        {{"-i", bogus, "-y"}, "Too many options on command!"},
        {{"-i", bogus, "-l"}, "Too many options on command!"},
        {{"-x"}, "Invalid option: -x."},
        {{"-i"}, ""},
        {{"stray"}, "Unexpected arguments."},
        {{"--value"}, ""},
    };
    for (const Case &c : refused)
    {
        TrustRun run = Run(c.args);
        SCOPED_TRACE(c.args[0] + " " + run.err);
        // Rows with an empty first text match here whatever is printed; for them the usage text
        // below is the real check.
        EXPECT_THAT(run.err, HasSubstr(c.first));
        EXPECT_THAT(run.err, HasSubstr(usage));
        EXPECT_EQ(run.final, 1);
        EXPECT_EQ(Trust(), "<missing>");
    }

    TrustRun help = Run({"-h"});
    EXPECT_EQ(help.err, "");
    // rfind from position 0 can match just at the start, so this tests that the help text begins
    // with these lines.
    EXPECT_EQ(help.out.rfind("\n\ttrust -- Establish trust of an SSL connection\n\n"
                             "\tzv trust [ -l -y -n -d -f -r -i <fingerprint> ]\n",
                             0),
              0u)
        << help.out;
    EXPECT_THAT(help.out, HasSubstr("\tor -d.\n"));
    EXPECT_EQ(help.final, 0);

    // -r and -f go with anything.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-r", "-f", "-y"},
                                                 {"-f", "-r", "-l"},
                                                 {"-r", "-f"},
                                                 {"-r", "-i", bogus},
                                                 {"--replacement", "--force", "--status"}})
    {
        // The trust file is not removed between these runs, so their results depend on the ones
        // before. That is why the checks look for option errors and nothing else.
        TrustRun run = Run(args);
        EXPECT_THAT(run.err, Not(HasSubstr("Too many options"))) << args[0] << args[1];
        EXPECT_THAT(run.err, Not(HasSubstr(usage))) << args[0] << args[1];
    }
}

TEST_F(TrustCommandTest, PlainConnectionsNeedNoTrust)
{
    StartServer("");
    TrustRun run = Run({});
    EXPECT_EQ(run.out, "Only SSL connections require trust\n");
    EXPECT_EQ(run.final, 0);
    EXPECT_EQ(Trust(), "<missing>");
    // Even -y, which would add an entry on a TLS connection, writes nothing here.
    EXPECT_EQ(Run({"-y"}).out, "Only SSL connections require trust\n");
    EXPECT_EQ(Trust(), "<missing>");
}

// A key nobody trusted yet: the notice with the fingerprint, then the
// question; only "y" and "yes" establish trust.
TEST_F(TrustCommandTest, ConfirmingANewKey)
{
    StartServer("", true);
    const std::string fingerprint = ToolPipelineFingerprint(server->CertificateFile());
    // A SHA-1 digest has 20 bytes, which makes 40 digits and 19 colons.
    ASSERT_EQ(fingerprint.size(), 59u);
    ASSERT_EQ(fingerprint, server->Fingerprint());
    const std::string line = Numeric() + "=**++**:" + fingerprint + "\n";
    // The answer is compared whole and with its case, so "YES" and "yes please" refuse, as does
    // the end of input. -y and -n answer without reading, so the "yes" typed beside -n has no
    // effect, while -f alone still asks about an unknown key.
    struct Case
    {
        std::vector<std::string> args;
        const char *typed;
        bool trusted;
        bool prompted;
    } cases[] = {
        {{}, "yes\n", true, true},  {{}, "y\n", true, true},           {{}, "no\n", false, true},
        {{}, "YES\n", false, true}, {{}, "yes please\n", false, true}, {{}, "", false, true},
        {{"-y"}, "", true, false},  {{"-n"}, "yes\n", false, false},   {{"-f"}, "y\n", true, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string(c.args.empty() ? "" : c.args[0]) + " typed " + c.typed);
        // Makes the key unknown again. After a row that trusted it, the next run would otherwise
        // report that trust is already established.
        std::filesystem::remove(PathOf("home/trust"));
        TrustRun run = Run(c.args, c.typed);
        std::string expected = Notice(fingerprint);
        if (c.prompted) expected += prompt;
        if (c.trusted) expected += "Added trust for ZVPORT " + Label() + "\n";
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.prompted, c.prompted);
        EXPECT_EQ(run.errors, c.trusted ? 0 : 1);
        EXPECT_EQ(run.final, c.trusted ? 0 : 1);
        EXPECT_EQ(Trust(), c.trusted ? line : "<missing>");
        if (c.trusted)
        {
            const FileFacts f = Facts(PathOf("home/trust"));
            EXPECT_EQ(f.mode, 0600u) << std::oct << f.mode;
        }
    }

    // Trusted now: nothing is asked and nothing rewritten.
    const FileFacts before = Facts(PathOf("home/trust"));
    // Relies on the last row above having added trust, so a new row that refuses must not go last.
    TrustRun again = Run({}, "yes\n");
    EXPECT_EQ(again.out, "Trust already established.\n");
    EXPECT_EQ(again.errors, 0);
    EXPECT_EQ(Trust(), line);
    // Writing a new file with the same content would pass the comparison above, but it would
    // change the inode.
    EXPECT_EQ(Facts(PathOf("home/trust")).inode, before.inode);

    // And a command goes through on a new connection.
    RecordingUser ui;
    Client client;
    Error e;
    client.Init(&e);
    client.Run("info", &ui);
    EXPECT_EQ(client.Final(&e), 0);
    EXPECT_TRUE(server->WaitForLog(" command info")) << server->Log();
}

// A key that differs from the trusted one: the warning, and without -f the
// refusal; with -f the new key replaces the old one, in a new file renamed
// over the old, which keeps its other entries and stays owner-only.
TEST_F(TrustCommandTest, MismatchedKeyNeedsForce)
{
    StartServer("", true);
    const std::string fingerprint = server->Fingerprint();
    const std::string others = "otherhost:1666=**++**:" + std::string(bogus) + "\n";
    const std::string old = Numeric() + "=**++**:" + bogus + "\n";
    WriteFile("home/trust", others + old);
    // Starts with wider permissions, so that 0600 after the forced run shows the new file gets its
    // own mode and does not take over the old one.
    chmod(PathOf("home/trust").c_str(), 0644);

    TrustRun refused = Run({}, "yes\n");
    EXPECT_THAT(refused.err, HasSubstr("WARNING ZVPORT IDENTIFICATION HAS CHANGED!"));
    // The output holds the refusal and no question, so the typed "yes" was not asked for.
    EXPECT_EQ(refused.out, "Can't trust mismatched ZVPORT key without the '-f' force option.\n");
    EXPECT_EQ(refused.errors, 1);
    EXPECT_EQ(Trust(), others + old);
    // -y answers the question but does not replace -f.
    EXPECT_EQ(Run({"-y"}).errors, 1);
    EXPECT_EQ(Trust(), others + old);

    const FileFacts before = Facts(PathOf("home/trust"));
    TrustRun forced = Run({"-f", "-y"});
    EXPECT_EQ(forced.out, "Added trust for ZVPORT " + Label() + "\n");
    EXPECT_EQ(forced.errors, 0);
    EXPECT_EQ(Trust(), others + Numeric() + "=**++**:" + fingerprint + "\n");
    const FileFacts after = Facts(PathOf("home/trust"));
    EXPECT_NE(after.inode, before.inode); // replaced, not written in place
    EXPECT_EQ(after.mode, 0600u) << std::oct << after.mode;
    // Neither the lock file nor a temporary file is left beside it.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(PathOf("home")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"trust"});
}

TEST_F(TrustCommandTest, RemovingAndListing)
{
    StartServer("", true);
    const std::string fingerprint = server->Fingerprint();
    // Entries marked **++** are primary and those marked ++++++ are replacements, so one address
    // can hold both. The second line carries this server's own fingerprint under another address,
    // to show that removal does not go by the fingerprint alone.
    const std::string others = "otherhost:1666=**++**:" + std::string(bogus) + "\n" +
                               "otherhost:1666=++++++:" + fingerprint + "\n";
    WriteFile("home/trust", others + Numeric() + "=**++**:" + fingerprint + "\n");

    TrustRun listed = Run({"-l"});
    EXPECT_EQ(listed.out,
              "otherhost:1666 " + std::string(bogus) + "\n" + Numeric() + " " + fingerprint + "\n");
    // -r switches the listing to the replacement entries; the two kinds are not mixed in one
    // listing, and the marker is not shown.
    EXPECT_EQ(Run({"-l", "-r"}).out, "otherhost:1666 " + fingerprint + "\n");

    TrustRun removed = Run({"-d"});
    EXPECT_EQ(removed.out, "Removed trust for ZVPORT " + Label() + "\n");
    EXPECT_EQ(removed.errors, 0);
    EXPECT_EQ(Trust(), others);

    // Not trusted (any more): the notice, and the removal all the same.
    TrustRun again = Run({"-d"});
    EXPECT_EQ(again.out, Notice(fingerprint) + "Removed trust for ZVPORT " + Label() + "\n");
    EXPECT_EQ(Trust(), others);
    EXPECT_EQ(Run({"-l"}).out, "otherhost:1666 " + std::string(bogus) + "\n");
}

// -i installs the given fingerprint; with -r it becomes the replacement,
// which the next connection promotes when the server presents it.
TEST_F(TrustCommandTest, InstallingPrimaryAndReplacement)
{
    StartServer("", true);
    const std::string fingerprint = server->Fingerprint();
    TrustRun installed = Run({"-i", bogus});
    // The notice names the key the server presented, while the file receives the one given with
    // -i. The two are not required to match, and no question is asked.
    EXPECT_EQ(installed.out, Notice(fingerprint) + "Added trust for ZVPORT " + Label() + "\n");
    EXPECT_EQ(installed.errors, 0);
    EXPECT_EQ(Trust(), Numeric() + "=**++**:" + bogus + "\n");

    // The key now mismatches; the warning is shown and the replacement is
    // stored beside the primary.
    TrustRun replacement = Run({"-r", "-i", fingerprint});
    EXPECT_THAT(replacement.err, HasSubstr("WARNING ZVPORT IDENTIFICATION HAS CHANGED!"));
    EXPECT_EQ(replacement.out, "Added trust for ZVPORT " + Label() + "\n");
    EXPECT_EQ(Trust(),
              Numeric() + "=**++**:" + bogus + "\n" + Numeric() + "=++++++:" + fingerprint + "\n");

    RecordingUser ui;
    Client client;
    Error e;
    client.Init(&e);
    ASSERT_FALSE(e.Test());
    client.Run("info", &ui);
    EXPECT_EQ(client.Final(&e), 0) << server->Log();
    // The old primary is overwritten and the ++++++ line is gone. The command succeeded although
    // the primary did not match, because the replacement did.
    EXPECT_EQ(Trust(), Numeric() + "=**++**:" + fingerprint + "\n");
    EXPECT_EQ(Run({}).out, "Trust already established.\n");
}

// ssl.client.trust.name against openssl s_server with certificates that
// name the host (signed by a root given in ssl.client.ca.path), another
// host, or only themselves.
TEST_F(TrustCommandTest, AddressesEntriesGoUnder)
{
    const tlstest::Certs &certs = tlstest::GetCerts();
    ASSERT_TRUE(certs.ok) << certs.error;
    // Taken before the tunables are changed, so that Restore at the end brings back the earlier
    // values. In both places the contexts are reset after the tunables have been set.
    Tunables::Snapshot restore;
    Debug::SetLevels(("net.maxclosewait=0,ssl.client.ca.path=" + certs.Pem("ca")).c_str());
    NetSslTransport::ResetContexts();

    // With trust.name 0 the entry goes under the numeric address. With 1 the host name is added if
    // the certificate vouches for it, else the numeric entry stands alone. With 2 just the name
    // will do, so a certificate for another host or a self-signed one is refused.
    struct Case
    {
        const char *leaf, *chain;
        int byName;
        bool numericEntry, nameEntry;
        const char *error; // the refusal, empty when trust is added
    } cases[] = {
        {"server", "inter", 0, true, false, ""},
        {"server", "inter", 1, true, true, ""},
        {"server", "inter", 2, false, true, ""},
        {"wrongHost", "", 1, true, false, ""},
        {"wrongHost", "", 2, false, false, "wrong.example"},
        {"selfSigned", "", 1, true, false, ""},
        {"selfSigned", "", 2, false, false, "Cannot trust self-signed certificate by hostname!"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string(c.leaf) + " trust.name " + std::to_string(c.byName));
        std::vector<std::string> args;
        if (*c.chain) args = {"-cert_chain", certs.Pem(c.chain)};
        tlstest::TlsServer tls;
        std::string why;
        ASSERT_TRUE(tls.Start(certs.Pem(c.leaf), certs.Key(c.leaf), args, &why)) << why;
        const std::string port = std::to_string(tls.Port());
        // Connects by name, so that there is a host name to hold against the certificate, while
        // the numeric entry is still expected under 127.0.0.1.
        const std::string address = "ssl:localhost:" + port;
        SetVariable("ZVPORT", address.c_str());
        Debug::SetLevels(("ssl.client.trust.name=" + std::to_string(c.byName)).c_str());
        std::filesystem::remove(PathOf("home/trust"));

        const std::string fingerprint = ToolPipelineFingerprint(certs.Pem(c.leaf));
        ASSERT_EQ(fingerprint, tlstest::ToolFingerprint(certs.Pem(c.leaf)));
        TrustRun run;
        {
            // The client is driven by hand because Run reports a failed Init with the log of the
            // fixture's server, and this test starts none.
            ScriptedConsole console;
            ClientUser ui;
            ui.SetConsole(&console);
            Client client;
            Error e;
            client.Init(&e);
            ASSERT_FALSE(e.Test());
            char i[] = "-i";
            std::string value = fingerprint;
            char *argv[] = {i, value.data()};
            client.SetArgv(2, argv);
            client.Run("trust", &ui);
            run.errors = client.GetErrors();
            run.final = client.Final(&e);
            run.out = console.out;
            run.err = console.err;
        }
        std::string expected;
        if (c.numericEntry) expected += "127.0.0.1:" + port + "=**++**:" + fingerprint + "\n";
        if (c.nameEntry) expected += "localhost:" + port + "=**++**:" + fingerprint + "\n";
        // When both entries are due the numeric one comes first. A refusal must leave no file at
        // all, not an empty one.
        EXPECT_EQ(ReadFile("home/trust"), expected.empty() ? "<missing>" : expected);
        if (*c.error)
        {
            EXPECT_THAT(run.err, HasSubstr(c.error));
            EXPECT_THAT(run.out, Not(HasSubstr("Added trust")));
            EXPECT_EQ(run.final, 1);
        }
        else
        {
            // The message names one address even if two entries were written: the host name when
            // it has an entry, else the numeric address.
            const std::string label =
                "'" + address + "' (" + (c.nameEntry ? "localhost:" : "127.0.0.1:") + port + ")";
            EXPECT_THAT(run.out, HasSubstr("Added trust for ZVPORT " + label + "\n"));
            EXPECT_EQ(run.errors, 0) << run.err;
        }
    }
    restore.Restore();
    NetSslTransport::ResetContexts();
}

} // namespace clienttrust_test
