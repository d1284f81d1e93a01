// ZVLua::ClientUserZVLua (see clientuserzvlua.h).

#include "script/clientuserzvlua.h"

#include <cstdio>

#include "client/client.h"
#include "script/clienttransferzvlua.h"
#include "script/specmanager.h"
#include "support/diff.h"
#include "support/diffflags.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgcatalog.h"
#include "support/spec.h"
#include "support/specdatatable.h"
#include "support/strdict.h"

namespace
{

// Collects what a command produces and feeds it what it asks for. Messages, text, binary, tagged
// and diff output end up as entries of one set of result lists, while InputData and Prompt take
// answers from the queue that SetInput fills. Forms pass through the SpecManager in both
// directions: OutputStat makes a table of one, and InputData turns a queued table back into text.
// SetState has to supply the Lua state before callbacks arrive, and SetCommand the name under
// which form definitions are registered.
const ErrorId noUserInput{ErrorId::Make(E_FAILED, 0, 0, 0, 0), "No user-input supplied."};

bool IsTextKind(FileSys *f)
{
    // Only the low four bits select the kind, so a type of 0x21 is tested as 1 and accepted, while
    // 0x22 is tested as 2 and refused.
    const unsigned kind = f->GetType() & 0xF;
    return kind == 1 || kind == 12 || kind == 14 || kind == 15;
}

} // namespace

