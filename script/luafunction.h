// C++ callables as Lua functions, with argument checks and overloads.
//
// LuaFunction::Push makes a Lua C closure of any callable (a lambda, a
// free function or a member function, whose object is then the first
// argument).  The callable lives in a userdata upvalue that the collector
// frees.  Arguments are checked against the parameter types before the
// call; a mismatch is a Lua error naming the argument.  LuaOverload tries
// several callables in order and takes the first whose parameters fit
// exactly.

#pragma once

#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "script/luastack.h"

class LuaCallable
{
public:
    virtual ~LuaCallable() = default;
    // Whether the arguments from first to the top fit the parameters exactly.
    virtual bool Matches(lua_State *L, int first) const = 0;
    // Checks and calls; returns the number of results pushed.
    virtual int Call(lua_State *L, int first) = 0;
};

template <typename Signature> class LuaCallableOf;

template <typename R, typename... Args> class LuaCallableOf<R(Args...)> : public LuaCallable
{
public:
    explicit LuaCallableOf(std::function<R(Args...)> function) : function(std::move(function)) {}

    bool Matches(lua_State *L, int first) const override
    {
        if (lua_gettop(L) - first + 1 != static_cast<int>(sizeof...(Args))) return false;
        return CheckAll(L, first, std::index_sequence_for<Args...>{}) == 0;
    }

    int Call(lua_State *L, int first) override
    {
        if (const int bad = CheckAll(L, first, std::index_sequence_for<Args...>{}))
            throw LuaBindingError(LuaStack::ArgumentMismatch(L, bad, Expected(L, bad - first)));
        return Invoke(L, first, std::index_sequence_for<Args...>{});
    }

private:
    // The first index whose value does not fit, or 0.
    template <size_t... I> static int CheckAll(lua_State *L, int first, std::index_sequence<I...>)
    {
        (void)L; // unused without parameters
        (void)first;
        int bad = 0;
        ((bad == 0 && !LuaStack::ParameterTraits<Args>::Check(L, first + static_cast<int>(I))
              ? (bad = first + static_cast<int>(I))
              : 0),
         ...);
        return bad;
    }

    static std::string Expected(lua_State *L, int position)
    {
        (void)L;
        std::string text;
        int i = 0;
        ((i++ == position ? (text = LuaStack::ParameterTraits<Args>::Expected(L), 0) : 0), ...);
        return text;
    }

    template <size_t... I> int Invoke(lua_State *L, int first, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>)
        {
            function(LuaStack::ParameterTraits<Args>::Get(L, first + static_cast<int>(I))...);
            return 0;
        }
        else
        {
            return LuaStack::Traits<std::remove_cvref_t<R>>::Push(
                L,
                function(LuaStack::ParameterTraits<Args>::Get(L, first + static_cast<int>(I))...));
        }
    }

    std::function<R(Args...)> function;
};

// Several callables under one name, tried in order.
class LuaOverload : public LuaCallable
{
public:
    template <typename... F> explicit LuaOverload(F... functions);
    LuaOverload(LuaOverload &&) = default;

    bool Matches(lua_State *L, int first) const override;
    int Call(lua_State *L, int first) override;

private:
    std::vector<std::unique_ptr<LuaCallable>> candidates;
};

// A callable that takes exactly its parameter count: another count is
// "no matching function", while a wrong type at the right count keeps the
// ordinary argument error.
class LuaCounted : public LuaCallable
{
public:
    LuaCounted(int count, std::unique_ptr<LuaCallable> callable)
        : count(count), callable(std::move(callable))
    {
    }

    bool Matches(lua_State *L, int first) const override { return callable->Matches(L, first); }
    int Call(lua_State *L, int first) override
    {
        if (lua_gettop(L) - first + 1 != count)
            throw LuaBindingError(LuaBindingText::NoMatchingFunction);
        return callable->Call(L, first);
    }

private:
    int count;
    std::unique_ptr<LuaCallable> callable;
};

namespace LuaFunction
{

// The callable of any kind as a LuaCallable.
template <typename R, typename... Args> std::unique_ptr<LuaCallable> Make(R (*function)(Args...))
{
    return std::make_unique<LuaCallableOf<R(Args...)>>(function);
}

template <typename R, typename C, typename... Args>
std::unique_ptr<LuaCallable> Make(R (C::*method)(Args...))
{
    return std::make_unique<LuaCallableOf<R(C &, Args...)>>(
        [method](C &self, Args... args) -> R
        { return (self.*method)(std::forward<Args>(args)...); });
}

template <typename R, typename C, typename... Args>
std::unique_ptr<LuaCallable> Make(R (C::*method)(Args...) const)
{
    return std::make_unique<LuaCallableOf<R(C &, Args...)>>(
        [method](C &self, Args... args) -> R
        { return (self.*method)(std::forward<Args>(args)...); });
}

template <typename R, typename... Args>
std::unique_ptr<LuaCallable> Make(std::function<R(Args...)> function)
{
    return std::make_unique<LuaCallableOf<R(Args...)>>(std::move(function));
}

template <typename F> std::unique_ptr<LuaCallable> Make(F function)
{
    return Make(std::function(std::move(function)));
}

inline std::unique_ptr<LuaCallable> Make(std::unique_ptr<LuaCallable> callable)
{
    return callable;
}

// Exactly count arguments (the object of a method included).
template <typename F> std::unique_ptr<LuaCallable> Counted(int count, F function)
{
    return std::make_unique<LuaCounted>(count, Make(std::move(function)));
}

inline std::unique_ptr<LuaCallable> Make(LuaOverload &&overload)
{
    return std::make_unique<LuaOverload>(std::move(overload));
}

// Pushes a C closure that owns callable.
void PushCallable(lua_State *L, std::unique_ptr<LuaCallable> callable);

template <typename F> void Push(lua_State *L, F function)
{
    PushCallable(L, Make(std::move(function)));
}

} // namespace LuaFunction

template <typename... F> LuaOverload::LuaOverload(F... functions)
{
    (candidates.push_back(LuaFunction::Make(std::move(functions))), ...);
}
