#pragma once
// Captures log entries (message, mode, file) while alive; console output is swallowed.
#include <cstdarg>
#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"

struct CapturedLogEntry
{
    std::string message;
    std::string file;
    int32_t mode;
    LogType type;
};

class LogCapture
{
public:
    LogCapture()
    {
        s_Current = this;
        SetConsoleHook(&Swallow);
        EngineCallbacks::Get().logEntry().Register(&OnEntry);
    }
    ~LogCapture()
    {
        EngineCallbacks::Get().logEntry().Unregister(&OnEntry);
        SetConsoleHook(nullptr);
        s_Current = nullptr;
    }
    std::vector<CapturedLogEntry> entries;

private:
    static bool Swallow(int, const char*, va_list) { return false; }
    static void OnEntry(const LogEntry& entry, LogType type, bool)
    {
        if (s_Current != nullptr)
            s_Current->entries.push_back({entry.message.c_str(), entry.file.c_str(), entry.mode, type});
    }
    static inline LogCapture* s_Current = nullptr;
};
