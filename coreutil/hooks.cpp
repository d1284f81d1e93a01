// The two hook registries and their runs. The registries are created on
// first use (registrants may run before anything else); the runs happen on
// the entry function's thread.

#include "coreutil/hooks.h"

#include <map>
#include <mutex>
#include <vector>

namespace
{

struct Registries
{
    std::mutex mutex;
    // std::multimap keeps equal keys in insertion order.
    std::multimap<int, Hook> start;
    std::multimap<int, Hook> end;
};

Registries &registries()
{
    static Registries instance;
    return instance;
}

// False when the run must stop here.
bool runOne(const Hook &hook)
{
    if (!hook) return false;
    try
    {
        return hook() != 0;
    }
    catch (...)
    {
        // A failing hook ends the run; it must not end the program.
        return false;
    }
}

} // namespace

int registerHooks(int order, Hook start, Hook end)
{
    Registries &r = registries();
    std::lock_guard lock(r.mutex);
    r.start.emplace(order, std::move(start));
    if (end) r.end.emplace(order, std::move(end));
    return 0;
}

HookRunner::HookRunner()
{
    std::multimap<int, Hook> hooks;
    {
        Registries &r = registries();
        std::lock_guard lock(r.mutex);
        hooks.swap(r.start);
    }
    for (const auto &entry : hooks)
        if (!runOne(entry.second)) break;
}

HookRunner::~HookRunner()
{
    std::vector<Hook> hooks;
    {
        Registries &r = registries();
        std::lock_guard lock(r.mutex);
        for (auto it = r.end.rbegin(); it != r.end.rend(); ++it)
            hooks.push_back(it->second);
    }
    for (const Hook &hook : hooks)
        if (!runOne(hook)) break;
}
