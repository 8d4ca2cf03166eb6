#pragma once
// Writes each record to the engine log as one line "[channel] yyyy-MM-dd HH:mm:ss.fff message",
// without a context: levels 0 and 1 as plain messages, 2 as a warning, 3 and every other
// value as an error.
#include <string>
#include "framework/logging/LogItem.h"

namespace VelmoraRuntime
{
class ConsoleLogListener : public LogListener
{
    MANAGED_OBJECT(ConsoleLogListener)
public:
    ConsoleLogListener() = default;
    void OnLog(LogItem item) override;
    // The line OnLog writes.
    static managed::Ref<managed::String> FormatLine(const LogItem& item);
};

// The record time as the listeners write it: "yyyy-MM-dd HH:mm:ss.fff".
void AppendRecordTime(std::u16string& out, const managed::DateTime& time);
} // namespace VelmoraRuntime
