// A test error prompter: it records every call with its arguments and
// answers from a script, prompt by prompt in order; when a prompt's script
// is used up it answers as the interface does by default (Cancel for the
// prompts the interface leaves to hosts). Suites of the scheduler and its
// recovery flows install it in place of a host's prompter.

#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "op/errorprompter.h"

class RecordingPrompter : public Op::ErrorPrompter
{
    Q_OBJECT

public:
    struct Call
    {
        QString name;                       // the prompt's name, "promptPassword" and so on
        Op::Configuration configuration;    // when the prompt takes one
        Op::Message message;                // when the prompt takes one
        QString remote;                     // promptPassword
        bool flag = false;                  // promptPassword's last argument
        Op::Operation *operation = nullptr; // promptUnhandledError
        QString title;                      // showWarning
        QString text;                       // showWarning
    };

    explicit RecordingPrompter(QObject *parent = nullptr);

    // Queues the next answers of a prompt (by its name).
    void script(const QString &prompt, Result answer);
    void script(const QString &prompt, bool answer);
    // What password() and oldPassword() return.
    void setPasswords(const QString &password, const QString &oldPassword = QString());

    const QList<Call> &calls() const { return recorded; }
    QStringList callNames() const;
    int count(const QString &prompt) const;
    void clear();

    Result promptPassword(const Op::Configuration &config, const Op::Message &msg,
                          const QString &remote, bool retry) override;
    Result promptOldAndNewPassword(const Op::Configuration &config,
                                   const Op::Message &msg) override;
    Result promptMFAuth(const Op::Configuration &config, const Op::Message &msg) override;
    QString password() override;
    QString oldPassword() override;
    Result promptFingerprint(const Op::Configuration &config, const Op::Message &msg) override;
    Result promptConnection(const Op::Configuration &config, const Op::Message &msg) override;
    Result promptReconnect() override;
    bool promptUrlAuthRetry(const Op::Configuration &config) override;
    bool promptUnhandledError(Op::Operation *op, const Op::Message &msg) override;
    void showWarning(const QString &title, const QString &text) override;

signals:
    // After each call is recorded, for tests that wait for a prompt.
    void called(const QString &prompt);

private:
    Call &record(const QString &name);
    // The next scripted answer of a prompt, or fallback.
    int take(const QString &prompt, int fallback);

    QList<Call> recorded;
    QHash<QString, QList<int>> answers;
    QString passwordAnswer;
    QString oldPasswordAnswer;
};
