// Internals of command-group references shared with the tests: the
// process-wide token counter, so that tests can count the tokens drawn and
// bring the counter to its wrap.

#pragma once

#include <QtGlobal>

namespace Op
{

// Increments the counter and returns its new value, skipping 0.
quint64 drawCommandGroupToken();
// The counter's current value (the last token drawn).
quint64 commandGroupTokenCounter();
void setCommandGroupTokenCounterForTesting(quint64 value);

} // namespace Op
