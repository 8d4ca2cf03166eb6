#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/FormatHelper.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
void DebugLogHandler::Internal_Log(LogType logType, managed::String* message, QuarnEngine::Object* context)
{
    static managed::InternalCall<void (*)(LogType, managed::String*, QuarnEngine::Object*)> call(
        "QuarnEngine.DebugLogHandler::Internal_Log(QuarnEngine.LogType,System.String,QuarnEngine.Object)");
    call(logType, message, context);
}

void DebugLogHandler::Internal_LogException(managed::Exception* exception, QuarnEngine::Object* context)
{
    static managed::InternalCall<void (*)(managed::Exception*, QuarnEngine::Object*)> call(
        "QuarnEngine.DebugLogHandler::Internal_LogException(System.Exception,QuarnEngine.Object)");
    call(exception, context);
}

void DebugLogHandler::LogFormat(LogType logType, QuarnEngine::Object* context, managed::String* format,
                                managed::Array* args)
{
    managed::Ref<managed::String> text = FormatHelper::Format(format, args);
    Internal_Log(logType, text.Get(), context);
}

void DebugLogHandler::LogException(managed::Exception* exception, QuarnEngine::Object* context)
{
    Internal_LogException(exception, context);
}

namespace debug_detail
{
// A registered static root, so the reachability walk sees the default logger.
managed::Ref<managed::Object> s_DefaultLogger;

Logger& DefaultLogger()
{
    Logger* logger = Debug::GetLogger();
    if (logger == nullptr)
        managed::ThrowNullReference();
    return *logger;
}

void DrawLineCall(Vector3 start, Vector3 end, Color color, float duration, bool depthTest)
{
    static managed::InternalCall<void (*)(const Vector3*, const Vector3*, const Color*, float, bool)> call(
        "QuarnEngine.Debug::INTERNAL_CALL_DrawLine(QuarnEngine.Vector3&,QuarnEngine.Vector3&,QuarnEngine.Color&,"
        "System.Single,System.Boolean)");
    call(&start, &end, &color, duration, depthTest);
}
} // namespace debug_detail

Logger* Debug::GetLogger()
{
    // The class initialiser: the default logger over a new native-backed handler, once.
    static const bool initialized = [] {
        managed::Ref<DebugLogHandler> handler = managed::New<DebugLogHandler>();
        debug_detail::s_DefaultLogger = managed::New<Logger>(handler.Get());
        managed::AddStaticRoot(&debug_detail::s_DefaultLogger);
        return true;
    }();
    (void)initialized;
    return static_cast<Logger*>(debug_detail::s_DefaultLogger.Get());
}

void Debug::Log(managed::Object* message) { debug_detail::DefaultLogger().Log(LogType::Log, message); }
void Debug::LogWithContext(managed::Object* message, QuarnEngine::Object* context)
{
    debug_detail::DefaultLogger().Log(LogType::Log, message, context);
}
void Debug::LogFormat(managed::String* format, managed::Array* args)
{
    debug_detail::DefaultLogger().LogFormat(LogType::Log, format, args);
}
void Debug::LogFormatWithContext(QuarnEngine::Object* context, managed::String* format, managed::Array* args)
{
    static_cast<LogHandler&>(debug_detail::DefaultLogger()).LogFormat(LogType::Log, context, format, args);
}
void Debug::LogError(managed::Object* message) { debug_detail::DefaultLogger().Log(LogType::Error, message); }
void Debug::LogErrorWithContext(managed::Object* message, QuarnEngine::Object* context)
{
    debug_detail::DefaultLogger().Log(LogType::Error, message, context);
}
void Debug::LogErrorFormat(managed::String* format, managed::Array* args)
{
    debug_detail::DefaultLogger().LogFormat(LogType::Error, format, args);
}
void Debug::LogErrorFormatWithContext(QuarnEngine::Object* context, managed::String* format, managed::Array* args)
{
    static_cast<LogHandler&>(debug_detail::DefaultLogger()).LogFormat(LogType::Error, context, format, args);
}
void Debug::LogWarning(managed::Object* message) { debug_detail::DefaultLogger().Log(LogType::Warning, message); }
void Debug::LogWarningWithContext(managed::Object* message, QuarnEngine::Object* context)
{
    debug_detail::DefaultLogger().Log(LogType::Warning, message, context);
}
void Debug::LogWarningFormat(managed::String* format, managed::Array* args)
{
    debug_detail::DefaultLogger().LogFormat(LogType::Warning, format, args);
}
void Debug::LogWarningFormatWithContext(QuarnEngine::Object* context, managed::String* format, managed::Array* args)
{
    static_cast<LogHandler&>(debug_detail::DefaultLogger()).LogFormat(LogType::Warning, context, format, args);
}
void Debug::LogAssertion(managed::Object* message) { debug_detail::DefaultLogger().Log(LogType::Assert, message); }
void Debug::LogException(managed::Exception* exception)
{
    debug_detail::DefaultLogger().LogException(exception, nullptr);
}
void Debug::LogExceptionWithContext(managed::Exception* exception, QuarnEngine::Object* context)
{
    debug_detail::DefaultLogger().LogException(exception, context);
}

