#pragma once
// Start-up for the scripting-side web request tests: the managed runtime with the scripting
// API classes and the web classes registered, stand-ins for the natives of modules these tests
// do not start (the debug log handler, scriptable object creation, hide flags, loading a
// bundle from memory), and helpers.
#include <string>
#include <vector>
#include "platform/managed/Runtime.h"

namespace webscriptingtest
{
void EnsureStarted();

struct ScriptLogEntry
{
    int type; // 0 error, 2 warning, 3 log, 4 exception
    std::string text;
};
std::vector<ScriptLogEntry>& ScriptLog();
size_t CountLogged(int type);

// What the stand-ins saw.
int LastHideFlags();
int CreatedScriptableObjects();
uint64_t LastBundleBytes();

std::string Utf8(const managed::String* s);
managed::Ref<managed::String> S(const char* utf8);
std::string BytesText(const managed::Array* bytes);
managed::Ref<managed::Array> Bytes(const std::string& text);

// The class name of the managed exception a call raised ("" when none), and its message.
template <typename F>
std::string RaisedClass(F&& f, std::string* message = nullptr)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        if (message != nullptr)
            *message = t.exception->m_Message ? Utf8(t.exception->m_Message.Get()) : std::string("<null>");
        return t.exception->GetClass()->name;
    }
    return "";
}
// The engine side of requests for one test: the job system, the request manager and the
// platform connection; frames are pumped until a condition holds.
class RequestEnvironment
{
public:
    RequestEnvironment();
    ~RequestEnvironment();
    RequestEnvironment(const RequestEnvironment&) = delete;
    RequestEnvironment& operator=(const RequestEnvironment&) = delete;

    // Runs the main-thread queue until `done` answers true or the time is up; answers `done`.
    template <typename F>
    static bool PumpUntil(F&& done, int seconds = 20)
    {
        for (int i = 0; i < seconds * 1000 && !done(); ++i)
            PumpOnce();
        PumpOnce();
        return done();
    }
    static void PumpOnce();
};
} // namespace webscriptingtest
