#include "platform/pal/testing/RecordingLog.h"

#include <mutex>

namespace pal
{
namespace
{
std::mutex g_Mutex;
std::vector<RecordingLog::Line> g_Lines;
} // namespace

RecordingLog::RecordingLog()
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Lines.clear();
    SetLogSink(&RecordingLog::Sink);
}

RecordingLog::~RecordingLog()
{
    SetLogSink(nullptr);
}

std::vector<RecordingLog::Line> RecordingLog::Lines() const
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_Lines;
}

void RecordingLog::Sink(LogLevel level, const char* message)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Lines.push_back(Line{level, message});
}
} // namespace pal
