// The interactive resolve of a file action, driven through a scripted
// console: the answers of a table go in as typed lines, the transcript (the
// choices shown, the questions, help and error messages) comes out on the
// console; and the automatic-resolve table.

#include "client/clientactionresolve.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/clientuser.h"
#include "support/msgcatalog.h"

namespace clientactionresolve_test
{

namespace
{

// Stands in for the terminal: Read hands out the scripted input and Write collects what the client
// prints. Typed bytes are not echoed into out, so in a transcript the text that follows an answer
// continues on the question's line.
class ScriptedConsole : public ClientUserConsole
{
public:
    // Stream 2 goes to err and any other stream to out; length bounds the text, so data needs no
    // terminator.
    void Write(int stream, const char *data, int length) override
    {
        (stream == 2 ? err : out).append(data, static_cast<size_t>(length));
    }
    void Flush(int) override {}
    int Read(char *buf, int length) override
    {
        // A return of 0 reports the end of input, so a script that runs out acts like a closed
        // terminal instead of blocking the test.
        if (taken >= input.size() || length <= 0) return 0;
        *buf = input[taken++];
        // One byte per call, whatever length asks for, so taken never runs ahead of what the
        // caller has received.
        return 1;
    }
    std::string input, out, err;
    // Index of the next unread byte of input; if it is still 0 after a call, nothing was read.
    size_t taken = 0;
};

// The messages share every field of the id except code, so each one needs its own code to stay
// distinguishable.
ErrorId Info(int code, const char *fmt)
{
    return ErrorId{ErrorId::Make(E_INFO, 0, 0, 31, code), fmt};
}

// The short texts are the words a user types. A frame takes an action's text, so "at: %choice%"
// with "their move" prints as "at: their move".
const ErrorId answerMerge = Info(1, "am"), answerYours = Info(2, "ay"),
              answerTheirs = Info(3, "at"), answerHelp = Info(4, "?"), answerSkip = Info(5, "s"),
              answerAuto = Info(6, "a"), theirsAction = Info(7, "their move"),
              yoursAction = Info(8, "your place"), mergeAction = Info(9, "both"),
              theirsFrame = Info(10, "at: %choice%"), yoursFrame = Info(11, "ay: %choice%"),
              mergeFrame = Info(12, "am: %choice%"), actionType = Info(13, "move"),
              typeFrame = Info(14, "Action: %type%"), helpText = Info(15, "Help on %type%."),
              question = Info(16, "Accept (%answer%)? "),
              unknownAnswer = Info(17, "No such answer: %answer%"),
              readdIgnored = Info(18, "(readd ignored)"), readdSkip = Info(19, "(readd skipped)");

// Which action messages the server sent.
enum Actions
{
    // These are bits of a mask, not result codes: theirs is bit 1 here but result 4, and merge is
    // bit 4 here but result 2.
    THEIRS = 1,
    YOURS = 2,
    MERGE = 4,
    ALL = 7
};

// A resolve with its messages filled in by hand, wired to a user that talks to the scripted
// console.
struct Fixture
{
    explicit Fixture(int actions, int suggest) : resolve(&user)
    {
        user.SetConsole(&console);
        resolve.optMerge.Set(answerMerge);
        resolve.optYours.Set(answerYours);
        resolve.optTheirs.Set(answerTheirs);
        resolve.optHelp.Set(answerHelp);
        resolve.optSkip.Set(answerSkip);
        resolve.optAuto.Set(answerAuto);
        // The answer words are set whatever the mask says, so "ay" under THEIRS alone is refused
        // because its action is missing, not because the word is unknown.
        if (actions & THEIRS) resolve.actionTheirs.Set(theirsAction);
        if (actions & YOURS) resolve.actionYours.Set(yoursAction);
        if (actions & MERGE) resolve.actionMerge.Set(mergeAction);
        resolve.promptTheirs.Set(theirsFrame);
        resolve.promptYours.Set(yoursFrame);
        resolve.promptMerge.Set(mergeFrame);
        resolve.type.Set(actionType);
        resolve.promptType.Set(typeFrame);
        resolve.userHelp.Set(helpText);
        resolve.userPrompt.Set(question);
        resolve.userError.Set(unknownAnswer);
        resolve.suggest = suggest;
    }
    // Declaration order matters: user exists before resolve takes its address, and destruction
    // runs in reverse, so the console and the user outlive the objects pointing at them.
    ScriptedConsole console;
    ClientUser user;
    ClientActionResolve resolve;
};

// The block shown when the mask is ALL: the type first, then theirs, yours and merge.
const std::string choices = "Action: move\nat: their move\nay: your place\nam: both\n";

} // namespace

TEST(ClientActionResolveTest, AnswersPickTheChoices)
{
    struct Case
    {
        const char *what;
        int actions, suggest;
        const char *typed;
        // 0 means the input ended, 1 skip, 2 merged, 4 theirs and 5 yours; suggest uses the same
        // numbers from 1 up.
        int result;
        int asked;                       // questions shown
        std::vector<const char *> notes; // help or error lines, in order
    } cases[] = {
        {"theirs", ALL, 4, "at\n", 4, 1, {}},
        {"yours", ALL, 4, "ay\r\n", 5, 1, {}},
        {"merged", ALL, 4, "am\n", 2, 1, {}},
        {"skip", ALL, 4, "s\n", 1, 1, {}},
        {"empty answer takes the suggestion", ALL, 4, "\n", 4, 1, {}},
        {"empty answer, merged suggested", ALL, 2, "\n", 2, 1, {}},
        {"empty answer, nothing suggested", ALL, 1, "\n", 1, 1, {}},
        {"auto takes the suggestion", ALL, 5, "a\n", 5, 1, {}},
        {"auto with nothing suggested is no answer",
         ALL,
         1,
         "a\nat\n",
         4,
         2,
         {"No such answer: a"}},
        {"unknown answer asks again", ALL, 4, "x\nay\n", 5, 2, {"No such answer: x"}},
        {"help text", ALL, 4, "?\nam\n", 2, 2, {"Help on move."}},
        {"h is help too", ALL, 4, "h\nat\n", 4, 2, {"Help on move."}},
        {"a choice the server did not offer",
         THEIRS,
         4,
         "ay\nam\nat\n",
         4,
         3,
         {"No such answer: ay", "No such answer: am"}},
        {"answers compare exactly",
         ALL,
         4,
         "AT\n at\nat\n",
         4,
         3,
         {"No such answer: AT", "No such answer:  at"}},
        {"end of input quits", ALL, 4, "", 0, 1, {}},
        {"end of input after a wrong answer", ALL, 1, "a\n", 0, 2, {"No such answer: a"}},
    };
    for (const Case &c : cases)
    {
        Fixture f(c.actions, c.suggest);
        f.console.input = c.typed;
        Error e;
        EXPECT_EQ(f.resolve.Resolve(0, &e), c.result) << c.what;
        // The error must be set exactly when the result is 0, which keeps a deliberate skip (1)
        // apart from a lost terminal.
        EXPECT_EQ(e.CheckId(MsgClient::EOFReadingTerminal), c.result == 0) << c.what;

        // The transcript: the choices before every question, the question
        // with the suggested answer, and the notes in between.
        const char *suggested = c.suggest == 2   ? "am"
                                : c.suggest == 4 ? "at"
                                : c.suggest == 5 ? "ay"
                                                 : "s";
        // Rebuilt from the mask, since an action that was not sent must leave no line: THEIRS
        // alone gives "Action: move" and "at: their move".
        std::string shown = "Action: move\n";
        if (c.actions & THEIRS) shown += "at: their move\n";
        if (c.actions & YOURS) shown += "ay: your place\n";
        if (c.actions & MERGE) shown += "am: both\n";
        std::string expected;
        // For "x\nay\n" with suggestion 4 this gives the choices, "Accept (at)? ", "No such
        // answer: x" and a newline, then the choices and "Accept (at)? " again.
        for (int i = 0; i < c.asked; ++i)
        {
            expected += shown + "Accept (" + suggested + ")? ";
            // Note i is the reaction to the answer of question i; the last question has none,
            // because its answer is accepted or the input is over.
            if (i < static_cast<int>(c.notes.size())) expected += std::string(c.notes[i]) + "\n";
        }
        EXPECT_EQ(f.console.out, expected) << c.what;
    }
}

TEST(ClientActionResolveTest, PreviewAndTheReaddNotices)
{
    {
        Fixture f(ALL, 4);
        f.console.input = "at\n";
        Error e;
        // A preview returns skip even though theirs is suggested and "at" is waiting in the input.
        EXPECT_EQ(f.resolve.Resolve(1, &e), 1);
        EXPECT_EQ(f.console.out, choices); // shown once, nothing asked
        EXPECT_EQ(f.console.taken, 0u);
    }
    {
        // Shown once before the first question, not again.
        Fixture f(ALL, 4);
        f.resolve.moveReaddIgnored.Set(readdIgnored);
        f.console.input = "x\nat\n";
        Error e;
        EXPECT_EQ(f.resolve.Resolve(0, &e), 4);
        // The notice is put into the question frame as its %answer%, hence the doubled
        // parentheses, and a newline ends it because no answer is read there.
        EXPECT_EQ(f.console.out, "Accept ((readd ignored))? \n" + choices +
                                     "Accept (at)? No such answer: x\n" + choices +
                                     "Accept (at)? ");
    }
    {
        // Shown, then the action is skipped without a question.
        Fixture f(ALL, 4);
        f.resolve.moveReaddSkip.Set(readdSkip);
        f.console.input = "at\n";
        Error e;
        // The result is skip although the suggestion is 4, and the choices are not printed either.
        EXPECT_EQ(f.resolve.Resolve(0, &e), 1);
        EXPECT_EQ(f.console.out, "Accept ((readd skipped))? \n");
        EXPECT_EQ(f.console.taken, 0u);
    }
    {
        // Without the type frame the type line is not shown; without a
        // question text the prompt is empty.
        Fixture f(THEIRS, 4);
        f.resolve.promptType.Clear();
        f.resolve.userPrompt.Clear();
        f.console.input = "\n";
        Error e;
        // The empty line still takes suggestion 4, so clearing the question text hides the prompt
        // without changing how answers are read.
        EXPECT_EQ(f.resolve.Resolve(0, &e), 4);
        EXPECT_EQ(f.console.out, "at: their move\n");
    }
}

TEST(ClientActionResolveTest, AutoResolveModes)
{
    struct Case
    {
        int suggest;
        // Mode 0 returns the suggestion, mode 1 turns merged (2) into skip, mode 2 turns skip (1)
        // into merged, and mode 3 skips whatever is suggested.
        int mode0, mode1, mode2, mode3;
    } cases[] = {
        {1, 1, 1, 2, 1},
        {2, 2, 1, 2, 1},
        {4, 4, 4, 4, 1},
        {5, 5, 5, 5, 1},
    };
    for (const Case &c : cases)
    {
        // No user is given, so the automatic modes have to decide from suggest alone, without
        // asking.
        ClientActionResolve r(nullptr);
        r.suggest = c.suggest;
        EXPECT_EQ(r.AutoResolve(0), c.mode0) << c.suggest;
        EXPECT_EQ(r.AutoResolve(1), c.mode1) << c.suggest;
        EXPECT_EQ(r.AutoResolve(2), c.mode2) << c.suggest;
        EXPECT_EQ(r.AutoResolve(3), c.mode3) << c.suggest;
        // A mode outside the table skips rather than falling back to the suggestion.
        EXPECT_EQ(r.AutoResolve(-1), 1) << c.suggest;
    }

    // The names must match exactly: a lower-case "o" or a trailing space already turns theirs (4)
    // into skip (1).
    struct Suggestion
    {
        const char *autoResult;
        int suggest;
    } suggestions[] = {
        {"rOptTheirs", 4}, {"rOptMerge", 2},  {"rOptYours", 5},   {"rOptSkip", 1},
        {"", 1},           {"roptTheirs", 1}, {"rOptTheirs ", 1},
    };
    for (const Suggestion &s : suggestions)
        EXPECT_EQ(ClientActionResolve::SuggestionFor(StrRef(s.autoResult)), s.suggest)
            << s.autoResult;
}

} // namespace clientactionresolve_test
