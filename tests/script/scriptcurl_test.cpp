// The "lcurl" modules and the "cURL" layer against the curl program on a
// loopback python3 http.server (plain and with an openssl-made
// certificate): the same body, status, headers and redirects, the same
// refusals (other protocols, untrusted certificates, time-outs).  Then
// what the callbacks and the layer must do.

#include <gtest/gtest.h>

#include "loopback_fixture.h"
#include "script_fixture.h"

namespace scriptcurl_test
{

using namespace LoopbackFixture;
using namespace ScriptFixture;

namespace
{

// One plain and one TLS server are started for the whole suite and shared by its tests, while Run
// makes a new scripting host for each script. Tests also share the folder, so files such as
// ours.body are overwritten by each fetch and must be read before the next one.
class CurlTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new std::string(MakeTempDir());
        http = new HttpServer;
        https = new HttpServer;
        ASSERT_TRUE(http->Start(*dir, false));
        ASSERT_TRUE(https->Start(*dir, true));
    }
    static void TearDownTestSuite()
    {
        // The servers go before the folder they were started on, and the string goes last because
        // RemoveTree still reads it.
        delete http;
        delete https;
        RemoveTree(*dir);
        delete dir;
    }

    // Lua needs no separator between assignments, so these can share one line. All are globals,
    // lcurl included, which lets a script use the module without its own require.
    std::string Prelude() const
    {
        return "BASE = '" + http->Base() + "' TLS = '" + https->Base() + "' CERT = '" +
               https->CertFile() + "' OUT = '" + *dir + "' lcurl = require 'lcurl'\n";
    }

    std::string Run(const std::string &script)
    {
        Error e;
        zvscript host(1, 20191, &e);
        // The print replacement is loaded as a chunk of its own, before any test code. A failure
        // is recorded without ending the function, so the output collected so far still appears in
        // the test's comparison.
        EXPECT_TRUE(host.runString(OutputPrelude, &e)) << Text(e);
        EXPECT_TRUE(host.runString((Prelude() + script).c_str(), &e)) << Text(e);
        return Collected(host);
    }

    // The members are static because the suite's set-up and tear-down run without a test object;
    // they are pointers so that the servers live exactly between those two calls.
    static std::string *dir;
    static HttpServer *http;
    static HttpServer *https;
};

std::string *CurlTest::dir = nullptr;
HttpServer *CurlTest::http = nullptr;
HttpServer *CurlTest::https = nullptr;

// Header blocks without the Date lines, which differ between two fetches.
std::string WithoutDates(const std::string &headers)
{
    std::string out;
    size_t start = 0;
    while (start < headers.size())
    {
        size_t end = headers.find('\n', start);
        // end becomes the position after the newline, so each line keeps its line ending. A last
        // line without a newline ends at the size of the text, which also ends the loop.
        end = end == std::string::npos ? headers.size() : end + 1;
        const std::string line = headers.substr(start, end - start);
        // Searching backwards from position 0 can only match at the start of the line, so a header
        // that merely contains "Date:" further on is kept.
        if (line.rfind("Date:", 0) != 0) out += line;
        start = end;
    }
    return out;
}

