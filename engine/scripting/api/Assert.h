#pragma once
// QuarnEngine.Assertions: Assert and AssertionException. A failed assertion logs an Assert
// entry with a two-part message, or raises AssertionException when a debugger is attached or
// the raise-exceptions flag is set. Call sites use QUARN_ASSERT_CALL, which compiles to
// nothing (arguments unevaluated) unless QUARN_ASSERTIONS is defined for that code.
#include <type_traits>
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace Assertions
{
class AssertionException : public managed::Exception
{
public:
    AssertionException(managed::String* message, managed::String* userMessage);
    static managed::Class* StaticClass();
    managed::Class* GetClass() const override { return StaticClass(); }
    // The base message, then a line feed and the user message when there is one.
    managed::Ref<managed::String> get_Message() const;
    managed::Ref<managed::String> m_UserMessage;
};

struct Assert
{
    // False until a script sets it; nothing in the engine does.
    static bool raiseExceptions;
    // The runtime's "debugger attached" query; null answers no (as in the player).
    static bool (*debuggerAttachedQuery)();

    static void IsTrue(bool condition);
    static void IsTrue(bool condition, managed::String* message);
    static void IsFalse(bool condition);
    static void IsFalse(bool condition, managed::String* message);
    static void AreEqual(Object* expected, Object* actual, managed::String* message);
    static void IsNull(Object* value, managed::String* message);
    static void IsNotNull(Object* value, managed::String* message);
    static void Fail(managed::String* message, managed::String* userMessage);

    // Message builders.
    static managed::Ref<managed::String> BooleanFailure(bool expected);
    static managed::Ref<managed::String> EqualityFailure(managed::Object* actual, managed::Object* expected,
                                                         bool expectEqual);
    static managed::Ref<managed::String> NullFailure(managed::Object* value, bool expectNull);

    // The generic forms: engine-object types take the object forms (a destroyed object counts
    // as null); other types compare with the comparer (the type's own equality by default).
    template <typename T>
    static void AreEqual(const T& expected, const T& actual, managed::String* message = nullptr,
                         bool (*comparer)(const T&, const T&) = &DefaultEquals<T>);
    template <typename T> static void IsNull(T* value, managed::String* message = nullptr);
    template <typename T> static void IsNotNull(T* value, managed::String* message = nullptr);

    template <typename T> static bool DefaultEquals(const T& a, const T& b)
    {
        if constexpr (std::is_pointer_v<T>)
        {
            if (a == nullptr || b == nullptr)
                return a == b;
            return a->Equals(b);
        }
        else
            return a == b;
    }

private:
    template <typename T> static managed::Ref<managed::Object> Boxed(const T& value);
};

// The generic cast: null stays null, an instance of the class passes, anything else raises
// ArgumentException naming both types.
managed::Object* CastOrRaise(managed::Object* value, managed::Class* klass);
template <typename T> T* CastOrRaise(managed::Object* value)
{
    return static_cast<T*>(CastOrRaise(value, T::StaticClass()));
}

template <typename T> managed::Ref<managed::Object> Assert::Boxed(const T& value)
{
    if constexpr (std::is_pointer_v<T>)
        return managed::Ref<managed::Object>(value);
    else
        return managed::Ref<managed::Object>(managed::Box(value).Get());
}

template <typename T>
void Assert::AreEqual(const T& expected, const T& actual, managed::String* message,
                      bool (*comparer)(const T&, const T&))
{
    if constexpr (std::is_pointer_v<T> && std::is_base_of_v<Object, std::remove_pointer_t<T>>)
        AreEqual(static_cast<Object*>(expected), static_cast<Object*>(actual), message);
    else
    {
        if (comparer == nullptr)
            managed::ThrowNullReference();
        if (comparer(actual, expected))
            return;
        managed::Ref<managed::Object> a = Boxed(actual), e = Boxed(expected);
        Fail(EqualityFailure(a.Get(), e.Get(), true).Get(), message);
    }
}

template <typename T> void Assert::IsNull(T* value, managed::String* message)
{
    if constexpr (std::is_base_of_v<Object, T>)
        IsNull(static_cast<Object*>(value), message);
    else if (value != nullptr)
        Fail(NullFailure(value, true).Get(), message);
}

template <typename T> void Assert::IsNotNull(T* value, managed::String* message)
{
    if constexpr (std::is_base_of_v<Object, T>)
        IsNotNull(static_cast<Object*>(value), message);
    else if (value == nullptr)
        Fail(NullFailure(nullptr, false).Get(), message);
}

void RegisterAssertions(managed::Image& image);
} // namespace Assertions
} // namespace QuarnEngine

#if defined(QUARN_ASSERTIONS)
#define QUARN_ASSERT_CALL(METHOD, ...) ::QuarnEngine::Assertions::Assert::METHOD(__VA_ARGS__)
#else
#define QUARN_ASSERT_CALL(METHOD, ...) ((void)0)
#endif
