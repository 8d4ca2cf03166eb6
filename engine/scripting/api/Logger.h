#pragma once
// QuarnEngine.Logger: decides whether an entry of a LogType is written, turns a message object
// into text and forwards to its log handler. LogHandler is the handler interface; a Logger is
// one too, so loggers chain.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class Object;

enum class LogType : int32_t
{
    Error = 0,
    Assert = 1,
    Warning = 2,
    Log = 3,
    Exception = 4,
};

class LogHandler : public managed::Object
{
    MANAGED_OBJECT(LogHandler)
public:
    virtual void LogFormat(LogType logType, QuarnEngine::Object* context, managed::String* format,
                           managed::Array* args) = 0;
    virtual void LogException(managed::Exception* exception, QuarnEngine::Object* context) = 0;
};

class Logger : public LogHandler
{
    MANAGED_OBJECT(Logger)
public:
    static const char* const kNullText;
    static const char16_t* const kMessageFormat;

    explicit Logger(LogHandler* handler);

    LogHandler* get_logHandler() const { return logHandler.Get(); }
    void set_logHandler(LogHandler* handler) { logHandler = handler; }
    bool get_logEnabled() const { return logEnabled; }
    void set_logEnabled(bool enabled) { logEnabled = enabled; }
    LogType get_filterLogType() const { return filterLogType; }
    void set_filterLogType(LogType type) { filterLogType = type; }

    bool IsLogTypeAllowed(LogType logType) const;
    void Log(LogType logType, managed::Object* message);
    void Log(LogType logType, managed::Object* message, QuarnEngine::Object* context);
    void LogFormat(LogType logType, managed::String* format, managed::Array* args);
    void LogFormat(LogType logType, QuarnEngine::Object* context, managed::String* format,
                   managed::Array* args) override;
    void LogException(managed::Exception* exception, QuarnEngine::Object* context) override;
    static managed::Ref<managed::String> GetString(managed::Object* message);

    managed::Ref<LogHandler> logHandler;
    bool logEnabled = true;
    LogType filterLogType = LogType::Log;

private:
    // One-element argument array carrying the message's text.
    static managed::Ref<managed::Array> MessageArguments(managed::Object* message);
};

void RegisterLogger(managed::Image& image);
} // namespace QuarnEngine
