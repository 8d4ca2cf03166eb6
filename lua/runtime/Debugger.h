#pragma once
// The logger of the Lua bridge and of the game's start-up code. Every line starts with the
// local time of day and the frame number ("09:05:07.4 [1] text") so that lines from scripts,
// the bridge and the engine can be put in order. Lines go to the engine's log, or to an
// installed sink, or nowhere. A line is built in one reused buffer and handed out as a pooled
// string of its length: steady-state logging makes no new strings. Main thread only.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
// The bridge's log destination (not the framework's log channel class of the same name).
class LogSink : public managed::Object
{
public:
    // "VelmoraLua.LogSink" (abstract); implementations answer it unless they have their own.
    static managed::Class* StaticClass();
    managed::Class* GetClass() const override { return StaticClass(); }
    // The line is lent for the call only: the same string object carries later lines, unless
    // the sink keeps a reference, in which case later lines get strings of their own.
    virtual void Write(managed::String* line, managed::String* stackTrace, int32_t level) = 0;
};

struct Debugger
{
    // Levels handed to the sink: the engine's log types.
    static const int32_t kLevelError = 0;
    static const int32_t kLevelWarning = 2;
    static const int32_t kLevelLog = 3;
    static const int32_t kLevelException = 4;
    // The internal call that answers the engine's frame count.
    static const char kFrameCountCall[];

    // Settings; a change applies to the next line.
    static bool get_toEngineLog();
    static void set_toEngineLog(bool value);
    static managed::Ref<LogSink> get_logSink();
    static void set_logSink(LogSink* sink);
    static managed::Ref<managed::String> get_exceptionStack();
    static void set_exceptionStack(managed::String* text);

    static void Log(const managed::String* text);
    static void Log(managed::Object* message);
    static void Log(const managed::String* format, managed::Object* arg0);
    static void Log(const managed::String* format, managed::Object* arg0, managed::Object* arg1);
    static void Log(const managed::String* format, managed::Object* arg0, managed::Object* arg1,
                    managed::Object* arg2);
    static void Log(const managed::String* format, managed::Array* args);

    static void LogWarning(const managed::String* text);
    static void LogWarning(managed::Object* message);
    static void LogWarning(const managed::String* format, managed::Object* arg0);
    static void LogWarning(const managed::String* format, managed::Object* arg0, managed::Object* arg1);
    static void LogWarning(const managed::String* format, managed::Object* arg0, managed::Object* arg1,
                           managed::Object* arg2);
    static void LogWarning(const managed::String* format, managed::Array* args);

    static void LogError(const managed::String* text);
    static void LogError(managed::Object* message);
    static void LogError(const managed::String* format, managed::Object* arg0);
    static void LogError(const managed::String* format, managed::Object* arg0, managed::Object* arg1);
    static void LogError(const managed::String* format, managed::Object* arg0, managed::Object* arg1,
                         managed::Object* arg2);
    static void LogError(const managed::String* format, managed::Array* args);

    static void LogException(managed::Exception* exception);
    static void LogException(const managed::String* text, managed::Exception* exception);

    // The prefixed line for a message, as a pooled string of its length (the caller gives it
    // back with LengthStringPool::Release when done).
    static managed::Ref<managed::String> FormatLine(const managed::String* message);
    // Runs the class initialiser (pool preallocation, line buffer) now.
    static void EnsureInitialized();
};
} // namespace VelmoraLua
