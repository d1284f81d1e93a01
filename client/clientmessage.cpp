// Output, message and interaction services (see clientmessage.h and
// clientservice.h).

#include "client/clientmessage.h"

#include <cstring>
#include <memory>

#include "client/client.h"
#include "client/clientactionresolve.h"
#include "client/clientaltsync.h"
#include "client/clientfunctions.h"
#include "client/clientprogress.h"
#include "client/clientscript.h"
#include "client/clientservice.h"
#include "client/clientuser.h"
#include "support/commandargs.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgcatalog.h"
#include "support/pipedcommand.h"
#include "support/strbufdict.h"
#include "support/strbuftree.h"
#include "support/strutil.h"
#include "support/transdict.h"
#include "support/tunables.h"

using namespace ClientService;

namespace
{

// Counts and delivers the error a service was handed to report, when it is
// not one for the dispatcher.
void Stop(Client *client, Error *e)
{
    ReportUnlessFatal(client, e);
}

// Runs the extension hook first and the configured command second. A hook that failed, or whose
// first value is above zero, ends the work here, so the command is the fallback for a hook that
// passed without taking over.
void RunZeroSync(Client *client, Error *e)
{
    StrPtr *zerosync = client->GetVar("zerosync", e);
    if (!zerosync)
    {
        Stop(client, e);
        return;
    }
    // These starting values read as a hook that passed and did nothing, so with extensions off or
    // no script loaded the configured command still gets its turn.
    std::pair<int, int> ran(0, ClientScript::HookPassed);
    if (client->ExtensionsEnabled() && client->GetScript())
        ran = client->GetScript()->RunHook("zeroSync", nullptr, User(client), false, e);
    if (e->Test())
    {
        Stop(client, e);
        return;
    }
    if (ran.second == ClientScript::HookFailed || ran.first > 0) return;

    const StrPtr &setting = client->GetZeroSync();
    if (!setting.Length() || setting == "unset") return;

    CommandArgs args;
    HelperArgs(setting, client, args);
    if (!args.Count()) return;
    PipedCommand command;
    StrBuf output;
    // The command's outcome is dropped on purpose of this local error: neither its failure nor its
    // output reaches the caller or the user.
    Error ignored;
    command.Run(args, StrRef(""), output, &ignored);
}

// The received message read through the question-mark dictionary when
// translation is on, so that unconvertible text shows as '?'.
class MessageDict
{
public:
    // Without translation the variable dictionary is no TransDict, the cast gives null and the
    // variables are read straight from the client. The dictionary from CreateQues is owned here,
    // so what Get returns must not be used after this object is gone.
    explicit MessageDict(Client *client)
    {
        TransDict *trans = dynamic_cast<TransDict *>(client->GetVarDict());
        if (trans) ques.reset(trans->CreateQues());
        dict = ques ? static_cast<StrDict *>(ques.get()) : static_cast<StrDict *>(client);
    }
    StrDict &Get() { return *dict; }

private:
    std::unique_ptr<TransDictQues> ques;
    StrDict *dict;
};

} // namespace

// The handle owns its progress object. Whoever deletes the handle must not delete the progress
// object as well.
ProgressHandle::~ProgressHandle()
{
    delete progress;
}

// The whole error arrives marshalled in one data string, unlike in Message, which rebuilds it from
// separate variables. Anything above a warning is counted even when there is no user interface to
// show it.
void ClientServices::HandleError(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearPartialStat();
    client->ClearTransDicts();
    StrPtr *data = client->GetVarDict()->GetVar("data", e);
    if (e->Test())
    {
        Stop(client, e);
        return;
    }
    Error message;
    message.UnMarshall2(*data);
    if (message.GetSeverity() > E_WARN) client->CountError();
    if (ClientUser *ui = User(client)) ui->HandleError(&message);
    // Prompt texts go whatever the severity was; Message clears them only from a warning upwards.
    client->Settings().ClearPromptTexts();
}

