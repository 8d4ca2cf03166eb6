#include "tests/engine/scripting/api/ApiTestSupport.h"
#include "engine/scripting/api/Logger.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "platform/managed/Format.h"
#include "tests/engine/scripting/ScriptingTestSupport.h"

namespace apitest
{
std::vector<NativeLogEntry>& NativeLog()
{
    static std::vector<NativeLogEntry> entries;
    return entries;
}

namespace support_detail
{
void InternalLog(QuarnEngine::LogType t, managed::String* message, QuarnEngine::Object* context)
{
    NativeLog().push_back({"log", int(t), Utf8(message), context});
}
void InternalLogException(managed::Exception* e, QuarnEngine::Object* context)
{
    NativeLog().push_back({"exception", 4, e != nullptr ? Utf8(e->m_Message.Get()) : "<null>", context});
}
} // namespace support_detail

void EnsureApiStarted()
{
    static bool started = [] {
        scriptingtest::EnsureStarted();
        QuarnEngine::RegisterScriptingApiFoundations();
        managed::RegisterTypedInternalCall("QuarnEngine.DebugLogHandler::Internal_Log", &support_detail::InternalLog);
        managed::RegisterTypedInternalCall("QuarnEngine.DebugLogHandler::Internal_LogException",
                                           &support_detail::InternalLogException);
        return true;
    }();
    (void)started;
}

std::string Utf8(const managed::String* s)
{
    if (s == nullptr)
        return "<null>";
    return managed::Utf8Of(managed::ViewOf(s));
}
} // namespace apitest
