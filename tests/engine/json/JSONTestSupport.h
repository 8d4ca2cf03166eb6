#pragma once
// Log capture and small helpers shared by the JSON tests.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/json/JSONReadTransfer.h"
#include "engine/json/JSONWriteTransfer.h"

namespace jsontest
{
struct Entry
{
    std::string message;
    int32_t mode;
};

inline std::vector<Entry>& Entries()
{
    static std::vector<Entry> entries;
    return entries;
}

class LogCapture
{
public:
    LogCapture()
    {
        Entries().clear();
        EngineCallbacks::Get().logEntry().Register(&Record);
    }
    ~LogCapture() { EngineCallbacks::Get().logEntry().Unregister(&Record); }
    int Count(const std::string& message) const
    {
        int n = 0;
        for (const Entry& e : Entries())
            n += e.message == message;
        return n;
    }
    size_t Size() const { return Entries().size(); }

private:
    static void Record(const LogEntry& entry, LogType, bool) { Entries().push_back({entry.message.c_str(), entry.mode}); }
};

// Writes one field named "v" and answers the compact text.
template <typename T>
std::string WriteField(T value, uint32_t flags = 0, uint32_t options = 0)
{
    JSONWriteTransfer w(options);
    w.Transfer(value, "v", flags);
    core::string out;
    w.OutputToString(out, false);
    return out.c_str();
}

// Reads the field "v" from `{"v": <json>}` into `value` (kept when absent); answers whether read.
template <typename T>
bool ReadField(const std::string& json, T& value, uint32_t flags = 0, uint32_t options = 0)
{
    std::string text = "{\"v\":" + json + "}";
    JSONReadTransfer r(text.c_str(), options, kMemTempAlloc, false);
    r.Transfer(value, "v", flags);
    return r.DidReadLastProperty();
}

inline std::string Output(const JSONWriteTransfer& w, bool pretty = false)
{
    core::string out;
    w.OutputToString(out, pretty);
    return out.c_str();
}
} // namespace jsontest