void ClientServices::Message(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearPartialStat();
    client->ClearTransDicts();

    Error message;
    {
        MessageDict vars(client);
        message.UnMarshall1(vars.Get());
        // The arguments refer into the translated variables, which go
        // with this block.
        message.Snap();
    }
    ClientUser *ui = User(client);
    if (message.GetSeverity() > E_WARN) client->CountError();
    if (ui) ui->Message(&message);
    // The two thresholds differ: an E_WARN message clears the prompt texts but is not counted as
    // an error, while anything higher does both.
    if (message.GetSeverity() >= E_WARN) client->Settings().ClearPromptTexts();

    // The server saved a form ("%domainType% %domainName% saved."): the
    // zero-sync hook may follow it.
    const ErrorId *first = message.GetErrorCount() > 0 ? message.GetId(0) : nullptr;
    if (first && first->SubSystem() == 6 && first->SubCode() == 226 && client->GetVar("zerosync"))
    {
        // The hook works with its own Error, so that its failure stays out of e, the error of the
        // message service itself.
        Error hook;
        RunZeroSync(client, &hook);
        if (hook.GetSeverity() >= E_WARN && ui) ui->Message(&hook);
    }
}

void ClientServices::OutputError(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearPartialStat();
    client->ClearTransDicts();
    StrPtr *data = client->GetVarDict()->GetVar("data", e);
    // With the warning variable present the text still goes out through EmitError, but the
    // command's error count stays as it was.
    if (!client->GetVar("warning")) client->CountError();
    if (e->Test())
    {
        Stop(client, e);
        return;
    }
    if (ClientUser *ui = User(client)) ui->EmitError(data->Text());
}

void ClientServices::OutputInfo(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearPartialStat();
    client->ClearTransDicts();
    StrPtr *data = client->GetVarDict()->GetVar("data", e);
    StrPtr *level = client->GetVar("level");
    if (e->Test())
    {
        Stop(client, e);
        return;
    }
    // Only the first character of the level counts: "2" gives '2', "12" gives '1', and a missing
    // or empty level gives '0'.
    char lvl = level && level->Length() ? level->Text()[0] : '0';
    if (ClientUser *ui = User(client)) ui->EmitInfo(lvl, data->Text());
}

void ClientServices::OutputText(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearPartialStat();
    client->ClearTransDicts();
    StrPtr *trans = client->GetVar("trans");
    // The value "no" selects the untranslated variables of the client; any other value, or none,
    // goes through the translating dictionary. The missing-data check below covers both.
    StrDict *from = trans && *trans == "no" ? static_cast<StrDict *>(client) : client->GetVarDict();
    StrPtr *data = from->GetVar("data", e);
    if (e->Test())
    {
        Stop(client, e);
        return;
    }
    if (ClientUser *ui = User(client)) ui->EmitText(data->Text(), static_cast<int>(data->Length()));
}

void ClientServices::OutputBinary(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearPartialStat();
    // Read from the client rather than through GetVarDict, because binary bytes must not pass
    // through character set translation. The length goes along since such data may hold zero
    // bytes.
    StrPtr *data = client->GetVar("data", e);
    if (e->Test())
    {
        Stop(client, e);
        return;
    }
    if (ClientUser *ui = User(client))
        ui->EmitBinary(data->Text(), static_cast<int>(data->Length()));
}

void ClientServices::ErrorPause(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearPartialStat();
    client->ClearTransDicts();
    StrPtr *data = client->GetVarDict()->GetVar("data", e);
    if (e->Test())
    {
        Stop(client, e);
        return;
    }
    // The prompt is given the text of a local copy, which does not depend on the received variable
    // while the user is being waited for.
    StrBuf text(*data);
    if (ClientUser *ui = User(client)) ui->ErrorPause(text.Text(), e);
}

// Closes a stat record: the variables of this message join those kept from earlier FstatPartial
// calls, the sum is shown and the store is emptied. Two pieces the interface did not take,
// followed by this call, thus come out as one record.
void ClientServices::FstatInfo(Rpc *rpc, Error *)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    client->AddPartialStat(client->GetVarDict());
    if (ClientUser *ui = User(client)) ui->OutputStat(client->GetPartialStat());
    client->ClearPartialStat();
}

void ClientServices::FstatPartial(Rpc *rpc, Error *)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    client->AddPartialStat(client->GetVarDict());
    ClientUser *ui = User(client);
    // A nonzero return means the interface took the piece, so it is dropped. Otherwise, and also
    // without an interface, it stays and grows until FstatInfo shows it or one of the output
    // services above clears it.
    if (ui && ui->OutputStatPartial(client->GetPartialStat())) client->ClearPartialStat();
}