namespace ZVLua
{

ClientUserZVLua::ClientUserZVLua(ZVLua *owner, SpecManager *specs)
    : ClientUser(0), specs(specs), results(std::make_unique<ResultLists>()), owner(owner)
{
    SetTransfer(new ClientTransferZVLua);
}

ClientUserZVLua::~ClientUserZVLua()
{
    // Registry references go before the state does; the owner keeps the
    // state alive until it is collected itself.
    results.reset();
    input.clear();
}

void ClientUserZVLua::Trace(int above, const char *text) const
{
    // The comparison is strict: Trace(1, ...) prints from debug level 2 upwards.
    if (debugLevel > above) std::fputs(text, stderr);
}

void ClientUserZVLua::InputData(StrBuf *buf, Error *e)
{
    Trace(1, "[ZV] InputData(). Using supplied input\n");
    buf->Clear();
    // Entries are used up until one can answer. With 5, true and "yes" queued, the first two are
    // discarded and "yes" is the answer.
    while (!input.empty())
    {
        LuaObject entry = std::move(input.front());
        // Removed before it is used, so an entry serves one request at most, even if formatting it
        // fails.
        input.pop_front();
        if (entry.Type() == LUA_TTABLE)
        {
            const std::string name(command.Text(), command.Length());
            // The definition sent with the current request is registered first, because FormatForm
            // is given only the command name to find it by.
            if (client)
                if (StrPtr *specdef = client->GetVar("specdef"))
                    specs->RegisterDefinition(name,
                                              std::string(specdef->Text(), specdef->Length()));
            specs->FormatForm(name, entry, *buf, e, L);
            return;
        }
        std::string text;
        if (entry.Type() == LUA_TSTRING && entry.AsString(text))
        {
            buf->Set(text.data(), static_cast<int>(text.size()));
            return;
        }
        // Numbers, booleans, nil and userdata answer nothing.
    }
    // Reached when the queue is empty or held nothing usable. The command gets an error here
    // instead of waiting for a user, and buf stays empty.
    e->Set(noUserInput);
}

void ClientUserZVLua::HandleError(Error *err)
{
    Message(err);
    // The library puts its message on top of what went wrong, so any
    // message of the error counts.
    if (err->CheckIds(MsgClient::FatalClientErrorDisconnecting)) fatalDisconnect = true;
}

bool ClientUserZVLua::TakeFatalDisconnect()
{
    // Reading clears the flag, so one disconnect is reported once and a second call in a row
    // answers false.
    const bool was = fatalDisconnect;
    fatalDisconnect = false;
    return was;
}

void ClientUserZVLua::Message(Error *err)
{
    results->AddMessage(*err, L);
}

void ClientUserZVLua::OutputBinary(const char *data, int length)
{
    results->AddOutput(std::string(data, static_cast<size_t>(length)), L);
}

void ClientUserZVLua::OutputText(const char *data, int length)
{
    const std::string text(data, static_cast<size_t>(length));
    // Only text that starts with "--- " and has at least one character after it is examined for
    // tracking lines, and only while tracking is on.
    if (!track || length < 5 || text.compare(0, 4, "--- ") != 0)
    {
        results->AddOutput(text, L);
        return;
    }
    size_t start = 4;
    for (size_t i = 4; i < text.size(); ++i)
    {
        if (text[i] != '\n') continue;
        // For "--- \n" both start and i are 4, so the line is empty and the whole text goes to the
        // output.
        if (start >= i)
        {
            // An empty tracking line: this was ordinary text after all.
            results->AddOutput(text, L);
            // Drops the lines this loop has already taken, so the same text does not show up in
            // both lists.
            results->ClearTrackLines();
            return;
        }
        results->AddTrackLine(text.substr(start, i - start));
        // Steps over the newline and the next line's four-character prefix. In "--- a\n--- b\n"
        // the first newline is at 5, so start becomes 10, the position of "b".
        start = i + 5;
    }
}

void ClientUserZVLua::OutputStat(StrDict *varList)
{
    StrPtr *specdef = varList->GetVar("specdef");
    StrPtr *data = varList->GetVar("data");
    StrPtr *formatted = varList->GetVar("specFormatted");
    // A record counts as a form only when it has a definition and also form text or the
    // specFormatted mark. Otherwise it becomes a plain table.
    const bool convert = specdef && (data || formatted);
    const std::string name(command.Text(), command.Length());
    std::string definition;
    if (specdef)
    {
        definition.assign(specdef->Text(), specdef->Length());
        specs->RegisterDefinition(name, definition);
    }

    // Declared outside the block because varList may point into it until the table has been built
    // below.
    SpecDataTable parsed;
    if (specdef && data)
    {
        // The form came as text: read it through its definition first.
        Error e;
        Spec spec(definition.c_str(), nullptr, &e);
        if (!e.Test()) spec.Parse(data->Text(), &parsed, &e, 0);
        if (e.Test())
        {
            HandleError(&e);
            // A form that cannot be parsed leaves an error message in the results and no output
            // entry.
            return;
        }
        varList = parsed.Dict();
    }
    LuaObject value = convert ? specs->TaggedFormToTable(varList, definition, L)
                              : specs->TaggedToTable(varList, L);
    results->AddOutput(value, L);
}

void ClientUserZVLua::Prompt(const StrPtr &msg, StrBuf &rsp, int, Error *e)
{
    if (debugLevel > 1) std::fprintf(stderr, "[ZV] Prompt(): %s\n", msg.Text());
    // Prompts and input requests share one queue, so a script has to supply the answers in the
    // order the command asks for them.
    InputData(&rsp, e);
}

void ClientUserZVLua::Diff(FileSys *f1, FileSys *f2, int, char *diffFlags, Error *e)
{
    if (IsTextKind(f1) && IsTextKind(f2))
    {
        {
            // The comparison opens both paths through objects of its own, so f1 and f2 supply only
            // their type and path here.
            std::unique_ptr<FileSys> left(FileSys::Create(2));
            std::unique_ptr<FileSys> right(FileSys::Create(2));
            std::unique_ptr<FileSys> temp(FileSys::Create(f1->GetType()));
            left->Set(*f1->Path());
            right->Set(*f2->Path());
            temp->MarkDeleteOnClose();
            temp->MakeTempPath();
            const char *flags = diffFlags ? diffFlags : "";
            {
                ::Diff diff;
                diff.SetInput(left.get(), right.get(), DiffFlags(flags), e);
                if (!e->Test()) diff.SetOutput(temp->Path()->Text(), e);
                if (!e->Test()) diff.DiffWithFlags(DiffFlags(flags));
                // Runs even after an earlier step failed. The enclosing block then destroys the
                // Diff before the temporary file is opened for reading.
                diff.CloseOutput(e);
            }
            if (!e->Test())
            {
                temp->Open(FOM_READ, e);
                StrBuf line;
                while (!e->Test() && temp->ReadLine(&line, e) > 0)
                    results->AddOutput(std::string(line.Text(), line.Length()), L);
                // A failure to close goes into its own error, so a difference that was read
                // completely is not reported as failed.
                Error closing;
                temp->Close(&closing);
            }
            // Also when the difference was never read back.
            std::remove(temp->Path()->Text());
        }
        if (e->Test()) HandleError(e);
        return;
    }
    // Files that are not both text get a single notice when Compare answers 1. Any other answer
    // adds no output, and a failure stays in e for the caller.
    if (f1->Compare(f2, e) == 1) results->AddOutput(std::string("(... files differ ...)"), L);
}

int ClientUserZVLua::Resolve(ClientActionResolve *, int, Error *)
{
    Trace(1, "[ZV] Resolve(Action)\n");
    return 0;
}

int ClientUserZVLua::Resolve(ClientMerge *, Error *)
{
    Trace(1, "[ZV] Resolve()\n");
    return 0;
}

ClientProgress *ClientUserZVLua::CreateProgress(int)
{
    Trace(1, "[ZV] CreateProgress()\n");
    return nullptr;
}

int ClientUserZVLua::ProgressIndicator()
{
    Trace(1, "[ZV] ProgressIndicator()\n");
    return 0;
}

void ClientUserZVLua::Finished()
{
    // Answers the command did not use are dropped, so they cannot be taken for input to the next
    // one.
    input.clear();
}

bool ClientUserZVLua::SetInput(const LuaObject &value, lua_State *state)
{
    Trace(1, "[ZV] SetInput()\n");
    std::string text;
    if (value.Type() != LUA_TSTRING || !value.AsString(text))
    {
        input.push_back(value);
        return true;
    }
    size_t start = 0;
    // "a\nb\n" queues "a" and "b", as the final newline adds no entry. "a\n\nb" also queues the
    // empty middle line, and an empty string queues nothing.
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lua_pushlstring(state, text.data() + start, end - start);
        input.emplace_back(state, -1);
        lua_pop(state, 1);
        start = end + 1;
    }
    return true;
}

void ClientUserZVLua::ResetResults()
{
    results->Reset();
    // alive starts at 0, so IsAlive answers false until this has run once. It therefore belongs
    // before the first command.
    alive = 1;
}

} // namespace ZVLua
