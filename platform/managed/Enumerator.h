#pragma once
// IEnumerator, and C++20 coroutines that implement it: a function returning Enumerator may
// `co_yield` objects (`co_yield WaitForSeconds::New(2);`, `co_yield nullptr;`).
#include <coroutine>
#include <exception>
#include "platform/managed/Runtime.h"

namespace managed
{
class IEnumerator : public Object
{
public:
    static inline Class* s_Class = nullptr;
    static Class* StaticClass() { return Corlib().enumerator; }
    virtual bool MoveNext() = 0;
    virtual Ref<Object> get_Current() = 0;
    virtual void Reset();
};

class Enumerator;

class CoroutineEnumerator final : public IEnumerator
{
public:
    struct promise_type
    {
        Ref<Object> current;
        std::exception_ptr error;

        Enumerator get_return_object();
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(Ref<Object> value)
        {
            current = std::move(value);
            return {};
        }
        void return_void() { current = nullptr; }
        void unhandled_exception() { error = std::current_exception(); }
        static void* operator new(size_t size);
        static void operator delete(void* p);
    };
    typedef std::coroutine_handle<promise_type> Handle;

    static inline Class* s_Class = nullptr;
    static Class* StaticClass();
    Class* GetClass() const override { return StaticClass(); }

    explicit CoroutineEnumerator(Handle h) : m_Handle(h) {}
    ~CoroutineEnumerator() override;
    // Runs to the next yield; false once the body has finished. An exception thrown by the
    // body propagates out of this call (a managed one as ManagedExceptionThrow).
    bool MoveNext() override;
    // Inline: the coroutine runner reads it directly for this class at each step.
    Ref<Object> get_Current() override { return m_Handle ? m_Handle.promise().current : nullptr; }

private:
    Handle m_Handle;
};

// The return type of enumerator coroutines; an owning reference to the enumerator.
class Enumerator : public Ref<IEnumerator>
{
public:
    typedef CoroutineEnumerator::promise_type promise_type;
    Enumerator() = default;
    explicit Enumerator(Ref<IEnumerator> r) : Ref<IEnumerator>(std::move(r)) {}
};
} // namespace managed
