// The recording test prompter (recordingprompter_fixture.h).

#include "recordingprompter_fixture.h"

RecordingPrompter::RecordingPrompter(QObject *parent) : Op::ErrorPrompter(parent) {}

// Both overloads keep their answers as ints in one queue per prompt name, so the override that
// takes one has to turn it back into the right type. The name must match the string the override
// uses exactly: a misspelt one is stored without complaint and the prompt still gives its
// fallback.
void RecordingPrompter::script(const QString &prompt, Result answer)
{
    answers[prompt].append(int(answer));
}

// Stored as 1 or 0 and read back with != 0 by the two prompts that return bool.
void RecordingPrompter::script(const QString &prompt, bool answer)
{
    answers[prompt].append(answer ? 1 : 0);
}

void RecordingPrompter::setPasswords(const QString &password, const QString &oldPassword)
{
    passwordAnswer = password;
    oldPasswordAnswer = oldPassword;
}

QStringList RecordingPrompter::callNames() const
{
    QStringList names;
    for (const Call &call : recorded)
        names.append(call.name);
    return names;
}

int RecordingPrompter::count(const QString &prompt) const
{
    int n = 0;
    for (const Call &call : recorded)
        n += call.name == prompt;
    return n;
}

// Forgets the recorded calls and the unused answers, but the passwords stay. A reference held from
// calls() sees the emptied list.
void RecordingPrompter::clear()
{
    recorded.clear();
    answers.clear();
}

// The reference points into the list, so it holds only until the list next changes. Callers fill
// in the fields before they emit called(), because a slot may trigger another prompt or call
// clear().
RecordingPrompter::Call &RecordingPrompter::record(const QString &name)
{
    recorded.append(Call());
    recorded.last().name = name;
    return recorded.last();
}

// Removes the answer it returns. A prompt that was never scripted and one whose queue has run dry
// both get the fallback, and find() avoids adding an empty entry just by asking.
int RecordingPrompter::take(const QString &prompt, int fallback)
{
    auto found = answers.find(prompt);
    if (found == answers.end() || found->isEmpty()) return fallback;
    return found->takeFirst();
}

// The prompts share this order: record the call, take the answer, then emit. As the answer is
// already held when called() goes out, a slot that scripts another one affects the next call, not
// this one.
Op::ErrorPrompter::Result RecordingPrompter::promptPassword(const Op::Configuration &config,
                                                            const Op::Message &msg,
                                                            const QString &remote, bool retry)
{
    const QString name = QStringLiteral("promptPassword");
    Call &call = record(name);
    call.configuration = config;
    call.message = msg;
    call.remote = remote;
    call.flag = retry;
    const Result answer = Result(take(name, Cancel));
    emit called(name);
    return answer;
}

Op::ErrorPrompter::Result
RecordingPrompter::promptOldAndNewPassword(const Op::Configuration &config, const Op::Message &msg)
{
    const QString name = QStringLiteral("promptOldAndNewPassword");
    Call &call = record(name);
    call.configuration = config;
    call.message = msg;
    const Result answer = Result(take(name, Cancel));
    emit called(name);
    return answer;
}

Op::ErrorPrompter::Result RecordingPrompter::promptMFAuth(const Op::Configuration &config,
                                                          const Op::Message &msg)
{
    const QString name = QStringLiteral("promptMFAuth");
    Call &call = record(name);
    call.configuration = config;
    call.message = msg;
    const Result answer = Result(take(name, Cancel));
    emit called(name);
    return answer;
}

// Not answered from the script. The member is read after the signal, so a slot that runs directly
// can still change the password through setPasswords().
QString RecordingPrompter::password()
{
    record(QStringLiteral("password"));
    emit called(QStringLiteral("password"));
    return passwordAnswer;
}

QString RecordingPrompter::oldPassword()
{
    record(QStringLiteral("oldPassword"));
    emit called(QStringLiteral("oldPassword"));
    return oldPasswordAnswer;
}

Op::ErrorPrompter::Result RecordingPrompter::promptFingerprint(const Op::Configuration &config,
                                                               const Op::Message &msg)
{
    const QString name = QStringLiteral("promptFingerprint");
    Call &call = record(name);
    call.configuration = config;
    call.message = msg;
    const Result answer = Result(take(name, Cancel));
    emit called(name);
    return answer;
}

Op::ErrorPrompter::Result RecordingPrompter::promptConnection(const Op::Configuration &config,
                                                              const Op::Message &msg)
{
    const QString name = QStringLiteral("promptConnection");
    Call &call = record(name);
    call.configuration = config;
    call.message = msg;
    // The qualified call skips virtual dispatch, which would otherwise come back here without end.
    // It is an argument, so the base class runs even when a scripted answer replaces its result.
    const Result answer = Result(take(name, ErrorPrompter::promptConnection(config, msg)));
    emit called(name);
    return answer;
}

Op::ErrorPrompter::Result RecordingPrompter::promptReconnect()
{
    const QString name = QStringLiteral("promptReconnect");
    record(name);
    const Result answer = Result(take(name, ErrorPrompter::promptReconnect()));
    emit called(name);
    return answer;
}

bool RecordingPrompter::promptUrlAuthRetry(const Op::Configuration &config)
{
    const QString name = QStringLiteral("promptUrlAuthRetry");
    record(name).configuration = config;
    const bool answer = take(name, ErrorPrompter::promptUrlAuthRetry(config)) != 0;
    emit called(name);
    return answer;
}

bool RecordingPrompter::promptUnhandledError(Op::Operation *op, const Op::Message &msg)
{
    const QString name = QStringLiteral("promptUnhandledError");
    Call &call = record(name);
    // Only the pointer is kept. It says nothing about whether the operation still exists when a
    // test reads the call later.
    call.operation = op;
    call.message = msg;
    const bool answer = take(name, ErrorPrompter::promptUnhandledError(op, msg)) != 0;
    emit called(name);
    return answer;
}

void RecordingPrompter::showWarning(const QString &title, const QString &text)
{
    Call &call = record(QStringLiteral("showWarning"));
    call.title = title;
    call.text = text;
    emit called(QStringLiteral("showWarning"));
}

#include "moc_recordingprompter_fixture.cpp"