void ClientServices::InputData(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    StrPtr *confirm = client->GetVar("confirm", e);
    if (e->Test()) return;
    StrBuf input;
    if (ClientUser *ui = User(client)) ui->InputData(&input, e);
    // The name is copied before SetVar touches the message, since confirm points at a received
    // variable.
    StrBuf reply(*confirm);
    client->GetVarDict()->SetVar("data", input);
    client->Confirm(reply.Text());
}

// Puts the received text in a temporary file, lets the user edit it, reads it back and answers
// with confirm, or with decline after a failure. Without the matching variable no answer is sent,
// which suits text that is merely shown.
void ClientServices::EditData(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    StrPtr *data = client->GetVar("data", e);
    StrPtr *confirm = client->GetVar("confirm");
    StrPtr *decline = client->GetVar("decline");
    StrPtr *compare = client->GetVar("compare");
    if (e->Test()) return;

    ClientUser *ui = User(client);
    std::unique_ptr<FileSys> f(ui ? ui->File(FTY_UNICODE) : FileSys::Create(FTY_UNICODE));
    StrBuf edited;
    if (f)
    {
        f->SetContentCharSet(client->ContentCharset());
        f->MarkDeleteOnClose();
        f->MakeTempPath();
        // Write permission is asked for only when an answer is expected; without confirm the
        // edited text would go nowhere.
        if (confirm) f->SetPerm(PERM_OWNER_READWRITE);
        f->SetContentConverter(client->GetDialogConverter());
        f->WriteWhole(*data, e);
        if (!e->Test() && ui) ui->Edit(f.get(), e);
        if (!e->Test())
        {
            // The file was written through the dialog converter, so it has to be read back through
            // the reverse one. Otherwise the text would differ from data in its encoding alone,
            // and the comparison below would say "diff".
            f->SetContentConverter(client->GetDialogReverse());
            f->ReadWhole(&edited, e);
        }
        // Lets go of the temporary file before the answer is sent; being marked for deletion, it
        // does not outlive the edit.
        f.reset();
    }

    StrPtr *reply = e->Test() ? decline : confirm;
    if (reply)
    {
        StrBuf function(*reply);
        // This must come before the SetVar of "data" below, because data still has to hold the
        // received text here. An edit that changed nothing answers "same", a single changed
        // character "diff".
        if (compare) client->SetVar("compare", edited == *data ? "same" : "diff");
        client->GetVarDict()->SetVar("data", edited);
        client->Confirm(function.Text());
    }
    if (e->Test()) ReportError(client, e);
}

void ClientServices::Progress(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    StrPtr *handle = client->GetVar("handle", e);
    if (e->Test()) return;

    HandleTable *handles = client->GetHandleTable();
    // The null error makes an unknown handle an ordinary case: it means this is the first message
    // for that indicator, not a failure.
    ProgressHandle *existing = dynamic_cast<ProgressHandle *>(handles->Get(*handle, nullptr));
    ClientProgress *progress = existing ? existing->progress : nullptr;
    if (!existing)
    {
        // The type is needed only to create the indicator, so later messages may leave it out. If
        // there is no interface, or it makes no indicator, the message is ignored and nothing is
        // installed.
        StrPtr *type = client->GetVar("type", e);
        if (e->Test()) return;
        ClientUser *ui = User(client);
        progress = ui ? ui->CreateProgress(type->Atoi()) : nullptr;
        if (!progress) return;
    }

    // Description, total, update and done are applied in this order, so one message may carry all
    // four and the indicator knows its total before its position.
    if (StrPtr *desc = client->GetVar("desc"))
    {
        StrPtr *units = client->GetVar("units");
        progress->Description(*desc, units ? units->Atoi() : 0);
    }
    if (StrPtr *total = client->GetVar("total")) progress->Total(total->Atoi());
    if (StrPtr *update = client->GetVar("update")) progress->Update(update->Atoi());

    if (StrPtr *done = client->GetVar("done"))
    {
        // A nonzero value means failure: "0" ends as DoneSucceeded, "1" as DoneFailed.
        progress->Done(done->Atoi() ? ClientProgress::DoneFailed : ClientProgress::DoneSucceeded);
        // An installed indicator is freed through its handle, which owns it. One that started and
        // finished in this same message was not installed, so it is freed directly.
        if (existing)
            delete existing;
        else
            delete progress;
        return;
    }
    // From here on the handle table keeps the indicator between messages, until one with done
    // arrives.
    if (!existing) handles->Install(*handle, new ProgressHandle(progress), e);
}

