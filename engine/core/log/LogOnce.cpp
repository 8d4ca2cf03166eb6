#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/Mutex.h"
#include <cstring>
#include <set>

namespace
{
struct LogOnceKey
{
    int32_t instanceID;
    int32_t mode;
    core::string message;

    bool operator<(const LogOnceKey& other) const
    {
        if (instanceID != other.instanceID)
            return instanceID < other.instanceID;
        if (mode != other.mode)
            return mode < other.mode;
        return message < other.message;
    }
};

// The set's nodes live under label Utility.
typedef std::set<LogOnceKey, std::less<LogOnceKey>, stl_allocator<LogOnceKey, kMemUtility>> LogOnceSet;

// Loading code logs from other threads, so lookup and insertion are serialised.
struct LogMessages
{
    Mutex lock;
    LogOnceSet messages;
};

LogMessages& GetLogMessages()
{
    static LogMessages* logMessages = QUARN_NEW(LogMessages, kMemUtility)();
    return *logMessages;
}
} // namespace

void LogOnce(const char* message, int32_t mode, int32_t instanceID)
{
    if (message == nullptr)
        message = "";
    LogMessages& logMessages = GetLogMessages();
    bool inserted;
    {
        Mutex::AutoLock lock(logMessages.lock);
        LogOnceKey key{instanceID, mode, core::string(message, kMemUtility)};
        inserted = logMessages.messages.insert(static_cast<LogOnceKey&&>(key)).second;
    }
    // Logged outside the lock: a log callback may call LogOnce itself.
    if (inserted)
        WriteLogEntry(message, 0, "", 0, mode, instanceID, 0, nullptr);
}

void ClearLogOnceMessages()
{
    LogMessages& logMessages = GetLogMessages();
    Mutex::AutoLock lock(logMessages.lock);
    logMessages.messages.clear();
}
