// ISErrorPrompter: the daemon's answers to the operations layer's prompts.
// The daemon runs unattended, so every question is answered at once and
// without the console: no password, new password or second factor is ever
// given (a valid ticket must already exist), a server key is never accepted
// (a changed key least of all), authentication through a web address is
// declined (no browser is opened), a connection error is retried (the
// scheduler's recovery flow bounds the retries), and an error nobody
// handled is printed and logged, naming its command and the revision or
// change it was about. ISConverter derives from it and is the
// prompter it installs in its context.

#pragma once

#include <QtGlobal>

#include "op/errorprompter.h"

class ISErrorPrompter : public Op::ErrorPrompter
{
    Q_OBJECT

public:
    explicit ISErrorPrompter(QObject *parent = nullptr);
    ~ISErrorPrompter() override;

public:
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

    // --check: unhandled errors go into the log only, since the check's
    // own line gives them on the console.
    void setUnhandledErrorsLoggedOnly(bool on) { unhandledLoggedOnly = on; }

protected:
    // The change the work stands at, named by the line of a command that
    // names no revision or change of its own; 0 for none.
    virtual quint64 changeInProgress() const { return 0; }

private:
    // "//depot/a.png#1 (print)", "changelist 5 (fstat)" or the command
    // alone.
    QString subjectOf(const Op::Operation &op) const;

    bool unhandledLoggedOnly = false;
};
