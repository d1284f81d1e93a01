// Login and password services (see clientlogin.h).
//
// Digests are MD5 in upper-case hexadecimal; "MD5 of A + B" digests the
// bytes of A followed by those of B.

#include "client/clientlogin.h"

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/clientscript.h"
#include "client/clientservice.h"
#include "client/passwordscrambler.h"
#include "client/rpcservice.h"
#include "client/ticketstore.h"
#include "net/nettransport.h"
#include "support/charsetapi.h"
#include "support/charsetcvt.h"
#include "support/commandargs.h"
#include "support/error.h"
#include "support/md5.h"
#include "support/msgcatalog.h"
#include "support/pipedcommand.h"
#include "support/strbufdict.h"
#include "support/strutil.h"
#include "support/transdict.h"

using namespace ClientService;

namespace
{

// Answers the server's login and password calls: it turns passwords into digests, stores the
// tickets and passwords sent back, and obtains single-sign-on answers. Prompt leaves a password
// digest and the raw answer in the connection's settings; a later Prompt can reuse them, and
// SetPassword can use the digest to unscramble what the server sends. Crypto answers a challenge
// from passwords the client already holds. Sso asks the application's handler, then extensions,
// then a configured command, until one answers. Prompt, Crypto and Sso put their results in
// variables first and then call the function the server named, so the variables must be complete
// by then.
const int maxSsoAnswer = 131072;

// No separator goes between the two parts, so their order is part of the result. Prompt puts the
// password digest before the challenge, while Crypto puts the challenge before the key. An error
// from Final is dropped.
StrBuf Md5Of(const StrPtr &a, const StrPtr &b = StrRef(""))
{
    MD5 md5;
    md5.Update(a);
    md5.Update(b);
    StrBuf out;
    Error ignored;
    md5.Final(out, &ignored);
    return out;
}

// A text typed by the user, in the server's charset when translating.
void ToServerCharset(Client *client, StrBuf &text)
{
    if (!client->IsUnicode()) return;
    CharSetCvt *cvt = client->GetConverterPool()->Get(client->GetTrans(), CharSetApi::CS_UTF8);
    // Without a converter, or when the conversion returns null, the text keeps the bytes the user
    // typed.
    if (!cvt) return;
    int n = 0;
    if (char *converted = cvt->ConvertInPlace(text.Text(), static_cast<int>(text.Length()), &n))
        text.Set(converted, static_cast<unsigned>(n));
}

void CutTo(StrBuf &text, unsigned n)
{
    // The limit counts bytes, not characters. The text must be terminated again after shortening
    // because readers of Text() stop at the null.
    if (text.Length() > n)
    {
        text.SetLength(n);
        text.Terminate();
    }
}

// The application's own protocol settings on the connection.
const StrPtr *AppProtocol(Client *client, const char *name)
{
    return client->GetService()->GetProtocolVars().GetVar(name);
}

// The saved password digest and the saved prompt answer.
const StrPtr &SavedDigest(Client *client)
{
    return client->Settings().GetPromptText1();
}
const StrPtr &SavedAnswer(Client *client)
{
    return client->Settings().GetPromptText2();
}

} // namespace

