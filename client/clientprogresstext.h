// ClientProgressText: the console's progress indicator.
//
// A description, then a status redrawn in place after it: the percentage
// when a total is known, else the position when the indicator counts
// units, and a spinning character.  Each update erases the previous status
// with backspaces; every 40 updates the line is drawn again from its start,
// so a line that something else wrote over comes back.
//
// Only one text indicator draws at a time in the process: the constructor
// raises a process-wide flag that Done (or destroying an unfinished
// indicator) lowers, and ClientUserProgress makes no new indicator while it
// is raised.

#pragma once

#include "client/clientprogress.h"
#include "support/strbuf.h"

class ClientUserConsole;

class ClientProgressText : public ClientProgress
{
public:
    // console: where it draws, not owned; null for the process's standard
    // output.
    explicit ClientProgressText(int type, ClientUserConsole *console = nullptr);
    ~ClientProgressText() override;
    ClientProgressText(const ClientProgressText &) = delete;
    ClientProgressText &operator=(const ClientProgressText &) = delete;

    void Description(const StrPtr &description, int units) override;
    void Total(int total) override;
    int Update(int position) override;
    // DoneFailed (2) ends the line with "failed!", anything else with
    // "finishing".
    void Done(int how) override;

    int GetType() const { return type; }

    // Whether a text indicator is drawing somewhere in the process.
    static bool IsActive();

    // Updates after which the whole line is drawn again.
    static const int redrawInterval = 40;

private:
    ClientUserConsole *Console() const;

    int updates = 0;
    int total = 0;
    int type;
    int width = 0;
    StrBuf description;
    bool done = false;
    int units = 0;
    ClientUserConsole *console;
    StrBuf line; // what one update writes, kept for the next
};
