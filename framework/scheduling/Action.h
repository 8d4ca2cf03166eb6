#pragma once
// A no-argument action for the main-thread scheduler: any C++ callable, held inline up to 48
// bytes (larger ones in the memory manager's blocks), or a managed delegate. Move-only.
// IsGone answers whether the action can no longer do anything (a delegate whose every target
// is gone, or a callable whose own `bool IsGone() const` says so); the scheduler drops such a
// call, and with it what it holds, instead of keeping it queued.
#include <concepts>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include "platform/managed/Object.h"

namespace managed
{
class Delegate;
}

namespace VelmoraRuntime
{
namespace action_detail
{
void* AllocateCallable(size_t size, size_t alignment);
void FreeCallable(void* block);
} // namespace action_detail

class Action
{
public:
    Action() = default;
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Action> &&
                                                      std::is_invocable_v<std::decay_t<F>&>>>
    Action(F&& callable)
    {
        typedef std::decay_t<F> C;
        if constexpr (sizeof(C) <= kInline && alignof(C) <= alignof(std::max_align_t) &&
                      std::is_nothrow_move_constructible_v<C>)
        {
            new (m_Storage) C(std::forward<F>(callable));
            m_Invoke = [](void* s) { (*static_cast<C*>(s))(); };
            if constexpr (kAnswersGone<C>)
                m_Gone = [](const void* s) { return bool(static_cast<const C*>(s)->IsGone()); };
            m_Manage = [](void* dst, void* src) {
                C* from = static_cast<C*>(src);
                if (dst != nullptr)
                    new (dst) C(std::move(*from));
                from->~C();
            };
        }
        else
        {
            void* block = action_detail::AllocateCallable(sizeof(C), alignof(C));
            C* made = new (block) C(std::forward<F>(callable));
            *reinterpret_cast<C**>(m_Storage) = made;
            m_Invoke = [](void* s) { (**static_cast<C**>(s))(); };
            if constexpr (kAnswersGone<C>)
                m_Gone = [](const void* s) { return bool((*static_cast<const C* const*>(s))->IsGone()); };
            m_Manage = [](void* dst, void* src) {
                C** from = static_cast<C**>(src);
                if (dst != nullptr)
                {
                    *static_cast<C**>(dst) = *from;
                }
                else
                {
                    (*from)->~C();
                    action_detail::FreeCallable(*from);
                }
                *from = nullptr;
            };
        }
    }
    // Calls the delegate with no arguments; its exception is raised to the caller.
    static Action FromDelegate(managed::Ref<managed::Delegate> callback);
    // True for an action made from a delegate whose every entry has a target and each one is
    // gone (a destroyed engine object, a weak target collected, a script function released
    // with its state), or a callable that says so itself. Calling it anyway is harmless: the
    // delegate skips gone entries.
    bool IsGone() const { return m_Gone != nullptr && m_Gone(m_Storage); }

    Action(Action&& other) noexcept { MoveFrom(other); }
    Action& operator=(Action&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            MoveFrom(other);
        }
        return *this;
    }
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;
    ~Action() { Reset(); }

    explicit operator bool() const { return m_Invoke != nullptr; }
    void operator()() { m_Invoke(m_Storage); }
    void Reset()
    {
        if (m_Manage != nullptr)
            m_Manage(nullptr, m_Storage);
        m_Invoke = nullptr;
        m_Manage = nullptr;
        m_Gone = nullptr;
    }

private:
    static const size_t kInline = 48;
    template <typename C>
    static constexpr bool kAnswersGone = requires(const C& c) {
        { c.IsGone() } -> std::convertible_to<bool>;
    };
    void MoveFrom(Action& other)
    {
        if (other.m_Manage != nullptr)
            other.m_Manage(m_Storage, other.m_Storage);
        m_Invoke = other.m_Invoke;
        m_Manage = other.m_Manage;
        m_Gone = other.m_Gone;
        other.m_Invoke = nullptr;
        other.m_Manage = nullptr;
        other.m_Gone = nullptr;
    }
    alignas(std::max_align_t) unsigned char m_Storage[kInline];
    void (*m_Invoke)(void*) = nullptr;
    // dst null: destroy src; else move src into dst and destroy src.
    void (*m_Manage)(void* dst, void* src) = nullptr;
    bool (*m_Gone)(const void*) = nullptr;
};
} // namespace VelmoraRuntime