// Gets an answer from the user, or the saved one under "noprompt", and sends it in one of three
// forms. "digest" gives a challenge response, "mangle" a scrambled new password, and anything else
// the answer itself, digested if it appears to be a password. "digest" wins if both are sent, and
// an empty answer takes the last form whatever was asked.
void ClientServices::Prompt(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearPartialStat();
    client->ClearTransDicts();

    // A missing "data" is kept apart from e because it isn't yet a failure: the prompt may have
    // come as a marshalled message instead. Only when that yields nothing either does it become
    // the error.
    Error missingData;
    StrPtr *data = client->GetVarDict()->GetVar("data", &missingData);
    StrPtr *confirm = client->GetVar("confirm", e);
    StrPtr *truncate = client->GetVar("truncate");
    StrPtr *noecho = client->GetVar("noecho");
    StrPtr *noprompt = client->GetVar("noprompt");
    StrPtr *digest = client->GetVar("digest");
    StrPtr *mangle = client->GetVar("mangle");
    StrPtr *user = client->GetVar("user");
    StrPtr *data2 = client->GetVar("data2");

    Error message;
    if (!e->Test() && !data)
    {
        TransDict *trans = dynamic_cast<TransDict *>(client->GetVarDict());
        std::unique_ptr<TransDictQues> ques(trans ? trans->CreateQues() : nullptr);
        message.UnMarshall1(ques ? static_cast<StrDict &>(*ques) : static_cast<StrDict &>(*client));
        if (!message.GetErrorCount()) *e = missingData;
    }
    if (e->Test())
    {
        ReportUnlessFatal(client, e);
        return;
    }

    // Copied so that the final Confirm doesn't depend on the received message after the reply's
    // variables have been set.
    StrBuf function(*confirm);
    StrBuf answer;
    ClientUser *ui = User(client);
    if (!noprompt)
    {
        if (ui)
        {
            if (data)
                ui->Prompt(*data, answer, noecho ? 1 : 0, e);
            else
                ui->Prompt(&message, answer, noecho ? 1 : 0, e);
        }
    }
    else
        answer.Set(SavedAnswer(client));
    // Saved as typed, before any conversion, cutting or digesting, because a later "noprompt" call
    // starts from this text and applies its own steps.
    client->Settings().SetPromptText2(answer);
    if (e->Test()) return;

    int level = client->GetServerProtocol();
    if ((mangle || digest) && answer.Length())
    {
        // Conversion comes before cutting, so the 16 bytes are counted in the server's charset.
        // The other order could give a different digest for the same password.
        ToServerCharset(client, answer);
        if (truncate) CutTo(answer, 16);
        if (digest)
        {
            // A login challenge: only digests travel.
            answer = Md5Of(answer);
            // Kept before the challenge is mixed in, so it depends on the password alone.
            // SetPassword uses it as a key, and the password change below adds it to its own.
            if (level >= 20) client->Settings().SetPromptText1(answer);
            // With password P, challenge C and address A, a level 28 server gets MD5 of (MD5 of P)
            // + C, and a level 29 server gets MD5 of that result + A. An empty challenge skips the
            // first mixing step.
            if (digest->Length()) answer = Md5Of(answer, *digest);
            StrBuf address = client->GetRemoteAddress(NAF_PORT);
            if (address.Length())
            {
                // The address is sent at every level, though it enters the digest only from level
                // 29.
                client->SetVar("daddr", address);
                if (level >= 29) answer = Md5Of(answer, address);
            }
            client->SetVar("data", answer);
        }
        else
        {
            // A password change: the new password goes scrambled.
            StrBuf key = Md5Of(*mangle, user ? *user : StrRef(""));
            // The saved digest of the earlier password is joined to the key, which grows from 32
            // to 64 characters. It must be appended before "data2" clears it, since SavedDigest
            // returns a reference to the stored text.
            if (level >= 20 && SavedDigest(client).Length())
            {
                key.Append(&SavedDigest(client));
                if (data2) client->Settings().SetPromptText1(StrRef(""));
            }
            PasswordScrambler scrambler;
            StrBuf scrambled;
            scrambler.ScrambleText(answer, key, scrambled, e);
            // On failure nothing is confirmed, so the new password isn't sent in any other form.
            if (e->Test()) return;
            client->SetVar("data", scrambled);
        }
    }
    else
    {
        if (answer.Length())
        {
            StrBuf shown;
            if (data)
                shown.Set(*data);
            else
                message.Fmt(&shown);
            // Lowering the prompt text lets "Password:" and "PASSWORD" both match "pass". A match,
            // or a request for no echo, sends the digest instead of the typed text.
            StrUtil::Lower(shown);
            if (noecho || std::strstr(shown.Text(), "pass")) answer = Md5Of(answer);
        }
        client->GetVarDict()->SetVar("data", answer);
    }
    client->Confirm(function.Text());
}

