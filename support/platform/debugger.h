// Whether a debugger is attached, and breaking into it.

#pragma once

namespace Platform
{

// True when a tracer is attached to the process (TracerPid in
// /proc/self/status is not 0).
bool DebuggerAttached();

// Stops in the attached debugger (SIGTRAP).  Without a debugger the default
// action of SIGTRAP would end the process, so callers check first.
void BreakIntoDebugger();

} // namespace Platform