void Debug::DrawLine(Vector3 start, Vector3 end, Color color, float duration, bool depthTest)
{
    debug_detail::DrawLineCall(start, end, color, duration, depthTest);
}
void Debug::DrawLine(Vector3 start, Vector3 end, Color color, float duration)
{
    DrawLine(start, end, color, duration, true);
}
void Debug::DrawLine(Vector3 start, Vector3 end, Color color) { DrawLine(start, end, color, 0.0f, true); }
void Debug::DrawLine(Vector3 start, Vector3 end) { DrawLine(start, end, Color::get_white(), 0.0f, true); }
void Debug::DrawRay(Vector3 start, Vector3 direction, Color color, float duration, bool depthTest)
{
    DrawLine(start, Vector3::Add(start, direction), color, duration, depthTest);
}
void Debug::DrawRay(Vector3 start, Vector3 direction, Color color, float duration)
{
    DrawRay(start, direction, color, duration, true);
}
void Debug::DrawRay(Vector3 start, Vector3 direction, Color color) { DrawRay(start, direction, color, 0.0f, true); }
void Debug::DrawRay(Vector3 start, Vector3 direction) { DrawRay(start, direction, Color::get_white(), 0.0f, true); }

void Debug::Break()
{
    static managed::InternalCall<void (*)()> call("QuarnEngine.Debug::Break()");
    call();
}
void Debug::DebugBreak()
{
    static managed::InternalCall<void (*)()> call("QuarnEngine.Debug::DebugBreak()");
    call();
}
void Debug::ClearDeveloperConsole()
{
    static managed::InternalCall<void (*)()> call("QuarnEngine.Debug::ClearDeveloperConsole()");
    call();
}
bool Debug::get_developerConsoleVisible()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Debug::get_developerConsoleVisible()");
    return call();
}
void Debug::set_developerConsoleVisible(bool visible)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.Debug::set_developerConsoleVisible(System.Boolean)");
    call(visible);
}
bool Debug::get_isDebugBuild()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Debug::get_isDebugBuild()");
    return call();
}

namespace debug_detail
{
void LogFormatOf(DebugLogHandler* self, LogType t, QuarnEngine::Object* c, managed::String* f, managed::Array* a)
{
    self->LogFormat(t, c, f, a);
}
void LogExceptionOf(DebugLogHandler* self, managed::Exception* e, QuarnEngine::Object* c) { self->LogException(e, c); }
Logger* LoggerOf() { return Debug::GetLogger(); }
} // namespace debug_detail

void RegisterDebug(managed::Image& image)
{
    namespace d = debug_detail;
    using V = Vector3;
    managed::ClassBuilder<DebugLogHandler>(image, "QuarnEngine", "DebugLogHandler")
        .Interface(LogHandler::StaticClass())
        .SelfMethod("LogFormat", &d::LogFormatOf, managed::kMethodPublic | managed::kMethodVirtual)
        .SelfMethod("LogException", &d::LogExceptionOf, managed::kMethodPublic | managed::kMethodVirtual);
    managed::Class* c = MakeStaticClass(image, "QuarnEngine", "Debug");
    using managed::AddMethod;
    AddMethod(c, "GetLogger", &d::LoggerOf);
    AddMethod(c, "Log", &Debug::Log);
    AddMethod(c, "Log", &Debug::LogWithContext);
    AddMethod(c, "LogFormat", &Debug::LogFormat);
    AddMethod(c, "LogFormat", &Debug::LogFormatWithContext);
    AddMethod(c, "LogError", &Debug::LogError);
    AddMethod(c, "LogError", &Debug::LogErrorWithContext);
    AddMethod(c, "LogErrorFormat", &Debug::LogErrorFormat);
    AddMethod(c, "LogErrorFormat", &Debug::LogErrorFormatWithContext);
    AddMethod(c, "LogWarning", &Debug::LogWarning);
    AddMethod(c, "LogWarning", &Debug::LogWarningWithContext);
    AddMethod(c, "LogWarningFormat", &Debug::LogWarningFormat);
    AddMethod(c, "LogWarningFormat", &Debug::LogWarningFormatWithContext);
    AddMethod(c, "LogAssertion", &Debug::LogAssertion);
    AddMethod(c, "LogException", &Debug::LogException);
    AddMethod(c, "LogException", &Debug::LogExceptionWithContext);
    AddMethod(c, "DrawLine", static_cast<void (*)(V, V, Color, float, bool)>(&Debug::DrawLine));
    AddMethod(c, "DrawLine", static_cast<void (*)(V, V, Color, float)>(&Debug::DrawLine));
    AddMethod(c, "DrawLine", static_cast<void (*)(V, V, Color)>(&Debug::DrawLine));
    AddMethod(c, "DrawLine", static_cast<void (*)(V, V)>(&Debug::DrawLine));
    AddMethod(c, "DrawRay", static_cast<void (*)(V, V, Color, float, bool)>(&Debug::DrawRay));
    AddMethod(c, "DrawRay", static_cast<void (*)(V, V, Color, float)>(&Debug::DrawRay));
    AddMethod(c, "DrawRay", static_cast<void (*)(V, V, Color)>(&Debug::DrawRay));
    AddMethod(c, "DrawRay", static_cast<void (*)(V, V)>(&Debug::DrawRay));
    AddMethod(c, "Break", &Debug::Break);
    AddMethod(c, "DebugBreak", &Debug::DebugBreak);
    AddMethod(c, "ClearDeveloperConsole", &Debug::ClearDeveloperConsole);
    AddMethod(c, "get_developerConsoleVisible", &Debug::get_developerConsoleVisible);
    AddMethod(c, "set_developerConsoleVisible", &Debug::set_developerConsoleVisible);
    AddMethod(c, "get_isDebugBuild", &Debug::get_isDebugBuild);
}
} // namespace QuarnEngine
