// A scripted server keyed by command word, for tests that run chains of
// different commands through a context (the connection checker, the
// client-root sniffer): each command plays the steps given for its word,
// whichever pooled connection runs it, and every command is recorded with
// its arguments in the order the server saw them. Installed in the pool's
// factory hook while the object lives.

#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

#include "scriptedconnection_fixture.h"

class CommandScript
{
public:
    using Steps = QList<ScriptedConnection::Step>;

    CommandScript();
    ~CommandScript();
    CommandScript(const CommandScript &) = delete;
    CommandScript &operator=(const CommandScript &) = delete;

    // The steps of every later command with this word (none: a command
    // without output that succeeds).
    void set(const QString &command, const Steps &steps);
    // "command arg arg" per command run so far.
    QStringList commands() const;

    // A tagged record of name/value pairs.
    static ScriptedConnection::Step record(const QList<QPair<const char *, QString>> &fields);
    // The client library's Finished call at the end of a command, where
    // the info task hands out the record it collected.
    static ScriptedConnection::Step finished();

    struct Shared
    {
        mutable QMutex lock;
        QHash<QString, Steps> steps;
        QStringList log;
    };

private:
    std::shared_ptr<Shared> shared;
};
