// The alternative-sync agent protocol (see clientaltsync.h).

#include "client/clientaltsync.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <set>
#include <string>

#include "client/client.h"
#include "client/clientservice.h"
#include "client/clientuser.h"
#include "support/commandargs.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/platform/clock.h"
#include "support/platform/readwithin.h"
#include "support/strbufdict.h"
#include "support/strutil.h"

namespace
{

// Both limits are shared by all handlers in the process. A pipe receives them when it is opened,
// while a started program's waits read them each time.
int replyLimitMs = 60000;
int stopLimitMs = 5000;

const char *const handleName = "altSyncHandle";

bool Excluded(const std::string &name)
{
    // These names are withheld from the agent even when the server's "altSyncVars" list contains
    // them, because the caller tests both conditions.
    static const char *const names[] = {"func",    "func2",   "state",   "handle",
                                        "decline", "confirm", "message", "message2"};
    for (const char *n : names)
        if (name == n) return true;
    auto endsWith = [&](const char *tail)
    {
        size_t n = std::strlen(tail);
        return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
    };
    // The test is on the end of the name, so "Rec" alone matches as well.
    return endsWith("Rec") || endsWith("Rec2");
}

// Invalid UTF-8 becomes U+FFFD, so the line is always valid JSON text.
std::string ValidUtf8(const StrPtr &text)
{
    std::string out;
    const auto *s = reinterpret_cast<const unsigned char *>(text.Text());
    size_t n = text.Length();
    for (size_t i = 0; i < n;)
    {
        unsigned char c = s[i];
        // The lead byte's high bits give the sequence length. Zero marks a byte that cannot begin
        // a sequence, such as a stray continuation byte.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k)
            ok = (s[i + k] & 0xC0) == 0x80;
        if (ok && len > 1)
        {
            uint32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
            for (size_t k = 1; k < len; ++k)
                cp = cp << 6 | (s[i + k] & 0x3F);
            // The smallest code point that needs each length, indexed by length, so overlong forms
            // are refused. For example C0 80 decodes to 0, which is below 0x80. E2 82 AC decodes
            // to 0x20AC, above 0x800, and is kept.
            static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= least[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok)
        {
            out.append(reinterpret_cast<const char *>(s + i), len);
            i += len;
        }
        else
        {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a valid character right after a broken one survives. C0
            // 80 therefore becomes two replacement characters.
            ++i;
        }
    }
    return out;
}

// A decimal integer (leading blanks and a sign allowed, nothing after the
// digits) that is one character long or does not begin with 0.
bool AsInteger(const std::string &text, int64_t *value)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    size_t signAt = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == digits || i != text.size()) return false;
    // Text such as "007" stays a string, since as a number it would lose its zeros. "0" by itself
    // is a number.
    if (text.size() != 1 && text[0] == '0') return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // mistaken for a new one. A number too large for 64 bits stays text.
    errno = 0;
    long long v = std::strtoll(text.c_str() + signAt, nullptr, 10);
    if (errno == ERANGE) return false;
    *value = v;
    return true;
}

// Strings, booleans and integers are copied as text. Nulls, fractions, arrays and nested objects
// are left out without an error.
void CopyResults(const nlohmann::json &reply, StrDict *results)
{
    for (auto it = reply.begin(); it != reply.end(); ++it)
    {
        const std::string &name = it.key();
        if (it->is_string())
            results->SetVar(name.c_str(), it->get<std::string>().c_str());
        else if (it->is_boolean())
            results->SetVar(name.c_str(), it->get<bool>() ? "true" : "false");
        else if (it->is_number_integer())
            results->SetVar(name.c_str(), std::to_string(it->get<int64_t>()).c_str());
    }
}

} // namespace

void ClientAltSyncHandler::SetTimeLimits(int replyMs, int stopMs)
{
    replyLimitMs = replyMs;
    stopLimitMs = stopMs;
}

