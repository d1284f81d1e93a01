// The framework's intrusive reference counting: Countable is the base of
// objects shared between owners, Ptr the counted pointer that holds them.
// The count lives in the object, so a raw pointer handed around (as the log
// categories are) can always be turned back into a counted one.

#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace PtrUtil
{

class Countable
{
public:
    Countable() = default;
    // A copy is a new object: it starts without owners.
    Countable(const Countable &) : count(0) {}
    Countable &operator=(const Countable &) { return *this; }
    virtual ~Countable() = default;

    void addRef() const { count.fetch_add(1, std::memory_order_relaxed); }
    // True when this drop released the last count.
    bool release() const { return count.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    std::int32_t refCount() const { return count.load(std::memory_order_relaxed); }

private:
    mutable std::atomic<std::int32_t> count{0};
};

template <typename T> class Ptr
{
public:
    Ptr() = default;
    Ptr(T *object) : object(object) { take(); }
    Ptr(const Ptr &other) : object(other.object) { take(); }
    Ptr(Ptr &&other) noexcept : object(std::exchange(other.object, nullptr)) {}
    ~Ptr() { drop(); }

    Ptr &operator=(const Ptr &other) { return *this = other.object; }
    Ptr &operator=(Ptr &&other) noexcept
    {
        if (this != &other)
        {
            drop();
            object = std::exchange(other.object, nullptr);
        }
        return *this;
    }
    Ptr &operator=(T *other)
    {
        if (other != object)
        {
            drop();
            object = other;
            take();
        }
        return *this;
    }

    T *get() const { return object; }
    T *operator->() const { return object; }
    T &operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }

private:
    void take()
    {
        if (object) object->addRef();
    }
    void drop()
    {
        if (object && object->release()) delete object;
        object = nullptr;
    }

    T *object = nullptr;
};

} // namespace PtrUtil
