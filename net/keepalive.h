// KeepAlive: the interface through which a long network wait asks whether it
// should go on.  The creator owns the object; transports and endpoints only
// keep the pointer they are given.

#pragma once

class KeepAlive
{
public:
    virtual ~KeepAlive() = default;

    // False tells a waiting network operation to stop; the waiter then
    // abandons the wait with an error.
    virtual bool IsAlive() = 0;

    // Called as each message of the partner's answer arrives (not for the
    // protocol exchange or flow control); a hook for subclasses.
    virtual void Pulse() {}

    // Milliseconds between two IsAlive questions; below 1 lets the waiter
    // use its own step.
    virtual int GetPollInterval() { return 500; }
};
