// The client-root sniffer: keeps the context's record of the configured
// client workspace (Op::ClientRoot) up to date from the "client -o" replies
// that pass through the context, without a command of its own, and emits
// clientChanged when the name, the chosen root, the view or the change view
// differ from the last good record. When the form shows the workspace
// cannot be used here (bound to another host, no usable root, unloaded), it
// adds the matching error to the operation that fetched the form, so that
// its listeners (the connection checker among them) see it as a server
// error. After a "client -i" that saved the configured client it fetches
// the form once more. Main thread only.

#pragma once

#include "op/clientchangeevent.h"
#include "op/clientroot.h"
#include "op/message.h"
#include "op/sniffer.h"
#include "op/tagdict.h"

namespace Op
{

class Task;

class ClientRootSniffer : public Sniffer
{
    Q_OBJECT

public:
    explicit ClientRootSniffer(Context *context);
    ~ClientRootSniffer() override;

    ClientRoot clientRoot() const { return current; }
    // The record the current one replaced: the old side of change events.
    ClientRoot previousClientRoot() const { return previous; }

signals:
    void clientChanged(const Op::ClientChangeEvent &event);

public slots:
    // Another port, user or client (the charset does not count) forgets
    // the record, keeping it as the previous one when it was usable.
    void configurationChanging(const Op::Configuration &newConfiguration,
                               const Op::Configuration &oldConfiguration) override;
    void connectOperation(Op::Operation *op) override;

private slots:
    void clientSavedMessage(const Op::Operation &op, const Op::Message &msg);
    void onClientUpdatedMessage(const Op::Operation &op, const Op::TagDict &data);

private:
    // The error of the identifier with the arguments, as the server's
    // encoding has them, put first among the task's pending results.
    void addFailure(Task *task, const ErrorId &id, const QStringList &arguments) const;

    ClientRoot current;
    ClientRoot previous;
};

} // namespace Op
