#pragma once
// One log record of a named channel, copied whenever it is passed on, and its level.
#include <cstdint>
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/DateTime.h"

namespace managed
{
class String;
}

namespace VelmoraRuntime
{
// Any 32-bit value travels through; only 0..3 have names.
enum class LogLevel : int32_t
{
    Verbose = 0,
    Info = 1,
    Warning = 2,
    Error = 3,
};

// "Verbose", "Info", "Warning", "Error"; another value as its decimal number.
managed::Ref<managed::String> LogLevelName(LogLevel level);

struct LogItem
{
    managed::Ref<managed::String> ChannelName;
    LogLevel Level = LogLevel::Verbose;
    // Local wall-clock date and time at which the record was made.
    managed::DateTime RecordTime;
    managed::Ref<managed::String> Message;
    managed::Ref<QuarnEngine::Object> Context;
};

// Receives every record of every channel, on whatever thread logged.
class LogListener : public managed::Object
{
    MANAGED_OBJECT(LogListener)
public:
    virtual void OnLog(LogItem item) = 0;
};
} // namespace VelmoraRuntime
