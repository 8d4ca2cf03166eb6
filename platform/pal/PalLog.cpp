#include "platform/pal/PalLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace pal
{
namespace
{
void StandardErrorSink(LogLevel level, const char* message)
{
    const char* prefix = level == LogLevel::kError ? "error: " : level == LogLevel::kWarning ? "warning: " : "";
    std::fprintf(stderr, "%s%s\n", prefix, message);
}

std::atomic<LogSink> g_Sink{&StandardErrorSink};
} // namespace

void SetLogSink(LogSink sink)
{
    g_Sink.store(sink ? sink : &StandardErrorSink);
}

void Log(LogLevel level, const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    g_Sink.load()(level, buffer);
}
} // namespace pal