// Answers with a dm-Ping message that echoes the received fields and carries a filler text of the
// requested size, with fileSize as the byte count.
void ClientServices::Ping(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    StrPtr *fileSize = client->GetVar("fileSize");
    StrPtr *time = client->GetVar("time");
    StrPtr *value = client->GetVar("value");
    StrPtr *blockCount = client->GetVar("blockCount");
    StrPtr *token = client->GetVar("token");
    StrPtr *tag = client->GetVar("tag");
    if (e->Test()) return;

    if (fileSize)
    {
        int64_t n = fileSize->Atoi64();
        // The requested size is held between 0 and 1000000: -5 gives an empty filler, 5000000
        // gives 1000000 bytes. This bounds the allocation and keeps the casts below in range. The
        // fileSize echoed back is the received text, not the bounded number.
        if (n < 0) n = 0;
        if (n > 1000000) n = 1000000;
        StrBuf desc;
        std::memset(desc.Alloc(static_cast<unsigned>(n)), 'b', static_cast<size_t>(n));
        desc.Terminate();
        client->SetVar("desc", desc);
    }
    // Copies before the message being built can change what they view.
    StrBuf copies[6];
    // Names and values are matched by position, so the two arrays must keep the same order. Fields
    // that were not received are left out of the answer.
    const char *names[6] = {"fileSize", "value", "blockCount", "token", "tag", "time"};
    StrPtr *values[6] = {fileSize, value, blockCount, token, tag, time};
    for (int i = 0; i < 6; ++i)
        if (values[i])
        {
            copies[i].Set(*values[i]);
            client->SetVar(names[i], copies[i]);
        }
    client->Invoke("dm-Ping");
}

void ClientServices::OpenUrl(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    StrPtr *url = client->GetVar("url", e);
    // Each comparison is zero on a match, so the error is set only when neither prefix fits; a url
    // starting with "file:" is refused. Testing e first keeps a missing url from being
    // dereferenced.
    if (!e->Test() && StrRef("http://").CompareNCaseMode(*url) &&
        StrRef("https://").CompareNCaseMode(*url))
        e->Set(MsgClient::CantNavigateURLProtocolMust);
    if (e->Test())
    {
        Stop(client, e);
        return;
    }
    if (ClientUser *ui = User(client)) ui->Browse(*url);
}

namespace
{

// A server whose partial variables would outgrow the bound is handled like
// one that sent an overlong frame: the piece is refused, the error names the
// tunable and belongs to the network family, and the link is dropped, so
// that the framework retries the command on a new one.
void RefuseOverLimit(Client *client, int64_t wouldHold)
{
    // The error is built and delivered here instead of being returned in e, because the connection
    // is dropped with it as the reason.
    Error why;
    why.Set(MsgClient::DataReceivedOutBoundaries);
    why.Set(MsgRpc::PartialVariablesOverLimit)
        << static_cast<long long>(wouldHold) << static_cast<long long>(ClientVarHandle::MaxSize())
        << "rpc.varpartial.maxsize";
    client->CountError(true);
    if (ClientUser *ui = User(client)) ui->HandleError(&why);
    client->SetEndDispatch();
    client->DropAfterFatal(why);
}

} // namespace

