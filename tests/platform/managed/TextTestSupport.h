#pragma once
// Helpers shared by the tests of the text, time and threading classes.
#include <gtest/gtest.h>
#include <string>
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace texttest
{
// Starts the runtime before any test of these files boxes a value (boxing needs the core
// library's classes).
class RuntimeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { managed::Initialize("TestDomain"); }
};
inline ::testing::Environment* const kRuntimeEnvironment =
    ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment());

inline std::string Utf8(const managed::String* s)
{
    return managed::Utf8Of(managed::ViewOf(s));
}

inline managed::Ref<managed::String> Str(const char* utf8)
{
    return managed::String::NewUTF8(utf8);
}

inline std::string ClassNameOf(const managed::Object* o)
{
    char* name = managed::GetTypeName(o->GetClass());
    std::string s = name;
    managed::FreeRuntimeMemory(name);
    return s;
}

// "Namespace.Class" of the managed exception `f` raises, or "" when it returns.
template <typename F>
std::string RaisedBy(F f)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        return ClassNameOf(e.exception.Get());
    }
    return "";
}

// The message of the managed exception `f` raises, or "(none)".
template <typename F>
std::string MessageRaisedBy(F f)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        return Utf8(e.exception->m_Message.Get());
    }
    return "(none)";
}

// A registered method by class and parameter types' names, for the registration checks.
inline managed::Method* FindRegistered(const char* nameSpace, const char* className, const char* method, int params)
{
    managed::Class* c = managed::GetCorlib()->FindClass(nameSpace, className);
    return c != nullptr ? managed::FindMethod(c, method, params) : nullptr;
}
} // namespace texttest
