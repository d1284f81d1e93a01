// The interface through which the operations layer asks the host when a
// command fails in a way only a person (or the host's policy) can resolve:
// passwords, multi-factor authentication, trust in a server key, connection
// retries, URL-based authentication and errors no recovery flow takes up.
//
// The host derives from it and installs one instance in the context, which
// places it in the scheduler; the scheduler owns the installed prompter. All
// calls come on the main thread and may block (a modal dialog, a nested
// event loop). Any answer other than Proceed counts as Cancel.

#pragma once

#include <QObject>
#include <QString>

#include "op/configuration.h"
#include "op/message.h"

namespace Op
{

class Operation;

class ErrorPrompter : public QObject
{
    Q_OBJECT

public:
    enum Result
    {
        Proceed = 0,
        Cancel = 1
    };

    explicit ErrorPrompter(QObject *parent = nullptr);
    ~ErrorPrompter() override;

    // A login after a preflight failed; remote names the remote of the
    // command that needed the login (empty for ordinary commands). The
    // scheduler always passes true as the last argument.
    virtual Result promptPassword(const Configuration &config, const Message &msg,
                                  const QString &remote, bool retry) = 0;
    // The server demands a new password.
    virtual Result promptOldAndNewPassword(const Configuration &config, const Message &msg) = 0;
    virtual Result promptMFAuth(const Configuration &config, const Message &msg) = 0;
    // The (new) password after a Proceed.
    virtual QString password() = 0;
    // The current password after a Proceed of promptOldAndNewPassword.
    virtual QString oldPassword() = 0;
    // A new or changed server key; msg's argument "key" is its fingerprint.
    virtual Result promptFingerprint(const Configuration &config, const Message &msg) = 0;
    // A connection failure; by default the host declines the retry.
    virtual Result promptConnection(const Configuration &config, const Message &msg);
    virtual Result promptReconnect();
    // Whether to log in again for URL-based authentication; by default not.
    virtual bool promptUrlAuthRetry(const Configuration &config);
    // An error no recovery flow took up; the answer becomes the operation's
    // suppressErrorDialog (true: report none of its later failures).
    virtual bool promptUnhandledError(Operation *op, const Message &msg);
    virtual void showWarning(const QString &title, const QString &text);
};

} // namespace Op
