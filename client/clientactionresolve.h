// ClientActionResolve: the resolve of one file action (a move, a filetype
// change, ...; not a content merge) as the server describes it.
//
// The server sends the texts of the choices, the frames they are shown in,
// the answers that pick each choice, the question, the help and error
// messages and a suggested result; "client-ActionResolve" fills one of
// these from that message.  Resolve shows the choices through the
// ClientUser and asks until an answer picks one; AutoResolve takes the
// answer from the suggestion without asking.
//
// Messages are Errors as the server sent them.  A frame takes its argument
// by binding it to its next placeholder (Error <<) on a copy; an unset
// message means the server did not send it, and a choice whose action
// message is unset does not exist.

#pragma once

#include "support/error.h"

class ClientUser;

class ClientActionResolve
{
public:
    // Resolve results, shared with the merge objects.
    enum Result
    {
        RESOLVE_QUIT = 0,
        RESOLVE_SKIP = 1,
        RESOLVE_MERGED = 2,
        RESOLVE_EDITED = 3,
        RESOLVE_THEIRS = 4,
        RESOLVE_YOURS = 5
    };

    // ui is not owned.
    explicit ClientActionResolve(ClientUser *ui) : ui(ui) {}
    ClientActionResolve(const ClientActionResolve &) = delete;
    ClientActionResolve &operator=(const ClientActionResolve &) = delete;

    // Asks until an answer picks a choice.  0 (quit) when the prompt fails,
    // with the prompt's error left in e; 1 (skip) at once when previewing
    // (after the choices were shown) or when the server says the action is
    // skipped.
    int Resolve(int preview, Error *e);

    // The answer without asking: mode 0 takes the suggestion; 1 takes it
    // only when it is theirs or yours (else skips); 2 takes merged where the
    // suggestion is to skip; any other mode skips.
    int AutoResolve(int mode) const;

    // The suggestion for an "rAutoResult" value: "rOptTheirs" 4, "rOptMerge"
    // 2, "rOptYours" 5, anything else 1.
    static int SuggestionFor(const StrPtr &autoResult);

    // The messages, in the order the server's variables fill them.
    Error actionMerge;      // "rActionMerge"
    Error actionYours;      // "rActionYours"
    Error actionTheirs;     // "rActionTheirs"
    Error promptMerge;      // "rPromptMerge": frame of the merged line
    Error promptYours;      // "rPromptYours"
    Error promptTheirs;     // "rPromptTheirs"
    Error optMerge;         // "rOptMerge": the answer that picks merged
    Error optYours;         // "rOptYours"
    Error optTheirs;        // "rOptTheirs"
    Error optHelp;          // "rOptHelp"
    Error optSkip;          // "rOptSkip"
    Error optAuto;          // "rOptAuto": accepts the suggestion
    Error type;             // "rActionType"
    Error promptType;       // "rPromptType": frame of the type line
    Error userHelp;         // "rUserHelp": takes the type text
    Error userPrompt;       // "rUserPrompt": the question, takes the suggested answer
    Error userError;        // "rUserError": takes the answer that matched nothing
    Error moveReaddIgnored; // "rMoveReaddIntegConflictIgnored": shown before asking
    Error moveReaddSkip;    // "rMoveReaddIntegConflictSkip": shown, then skipped

    int suggest = RESOLVE_SKIP;

private:
    // Hands a copy of frame with argument bound to the user's Message.
    void Show(const Error &frame, const StrPtr &argument);
    void ShowChoices();

    ClientUser *ui;
};
