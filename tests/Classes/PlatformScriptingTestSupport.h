#pragma once
// The managed runtime with the engine assembly's exception classes, for the platform layer's
// binding tests, and helpers to read what a call raised.
#include <string>
#include "engine/core/threads/Thread.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace platformscriptingtest
{
inline void StartScripting()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterScriptingApiFoundations();
        managed::OpenAssembly("QuarnEngine.dll");
        return true;
    }();
    (void)started;
}

inline std::string Utf8(const managed::String* s)
{
    if (s == nullptr)
        return "<null>";
    std::string out(size_t(s->GetLength()) * 3 + 1, '\0');
    int n = managed::ConvertUTF16toUTF8(s->GetChars(), size_t(s->GetLength()), out.data());
    if (n < 0)
        return "<ill-formed>";
    out.resize(size_t(n));
    return out;
}

struct Raised
{
    std::string nameSpace;
    std::string name;
    std::string message;
    bool any = false;
};

// What a call raised into its script: the exception's class and message.
template <typename F>
Raised RaisedBy(F&& f)
{
    Raised r;
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        r.any = true;
        const managed::Class* k = t.exception->GetClass();
        r.nameSpace = k->nameSpace;
        r.name = k->name;
        if (t.exception->m_Message)
            r.message = Utf8(t.exception->m_Message.Get());
    }
    return r;
}
} // namespace platformscriptingtest