// Collects a large variable sent in pieces. The first piece for a handle creates and installs the
// collector, later ones find it there, and Take judges each piece. After a refusal the collector
// stays installed and marked, and further pieces for it are silently dropped.
void ClientServices::WriteVarPartial(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    StrPtr *handle = client->GetVar("handle", e);
    StrPtr *data = client->GetVar("data", e);
    StrPtr *offset = client->GetVar("offset", e);
    StrPtr *size = client->GetVar("size", e);
    StrPtr *sequence = client->GetVar("sequence", e);
    StrPtr *count = client->GetVar("count", e);
    if (e->Test()) return;

    HandleTable *handles = client->GetHandleTable();
    ClientVarHandle *var = dynamic_cast<ClientVarHandle *>(handles->Get(*handle, nullptr));
    ClientVarHandle::Verdict verdict = ClientVarHandle::Taken;
    int64_t wouldHold = 0;
    if (!var)
    {
        // Nothing is allocated for the announced total: the pieces are
        // kept as they come (clientvarhandle.h).
        var = new ClientVarHandle(count->Atoi(), size->Atoi64());
        // The announced total is checked before any data is taken, so an oversized variable is
        // refused at its first piece.
        verdict = var->CheckTotal();
        wouldHold = var->totalSize;
        // Marked and still installed below: without an entry the next piece would look like a
        // first one and start over.
        if (verdict != ClientVarHandle::Taken) var->SetError();
        handles->Install(*handle, var, e);
        if (!var->IsInstalled())
        {
            // The table did not take the collector, so it still belongs to this call; e holds the
            // reason.
            delete var;
            return;
        }
    }
    else if (var->IsError())
        return;
    if (e->Test()) return;

    // A collector that failed its total check skips this, keeping that verdict and the announced
    // total in wouldHold. Otherwise Take also receives the amount from HeldIn, so the handle table
    // as a whole has a part in the verdict.
    if (verdict == ClientVarHandle::Taken)
        verdict = var->Take(sequence->Atoi64(), offset->Atoi64(), *data,
                            ClientVarHandle::HeldIn(handles, var), &wouldHold);
    if (verdict == ClientVarHandle::Taken) return;
    // Whatever the reason, the collector is finished. Exceeding the limit drops the link and
    // leaves e alone, while any other verdict is returned in e.
    var->SetError();
    if (verdict == ClientVarHandle::OverLimit)
        RefuseOverLimit(client, wouldHold);
    else
        e->Set(MsgClient::DataReceivedOutBoundaries);
}

void ClientServices::AltSync(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    StrPtr *altSync = client->GetVar("altSync", e);
    StrPtr *confirm = client->GetVar("confirm");
    StrPtr *decline = client->GetVar("decline");
    StrPtr *passFunc = client->GetVar("passFunc");
    // The pass-through function is looked up before the helper is asked, so that an unknown name
    // fails before any work is done. The table ends at the entry whose name is null.
    if (passFunc && !e->Test())
    {
        bool known = false;
        for (const RpcFunction *f = ClientFunctionTable; f->name; ++f)
            if (*passFunc == f->name) known = true;
        if (!known) e->Set(MsgRpc::InternalFunctionUnregistered) << *passFunc;
    }
    if (e->Test()) return;

    ClientAltSyncHandler *helper = ClientAltSyncHandler::Get(client, e);
    if (e->Test()) return;
    if (!helper)
    {
        // Without a helper the server hears "unset" through decline if it was given, else through
        // confirm, else not at all.
        StrBuf reply(decline ? *decline : confirm ? *confirm : StrRef(""));
        client->SetVar("status", "unset");
        if (reply.Length()) client->Confirm(reply.Text());
        return;
    }

    StrPtr *wanted = client->GetVar("altSyncResults");
    // The helper gets this dictionary only when altSyncResults asked for values; with a null
    // pointer it has nowhere to put them.
    StrBufDict results;
    bool pass = false;
    int result = helper->Request(e, wanted ? &results : nullptr, &pass);
    if (result != 0 || e->Test())
    {
        if (e->Test()) ReportError(client, e);
        client->SetVar("status", "fail");
        return;
    }
    const char *status = "pass";
    if (pass)
    {
        if (passFunc)
        {
            // The named service takes over with the same rpc and so reads the same received
            // variables. Returning here leaves the answer to it; no status is set and no Ack is
            // sent.
            for (const RpcFunction *f = ClientFunctionTable; f->name; ++f)
                if (*passFunc == f->name) return f->handler(rpc, e);
        }
        e->Set(MsgClient::AltSyncErrorCannotPassthroughAltSync) << altSync;
        ReportError(client, e);
        status = "fail";
    }
    else if (wanted)
    {
        StrBuf words;
        char *names[128];
        // The wanted names are separated by commas, and at most 128 are used. A name the helper
        // gave no value for is skipped: with "a,b" and a result for b alone, only b is set.
        int n = StrUtil::SplitQuoted(words, wanted->Text(), names, 128, ',');
        for (int i = 0; i < n; ++i)
            if (StrPtr *value = results.GetVar(names[i])) client->SetVar(names[i], *value);
    }
    client->SetVar("status", status);
    if (confirm) ClientServices::Ack(client, e);
}

