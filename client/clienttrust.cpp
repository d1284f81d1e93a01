// The trust command (Client::RunTrust): the one command the client runs
// itself instead of sending it.
//
// It manages the trust file (ticketstore.h) for the TLS server of the
// current connection: shows whether the server's key is trusted, asks the
// user to confirm a new one, installs a given fingerprint, removes or lists
// entries, and does the same for the replacement fingerprint (-r) that a
// server about to change its key announces ahead.  Entries are written
// under the numeric address of the connection and, when the certificate
// names the host, under the address as written (ssl.client.trust.name).
//
// Refusals the user chose (-n, a declined prompt, a mismatch without -f)
// count as errors of the command without an Error; option errors, refusals
// by name and failed updates come back in e, which the command cycle
// reports and counts.

#include <vector>

#include "client/client.h"
#include "client/clientuser.h"
#include "client/ticketstore.h"
#include "net/netsslcredentials.h"
#include "net/nettransport.h"
#include "support/errorlog.h"
#include "support/flagparser.h"
#include "support/msgcatalog.h"
#include "support/strarray.h"
#include "support/tunables.h"

namespace
{

// Long options in the order the command allows them.
const int trustLongOptions[] = {1173, 100, 1121, 1171, 1172, 102, 1174, 0};

struct TrustOptions
{
    bool help = false;
    bool yes = false;
    bool no = false;
    bool remove = false;
    bool force = false;
    bool list = false;
    bool replacement = false;
    bool install = false;
    StrBuf installed; // the -i value, a copy: the parser is gone when it is used
};

// What the command works on: the server's key and the addresses its
// entries go under.
struct TrustTarget
{
    StrBuf fingerprint;
    StrBuf numeric; // the connection's numeric address
    StrBuf name;    // the address as written, when the certificate names the host
    StrBuf label;   // the server as the command's lines name it
    // Why the certificate does not name the host, when it does not.
    Error subjectError;
    int byName = 0; // ssl.client.trust.name
};

void Emit(ClientUser *ui, const StrPtr &text)
{
    if (ui) ui->EmitText(text.Text(), static_cast<int>(text.Length()));
}

// The options: the command's arguments as the message built for it
// carried them (SetArgv puts them there, and so does a caller that adds
// them to the message itself), which the command cycle looped back. False
// with e set when they do not go together.
bool ReadOptions(const StrPtrArray *given, TrustOptions &opt, Error *e)
{
    std::vector<StrPtr> words;
    if (given)
    {
        for (int i = 0; i < given->Count(); ++i)
            words.push_back(*given->Get(i));
    }
    int argc = static_cast<int>(words.size());
    StrPtr *argv = words.data();
    FlagParser flags;
    flags.Parse(argc, argv, "hyndflri:", trustLongOptions, FlagParser::ARGS_NONE,
                MsgTrust::ZvPPortTrustY, e);
    if (e->Test()) return false;

    opt.help = flags.GetValue('h') != nullptr;
    opt.yes = flags.GetValue('y') != nullptr;
    opt.no = flags.GetValue('n') != nullptr;
    opt.remove = flags.GetValue('d') != nullptr;
    opt.force = flags.GetValue('f') != nullptr;
    opt.list = flags.GetValue('l') != nullptr;
    opt.replacement = flags.GetValue('r') != nullptr;
    if (const StrPtr *value = flags.GetValue('i'))
    {
        opt.install = true;
        opt.installed = *value;
    }

    const int exclusive = opt.list + opt.help + opt.remove + opt.no + opt.yes;
    if (exclusive > (opt.install ? 0 : 1))
    {
        e->Set(MsgSupp::TooManyOptionsCommand);
        e->Set(MsgTrust::ZvPPortTrustY);
        return false;
    }
    return true;
}

// The server's key and the addresses for it; false when the connection
// has no key to trust (the line is shown) or the certificate cannot be
// trusted by name as the setting asks (in e).
bool FindTarget(Client &client, ClientUser *ui, TrustTarget &target, Error *e)
{
    client.GetServerFingerprint(target.fingerprint);
    NetSslCredentials *credentials = client.GetCredentials();
    if (!target.fingerprint.Length() || !credentials)
    {
        e->Set(MsgTrust::OnlySSLConnectionsRequireTrust);
        if (ui) ui->Message(e);
        return false;
    }

    target.byName = Tunables::Get(T_SSL_CLIENT_TRUST_NAME);
    target.numeric = client.GetRemoteAddress(NAF_PORT);
    const StrBuf writtenHost = client.GetRemoteAddress(NAF_AS_WRITTEN);
    if (target.byName)
    {
        if (credentials->IsSelfSigned() || !writtenHost.Length())
        {
            if (target.byName == 2) e->Set(MsgTrust::CannotTrustSelfSignedCertificate);
        }
        else
        {
            target.name = client.GetRemoteAddress(NAF_PORT | NAF_AS_WRITTEN);
            const StrBuf numericHost = client.GetRemoteAddress(0);
            credentials->ValidateSubject(&writtenHost, &numericHost, &target.subjectError);
            if (target.subjectError.GetSeverity() > E_INFO)
                target.name.Clear();
            else if (target.byName < 2)
                e->Merge(target.subjectError);
        }
    }
    if (e->GetSeverity() > E_INFO) return false;
    target.label << "'" << client.GetPort() << "' ("
                 << (target.name.Length() ? target.name : target.numeric) << ")";
    return true;
}

// The actions on the trust file: list, install, remove, or add after the
// user confirmed. False for a refusal the user chose.
bool Act(Client &client, ClientUser *ui, const TrustOptions &opt, const TrustTarget &target,
         Error *e)
{
    const StrRef marker(opt.replacement ? TicketStore::replacementMarker
                                        : TicketStore::trustedMarker);
    const StrPtr &trustFile = client.GetTrustFile();

    if (opt.list)
    {
        StrBuf listing;
        TicketStore(&trustFile).List(marker, listing);
        Emit(ui, listing);
        return true;
    }

    auto update = [&](const StrPtr &address, const StrPtr &value, int remove)
    {
        TicketStore store(&trustFile);
        store.Update(address, marker, value, remove, e);
    };
    // Writes value under the addresses the setting asks for.  By name only
    // and with a certificate that does not name the host, no address can
    // take it: that is a failure (the certificate's own complaint), never
    // "Added trust".
    auto store = [&](const StrPtr &value) -> bool
    {
        if (target.byName < 2) update(target.numeric, value, 0);
        if (!e->Test() && target.name.Length()) update(target.name, value, 0);
        if (target.byName == 2 && !target.name.Length()) *e = target.subjectError;
        return !e->Test();
    };
    auto removeBoth = [&]()
    {
        update(target.numeric, StrRef(""), 1);
        if (!e->Test() && target.name.Length()) update(target.name, StrRef(""), 1);
        if (!e->Test())
        {
            StrBuf text("Removed trust for ZVPORT ");
            text << target.label << "\n";
            Emit(ui, text);
        }
    };
    auto added = [&]()
    {
        StrBuf text("Added trust for ZVPORT ");
        text << target.label << "\n";
        Emit(ui, text);
    };
    auto notice = [&]()
    {
        StrBuf text("The fingerprint of the server of your ZVPORT setting\n");
        text << target.label << " is not known.\n"
             << "That fingerprint is " << target.fingerprint << "\n";
        Emit(ui, text);
    };

    const bool accepted = client.CheckServerKey(trustFile, e);
    // Any message, not only the first: a note of the subject check may come
    // before the key check's own.
    const bool mismatch = e->CheckIds(MsgRpc::WARNINGZVPORTIDENTIFICATIONHASCHANGED);
    const bool unrecognised = e->CheckIds(MsgRpc::AuthenticityHostCantEstablishedMay);
    const bool checkFailed = !accepted || e->Test();

    if (opt.install)
    {
        if (unrecognised)
            notice();
        else if (e->Test() && ui)
            ui->Message(e);
        e->Clear();
        if (store(opt.installed)) added();
        return true;
    }

    if (!checkFailed)
    {
        if (opt.remove)
            removeBoth();
        else
            Emit(ui, StrRef("Trust already established.\n"));
        return true;
    }

    if (unrecognised)
        notice();
    else if (ui)
        ui->Message(e);
    e->Clear();

    if (opt.remove)
    {
        removeBoth();
        return true;
    }
    if (opt.no) return false;
    if (mismatch && !opt.force)
    {
        Emit(ui, StrRef("Can't trust mismatched ZVPORT key without the '-f' force option.\n"));
        return false;
    }
    if (!opt.yes)
    {
        StrBuf answer;
        Error promptError;
        if (ui)
            ui->Prompt(StrRef("Are you sure you want to establish trust (yes/no)? "), answer, 0,
                       &promptError);
        else
            promptError.Set(MsgClient::EOFReadingTerminal);
        if (promptError.Test() || (answer != "y" && answer != "yes")) return false;
    }
    if (store(target.fingerprint)) added();
    return true;
}

} // namespace

void Client::RunTrust(Error *e)
{
    ClientUser *ui = ring[nextFree];
    errorLog.tag = "trust";

    TrustOptions opt;
    if (!ReadOptions(PositionalArgs(), opt, e)) return;
    if (opt.help)
    {
        e->Set(MsgTrust::TrustEstablishTrustSSLConnection);
        if (ui) ui->Message(e);
        return;
    }
    TrustTarget target;
    if (!FindTarget(*this, ui, target, e)) return;
    if (!Act(*this, ui, opt, target, e)) ++errors;
}
