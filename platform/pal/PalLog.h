#pragma once
// The layer's one log line path. The real sink writes to standard error; the client routes
// it into the engine's log, tests install a recording sink.

namespace pal
{
enum class LogLevel
{
    kInfo,
    kWarning,
    kError,
};

typedef void (*LogSink)(LogLevel level, const char* message);

// Null restores the standard-error sink.
void SetLogSink(LogSink sink);
void Log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
} // namespace pal
