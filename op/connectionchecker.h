// The connection checker: verifies a connection configuration before the
// framework relies on it (the server answers, the user exists, the password
// or ticket is good, the client workspace exists and is usable here). It
// runs one ordinary operation per step through the context (info, users,
// protects -m, client -o), classifies the server's messages into one
// CheckConnectionStatus and reports it with done, or returns it from the
// blocking check. The stash makes one per check; the daemon's start ends the
// program when the verdict is not CCS_Ok. Main thread only.

#pragma once

#include <QObject>
#include <QString>

#include "op/message.h"
#include "op/optypes.h"
#include "op/tagdict.h"

namespace Op
{

class Context;
class Operation;

class ConnectionChecker : public QObject
{
    Q_OBJECT

public:
    // The context becomes the parent; every step runs through it.
    explicit ConnectionChecker(Context *context);
    ~ConnectionChecker() override;

    // Starts a check (unless one runs, whose end it then waits for) and
    // delivers events, in slices of at most checkSliceMs, until it ends.
    CheckConnectionStatus check(CheckConnectionRequest request);
    bool isRunning() const { return running; }
    // The client form of the last client step; empty when none ran.
    TagDict clientTaggedData() const { return clientData; }

    // The directory of a personal server's databases holds a readable
    // "db.user".
    static bool hasUserDatabase(const QString &serverRoot);

    static constexpr int checkSliceMs = 250;
    // How many slices the blocking checks of this checker have taken.
    int slicesForTesting() const { return slices; }

signals:
    // A server message of a step that the checker did not take up itself.
    void message(const Op::Operation &op, const Op::Message &msg);
    void done(Op::CheckConnectionStatus status);
    // The hosted service as a privileged user, and the check ended in the
    // password step.
    void needsCloudIntroFlow();

public slots:
    void start(Op::CheckConnectionRequest request);
    // The full check (CCR_CheckClient).
    void start();

protected slots:
    // Connected by name (Op::connectOperationSlots) in runStep, prefixes
    // "verifyPort", "verifyUser", "verifyPassword" and "verifyClient".
    void verifyPortMessage(const Op::Operation &op, const Op::Message &msg);
    void verifyPortDone(const Op::Operation &op);
    void verifyUserMessage(const Op::Operation &op, const Op::Message &msg);
    void verifyUserDone(const Op::Operation &op);
    void verifyPasswordMessage(const Op::Operation &op, const Op::Message &msg);
    void verifyPasswordDone(const Op::Operation &op);
    void verifyClientMessage(const Op::Operation &op, const Op::Message &msg);
    void verifyClientTaggedData(const Op::Operation &op, const Op::TagDict &data);
    void verifyClientDone(const Op::Operation &op);
    void finish();

private:
    void runStep(OperationType type, const QStringList &args, const char *prefix);
    void startUserStep();
    void startPasswordStep();
    void startClientStep();
    // done once the operation has finished.
    void endAfter(const Op::Operation &op);
    // Failures set the status by their identifier, but for a broken link's;
    // every message but the unicode refusal is passed on.
    void classify(const Op::Operation &op, const Op::Message &msg);
    // The client library's connection failures (a dropped or silent link).
    static constexpr int linkFailureGeneric = 38;
    static bool isLinkFailure(const Op::Message &msg);

    bool running = false;
    bool ignoreFailure = false;
    Context *context;
    CheckConnectionRequest request = OpTypes_h::CCR_None;
    CheckConnectionStatus status = OpTypes_h::CCS_Ok;
    TagDict clientData;
    bool hosted = false;
    bool privilegedUser = false;
    int slices = 0;
};

} // namespace Op
