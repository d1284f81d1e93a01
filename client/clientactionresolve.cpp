// Resolving one file action by asking the user (see clientactionresolve.h).

#include "client/clientactionresolve.h"

#include "client/clientuser.h"

namespace
{

// A message the server sent (information counts: choices are informational).
bool IsSet(const Error &message)
{
    return message.GetSeverity() != E_EMPTY;
}

// An unset message gives empty text, since Fmt runs only on a set one, so callers need no check
// before binding the result to a frame.
StrBuf TextOf(const Error &message)
{
    StrBuf text;
    if (IsSet(message)) message.Fmt(&text, 0);
    return text;
}

} // namespace

// The value is compared with the names of the server's variables, not with the answer texts the
// user would type, so translated answers have no effect here.
int ClientActionResolve::SuggestionFor(const StrPtr &autoResult)
{
    if (autoResult == "rOptTheirs") return RESOLVE_THEIRS;
    if (autoResult == "rOptMerge") return RESOLVE_MERGED;
    if (autoResult == "rOptYours") return RESOLVE_YOURS;
    return RESOLVE_SKIP;
}

// With a suggestion of merged (2), mode 0 gives 2, mode 1 gives skip (1) and mode 2 gives 2. With
// a suggestion of skip, only mode 2 changes it, to merged.
int ClientActionResolve::AutoResolve(int mode) const
{
    switch (mode)
    {
    case 0:
        return suggest;
    case 1:
        return suggest == RESOLVE_THEIRS || suggest == RESOLVE_YOURS ? suggest : RESOLVE_SKIP;
    case 2:
        return suggest == RESOLVE_SKIP ? RESOLVE_MERGED : suggest;
    default:
        return RESOLVE_SKIP;
    }
}

void ClientActionResolve::Show(const Error &frame, const StrPtr &argument)
{
    // Binding changes the Error, and the same frames are used again on each round of the question,
    // so the argument must go to a copy.
    Error shown(frame);
    shown << argument;
    if (ui) ui->Message(&shown);
}

void ClientActionResolve::ShowChoices()
{
    if (IsSet(promptType)) Show(promptType, TextOf(type));
    if (IsSet(actionTheirs)) Show(promptTheirs, TextOf(actionTheirs));
    if (IsSet(actionYours)) Show(promptYours, TextOf(actionYours));
    if (IsSet(actionMerge)) Show(promptMerge, TextOf(actionMerge));
}

int ClientActionResolve::Resolve(int preview, Error *e)
{
    // These texts are formatted once, before the loop. The reference to the suggested answer
    // points at one of them, so they must live as long as it does.
    const StrBuf merge = TextOf(optMerge);
    const StrBuf yours = TextOf(optYours);
    const StrBuf theirs = TextOf(optTheirs);
    const StrBuf help = TextOf(optHelp);
    const StrBuf skip = TextOf(optSkip);
    const StrBuf automatic = TextOf(optAuto);
    const StrBuf &suggested = suggest == RESOLVE_MERGED   ? merge
                              : suggest == RESOLVE_THEIRS ? theirs
                              : suggest == RESOLVE_YOURS  ? yours
                                                          : skip;

    if (IsSet(moveReaddIgnored)) Show(userPrompt, TextOf(moveReaddIgnored));
    if (IsSet(moveReaddSkip))
    {
        Show(userPrompt, TextOf(moveReaddSkip));
        return RESOLVE_SKIP;
    }

    for (;;)
    {
        ShowChoices();
        if (preview) return RESOLVE_SKIP;

        Error question(userPrompt);
        question << suggested;
        StrBuf questionText;
        question.Fmt(&questionText, 0);
        StrBuf answer;
        if (ui) ui->Prompt(questionText, answer, 0, e);
        if (e->Test()) return RESOLVE_QUIT;
        // An empty answer becomes the suggested text and then passes through the same comparisons
        // as a typed one.
        if (!answer.Length()) answer.Set(suggested);

        // The tests run in order, so if two answers have the same text the earlier one wins.
        if (answer == skip) return RESOLVE_SKIP;
        if (answer == automatic && suggest != RESOLVE_SKIP) return suggest;
        // An answer for a choice the server did not offer falls through to the error message, and
        // the question is asked again.
        if (answer == theirs && IsSet(actionTheirs)) return RESOLVE_THEIRS;
        if (answer == yours && IsSet(actionYours)) return RESOLVE_YOURS;
        if (answer == merge && IsSet(actionMerge)) return RESOLVE_MERGED;
        if (answer == help || answer == "h")
            Show(userHelp, TextOf(type));
        else
            Show(userError, answer);
    }
}
