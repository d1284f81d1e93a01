// The stop flag a connection hands to the client library: while a command
// waits for the server the network layer asks it every PollInterval
// milliseconds, and a cleared flag makes it give the wait up. Another thread
// clears it to break off the running command; the connection later asks
// whether the network layer actually saw the stop. It also hears when the
// server's answer begins, so that a command still waiting for one can be
// told from one under way. It implements the
// client library's KeepAlive interface (net/keepalive.h).

#pragma once

#include <QElapsedTimer>
#include <QMutex>

#include "net/keepalive.h"

namespace Op
{

class CommandStopFlag : public ::KeepAlive
{
public:
    CommandStopFlag() = default;

    // Network layer: false once stop() was called; remembers that it was
    // asked then.
    bool IsAlive() override;
    // Network layer: the server's answer to the command has begun.
    void Pulse() override;
    // Network layer: the usual step, shorter once a stop watches for the
    // answer's silence, so that the break follows the silence closely.
    int GetPollInterval() override;

    // Alive again, no stop seen: before each command.
    void reset();
    // Breaks off the current wait at the next liveness question.
    void stop();
    // stop(), but only while the server has sent nothing of its answer:
    // true when the command is being broken off. A command whose answer is
    // under way goes on while its messages come, and is broken off once no
    // message came for silenceMs (at once when none came for that long
    // already): a link that fell silent holds nothing up.
    bool stopUnanswered(int silenceMs);
    // The network layer asked while stopped.
    bool stopSeen();

private:
    QMutex lock;
    bool alive = true;
    bool seen = false;
    bool answered = false;
    // Since the last message of the answer.
    QElapsedTimer sinceAnswer;
    // The silence after which a stopped answer is broken off; -1: none.
    int stopSilenceMs = -1;
    static constexpr int stoppedPollMs = 100;
};

} // namespace Op