ClientAltSyncHandler *ClientAltSyncHandler::Get(Client *client, Error *e)
{
    // The table is searched before the setting is read, so once a handler is installed it is
    // returned whatever the setting says later.
    if (auto *found = dynamic_cast<ClientAltSyncHandler *>(
            client->GetHandleTable()->Get(StrRef(handleName), nullptr)))
        return found;
    const StrPtr &setting = client->GetAltSync();
    if (!setting.Length() || setting == "unset") return nullptr;
    auto *handler = new ClientAltSyncHandler(client);
    client->GetHandleTable()->Install(StrRef(handleName), handler, e);
    if (e->Test())
    {
        // A handler the table did not accept has no other holder, so it is deleted here.
        delete handler;
        return nullptr;
    }
    return handler;
}

ClientAltSyncHandler::~ClientAltSyncHandler()
{
    // A destructor has no caller to report to, so errors from stopping are discarded.
    Error ignored;
    Stop(&ignored);
    delete pipe;
}

void ClientAltSyncHandler::DropPipe(Error *e)
{
    // Dropping twice is harmless, because the pointer is cleared after the delete. The
    // destructor's own delete relies on that too.
    if (!pipe) return;
    pipe->Close(e);
    delete pipe;
    pipe = nullptr;
}

void ClientAltSyncHandler::CollectVars(StrDict *out)
{
    std::set<std::string> allowed;
    // Kept apart from the set, so that a list which is present but empty lets no message variable
    // through, while a missing list lets through all that are not excluded.
    bool limited = false;
    if (StrPtr *list = client->GetVar("altSyncVars"))
    {
        limited = true;
        StrBuf words;
        char *word[128];
        int n = StrUtil::SplitQuoted(words, list->Text(), word, 128, ',');
        for (int i = 0; i < n; ++i)
            allowed.insert(word[i]);
    }
    StrPtr name, value;
    for (int i = 0; client->VarAt(i, name, value); ++i)
    {
        std::string n(name.Text(), name.Length());
        if (n.empty() || (limited && !allowed.count(n)) || Excluded(n)) continue;
        out->SetVar(name, value);
    }
    // These three are added after the filter, so the agent gets them even when the server's list
    // does not name them.
    out->SetVar("port", client->GetPort());
    out->SetVar("client", client->GetClient());
    out->SetVar("user", client->GetUser());
}

// Values are typed by their look: "12" is sent as 12, "true" as a boolean and "007" as a string.
// Names and values are made valid UTF-8 first because dump throws on invalid text. It also escapes
// line feeds inside strings, so the one added at the end is the only one in the line.
std::string ClientAltSyncHandler::RequestLine(StrDict *vars)
{
    // nlohmann's object keeps its members in ascending byte order.
    nlohmann::json request = nlohmann::json::object();
    StrPtr name, value;
    for (int i = 0; vars->VarAt(i, name, value); ++i)
    {
        std::string key = ValidUtf8(name);
        std::string text = ValidUtf8(value);
        int64_t number;
        if (AsInteger(text, &number))
            request[key] = number;
        else if (text == "true" || text == "false")
            request[key] = text == "true";
        else
            request[key] = text;
    }
    return request.dump() + "\n";
}

void ClientAltSyncHandler::Start(Error *e)
{
    // An agent still marked as running is stopped first, which also clears leftover output. If
    // stopping it reports an error, no new agent is started.
    if (running) Stop(e);
    if (e->Test()) return;

    StrBufDict vars;
    CollectVars(&vars);
    // Added only for expanding the setting's words. Request collects its own variables, so these
    // two are not put in the request line by this step.
    vars.SetVar("ZVPORT", client->GetPort());
    vars.SetVar("ZVCLIENT", client->GetClient());

    const StrPtr &setting = client->GetAltSync();
    if (std::strncmp(setting.Text(), "pipe:", 5) == 0)
    {
        // The pipe's name is taken as written: nothing the server sent
        // goes into it.
        Error ignored;
        DropPipe(&ignored);
        pipe = new PipeStream(StrRef(setting.Text() + 5, setting.Length() - 5));
        pipe->SetTimeLimits(replyLimitMs, stopLimitMs);
        pipe->Open(e);
    }
    else
    {
        CommandArgs args;
        ClientService::HelperArgs(setting, &vars, args);
        runner.Start(args, PipedCommand::START_HIDDEN, e);
    }
    if (e->Test())
    {
        e->Set(MsgClient::AltSyncErrorFailedStartAltSync);
        Error ignored;
        DropPipe(&ignored);
        if (runner.HasProcess()) runner.Terminate();
    }
    running = 1;
}