namespace
{

// The message of an optional variable, as the server marshalled it into
// one string (the binary form, which keeps the place where a frame takes
// its argument).
void ReadResolveMessage(Client *client, const char *name, Error &message)
{
    // An absent variable leaves the message empty, which is how optional texts stay unset.
    if (StrPtr *value = client->GetVar(name))
    {
        message.UnMarshall2(*value);
        // The received message goes with this call; ours outlives it.
        message.Snap();
    }
}

} // namespace

void ClientServices::ActionResolve(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    StrPtr *actionType = client->GetVar("rActionType", e);
    StrPtr *autoResult = client->GetVar("rAutoResult", e);
    StrPtr *confirm = client->GetVar("confirm");
    StrPtr *decline = client->GetVar("decline");
    const bool preview = client->GetVar("preview") != nullptr;
    // A preview sends no answer and may come without the two function names; a real resolve needs
    // both, since either may be used at the end.
    if (!e->Test() && !preview && (!confirm || !decline))
        e->Set(MsgSupp::RequiredParameterNotSet) << "confirm/decline";
    if (e->Test())
    {
        Stop(client, e);
        return;
    }
    if (!actionType->Length()) return;

    ClientActionResolve resolve(User(client));
    struct
    {
        const char *name;
        Error *message;
    } const fields[] = {
        {"rActionMerge", &resolve.actionMerge},
        {"rActionYours", &resolve.actionYours},
        {"rActionTheirs", &resolve.actionTheirs},
        {"rPromptMerge", &resolve.promptMerge},
        {"rPromptYours", &resolve.promptYours},
        {"rPromptTheirs", &resolve.promptTheirs},
        {"rOptMerge", &resolve.optMerge},
        {"rOptYours", &resolve.optYours},
        {"rOptTheirs", &resolve.optTheirs},
        {"rOptHelp", &resolve.optHelp},
        {"rOptSkip", &resolve.optSkip},
        {"rOptAuto", &resolve.optAuto},
        {"rActionType", &resolve.type},
        {"rPromptType", &resolve.promptType},
        {"rUserHelp", &resolve.userHelp},
        {"rUserPrompt", &resolve.userPrompt},
        {"rUserError", &resolve.userError},
        {"rMoveReaddIntegConflictIgnored", &resolve.moveReaddIgnored},
        {"rMoveReaddIntegConflictSkip", &resolve.moveReaddSkip},
    };
    // Every text is loaded before the user is asked, because the resolve object is all that the
    // interface is handed. A new text needs only a row in the table above.
    for (const auto &field : fields)
        ReadResolveMessage(client, field.name, *field.message);
    resolve.suggest = ClientActionResolve::SuggestionFor(*autoResult);

    // Quit is the starting value, so without an interface the action is declined rather than
    // resolved.
    int result = ClientActionResolve::RESOLVE_QUIT;
    if (ClientUser *ui = User(client)) result = ui->Resolve(&resolve, preview ? 1 : 0, e);
    // A failure while asking is shown to the user and cleared, then treated as quitting, so the
    // server still gets its decline and e goes back empty.
    if (e->Test())
    {
        if (ClientUser *ui = User(client)) ui->Message(e);
        e->Clear();
        result = ClientActionResolve::RESOLVE_QUIT;
    }
    // Must stay ahead of the code below, which dereferences confirm or decline; in a preview
    // either may be null.
    if (preview) return;

    // The answer is the name of the chosen option's variable. A theirs result sends "rOptTheirs"
    // through confirm; quit, skip or any other value becomes "rOptSkip" and goes through decline.
    const char *answer = result == ClientActionResolve::RESOLVE_MERGED   ? "rOptMerge"
                         : result == ClientActionResolve::RESOLVE_THEIRS ? "rOptTheirs"
                         : result == ClientActionResolve::RESOLVE_YOURS  ? "rOptYours"
                                                                         : "rOptSkip";
    const bool skipped = std::strcmp(answer, "rOptSkip") == 0;
    StrBuf function(skipped ? *decline : *confirm);
    client->SetVar("rUserResult", answer);
    client->Confirm(function.Text());
}