// Answers a challenge without asking the user. "token" comes from the password or ticket found for
// the user, "token2" from an explicitly set password that differs from it. When the application
// forwards for another client, a further hash ties the response to the forwarding connection.
void ClientServices::Crypto(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    StrPtr *confirm = client->GetVar("confirm", e);
    StrPtr *token = client->GetVar("token", e);
    StrPtr *truncate = client->GetVar("truncate");
    StrPtr *serverAddress = client->GetVar("serverAddress");
    StrPtr *user = client->GetVar("user");
    const StrPtr *ipaddr = AppProtocol(client, "ipaddr");
    const StrPtr *svrname = AppProtocol(client, "svrname");
    const StrPtr *appPassword = AppProtocol(client, "password");
    const StrPtr *appPort = AppProtocol(client, "port");
    if (e->Test()) return;

    StrBuf function(*confirm);
    StrBuf challenge(*token);
    // Both settings are needed; with only one of them the call is answered as a direct connection.
    bool forwarding = ipaddr && svrname;
    bool nocase = client->GetServerNoCase() != 0;
    StrBuf userText(user ? *user : StrRef(""));
    StrBuf serverName(svrname ? *svrname : StrRef(""));
    // Lowering has to come before both uses: the user name selects the password, and the server
    // name is digested further down.
    if (nocase)
    {
        StrUtil::Lower(userText);
        StrUtil::Lower(serverName);
    }

    // Without a key the ticket is looked up under the address connected to.
    const bool keyFromServer = serverAddress && ClientSettings::ServerAddressTicketKeys();
    // Set on every call, and before GetPassword, so the lookup doesn't use a key left by an
    // earlier call.
    client->Settings().SetTicketKey(keyFromServer ? *serverAddress : StrRef(""));

    StrBuf peer = client->GetRemoteAddress(NAF_PORT);
    // Two addresses are in play when forwarding. The token is bound to the application's port
    // setting if there is one, while the forwarding hash uses the real peer.
    StrBuf address = forwarding && appPort ? StrBuf(*appPort) : peer;
    if (address.Length()) client->SetVar("daddr", address);

    StrBuf password(client->GetPassword(user ? &userText : nullptr));
    StrBuf second(client->GetExplicitPassword());
    if (forwarding) client->SetVar("caddr", *ipaddr);

    StrBuf response;
    if (!password.Length())
    {
        // With no password there is nothing to digest, but the token variable is still set and the
        // server still gets its call.
        client->SetVar("token", StrRef(""));
    }
    else
    {
        const StrBuf *candidates[2] = {&password, &second};
        // The explicit password is tried as well only if it isn't empty and differs from the
        // first; otherwise the same response would be sent twice.
        int count = second.Length() && second != password ? 2 : 1;
        for (int i = 0; i < count; ++i)
        {
            StrBuf key(*candidates[i]);
            // A ticket or a stored digest is used as it is.
            if (!StrUtil::IsHexDigest(key))
            {
                // A Unicode client digests the whole converted password; "truncate" has effect
                // only for other clients.
                if (client->IsUnicode())
                    ToServerCharset(client, key);
                else if (truncate)
                    CutTo(key, 16);
                key = Md5Of(key);
            }
            // For challenge C, key K and address A, level 28 gives MD5 of C + K, and level 29
            // gives MD5 of that result + A.
            StrBuf r = Md5Of(challenge, key);
            if (client->GetServerProtocol() >= 29 && address.Length()) r = Md5Of(r, address);
            client->SetVar(i ? "token2" : "token", r);
            // Only the first candidate's response goes into the forwarding hash.
            if (!i) response = r;
        }
    }

    // The hash covers server name, application password, response and peer address, in that order.
    // An empty name or password adds nothing. The receiver must digest the same parts in the same
    // order to get the same value.
    if (forwarding && peer.Length())
    {
        StrBuf forwardedPassword(appPassword ? *appPassword : StrRef(""));
        MD5 md5;
        if (serverName.Length())
        {
            md5.Update(serverName);
            client->SetVar("svrname", 0, serverName);
        }
        if (forwardedPassword.Length()) md5.Update(forwardedPassword);
        md5.Update(response);
        md5.Update(peer);
        StrBuf hash;
        md5.Final(hash, e);
        client->SetVar("daddr", 0, peer);
        client->SetVar("dhash", 0, hash);
    }
    client->Invoke(function.Text());
}