bool ClientAltSyncHandler::IsAlive()
{
    if (!running) return false;
    if (pipe)
    {
        // A pipe whose other end is gone still counts as alive: the next
        // write fails, is reported, and drops it.
        Error peek;
        return pipe->Available(&peek) > 0 || peek.GetSeverity() <= E_INFO;
    }
    return runner.HasProcess() && !runner.PollExit(1);
}

int ClientAltSyncHandler::Stop(Error *e)
{
    // Stopping an agent that is not running returns 0 at once, so the destructor can call this in
    // any state.
    if (!running) return 0;
    int code = 0;
    if (pipe)
    {
        if (IsAlive())
        {
            // A failed quit line is not reported: the agent is being shut down anyway, and e is
            // kept for errors of the stop itself.
            Error writeError;
            pipe->Write(StrRef("{\"altSync\":\"quit\"}\n"), &writeError);
        }
        DropPipe(e);
        code = e->Test() ? 1 : 0;
    }
    else if (runner.HasProcess())
    {
        if (IsAlive())
        {
            Error writeError;
            runner.Write(StrRef("{\"altSync\":\"quit\"}\n"), &writeError);
        }
        // Closing the input must come before the wait, so that an agent which missed the quit line
        // still sees the end of its input.
        runner.CloseInput();
        if (!runner.PollExit(stopLimitMs))
        {
            // An agent that ignores the quit line must not hold the
            // command (or the connection's end) forever.
            runner.Terminate();
            e->Set(MsgClient::AltSyncError) << "agent did not stop in time and was killed";
        }
        // Wait runs after a normal exit and after a kill alike, and gives the result code in both
        // cases.
        code = runner.Wait();
    }
    running = 0;
    pending.Clear();
    return code;
}

