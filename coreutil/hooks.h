// Start and end hooks: units register a pair under an order number, the
// entry function creates a HookRunner first thing, which runs the start
// hooks in ascending order, and its end runs the end hooks in descending
// order. A hook returning 0, throwing or empty stops its run.

#pragma once

#include <functional>

using Hook = std::function<int()>;

// Adds start (always) and end (when set) under order; among equal orders
// the start hooks run in registration order, the end hooks in reverse.
// Returns 0, so a registrant can initialise a static variable with it.
int registerHooks(int order, Hook start, Hook end = Hook());

class HookRunner
{
public:
    // Runs the start hooks and empties the start registry.
    HookRunner();
    // Runs the end hooks; they stay registered.
    ~HookRunner();
    HookRunner(const HookRunner &) = delete;
    HookRunner &operator=(const HookRunner &) = delete;
};
