// Thread sanitizer builds only: process starts that do not wreck the
// sanitizer's view of the starting thread. Qt starts a child process
// (QProcess, as the test server and the unprivileged re-run use) with a
// vfork-style clone: the child shares the parent's memory, and so the
// parent thread's sanitizer state, until it execs. The runtime's clone
// handling treats every clone as a fork and, in the child, switches that
// shared state to ignore all synchronisation for good; from then on the
// parent thread's releases are lost and every hand-over it makes looks like
// a race. This definition takes the place of the runtime's clone in the
// test program: a vfork-style clone goes straight to the C library's, any
// other clone to the runtime's as before. Nothing of the sanitizer's
// checking of our code is switched off.

#if defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

namespace
{

using CloneFunction = int (*)(int (*)(void *), void *, int, void *, ...);

CloneFunction libraryClone()
{
    static const CloneFunction function = []()
    {
        void *library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        return library ? reinterpret_cast<CloneFunction>(dlsym(library, "clone")) : nullptr;
    }();
    return function;
}

CloneFunction sanitizerClone()
{
    static const CloneFunction function =
        reinterpret_cast<CloneFunction>(dlsym(RTLD_NEXT, "clone"));
    return function;
}

} // namespace

extern "C" int clone(int (*function)(void *), void *stack, int flags, void *argument, ...)
{
    va_list rest;
    va_start(rest, argument);
    pid_t *parentThreadId = va_arg(rest, pid_t *);
    void *threadStorage = va_arg(rest, void *);
    pid_t *childThreadId = va_arg(rest, pid_t *);
    va_end(rest);
    const bool vforkStyle = (flags & CLONE_VM) && !(flags & CLONE_THREAD);
    CloneFunction target = vforkStyle ? libraryClone() : sanitizerClone();
    if (!target) target = sanitizerClone();
    return target(function, stack, flags, argument, parentThreadId, threadStorage, childThreadId);
}

#endif
