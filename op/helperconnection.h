// The connection the pool hands to personal-server ("clone") operations: in
// place of a ClientApi link it drives two of the client library's
// personal-server helpers (client/serverhelperapi.h), a local one for the
// personal server being made and a remote one for the shared server it is
// cloned from, through the steps of a clone sequence, each step one "clone"
// operation naming itself with a "-x" argument. The pool keeps one object
// from a sequence's first step to its last, and counts its helpers as a
// live link through helperConnected and helperDisconnected.

#pragma once

#include <QStringList>

#include "op/connection.h"

class ServerHelperApi;
class StrBufDict;
struct ErrorId;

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

    // Steps: "Clone Filepath" or "Clone Remote" (read the options, prepare
    // the clone), "Init Local Server", "Clone From Remote" (fetch, then hand
    // the caller one tagged record of the new server's connection values).
    // A named step that is none of these runs nothing and succeeds.
    void setSettings(const ConnectionSettings &settings) override;
    bool run(const QString &command, const QStringList &arguments,
             const CommandGroupRef &commandGroup, bool tagged, int maxLockTime, int maxResults,
             int maxScanRows, ClientUser *ui, const QString &prog, bool keepKnownProtocol,
             Error *e) override;
    void cancel(bool byUser) override;
    void closeLink() override;
    bool openLink(const QString &prog, const QString &command, Error *e) override;
    bool finishCommand(bool keepKnownProtocol, Error *e) override;

    // The options a preparing step reads, for tests.
    QString filePath() const { return helperFilePath; }
    QString remoteName() const { return remoteServerName; }
    QString directory() const { return helperDirectory; }
    QString serverProgram() const { return serverProgramPath; }
    QString remotePort() const { return remoteServerPort; }
    QString depthText() const { return depthValue; }
    bool isDepthGiven() const { return depthGiven; }
    // The depth "Clone From Remote" fetches with: 1 to 20, else 0.
    int fetchDepth() const;
    void parseCloneOptions(const QStringList &arguments);

    ServerHelperApi *localServerHelper() const { return localHelper; }
    ServerHelperApi *remoteServerHelper() const { return remoteHelper; }

signals:
    void helperConnected();
    void helperDisconnected();

private:
    void createHelpers(Error *e);
    void setStepError(Error *e, const ErrorId &id, const QStringList &texts = {}) const;
    void prepareClone(Error *e);
    void cloneFilepath(Error *e);
    void cloneRemote(Error *e);
    void finalizePersonalServer(Error *e);
    QByteArray specificText(const QString &text) const;

    ServerHelperApi *localHelper = nullptr;  // owned
    ServerHelperApi *remoteHelper = nullptr; // owned, made and deleted with localHelper
    bool depthGiven = false;
    QString helperFilePath;
    QString remoteServerName;
    QString helperDirectory;
    QString serverProgramPath;
    QString remoteServerPort;
    QString depthValue;
    ClientUser *ui = nullptr;     // not owned: the caller of the running step
    StrBufDict *record = nullptr; // owned, made by the last step
};

} // namespace Op
