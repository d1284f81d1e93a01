// One link to the version-control server: owns one client library
// connection (ClientApi), connects it on first use and runs one command at a
// time on it for a task on a scheduler pool thread. Around each command it
// sets the framework's protocol variables, learns the server's protocol
// facts afterwards, reaps a dropped link and lets another thread break the
// command off through its keep-alive.
//
// The pool hands connections out and takes them back; it counts live links
// from the connected and disconnected signals, which are emitted exactly when
// a connected ClientApi is made and when one is deleted. The virtual
// operations are the seam a scripted test connection overrides.

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

#include "op/commandstopflag.h"
#include "op/connectionsettings.h"
#include "op/stringtranslator.h"

class ClientApi;
class ClientUser;
class Error;

namespace Op
{

class CommandGroupRef;

class Connection : public QObject, public StringTranslator
{
    Q_OBJECT

public:
    explicit Connection(QObject *parent = nullptr);
    // Closes the link (disconnected when there was one).
    ~Connection() override;

    ConnectionSettings settings() const { return connectionSettings; }
    // The pool's settings, each time it hands the connection out: the
    // translator follows the record's unicode mode, and a different port,
    // user, charset or server protocol closes the link. A new working
    // directory alone keeps the link and is applied before the next command.
    virtual void setSettings(const ConnectionSettings &settings);

    // Whether the client root the framework learnt (the working directory
    // of the settings) is handed to the client library as the place the
    // server may have workspace files written; on by default. A program
    // that keeps no workspace files turns it off, process-wide, so that a
    // server can have it write nothing but the file a print names itself,
    // whatever roots the client environment names, and learns nothing of
    // the local files it asks about (ClientSettings::SetServerNamedWrites).
    static void setWorkspaceWritable(bool on);
    static bool workspaceWritable();

    // Runs one command: command word, arguments, command group, tagged
    // output, the three server limits (-1: none), the receiver of the
    // command's output, the program name, whether a known protocol is kept
    // without reading it again, and the error for link-level failures.
    // True when the link-level checks passed; the command's own errors go
    // to ui while it runs.
    virtual bool run(const QString &command, const QStringList &arguments,
                     const CommandGroupRef &commandGroup, bool tagged, int maxLockTime,
                     int maxResults, int maxScanRows, ClientUser *ui, const QString &prog,
                     bool keepKnownProtocol, Error *e);

    // Breaks off the running command; callable from any thread. byUser
    // reports "Operation cancelled by user."; an end without an error
    // (byUser false) is kept for sync, whose task ends it early on purpose:
    // any other command is then still reported as cancelled, so it never
    // looks complete.
    virtual void cancel(bool byUser);
    // Breaks off the running command as cancelled, but only while the
    // server has sent nothing of its answer (callable from any thread):
    // true when it is being broken off, its link then closed. A command
    // whose answer is under way is broken off once its link stays silent
    // for stopSilenceMs; a command not begun yet, or a link still being
    // made, is broken off as well, and no later command starts here.
    bool cancelIfUnanswered();
    static constexpr int stopSilenceMs = 500;

    // Ends and deletes the link, if any.
    virtual void closeLink();
    // Makes sure a connected link exists and prepares it for one command.
    virtual bool openLink(const QString &prog, const QString &command, Error *e);
    // The checks after a command: protocol facts, drop, unicode change,
    // servers too old, cancellation.
    virtual bool finishCommand(bool keepKnownProtocol, Error *e);

    // Whether a link is held (for the pool's and the tests' bookkeeping).
    bool hasLink() const { return client != nullptr; }

signals:
    void connected();
    void disconnected();
    void unicodeEnabled(bool enabled);

protected:
    // Creates and connects the ClientApi under the process-wide init lock.
    void initClient(Error *e);
    // Reaps a dropped link; true when that left an error.
    bool checkDropped(Error *e);

    ConnectionSettings connectionSettings;

private:
    QString linkDirectory() const;
    void applyWorkingDirectory();

    ClientApi *client = nullptr; // owned; null while there is no link
    CommandStopFlag stopFlag;
    std::atomic<bool> cancelRequested{false};
    // Set in openLink for "sync" only: the one command that may end quietly.
    std::atomic<bool> quietCancelAllowed{false};
    // The host stopped the work: no command starts on this connection.
    std::atomic<bool> workStopped{false};
    // The working directory changed while the link stayed open.
    bool directoryPending = false;
};

} // namespace Op

Q_DECLARE_METATYPE(Op::Connection *)
