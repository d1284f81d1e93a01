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
    const StrPtr *install = nullptr; // -i value
};

void Emit(ClientUser *ui, const StrPtr &text)
{
    if (ui) ui->EmitText(text.Text(), static_cast<int>(text.Length()));
}

} // namespace

void Client::RunTrust(Error *e)
{
    ClientUser *ui = ring[nextFree];
    errorLog.tag = "trust";

    // The options: the command's arguments as the message built for it
    // carried them (SetArgv puts them there, and so does a caller that adds
    // them to the message itself), which the command cycle looped back.
    std::vector<StrPtr> words;
    if (const StrPtrArray *given = PositionalArgs())
    {
        for (int i = 0; i < given->Count(); ++i)
            words.push_back(*given->Get(i));
    }
    int argc = static_cast<int>(words.size());
    StrPtr *argv = words.data();
    FlagParser flags;
    flags.Parse(argc, argv, "hyndflri:", trustLongOptions, FlagParser::ARGS_NONE,
                MsgTrust::ZvPPortTrustY, e);
    if (e->Test()) return;

    TrustOptions opt;
    opt.help = flags.GetValue('h') != nullptr;
    opt.yes = flags.GetValue('y') != nullptr;
    opt.no = flags.GetValue('n') != nullptr;
    opt.remove = flags.GetValue('d') != nullptr;
    opt.force = flags.GetValue('f') != nullptr;
    opt.list = flags.GetValue('l') != nullptr;
    opt.replacement = flags.GetValue('r') != nullptr;
    opt.install = flags.GetValue('i');

    const int exclusive = opt.list + opt.help + opt.remove + opt.no + opt.yes;
    if (exclusive > (opt.install ? 0 : 1))
    {
        e->Set(MsgSupp::TooManyOptionsCommand);
        e->Set(MsgTrust::ZvPPortTrustY);
        return;
    }

    if (opt.help)
    {
        e->Set(MsgTrust::TrustEstablishTrustSSLConnection);
        if (ui) ui->Message(e);
        return;
    }

    StrBuf fingerprint;
    GetServerFingerprint(fingerprint);
    NetSslCredentials *credentials = GetCredentials();
    if (!fingerprint.Length() || !credentials)
    {
        e->Set(MsgTrust::OnlySSLConnectionsRequireTrust);
        if (ui) ui->Message(e);
        return;
    }

    // The addresses entries go under.
    const int byName = Tunables::Get(T_SSL_CLIENT_TRUST_NAME);
    const StrBuf numeric = GetRemoteAddress(NAF_PORT);
    const StrBuf writtenHost = GetRemoteAddress(NAF_AS_WRITTEN);
    StrBuf name;
    // Why the certificate does not name the host, when it does not.
    Error subjectError;
    if (byName)
    {
        if (credentials->IsSelfSigned() || !writtenHost.Length())
        {
            if (byName == 2) e->Set(MsgTrust::CannotTrustSelfSignedCertificate);
        }
        else
        {
            name = GetRemoteAddress(NAF_PORT | NAF_AS_WRITTEN);
            const StrBuf numericHost = GetRemoteAddress(0);
            credentials->ValidateSubject(&writtenHost, &numericHost, &subjectError);
            if (subjectError.GetSeverity() > E_INFO)
                name.Clear();
            else if (byName < 2)
                e->Merge(subjectError);
        }
    }
    if (e->GetSeverity() > E_INFO) return;

    const StrRef marker(opt.replacement ? TicketStore::replacementMarker
                                        : TicketStore::trustedMarker);
    const StrPtr &trustFile = GetTrustFile();

    if (opt.list)
    {
        StrBuf listing;
        TicketStore(&trustFile).List(marker, listing);
        Emit(ui, listing);
        return;
    }

    StrBuf label;
    label << "'" << GetPort() << "' (" << (name.Length() ? name : numeric) << ")";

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
        if (byName < 2) update(numeric, value, 0);
        if (!e->Test() && name.Length()) update(name, value, 0);
        if (byName == 2 && !name.Length()) *e = subjectError;
        return !e->Test();
    };
    auto removeBoth = [&]()
    {
        update(numeric, StrRef(""), 1);
        if (!e->Test() && name.Length()) update(name, StrRef(""), 1);
        if (!e->Test())
        {
            StrBuf text("Removed trust for ZVPORT ");
            text << label << "\n";
            Emit(ui, text);
        }
    };
    auto added = [&]()
    {
        StrBuf text("Added trust for ZVPORT ");
        text << label << "\n";
        Emit(ui, text);
    };
    auto notice = [&]()
    {
        StrBuf text("The fingerprint of the server of your ZVPORT setting\n");
        text << label << " is not known.\n"
             << "That fingerprint is " << fingerprint << "\n";
        Emit(ui, text);
    };

    const bool accepted = CheckServerKey(trustFile, e);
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
        if (store(*opt.install)) added();
        return;
    }

    if (!checkFailed)
    {
        if (opt.remove)
            removeBoth();
        else
            Emit(ui, StrRef("Trust already established.\n"));
        return;
    }

    if (unrecognised)
        notice();
    else if (ui)
        ui->Message(e);
    e->Clear();

    if (opt.remove)
    {
        removeBoth();
        return;
    }
    if (opt.no)
    {
        ++errors;
        return;
    }
    if (mismatch && !opt.force)
    {
        Emit(ui, StrRef("Can't trust mismatched ZVPORT key without the '-f' force option.\n"));
        ++errors;
        return;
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
        if (promptError.Test() || (answer != "y" && answer != "yes"))
        {
            ++errors;
            return;
        }
    }
    if (store(fingerprint)) added();
}
