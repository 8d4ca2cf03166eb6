#pragma once
// Start-up shared by the scripting API foundation tests, and small helpers.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "platform/managed/Runtime.h"

namespace apitest
{
// The runtime, the object model and the foundation classes, once per program; the native
// side of the debug log handler is a recorder (NativeLog).
void EnsureApiStarted();
struct NativeLogEntry
{
    std::string kind; // "log" or "exception"
    int type;
    std::string text;
    managed::Object* context;
};
std::vector<NativeLogEntry>& NativeLog();
std::string Utf8(const managed::String* s);
inline uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
// The class name of the managed exception a call raised, or "" when none.
template <typename F>
std::string RaisedClass(F&& f, std::string* message = nullptr)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        if (message != nullptr && t.exception->m_Message)
            *message = Utf8(t.exception->m_Message.Get());
        return t.exception->GetClass()->name;
    }
    return "";
}
} // namespace apitest
