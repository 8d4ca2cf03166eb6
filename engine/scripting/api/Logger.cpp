#include "engine/scripting/api/Logger.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
const char* const Logger::kNullText = "Null";
const char16_t* const Logger::kMessageFormat = u"{0}";

Logger::Logger(LogHandler* handler) : logHandler(handler) {}

bool Logger::IsLogTypeAllowed(LogType logType) const
{
    if (!logEnabled)
        return false;
    if (logType == LogType::Exception)
        return true;
    return filterLogType != LogType::Exception && int32_t(logType) <= int32_t(filterLogType);
}

managed::Ref<managed::String> Logger::GetString(managed::Object* message)
{
    if (message == nullptr)
        return managed::String::NewUTF8(kNullText);
    return message->ToString();
}

managed::Ref<managed::Array> Logger::MessageArguments(managed::Object* message)
{
    managed::Ref<managed::Array> args = managed::Array::New(managed::Corlib().object, 1);
    if (!args)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    managed::Ref<managed::String> text = GetString(message);
    args->SetRef(0, text.Get());
    return args;
}

void Logger::Log(LogType logType, managed::Object* message)
{
    if (!IsLogTypeAllowed(logType))
        return;
    managed::Ref<managed::String> format = managed::String::NewUTF16(kMessageFormat, 3);
    managed::Ref<managed::Array> args = MessageArguments(message);
    logHandler->LogFormat(logType, nullptr, format.Get(), args.Get());
}

void Logger::Log(LogType logType, managed::Object* message, QuarnEngine::Object* context)
{
    if (!IsLogTypeAllowed(logType))
        return;
    managed::Ref<managed::String> format = managed::String::NewUTF16(kMessageFormat, 3);
    managed::Ref<managed::Array> args = MessageArguments(message);
    logHandler->LogFormat(logType, context, format.Get(), args.Get());
}

void Logger::LogFormat(LogType logType, managed::String* format, managed::Array* args)
{
    if (IsLogTypeAllowed(logType))
        logHandler->LogFormat(logType, nullptr, format, args);
}

void Logger::LogFormat(LogType logType, QuarnEngine::Object* context, managed::String* format, managed::Array* args)
{
    if (IsLogTypeAllowed(logType))
        logHandler->LogFormat(logType, context, format, args);
}

void Logger::LogException(managed::Exception* exception, QuarnEngine::Object* context)
{
    if (logEnabled)
        logHandler->LogException(exception, context);
}

namespace logger_detail
{
LogHandler* GetHandler(Logger* self) { return self->get_logHandler(); }
void SetHandler(Logger* self, LogHandler* h) { self->set_logHandler(h); }
bool GetEnabled(Logger* self) { return self->get_logEnabled(); }
void SetEnabled(Logger* self, bool v) { self->set_logEnabled(v); }
LogType GetFilter(Logger* self) { return self->get_filterLogType(); }
void SetFilter(Logger* self, LogType t) { self->set_filterLogType(t); }
bool Allowed(Logger* self, LogType t) { return self->IsLogTypeAllowed(t); }
void Log2(Logger* self, LogType t, managed::Object* m) { self->Log(t, m); }
void Log3(Logger* self, LogType t, managed::Object* m, QuarnEngine::Object* c) { self->Log(t, m, c); }
void LogFormat3(Logger* self, LogType t, managed::String* f, managed::Array* a) { self->LogFormat(t, f, a); }
void LogFormat4(Logger* self, LogType t, QuarnEngine::Object* c, managed::String* f, managed::Array* a)
{
    self->LogFormat(t, c, f, a);
}
void LogException2(Logger* self, managed::Exception* e, QuarnEngine::Object* c) { self->LogException(e, c); }
} // namespace logger_detail

void RegisterLogger(managed::Image& image)
{
    namespace d = logger_detail;
    using managed::kMethodPublic;
    using managed::kMethodVirtual;
    managed::ClassBuilder<LogType>(image, "QuarnEngine", "LogType")
        .Literal("Error", LogType::Error)
        .Literal("Assert", LogType::Assert)
        .Literal("Warning", LogType::Warning)
        .Literal("Log", LogType::Log)
        .Literal("Exception", LogType::Exception);
    managed::Class* handler =
        managed::ClassBuilder<LogHandler>(image, "QuarnEngine", "ILogHandler", managed::kClassKindInterface);
    managed::ClassBuilder<Logger>(image, "QuarnEngine", "Logger")
        .Interface(handler)
        .Field("logHandler", &Logger::logHandler, managed::kFieldPrivate)
        .Field("logEnabled", &Logger::logEnabled, managed::kFieldPrivate)
        .Field("filterLogType", &Logger::filterLogType, managed::kFieldPrivate)
        .Constructor<LogHandler*>()
        .SelfMethod("get_logHandler", &d::GetHandler)
        .SelfMethod("set_logHandler", &d::SetHandler)
        .SelfMethod("get_logEnabled", &d::GetEnabled)
        .SelfMethod("set_logEnabled", &d::SetEnabled)
        .SelfMethod("get_filterLogType", &d::GetFilter)
        .SelfMethod("set_filterLogType", &d::SetFilter)
        .SelfMethod("IsLogTypeAllowed", &d::Allowed)
        .SelfMethod("Log", &d::Log2)
        .SelfMethod("Log", &d::Log3)
        .SelfMethod("LogFormat", &d::LogFormat3)
        .SelfMethod("LogFormat", &d::LogFormat4, kMethodPublic | kMethodVirtual)
        .SelfMethod("LogException", &d::LogException2, kMethodPublic | kMethodVirtual)
        .Method("GetString", &Logger::GetString);
}
} // namespace QuarnEngine
