// The console's progress indicator (see clientprogresstext.h).

#include "client/clientprogresstext.h"

#include <atomic>

#include "client/clientuser.h"

namespace
{

std::atomic<bool> textProgressActive{false};

const char spinner[] = "|/-\\";

// Enough backspaces for any status one update writes (a percentage or a
// count, a space and the spinner).
const char backspaces[] = "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b";

} // namespace

ClientProgressText::ClientProgressText(int type, ClientUserConsole *console)
    : type(type), console(console)
{
    textProgressActive.store(true);
}

ClientProgressText::~ClientProgressText()
{
    if (!done) textProgressActive.store(false);
}

bool ClientProgressText::IsActive()
{
    return textProgressActive.load();
}

ClientUserConsole *ClientProgressText::Console() const
{
    return console ? console : ClientUserConsole::Standard();
}

void ClientProgressText::Description(const StrPtr &text, int unitsCode)
{
    description.Set(text);
    ClientUserConsole *c = Console();
    c->Write(1, description.Text(), static_cast<int>(description.Length()));
    c->Write(1, " ", 1);
    updates = 0;
    width = 0;
    units = unitsCode;
}

void ClientProgressText::Total(int t)
{
    total = t;
}

int ClientProgressText::Update(int position)
{
    if (done) return 0;
    ClientUserConsole *c = Console();

    if (updates >= redrawInterval)
    {
        StrBuf line("\r");
        line << description << " ";
        c->Write(1, line.Text(), static_cast<int>(line.Length()));
        width = 0;
        updates = 0;
    }

    StrBuf status;
    if (total)
        status << static_cast<int64_t>(position * 100.0 / total) << "%";
    else if (units)
        status << position;
    status << " ";
    status.Extend(spinner[updates % 4]);
    status.Terminate();
    ++updates;

    for (int left = width; left > 0;)
    {
        const int n = left < static_cast<int>(sizeof(backspaces) - 1)
                          ? left
                          : static_cast<int>(sizeof(backspaces) - 1);
        c->Write(1, backspaces, n);
        left -= n;
    }
    c->Write(1, status.Text(), static_cast<int>(status.Length()));
    width = static_cast<int>(status.Length());
    c->Flush(1);
    return 0;
}

void ClientProgressText::Done(int how)
{
    ClientUserConsole *c = Console();
    if (width) c->Write(1, "\b", 1);
    if (how == DoneFailed)
        c->Write(1, "failed!\n", 8);
    else
        c->Write(1, "finishing\n", 10);
    done = true;
    textProgressActive.store(false);
}
