// The connection the pool hands to personal-server ("clone") operations: in
// place of a ClientApi link it drives the client library's personal-server
// helpers through the steps of a clone sequence, each step one "clone"
// operation naming itself with a "-x" argument. The pool keeps one object
// from a sequence's first step to its last, and counts its helpers as a
// live link through helperConnected and helperDisconnected.

#pragma once

#include <QStringList>

#include "op/connection.h"

namespace Op
{

class HelperConnection : public Connection
{
    Q_OBJECT

public:
    explicit HelperConnection(QObject *parent = nullptr);
    ~HelperConnection() override;

    // The step a clone operation names: the rest of its first argument of
    // three or more characters that begins "-x", trimmed; empty when none.
    static QString cloneStepName(const QStringList &arguments);

    // The steps come with the personal-server helpers; until then a run
    // fails with "No clone sequence entry." when no step is named and does
    // nothing otherwise.
    void setSettings(const ConnectionSettings &settings) override;
    bool run(const QString &command, const QStringList &arguments,
             const CommandGroupRef &commandGroup, bool tagged, int maxLockTime, int maxResults,
             int maxScanRows, ClientUser *ui, const QString &prog, bool keepKnownProtocol,
             Error *e) override;
    void cancel(bool byUser) override;
    void closeLink() override;
    bool openLink(const QString &prog, const QString &command, Error *e) override;
    bool finishCommand(bool keepKnownProtocol, Error *e) override;

signals:
    void helperConnected();
    void helperDisconnected();
};

} // namespace Op