bool ClientAltSyncHandler::ReadReply(std::string &line, Error *e)
{
    if (pipe)
    {
        StrBuf text;
        if (pipe->ReadLine(&text, &pending, e) == -2)
        {
            // An agent we did not start is not ours to kill: it loses its
            // connection instead.
            Error ignored;
            DropPipe(&ignored);
            running = 0;
            pending.Clear();
            e->Set(MsgClient::AltSyncError) << "agent did not answer in time and was disconnected";
            return false;
        }
        line.assign(text.Text(), text.Length());
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    // The limit covers the whole reply, not each read, so an agent that sends a byte now and then
    // cannot extend it. The unsigned subtraction below stays right when the tick counter wraps.
    uint32_t start = Platform::TickCountMs();
    for (;;)
    {
        const char *nl =
            static_cast<const char *>(std::memchr(pending.Text(), '\n', pending.Length()));
        if (nl)
        {
            // Bytes after the line feed stay in the buffer until Request clears it, so extra
            // output read along with a reply is not taken as the next one.
            line.assign(pending.Text(), static_cast<size_t>(nl - pending.Text()));
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        int left = replyLimitMs - static_cast<int>(Platform::TickCountMs() - start);
        char block[4096];
        // A spent budget is given the same -2 as a timed out read, so both take the kill path
        // below.
        int got = left > 0
                      ? Platform::ReadWithin(runner.OutputDescriptor(), block, sizeof block, left)
                      : -2;
        if (got == -2)
        {
            runner.Terminate();
            runner.Wait();
            running = 0;
            pending.Clear();
            e->Set(MsgClient::AltSyncError) << "agent did not answer in time and was killed";
            return false;
        }
        if (got <= 0)
        {
            // The end of the agent's output ends the line.
            line.assign(pending.Text(), pending.Length());
            return true;
        }
        pending.Append(block, got);
    }
}

int ClientAltSyncHandler::Request(Error *e, StrDict *results, bool *pass)
{
    if (results) results->ClearVars();
    if (pass) *pass = false;
    // Errors up to the check for -1 stay in e for the caller. After that point they are shown to
    // the user and cleared.
    StrPtr *request = client->GetVar("altSync", e);
    if (!e->Test() && !IsAlive()) Start(e);
    if (e->Test()) return -1;
    std::string name(request->Text(), request->Length());

    StrBufDict vars;
    CollectVars(&vars);
    std::string text = RequestLine(&vars);
    // Starts as a failure, so a request that could not be written, or got no reply in time,
    // returns 1.
    int result = 1;
    nlohmann::json reply;
    std::string line;
    StrRef requestLine(text.data(), static_cast<unsigned>(text.size()));
    if (pipe)
    {
        pipe->Write(requestLine, e);
        // A pipe that cannot take the request is dropped, so that the next
        // request connects afresh.
        if (e->Test())
        {
            Error ignored;
            DropPipe(&ignored);
            running = 0;
        }
    }
    else
        runner.Write(requestLine, e);
    bool gone = false;
    if (!e->Test() && ReadReply(line, e) && pipe && line.empty())
    {
        // The agent closed its end: it is stopped, and the request fails
        // as it does when an agent program's output ends.
        gone = true;
        result = Stop(e);
        if (!e->Test()) e->Set(MsgClient::AltSyncErrorInvalidJSONResponse) << "";
    }
    if (!gone && !e->Test())
    {
        // Exceptions are turned off, so bad JSON yields a discarded value. The empty line left by
        // a program whose output ended takes this path too.
        reply = nlohmann::json::parse(line, nullptr, false, false);
        const nlohmann::json *r = nullptr;
        if (reply.is_discarded())
            e->Set(MsgClient::AltSyncErrorInvalidJSONResponse) << line.c_str();
        else if (!reply.is_object() || !reply.contains("result") ||
                 !((r = &reply["result"])->is_string() || r->is_boolean() ||
                   r->is_number_integer()))
            e->Set(MsgClient::AltSyncErrorJSONResponseMissing) << line.c_str();
        else if (r->is_string())
        {
            std::string word = r->get<std::string>();
            // "pass" counts as success and also sets the pass flag. "error" leaves the result at
            // 1, and any other word is a protocol error.
            if (word == "success" || word == "pass")
                result = 0;
            else if (word != "error")
                e->Set(MsgClient::AltSyncErrorJSONResponseContains) << line.c_str();
            if (word == "pass" && pass) *pass = true;
        }
        else
        {
            // true means 0 and false means 1, while a number is the result itself, so {"result":3}
            // returns 3.
            result = r->is_boolean() ? (r->get<bool>() ? 0 : 1)
                                     : static_cast<int32_t>(r->get<int64_t>());
            // With a boolean or numeric result, the pass flag comes from a member named after the
            // request. For "check", {"result":0,"check":"pass"} sets it.
            if (pass && reply.contains(name) && reply[name].is_string() &&
                reply[name].get<std::string>() == "pass")
                *pass = true;
        }
        // The agent's "error" is looked at only when the result is not 0. A value that is not a
        // string is shown as its JSON text.
        if (!e->Test() && result != 0 && reply.is_object() && reply.contains("error"))
        {
            const auto &err = reply["error"];
            std::string why = err.is_string() ? err.get<std::string>() : err.dump();
            e->Set(MsgClient::AltSyncError) << why.c_str();
        }
        // A non-zero result without an "error" member still has its members copied. Once e is set,
        // the results stay empty.
        if (!e->Test() && results && reply.is_object()) CopyResults(reply, results);
    }
    pending.Clear();
    if (!e->Test() && result == 0 && name == "check")
        if (StrPtr *root = client->GetVar("clientRoot")) clientRoot.Set(*root);
    if (e->Test())
    {
        // A protocol error must not look like success, so 0 becomes 1. Other results, such as an
        // agent's 3, are kept.
        if (result == 0) result = 1;
        if (ClientUser *ui = client->GetUi()) ui->Message(e);
        e->Clear();
    }
    return result;
}
