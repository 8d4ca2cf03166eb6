#pragma once
// Named log channels. Each framework class that logs takes its channel once by name; every
// message becomes one LogItem (channel name, level, local time, message, context) handed to
// the one shared LogSink. Level flags are stored for callers and never filter anything.
// Channels are immutable and log on the calling thread; Get may be called from any thread.
#include <cstdint>
#include <string_view>
#include "framework/logging/LogItem.h"

namespace managed
{
class Array;
class Exception;
class String;
} // namespace managed

namespace VelmoraRuntime
{
class LogSink;

class LogChannel : public managed::Object
{
    MANAGED_OBJECT(LogChannel)
public:
    // One channel per exact name (UTF-16 code units, case-sensitive), made on first request.
    // A null name raises ArgumentNullException and makes nothing.
    static managed::Ref<LogChannel> Get(const managed::String* name);
    static managed::Ref<LogChannel> Get(const char* name);

    static LogSink* GetSink();
    static void AddListener(LogListener* listener);
    static bool RemoveListener(LogListener* listener);
    static void ClearListeners();
    // Bit (level & 31) of the flag set; nothing on the logging path reads it.
    static bool IsLevelFlagSet(LogLevel level);
    static void SetLevelFlag(LogLevel level, bool on);
    static void ClearLevelFlags();

    void Log(LogLevel level, const managed::String* message);
    void Log(LogLevel level, QuarnEngine::Object* context, const managed::String* message);
    // Composite formatting of the format and arguments; a malformed format or a missing
    // argument raises System.FormatException and logs nothing.
    void LogFormat(LogLevel level, const managed::String* format, const managed::Array* args);
    void LogFormat(LogLevel level, QuarnEngine::Object* context, const managed::String* format,
                   const managed::Array* args);
    // For the framework's own messages: UTF-8 text.
    void LogText(LogLevel level, std::string_view message, QuarnEngine::Object* context = nullptr);

    void Verbose(const managed::String* message) { Log(LogLevel::Verbose, message); }
    void Verbose(QuarnEngine::Object* context, const managed::String* message) { Log(LogLevel::Verbose, context, message); }
    void VerboseFormat(const managed::String* format, const managed::Array* args) { LogFormat(LogLevel::Verbose, format, args); }
    void VerboseFormat(QuarnEngine::Object* context, const managed::String* format, const managed::Array* args)
    {
        LogFormat(LogLevel::Verbose, context, format, args);
    }
    void Info(const managed::String* message) { Log(LogLevel::Info, message); }
    void Info(QuarnEngine::Object* context, const managed::String* message) { Log(LogLevel::Info, context, message); }
    void InfoFormat(const managed::String* format, const managed::Array* args) { LogFormat(LogLevel::Info, format, args); }
    void InfoFormat(QuarnEngine::Object* context, const managed::String* format, const managed::Array* args)
    {
        LogFormat(LogLevel::Info, context, format, args);
    }
    void Warning(const managed::String* message) { Log(LogLevel::Warning, message); }
    void Warning(QuarnEngine::Object* context, const managed::String* message) { Log(LogLevel::Warning, context, message); }
    void WarningFormat(const managed::String* format, const managed::Array* args) { LogFormat(LogLevel::Warning, format, args); }
    void WarningFormat(QuarnEngine::Object* context, const managed::String* format, const managed::Array* args)
    {
        LogFormat(LogLevel::Warning, context, format, args);
    }
    void Error(const managed::String* message) { Log(LogLevel::Error, message); }
    void Error(QuarnEngine::Object* context, const managed::String* message) { Log(LogLevel::Error, context, message); }
    void ErrorFormat(const managed::String* format, const managed::Array* args) { LogFormat(LogLevel::Error, format, args); }
    void ErrorFormat(QuarnEngine::Object* context, const managed::String* format, const managed::Array* args)
    {
        LogFormat(LogLevel::Error, context, format, args);
    }
    // At Error with the exception's full text (type, message, stack trace); a null exception
    // raises NullReferenceException and logs nothing.
    void Exception(const managed::Exception* exception);
    void Exception(QuarnEngine::Object* context, const managed::Exception* exception);

    LogSink* GetDispatcher() const { return m_Dispatcher; }
    const managed::Ref<managed::String>& GetName() const { return m_Name; }

    LogChannel(LogSink* dispatcher, managed::Ref<managed::String> name);

private:
    LogSink* m_Dispatcher;
    managed::Ref<managed::String> m_Name;
};

// Class records in "VelmoraRuntime.dll" (once): LogChannel, LogListener, LogSink and the two
// listeners.
void RegisterLogClasses();
} // namespace VelmoraRuntime
