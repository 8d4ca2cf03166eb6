#include "engine/core/log/Log.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include <atomic>
#include <cstdio>
#include <cstring>

namespace
{
const char kUnsupportedStackTrace[] = "Stacktrace is not supported on this platform.";

// Plain process-wide values: set during start-up or from the main thread, read without a lock.
StackTraceLogType s_StackTraceLogType[LogType_NumLevels] = {
    kStackTraceLogScriptOnly, // error
    kStackTraceLogScriptOnly, // assert
    kStackTraceLogScriptOnly, // warning
    kStackTraceLogNone,       // log
    kStackTraceLogScriptOnly, // exception
    kStackTraceLogScriptOnly, // (no log type reaches this one)
};
ConsoleHook s_ConsoleHook = nullptr;
StackTraceProvider s_StackTraceProvider = nullptr;

// Set while the thread is inside the entry pipeline; an entry logged from within is dropped.
thread_local bool t_InsideLogEntry = false;

// A text buffer on the stack, moved to TempAlloc memory when a text does not fit.
class TempTextBuffer
{
public:
    explicit TempTextBuffer(size_t length)
    {
        m_Data = length < sizeof(m_Stack) ? m_Stack
                                          : static_cast<char*>(QUARN_MALLOC(kMemTempAlloc, length + 1));
    }
    ~TempTextBuffer()
    {
        if (m_Data != m_Stack && m_Data != nullptr)
            QUARN_FREE(kMemTempAlloc, m_Data);
    }
    TempTextBuffer(const TempTextBuffer&) = delete;
    TempTextBuffer& operator=(const TempTextBuffer&) = delete;
    char* Get() { return m_Data; }

private:
    char m_Stack[1024];
    char* m_Data;
};

std::atomic<bool> s_ConsoleToStandardError{false};

FILE* GetLogFile()
{
    return s_ConsoleToStandardError.load(std::memory_order_relaxed) ? stderr : stdout;
}

void ConsolePrintfOnChannel(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ConsolePrintfOnChannel(int channel, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(channel, format, args);
    va_end(args);
}

bool IsValidLogType(int type)
{
    return type >= 0 && type < LogType_NumLevels;
}
} // namespace

LogType LogTypeFromMode(int32_t mode)
{
    if (mode & 0x20000)
        return LogType_Exception;
    if (mode & 0x102951)
        return LogType_Error;
    if (mode & 0x200002)
        return LogType_Assert;
    if (mode & 0x1280)
        return LogType_Warning;
    return LogType_Log;
}

int ConsoleChannelFromMode(int32_t mode)
{
    if (mode & 0x404)
        return 3;
    if (mode & 0x280)
        return 2;
    if (mode & 0x200002)
        return 1;
    return 0;
}

void SetConsoleToStandardError(bool toStandardError)
{
    s_ConsoleToStandardError.store(toStandardError, std::memory_order_relaxed);
}

void ConsoleVPrintf(int channel, const char* format, va_list args)
{
    if (s_ConsoleHook != nullptr)
    {
        va_list hookArgs;
        va_copy(hookArgs, args);
        bool goOn = s_ConsoleHook(channel, format, hookArgs);
        va_end(hookArgs);
        if (!goOn)
            return;
    }
    FILE* file = GetLogFile();
    va_list fileArgs;
    va_copy(fileArgs, args);
    std::vfprintf(file, format, fileArgs);
    va_end(fileArgs);
    std::fflush(file);
}

void ConsolePrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(5, format, args);
    va_end(args);
}

#define QUARN_DEFINE_CHANNEL_PRINTER(name, channel)                                                                     \
    void name(const char* format, ...)                                                                                 \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        ConsoleVPrintf((channel), format, args);                                                                       \
        va_end(args);                                                                                                  \
    }
QUARN_DEFINE_CHANNEL_PRINTER(ConsolePrintfChannel0, 0)
QUARN_DEFINE_CHANNEL_PRINTER(ConsolePrintfChannel1, 1)
QUARN_DEFINE_CHANNEL_PRINTER(ConsolePrintfChannel2, 2)
QUARN_DEFINE_CHANNEL_PRINTER(ConsolePrintfChannel3, 3)
#undef QUARN_DEFINE_CHANNEL_PRINTER

void SetConsoleHook(ConsoleHook hook)
{
    s_ConsoleHook = hook;
}

void SetStackTraceProvider(StackTraceProvider provider)
{
    s_StackTraceProvider = provider;
}