// Takes a password or ticket from the server. With "output" it is only shown to the user;
// otherwise "data2" selects a ticket file update for "login" or "logout", and any other value
// defines the password on the connection. No confirming call is made.
void ClientServices::SetPassword(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    StrPtr *data = client->GetVar("data", e);
    StrPtr *serverAddress = client->GetVar("serverAddress");
    StrPtr *noprompt = client->GetVar("noprompt");
    StrPtr *user = client->GetVar("user");
    StrPtr *userChanged = client->GetVar("userChanged");
    StrPtr *data2 = client->GetVar("data2");
    StrPtr *digest = client->GetVar("digest");
    StrPtr *output = client->GetVar("output");
    if (e->Test()) return;

    // A message without a user name counts as being about the connection's own user.
    bool sameUser = !user || !StrPtr::CompareCaseMode(user->Text(), client->GetUser().Text());
    StrBuf value(*data);

    if (digest)
    {
        // The value arrives scrambled under a key both sides hold.
        StrBuf key;
        // The saved digest fits only a value meant for this user or for a user just changed to.
        // Otherwise the key is the digest of the password in use, which isn't digested again if it
        // already has digest form.
        if ((userChanged || sameUser) && SavedDigest(client).Length())
            key.Set(SavedDigest(client));
        else
        {
            StrBuf password(client->GetPassword());
            key = StrUtil::IsHexDigest(password) ? password : Md5Of(password);
        }
        PasswordScrambler scrambler;
        StrBuf block;
        // The value was XORed with a block made from the challenge and the key, so XORing it with
        // the same block restores it. A failure returns before any password or ticket changes.
        scrambler.ScrambleBlock(*digest, key, block, 1, e);
        if (!e->Test()) scrambler.XorHex(value, block, e);
        if (e->Test()) return;
    }

    // The digest is given up once the value has been recovered. The saved answer stays for further
    // prompts unless "noprompt" was sent.
    client->Settings().SetPromptText1(StrRef(""));
    if (noprompt) client->Settings().SetPromptText2(StrRef(""));

    if (output)
    {
        Error shown;
        shown.Set(MsgClient::Ticket) << value;
        if (ClientUser *ui = User(client)) ui->Message(&shown);
        return;
    }

    // A ticket obtained for another user can still reach the ticket file below, but it must not
    // replace this connection's password.
    if (userChanged || sameUser) client->Settings().SetPassword(value, false);

    // Without a user name the entry goes under the wildcard marker. Names are lowered for a
    // case-insensitive server because Crypto lowers them before its lookup.
    StrBuf ticketUser(user ? *user : StrRef(TicketStore::wildcardMarker));
    if (user && client->GetServerNoCase()) StrUtil::Lower(ticketUser);

    StrBuf ticketFile(client->GetTicketFile());
    if (data2 && *data2 == "login")
    {
        // The ticket is filed under the server's address if one was sent, otherwise under the
        // port. The same text then becomes the ticket key, so lookups on this connection use the
        // entry just written.
        StrBuf address(serverAddress ? *serverAddress : client->GetPort());
        TicketStore store(&ticketFile);
        store.Update(address, ticketUser, value, 0, e);
        client->Settings().SetTicketKey(address);
        return;
    }
    if (data2 && *data2 == "logout")
    {
        // Login may have filed the ticket under either address, so logout updates both entries. If
        // the first update fails, the second is skipped.
        if (serverAddress)
        {
            TicketStore store(&ticketFile);
            store.Update(*serverAddress, ticketUser, value, 1, e);
        }
        if (!e->Test())
        {
            StrBuf port(client->GetPort());
            TicketStore store(&ticketFile);
            store.Update(port, ticketUser, value, 1, e);
        }
        return;
    }
    // A password from a password command is kept for this connection only:
    // it is never written to a settings store in the clear.
    Error ignored;
    client->DefinePassword(value, &ignored);
}

namespace
{

// The setting's first word names the extensions that may answer the
// single-sign-on request, the other words are their arguments; a setting of
// blanks alone fails the request.  False when none of them loaded, so the
// setting runs as a command instead.
bool AnswerSsoByExtension(Client *client, const StrBuf &setting, const StrBuf &function)
{
    constexpr int maxWords = 50;
    StrBuf store;
    char *words[maxWords + 1] = {};
    Error split;
    const int count = StrUtil::SplitWords(store, setting, words, maxWords, &split);
    if (split.Test()) return false;
    if (count < 1)
    {
        client->SetVar("status", "fail");
        client->SetVar("sso", "Bad ZVEXTENSION:  no words");
        client->Confirm(function.Text());
        return true;
    }
    std::unique_ptr<ClientScript> extensions(ClientScript::Create(client, nullptr));
    extensions->SetExtensionList(words[0]);
    Error load;
    extensions->LoadScripts(false, &load);
    // Load errors are dropped; what counts is whether an extension is there to ask.
    if (!extensions->HasLoadedExtensions()) return false;

    // The setting "ext a b" gives a count of 3, "ext" as the extension list and the arguments "a"
    // and "b". The count handed to LoginSSO still includes the first word.
    std::vector<std::string> argv(words + 1, words + count);
    std::map<std::string, std::string> vars;
    StrPtr name, value;
    for (int i = 0; client->VarAt(i, name, value); ++i)
    {
        // These variables steer the call itself and are not login data, so extensions don't see
        // them.
        if (name == "func" || name == "func2" || name == "state" || name == "confirm") continue;
        vars[std::string(name.Text(), name.Length())] = std::string(value.Text(), value.Length());
    }
    StrBuf data;
    if (const StrPtr *sent = client->GetVar("data")) data.Set(*sent);
    StrBuf answer;
    Error e;
    const int passed = extensions->LoginSSO(data, answer, count, argv, vars, &e);
    CutTo(answer, maxSsoAnswer);
    client->SetVar("status", passed == 0 && e.Test() ? "fail" : "pass");
    client->SetVar("sso", answer);
    client->Confirm(function.Text());
    return true;
}

} // namespace

