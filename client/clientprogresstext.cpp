// The console's progress indicator (see clientprogresstext.h).

#include "client/clientprogresstext.h"

#include <atomic>

#include "client/clientuser.h"

namespace
{

// Draws a status on a console by writing over the last one. Description starts the line, Update
// writes backspaces for the width the previous update recorded and then the new status, and Done
// ends the line and lowers the process-wide flag the constructor raised.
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
    // After Done the flag may already belong to a newer indicator, so a finished one must not
    // lower it again.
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
        StrBuf redraw("\r");
        redraw << description << " ";
        c->Write(1, redraw.Text(), static_cast<int>(redraw.Length()));
        width = 0;
        updates = 0;
    }

    // One write per update: the backspaces that erase the previous status,
    // then the new one.
    StrBuf &drawn = line;
    drawn.Clear();
    for (int left = width; left > 0;)
    {
        const int n = left < static_cast<int>(sizeof(backspaces) - 1)
                          ? left
                          : static_cast<int>(sizeof(backspaces) - 1);
        drawn.Extend(backspaces, n);
        left -= n;
    }
    // Width counts from here, leaving out the backspaces: a first update at position 50 of 200
    // draws "25% |", width 5, and the next one starts with five backspaces. Multiplying by 100.0
    // avoids int overflow on large positions.
    const unsigned start = drawn.Length();
    if (total)
        drawn << static_cast<int64_t>(position * 100.0 / total) << "%";
    else if (units)
        drawn << position;
    drawn.Extend(' ');
    drawn.Extend(spinner[updates % 4]);
    drawn.Terminate();
    ++updates;

    c->Write(1, drawn.Text(), static_cast<int>(drawn.Length()));
    width = static_cast<int>(drawn.Length() - start);
    c->Flush(1);
    return 0;
}

void ClientProgressText::Done(int how)
{
    ClientUserConsole *c = Console();
    // Steps back over the spinner alone, so "25% |" becomes "25% finishing"; with width 0 no
    // spinner has been drawn.
    if (width) c->Write(1, "\b", 1);
    if (how == DoneFailed)
        c->Write(1, "failed!\n", 8);
    else
        c->Write(1, "finishing\n", 10);
    done = true;
    textProgressActive.store(false);
}