void SetStackTraceLogTypeAll(StackTraceLogType setting)
{
    for (int i = 0; i < LogType_NumLevels; ++i)
        s_StackTraceLogType[i] = setting;
}

void SetStackTraceLogType(LogType type, StackTraceLogType setting)
{
    if (IsValidLogType(type))
        s_StackTraceLogType[type] = setting;
}

StackTraceLogType GetStackTraceLogType(LogType type)
{
    return IsValidLogType(type) ? s_StackTraceLogType[type] : kStackTraceLogNone;
}

namespace
{
void CollectStackTraces(LogEntry& entry)
{
    if (entry.mode & kLogModeNoStackTrace)
        return;
    switch (s_StackTraceLogType[LogTypeFromMode(entry.mode)])
    {
    case kStackTraceLogFull:
        entry.strippedStackTrace.assign_external(kUnsupportedStackTrace, sizeof(kUnsupportedStackTrace) - 1);
        entry.stackTrace.assign_external(kUnsupportedStackTrace, sizeof(kUnsupportedStackTrace) - 1);
        break;
    case kStackTraceLogScriptOnly:
        if (s_StackTraceProvider != nullptr)
            s_StackTraceProvider(entry.message.c_str(), entry.strippedStackTrace, entry.stackTrace, entry.errorNum,
                                 entry.file, entry.line, entry.mode, entry.instanceID);
        break;
    default:
        break;
    }
}

// Borrowed texts are terminated by their owners; a provider may hand back owned ones.
const char* TextOf(const core::string& text)
{
    return text.size() == 0 ? "" : text.c_str();
}

std::atomic<const char*> s_EndingMark{nullptr};

// The plain line of a failure the end caused: its line holding the mark, from after the
// exception class named before it ("LuaBridgeException: "), after the line's own words.
bool EndingEntry(const LogEntry& entry, LogEntry& plain)
{
    const char* mark = s_EndingMark.load(std::memory_order_acquire);
    if (mark == nullptr)
        return false;
    const LogType type = LogTypeFromMode(entry.mode);
    if (type != LogType_Error && type != LogType_Assert && type != LogType_Exception)
        return false;
    const char* message = TextOf(entry.message);
    const char* at = std::strstr(message, mark);
    if (at == nullptr)
        return false;
    // From after the last exception class named before the mark (a prefix, then the class).
    const char* start = message;
    const char kClassEnd[] = "Exception: ";
    for (const char* c = std::strstr(message, kClassEnd); c != nullptr && c < at; c = std::strstr(c + 1, kClassEnd))
        start = c + sizeof(kClassEnd) - 1;
    const char* lineEnd = std::strchr(at, '\n');
    const size_t length = lineEnd != nullptr ? size_t(lineEnd - start) : std::strlen(start);
    plain.message = "Stopped as the client ends: ";
    plain.message.append(start, length);
    plain.stackTrace.clear();
    plain.strippedStackTrace.clear();
    plain.mode = kLogModeLog | kLogModeNoStackTrace;
    return true;
}

void OutputLogEntryAsIs(const LogEntry& entry);

void OutputLogEntry(const LogEntry& entry)
{
    if (t_InsideLogEntry)
        return;
    if (s_EndingMark.load(std::memory_order_relaxed) != nullptr)
    {
        LogEntry plain = {core::string(kMemLog), core::string(kMemLog), core::string(kMemLog), entry.errorNum,
                          entry.file, entry.line, entry.mode, entry.instanceID, entry.identifier, entry.extra};
        if (EndingEntry(entry, plain))
        {
            OutputLogEntryAsIs(plain);
            return;
        }
    }
    OutputLogEntryAsIs(entry);
}

void OutputLogEntryAsIs(const LogEntry& entry)
{
    t_InsideLogEntry = true;

    LogType type = LogTypeFromMode(entry.mode);
    EngineCallbacks::Get()[kLogEntryCallbacks].Invoke<const LogEntry&, LogType, bool>(entry, type,
                                                                                    CurrentThreadIsMainThread());

    // The line break is added even for an empty trace, which entries from WriteLogEntry have.
    size_t messageLength = entry.message.size();
    size_t traceLength = entry.stackTrace.size();
    TempTextBuffer fullText(messageLength + 1 + traceLength);
    char* full = fullText.Get();
    if (full != nullptr)
    {
        std::memcpy(full, entry.message.c_str(), messageLength);
        full[messageLength] = '\n';
        std::memcpy(full + messageLength + 1, entry.stackTrace.c_str(), traceLength);
        full[messageLength + 1 + traceLength] = '\0';
    }
    const char* fullOrMessage = full != nullptr ? full : TextOf(entry.message);
    bool hasLineBreak = std::strchr(fullOrMessage, '\n') != nullptr;

    int channel = ConsoleChannelFromMode(entry.mode);
    if (s_StackTraceLogType[type] != kStackTraceLogNone || (entry.mode & 0x300) != 0)
    {
        char errorText[32] = "";
        if (entry.errorNum != 0)
            std::snprintf(errorText, sizeof(errorText), "Error: %i ", entry.errorNum);
        TempTextBuffer fileText(entry.file.size());
        char* fileName = fileText.Get();
        if (fileName != nullptr)
        {
            std::memcpy(fileName, entry.file.c_str(), entry.file.size());
            fileName[entry.file.size()] = '\0';
        }
        ConsolePrintfOnChannel(channel, "%s %s(%sFilename: %s Line: %i)%s", fullOrMessage, hasLineBreak ? "\n" : "",
                               errorText, fileName != nullptr ? fileName : "", entry.line,
                               hasLineBreak ? "\n\n" : "\n");
    }
    else
    {
        ConsolePrintfOnChannel(channel, "%s\n", TextOf(entry.message));
    }

    t_InsideLogEntry = false;
}
} // namespace