// Once "confirm" has been read, every way out confirms exactly once, so a new source of answers
// must either confirm and return or leave the reply to the next one.
void ClientServices::Sso(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    StrPtr *confirm = client->GetVar("confirm", e);
    if (e->Test())
    {
        ReportUnlessFatal(client, e);
        return;
    }
    StrBuf function(*confirm);

    // A separate copy lets variables be added for the handler and the command, and "data" be
    // removed later, without changing the received message.
    StrBufDict vars;
    StrPtr name, value;
    for (int i = 0; client->VarAt(i, name, value); ++i)
    {
        if (name == "func" || name == "func2" || name == "state" || name == "confirm") continue;
        vars.SetVar(name, value);
    }
    // Set after the copying loop, so the client's own port replaces a variable of that name sent
    // by the server.
    vars.SetVar("ZVPORT", client->GetPort());
    if (!vars.GetVar("ssoArgs")) vars.SetVar("ssoArgs", StrRef(""));
    if (!vars.GetVar("data")) vars.SetVar("data", StrRef(""));

    StrBuf answer;
    ClientUser *ui = User(client);
    // A handler that isn't a ClientSsoHandler gives null here and is passed over, just as when
    // there is no user interface.
    if (ClientSsoHandler *handler =
            ui ? dynamic_cast<ClientSsoHandler *>(ui->GetSsoHandler()) : nullptr)
    {
        int code = handler->Authorise(vars, maxSsoAnswer, answer);
        // Servers below level 46 are not sent the "exit" status; at level 45 it becomes a failure
        // with an explanatory text.
        if (client->GetServerProtocol() < 46 && code == ClientSsoHandler::Exit)
        {
            code = ClientSsoHandler::Fail;
            answer.Set("Client aborted SSO");
        }
        CutTo(answer, maxSsoAnswer);
        if (code != ClientSsoHandler::Declined)
        {
            switch (code)
            {
            case ClientSsoHandler::Pass:
                client->SetVar("status", "pass");
                client->SetVar("sso", answer);
                break;
            case ClientSsoHandler::Fail:
                client->SetVar("status", "fail");
                client->SetVar("sso", answer);
                break;
            case ClientSsoHandler::Unset:
                client->SetVar("status", "unset");
                client->SetVar("sso", StrRef(""));
                break;
            case ClientSsoHandler::Exit:
                client->SetVar("status", "exit");
                client->SetVar("sso", StrRef(""));
                break;
            default:
                client->SetVar("sso", answer);
                break;
            }
            client->Confirm(function.Text());
            return;
        }
        // A handler that declined may have left text behind, which must not carry over into the
        // command's output.
        answer.Clear();
    }

    StrBuf setting(client->GetLoginSso());
    // AnswerSsoByExtension stands last because it sends the reply itself when it returns true.
    // When it returns false, nothing has been sent and the setting is run as a command.
    if (setting.Length() && setting != "unset" && client->ExtensionsEnabled() &&
        AnswerSsoByExtension(client, setting, function))
        return;
    if (!setting.Length() || setting == "unset")
    {
        client->SetVar("status", "unset");
        client->SetVar("sso", StrRef(""));
        client->Confirm(function.Text());
        return;
    }

    // The data goes on standard input unless the command names it.
    StrBuf input;
    StrPtr *data = vars.GetVar("data");
    if (!std::strstr(setting.Text(), "%data%") && data && data->Length())
    {
        input.Set(*data);
        // Removed so that the data reaches the command by one route only, its standard input.
        vars.RemoveVar("data");
    }
    CommandArgs args;
    HelperArgs(setting, &vars, args);
    PipedCommand command;
    Error run;
    // A setting that yields no arguments runs nothing, and the status of -1 makes the reply
    // "fail".
    int status = args.Count() ? command.Run(args, input, answer, &run) : -1;
    CutTo(answer, maxSsoAnswer);
    client->SetVar("status", status != 0 || run.Test() ? "fail" : "pass");
    client->SetVar("sso", answer);
    client->Confirm(function.Text());
    // The server gets its reply before the user is told, so a command that couldn't run doesn't
    // leave the server waiting.
    if (run.Test()) ReportError(client, &run);
}
