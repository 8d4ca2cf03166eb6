#pragma once
// A capture of log entries for the terrain tests.
#include <mutex>
#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"

namespace terraintestsupport
{
class LogCapture
{
public:
    LogCapture()
    {
        Clear();
        EngineCallbacks::Get().logEntry().Register(&Callback);
    }
    ~LogCapture() { EngineCallbacks::Get().logEntry().Unregister(&Callback); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Entry
    {
        std::string message;
        int32_t instanceID;
    };
    static std::vector<Entry> Entries()
    {
        std::lock_guard<std::mutex> guard(Lock());
        return Store();
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> guard(Lock());
        Store().clear();
    }

private:
    static void Callback(const LogEntry& entry, LogType, bool)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Store().push_back({entry.message.c_str(), entry.instanceID});
    }
    static std::mutex& Lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<Entry>& Store()
    {
        static std::vector<Entry> s;
        return s;
    }
};
} // namespace terraintestsupport