void WriteLogEntry(const char* message, int32_t errorNum, const char* file, int32_t line, int32_t mode,
                   int32_t instanceID, int32_t identifier, void* extra)
{
    LogEntry entry{core::string(kMemLog), core::string(kMemLog), core::string(kMemLog), errorNum,
                   core::string(kMemLog), line, mode, instanceID, identifier, extra};
    entry.message.assign_external(message != nullptr ? message : "");
    entry.file.assign_external(file != nullptr ? file : "");
    CollectStackTraces(entry);
    OutputLogEntry(entry);
}

void SetEndingLogMark(const char* mark)
{
    s_EndingMark.store(mark, std::memory_order_release);
}

void WriteLogEntryRecord(const LogEntry& entry)
{
    OutputLogEntry(entry);
}

void WriteLogEntryFormat(int32_t errorNum, const char* file, int32_t line, int32_t mode, int32_t instanceID,
                         const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char stackBuffer[1024];
    va_list measureArgs;
    va_copy(measureArgs, args);
    int length = std::vsnprintf(stackBuffer, sizeof(stackBuffer), format, measureArgs);
    va_end(measureArgs);
    if (length < 0)
    {
        va_end(args);
        return;
    }
    if (static_cast<size_t>(length) < sizeof(stackBuffer))
    {
        va_end(args);
        WriteLogEntry(stackBuffer, errorNum, file, line, mode, instanceID);
        return;
    }
    // Longer texts are not cut: format again into a temporary block of the full length.
    char* heapBuffer = static_cast<char*>(QUARN_MALLOC(kMemTempAlloc, static_cast<size_t>(length) + 1));
    if (heapBuffer == nullptr)
    {
        va_end(args);
        WriteLogEntry(stackBuffer, errorNum, file, line, mode, instanceID);
        return;
    }
    std::vsnprintf(heapBuffer, static_cast<size_t>(length) + 1, format, args);
    va_end(args);
    WriteLogEntry(heapBuffer, errorNum, file, line, mode, instanceID);
    QUARN_FREE(kMemTempAlloc, heapBuffer);
}

void PrintLongText(const char* text, int width)
{
    if (text == nullptr)
        return;
    if (width <= 0)
        width = 1023;
    TempTextBuffer piece(static_cast<size_t>(width));
    char* buffer = piece.Get();
    if (buffer == nullptr)
        return;
    const char* p = text;
    for (;;)
    {
        while (*p == '\r' || *p == '\n')
            ++p;
        if (*p == '\0')
            return;
        const char* lineEnd = p;
        while (*lineEnd != '\0' && *lineEnd != '\r' && *lineEnd != '\n')
            ++lineEnd;
        while (p < lineEnd)
        {
            size_t length = static_cast<size_t>(lineEnd - p);
            if (length > static_cast<size_t>(width))
                length = static_cast<size_t>(width);
            std::memcpy(buffer, p, length);
            buffer[length] = '\0';
            ConsolePrintf("%s\n", buffer);
            p += length;
        }
    }
}
