#pragma once
// The record built for each log entry, handed to the log callbacks and the stack-trace
// provider. Message and file borrow the caller's texts.
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"

struct LogEntry
{
    core::string message;
    core::string strippedStackTrace;
    core::string stackTrace;
    int32_t errorNum;
    core::string file;
    int32_t line;
    int32_t mode;
    int32_t instanceID;
    int32_t identifier;
    void* extra;
};

// The record form: writes an entry whose stack traces the caller filled already; the
// stack-trace step of WriteLogEntry is skipped.
void WriteLogEntryRecord(const LogEntry& entry);

// Installed by the scripting runtime: fills both traces for entries whose log type is set to
// ScriptOnly and may replace the file text and the line.
typedef void (*StackTraceProvider)(const char* message, core::string& strippedStackTrace, core::string& stackTrace,
                                   int32_t errorNum, core::string& file, int32_t& line, int32_t mode,
                                   int32_t instanceID);
void SetStackTraceProvider(StackTraceProvider provider);

// Signatures of the log callbacks (EngineCallbacks position kLogEntryCallbacks).
typedef void (*LogEntryCallback)(const LogEntry& entry, LogType type, bool onMainThread);
typedef void (*LogEntryCallbackWithUserData)(void* userData, const LogEntry& entry, LogType type, bool onMainThread);