// One fetch in the script: the body and headers go to files, the printed
// line is "status|redirects|effective URL" or "error|<code>".
const char *fetchFunction = R"lua(
function fetch(url, options, name)
  local body, headers = {}, {}
  local e = lcurl.easy{url = url,
    writefunction = function(s) body[#body + 1] = s end,
    headerfunction = function(s) headers[#headers + 1] = s end}
  local unset = options.unset
  options.unset = nil
  e:setopt(options)
  if unset then e['unsetopt_' .. unset](e) end
  local ok, err = pcall(e.perform, e)
  local f = io.open(OUT .. '/' .. name .. '.body', 'wb') f:write(table.concat(body)) f:close()
  f = io.open(OUT .. '/' .. name .. '.headers', 'wb') f:write(table.concat(headers)) f:close()
  if not ok then print('error|' .. err:no()) return end
  print(e:getinfo_response_code() .. '|' .. e:getinfo_redirect_count() .. '|' .. e:getinfo_effective_url())
  e:close()
end
)lua";

} // namespace

TEST_F(CurlTest, TransfersMatchTheCurlProgram)
{
    // options is the source of a Lua table for fetch, and curlArgs says the same in the program's
    // switches. The two must be changed together, or the test compares different requests.
    struct Case
    {
        const char *name;
        const char *path; // after the base; "TLS" picks the https server
        bool tls;
        const char *options;
        const char *curlArgs;
    };
    // CERT stands in both columns but is resolved differently: in options it is the Lua global
    // from Prelude, in curlArgs it is replaced by the path below. The unset entry is no option of
    // the handle; fetch takes it out of the table and calls the matching unsetopt method after
    // setopt.
    const Case cases[] = {
        {"text", "/text", false, "{}", ""},
        {"large", "/bytes/300000", false, "{}", ""},
        {"not found", "/status/404", false, "{}", ""},
        {"fail on error", "/status/500", false, "{failonerror = true}", "-f"},
        {"redirects followed", "/redirect/3", false, "{followlocation = true}", "-L"},
        {"redirect not followed", "/redirect/2", false, "{}", ""},
        {"too many redirects", "/redirect/4", false, "{followlocation = 1, maxredirs = 2}",
         "-L --max-redirs 2"},
        {"request headers", "/headers", false,
         "{httpheader = {'X-Custom: abc'}, useragent = 'agent/1'}",
         "-H 'X-Custom: abc' -A agent/1"},
        {"post", "/echo", false, "{postfields = 'a=1&b=%20'}", "-d 'a=1&b=%20'"},
        {"custom request", "/echo", false, "{customrequest = 'PUT', postfields = 'x'}",
         "-X PUT -d x"},
        // Only http and https, on redirects too.
        {"redirect to file", "/to-file", false, "{followlocation = true}", "-L"},
        // Peer verification stays on.
        {"untrusted certificate", "/text", true, "{}", ""},
        {"verification off", "/text", true, "{ssl_verifypeer = false, ssl_verifyhost = false}",
         "-k"},
        {"trusted by cainfo", "/bytes/5000", true, "{cainfo = CERT}", "--cacert CERT"},
        {"trust store restored", "/text", true, "{cainfo = CERT, unset = 'cainfo'}", ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string url = (c.tls ? https->Base() : http->Base()) + c.path;
        const std::string ours =
            Run(std::string(fetchFunction) + "fetch('" + url + "', " + c.options + ", 'ours')");

        std::string args = c.curlArgs;
        // The placeholder's 4 characters are replaced by the quoted path of the certificate, so
        // "--cacert CERT" names the real file. Cases without it pass unchanged.
        const size_t cert = args.find("CERT");
        if (cert != std::string::npos) args.replace(cert, 4, "'" + https->CertFile() + "'");
        int exitCode = -1;
        // The protocol limits give the program the same rule as the module, for the first request
        // and for redirects. Body and headers go to files, which leaves standard output to the -w
        // text: status, redirect count and final URL in the same form as fetch prints them.
        const std::string line =
            RunCommand("curl -s --proto =http,https --proto-redir =http,https -o '" + *dir +
                           "/curl.body' -D '" + *dir +
                           "/curl.headers' -w '%{http_code}|%{num_redirects}|%{url_effective}' " +
                           args + " '" + url + "'",
                       &exitCode);
        // When the program fails, only the error is compared. Its exit code is the libcurl error
        // number, the same number err:no() gives, so no table of expected codes is needed. The
        // files are not compared for such cases.
        if (exitCode != 0)
        {
            EXPECT_EQ(ours, "error|" + std::to_string(exitCode) + "\n");
            continue;
        }
        // For a plain fetch of /text, both sides read "200|0|" followed by the URL. The line's
        // newline comes from print in the script, while -w adds none.
        EXPECT_EQ(ours, line + "\n");
        EXPECT_EQ(ReadFile(*dir + "/ours.body"), ReadFile(*dir + "/curl.body"));
        EXPECT_EQ(WithoutDates(ReadFile(*dir + "/ours.headers")),
                  WithoutDates(ReadFile(*dir + "/curl.headers")));
    }
}

TEST_F(CurlTest, HostVerificationStaysOn)
{
    // A certificate the handle trusts, made out to another name: refused
    // for the name alone, as the program refuses it.
    HttpServer other;
    // The certificate is made out to a name that the URL does not use. Passing the same
    // certificate as cainfo below removes the question of trust, which leaves the name as the only
    // reason to refuse.
    ASSERT_TRUE(other.Start(*dir, true, "elsewhere.invalid"));
    const std::string url = other.Base() + "/text";
    int exitCode = -1;
    RunCommand("curl -s -o /dev/null --cacert '" + other.CertFile() + "' '" + url + "'", &exitCode);
    const std::string trusted = "{cainfo = '" + other.CertFile() + "'}";
    EXPECT_EQ(Run(std::string(fetchFunction) + "fetch('" + url + "', " + trusted + ", 'ours')"),
              "error|" + std::to_string(exitCode) + "\n");
    // Pins the code itself, because the comparison above would also hold if both sides failed for
    // some other reason, such as a server that could not be reached.
    EXPECT_EQ(exitCode, 60);
    // The counter-check: with the same URL and the same cainfo, switching off only the name check
    // makes the fetch succeed.
    EXPECT_EQ(Run(std::string(fetchFunction) + "fetch('" + url + "', {cainfo = '" +
                  other.CertFile() + "', ssl_verifyhost = false}, 'ours')"),
              "200|0|" + url + "\n");
}

TEST_F(CurlTest, OtherProtocolsAreRefused)
{
    // The same refusal as the program limited to http and https.
    for (const char *url : {"file:///etc/passwd", "ftp://127.0.0.1:1/x", "dict://127.0.0.1:1/"})
    {
        SCOPED_TRACE(url);
        int exitCode = -1;
        // Under the --proto limit the program refuses the scheme before connecting, so nothing
        // needs to listen at these addresses and the file is not read.
        RunCommand(std::string("curl -s -o /dev/null --proto =http,https '") + url + "'",
                   &exitCode);
        EXPECT_EQ(Run(std::string(fetchFunction) + "fetch('" + url + "', {}, 'ours')"),
                  "error|" + std::to_string(exitCode) + "\n");
    }
    // Ties the module's constant to the number, so a script can compare err:no() with the name.
    EXPECT_EQ(Run("print(lcurl.E_UNSUPPORTED_PROTOCOL)"), "1\n");
}

TEST_F(CurlTest, UploadThroughTheReadCallback)
{
    // 70000 bytes are more than the 65536 a read callback is asked for at most in this suite's
    // oversize check, so one call cannot deliver everything. Asked for 65536, the callback returns
    // that many and moves at from 1 to 65537; the next call gets the remaining 4464 bytes.
    const std::string content = PatternBytes(70000);
    WriteFile(*dir + "/upload.bin", content);
    const std::string expected =
        RunCommand("curl -s -T '" + *dir + "/upload.bin' '" + http->Base() + "/echo'");
    // The echo answer is a line of its own followed by the body, and for this upload that line is
    // empty. The test stops here if the reference is wrong, since comparing against it would mean
    // nothing.
    ASSERT_EQ(expected, "\n" + content);
    EXPECT_EQ(Run(R"lua(
local f = io.open(OUT .. '/upload.bin', 'rb') local data = f:read('a') f:close()
local at, body = 1, {}
local e = lcurl.easy{url = BASE .. '/echo', upload = true, infilesize = #data,
  readfunction = function(n) local chunk = data:sub(at, at + n - 1) at = at + #chunk return chunk end,
  writefunction = function(s) body[#body + 1] = s end}
e:perform()
f = io.open(OUT .. '/uploaded', 'wb') f:write(table.concat(body)) f:close()
print(e:getinfo_response_code(), e:getinfo_size_upload() == #data)
)lua"),
              "200\ttrue\n");
    // The body went through a file in binary mode, so the comparison covers every byte, including
    // the empty first line.
    EXPECT_EQ(ReadFile(*dir + "/uploaded"), expected);
}

TEST_F(CurlTest, CallbacksStopTheTransfer)
{
    // Returning false ends the transfer at once: calls is 1 although the body has 1000000 bytes.
    // The raised error uses level 0, so it carries no position and must arrive word for word. The
    // same handle then transfers the whole body, which shows that neither stop left it broken. The
    // sink counts 6 for "hello" and its newline, and print adds the second newline after
    // context.got. The last callback returns n + 1 bytes, 65537 for a request of 65536.
    EXPECT_EQ(Run(R"lua(
local calls = 0
local e = lcurl.easy{url = BASE .. '/bytes/1000000', writefunction = function(s) calls = calls + 1 return false end}
local ok, err = pcall(e.perform, e)
print(ok, err:name(), err:no() == lcurl.E_WRITE_ERROR, calls)
-- A callback that raises: the transfer stops, the error reaches perform's caller.
e:setopt_writefunction(function() error('stop here', 0) end)
print(pcall(e.perform, e))
-- The handle is whole afterwards.
local size = 0
e:setopt_writefunction(function(s) size = size + #s end)
print(e:perform() == e, size)
-- An object with a write method, and a function with its context.
local sink = {n = 0, write = function(self, s) self.n = self.n + #s return true end}
e:setopt_url(BASE .. '/text'):setopt_writefunction(sink)
e:perform()
local context = {}
e:setopt_writefunction(function(ctx, s) ctx.got = s end, context)
e:perform()
print(sink.n, context.got)
-- A read callback that returns more than asked is an error, not an overflow.
local up = lcurl.easy{url = BASE .. '/echo', upload = true, infilesize = 10,
  readfunction = function(n) return string.rep('x', n + 1) end, writefunction = function() end}
print(pcall(up.perform, up))
)lua"),
              "false\tWRITE_ERROR\ttrue\t1\n"
              "false\tstop here\n"
              "true\t1000000\n"
              "6\thello\n\n"
              "false\tread callback returned 65537 bytes, more than the 65536 asked for\n");
}

TEST_F(CurlTest, TimeoutsAgainstAServerThatNeverAnswers)
{
    SilentServer silent;
    ASSERT_TRUE(silent.Start());
    int exitCode = -1;
    // The program's limit of 0.3 seconds is the 300 in timeout_ms, and its exit code of 28 is the
    // number the script must report as well.
    RunCommand("curl -s -o /dev/null -m 0.3 '" + silent.Base() + "/'", &exitCode);
    EXPECT_EQ(exitCode, 28);
    // Each option gets a fresh handle, so only that limit can end the transfer. The third sets no
    // total time: it gives up when the speed stays below 1 byte per second for 1 second. The safe
    // module returns nil and the error object where the plain one would raise, so no pcall is
    // needed.
    EXPECT_EQ(
        Run("local safe = require 'lcurl.safe'\n"
            "for _, option in ipairs{{timeout_ms = 300}, {timeout = 1}, {low_speed_limit = 1, "
            "low_speed_time = 1}} do\n"
            "  local e = safe.easy{url = '" +
            silent.Base() +
            "/', writefunction = function() end}\n"
            "  e:setopt(option)\n"
            "  local ok, err = e:perform()\n"
            "  print(ok, err:no(), err:name())\n"
            "end"),
        "nil\t28\tOPERATION_TIMEDOUT\n"
        "nil\t28\tOPERATION_TIMEDOUT\n"
        "nil\t28\tOPERATION_TIMEDOUT\n");
}

TEST_F(CurlTest, ErrorObjectsAndTheSafeModule)
{
    int exitCode = -1;
    // Nothing is expected to listen on port 1, so the connection is refused at once; the program's
    // exit code is the number expected from err:no().
    RunCommand("curl -s -o /dev/null http://127.0.0.1:1/", &exitCode);
    // Equality is by value: raised comes from another handle, through the plain module, and still
    // equals err. In that pcall the first handle only supplies the perform function, and the
    // second is the object it runs on. The errors built with lcurl.error show that the text
    // follows from category and number alone, without a transfer.
    EXPECT_EQ(
        Run("local safe = require 'lcurl.safe'\n"
            "local ok, err = safe.easy{url = 'http://127.0.0.1:1/'}:perform()\n"
            "print(ok, err:no(), err:name(), err:mnemo(), err:category() == lcurl.ERROR_EASY)\n"
            "print(tostring(err))\n"
            "local raised = select(2, pcall(lcurl.easy{url = 'http://127.0.0.1:1/'}.perform, "
            "lcurl.easy{url = 'http://127.0.0.1:1/'}))\n"
            "print(raised == err, tostring(lcurl.error(lcurl.ERROR_EASY, "
            "lcurl.E_OPERATION_TIMEDOUT)))\n"
            "print(tostring(lcurl.error(lcurl.ERROR_FORM, 1)))"),
        "nil\t" + std::to_string(exitCode) +
            "\tCOULDNT_CONNECT\tCOULDNT_CONNECT\ttrue\n"
            "[CURL-EASY][COULDNT_CONNECT] Couldn't connect to server (7)\n"
            "true\t[CURL-EASY][OPERATION_TIMEDOUT] Timeout was reached (28)\n"
            "[CURL-FORM][MEMORY] Out of memory (1)\n");
}

TEST_F(CurlTest, HandleMethodsAndWhatIsNotOffered)
{
    // Python's quote serves as an independent reference, and safe='' makes it escape the slash
    // too. Its output keeps the newline from print, so the expected text below goes straight on
    // with the unescaped string.
    const std::string escaped =
        RunCommand("python3 -c \"import urllib.parse; print(urllib.parse.quote('a b&c/\u00e9~', "
                   "safe=''))\"");
    // The response code is 200 after the fetch and reads 0 after reset. The gsub removes the
    // script position in front of the message, and the parentheses around it drop its second
    // result, the count of replacements. Names that are not offered raise an error when they are
    // looked up, before any call, which is why pcall wraps a function that only indexes the
    // handle.
    EXPECT_EQ(Run(R"lua(
local e = lcurl.easy()
print(e:escape('a b&c/\u{e9}~'))
print(e:unescape('a%20b%26'), lcurl.OPT_URL ~= nil, lcurl.INFO_RESPONSE_CODE ~= nil)
e:setopt(lcurl.OPT_URL, BASE .. '/text'):setopt_writefunction(function() end)
e:perform()
print(e:getinfo(lcurl.INFO_RESPONSE_CODE), e:getinfo_content_type(), e:getinfo_size_download(), e:getinfo_total_time() >= 0)
e:unsetopt_writefunction():reset()
print(e:getinfo_response_code())
print(type(lcurl.version()), lcurl.version_info().protocols.https, lcurl.version_info('version') ~= nil)
for _, name in ipairs{'setopt_protocols', 'getinfo_certinfo', 'pause'} do print((select(2, pcall(function() return e[name] end)):gsub('^.-:%d+: ', ''))) end
print(select(2, pcall(lcurl.multi)))
e:close()
print(select(2, pcall(e.perform, e)))
)lua"),
              escaped + "a b&\ttrue\ttrue\n"
                        "200\ttext/plain; charset=utf-8\t6.0\ttrue\n"
                        "0\n"
                        "string\ttrue\ttrue\n"
                        "lcurl: setopt_protocols is not available\n"
                        "lcurl: getinfo_certinfo is not available\n"
                        "lcurl: easy handle method 'pause' is not available\n"
                        "lcurl: multi interface not available\n"
                        "bad argument #1 to '?' (attempt to use closed lcurl easy handle)\n");
}

TEST_F(CurlTest, FormsArePosted)
{
    WriteFile(*dir + "/part.txt", "file part\n");
    const std::string out = Run(R"lua(
local form = lcurl.form()
form:add_content('field', 'value', 'text/x-test', {'X-Part: 1'})
form:add_buffer('buffer', 'data.bin', 'buffer\0bytes')
form:add_file('upload', OUT .. '/part.txt', 'text/plain', 'renamed.txt')
local body = {}
local e = lcurl.easy{url = BASE .. '/echo', httppost = form, writefunction = function(s) body[#body + 1] = s end}
e:perform()
print(table.concat(body))
form:free()
print(pcall(e.perform, e))
)lua");
    // The pieces are looked for one by one, because the boundary differs from request to request.
    // The length 12 is needed for "buffer", the zero byte and "bytes" (6 + 1 + 5); without it the
    // string would end at the zero. The last piece comes from the second perform: the handle still
    // refers to the freed form and must raise an error instead of using it.
    const std::string parts[] = {"multipart/form-data; boundary=",
                                 "name=\"field\"",
                                 "Content-Type: text/x-test",
                                 "X-Part: 1",
                                 "\r\n\r\nvalue\r\n",
                                 "name=\"buffer\"; filename=\"data.bin\"",
                                 std::string("buffer\0bytes", 12),
                                 "name=\"upload\"; filename=\"renamed.txt\"",
                                 "file part\n",
                                 "the httppost form was freed before perform"};
    for (const std::string &part : parts)
        EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
}

TEST_F(CurlTest, TheLuaLayer)
{
    // A folder apart from the suite's, because it goes on Lua's search path at the end of the
    // test.
    const std::string disk = MakeTempDir();
    WriteFile(disk + "/cURL.lua", "return 'from disk'");
    // The first script leaves package.path alone, so it gets the layer and not the file just
    // written. perform accepts a table of options here, which the script uses to set the write
    // callback for the fetch. The names that are not offered can be looked up and raise only when
    // called. As with lcurl, the safe variant returns nil and the error, while the plain one
    // raises it.
    EXPECT_EQ(Run(R"lua(
local cURL = require 'cURL'
local body = {}
local c = cURL.easy{url = BASE .. '/redirect/1', followlocation = true}
print(c:perform{writefunction = function(s) body[#body + 1] = s end} == c, table.concat(body))
print(c:getinfo_response_code(), c:getinfo_redirect_count(), cURL.OPT_URL == lcurl.OPT_URL)
local old = cURL.easy_init()
print(old:setopt_url(BASE .. '/text') == old, getmetatable(old:handle()) ~= nil)
local form = cURL.form{name = 'value', part = {content = 'typed', type = 'text/x-t'}}
body = {}
cURL.easy{url = BASE .. '/echo', httppost = form}:perform{writefunction = function(s) body[#body + 1] = s end}
print(#table.concat(body) > 0, table.concat(body):find('typed', 1, true) ~= nil)
print(select(2, pcall(cURL.multi)))
print(select(2, pcall(cURL.share)))
local safe = require 'cURL.safe'
local ok, err = safe.easy{url = 'http://127.0.0.1:1/'}:perform()
print(ok, err:name())
print(pcall(cURL.easy{url = 'http://127.0.0.1:1/'}.perform, cURL.easy{url = 'http://127.0.0.1:1/'}))
)lua"),
              "true\thello\n\n"
              "200\t1\ttrue\n"
              "true\ttrue\n"
              "true\ttrue\n"
              "cURL: multi interface not available\n"
              "cURL: share interface not available\n"
              "nil\tCOULDNT_CONNECT\n"
              "false\t[CURL-EASY][COULDNT_CONNECT] Couldn't connect to server (7)\n");
    // A file of the same name on Lua's search path wins.
    EXPECT_EQ(Run("package.path = '" + disk + "/?.lua' print(require 'cURL')"), "from disk\n");
    RemoveTree(disk);
}

} // namespace scriptcurl_test
