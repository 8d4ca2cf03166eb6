// Stand-in for the logging pipeline so that the first libraries can link while it is built.
// The logging implementation replaces this file.
#include "engine/core/log/Log.h"
#include <cstdio>

void WriteLogEntry(const char* message, int32_t, const char*, int32_t, int32_t, int32_t, int32_t, void*)
{
    std::fprintf(stdout, "%s\n", message ? message : "");
    std::fflush(stdout);
}

void WriteLogEntryFormat(int32_t errorNum, const char* file, int32_t line, int32_t mode, int32_t instanceID,
                         const char* format, ...)
{
    char buffer[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof(buffer), format, ap);
    va_end(ap);
    WriteLogEntry(buffer, errorNum, file, line, mode, instanceID);
}

void ConsoleVPrintf(int, const char* format, va_list args)
{
    std::vfprintf(stdout, format, args);
    std::fflush(stdout);
}

void ConsolePrintf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    ConsoleVPrintf(5, format, ap);
    va_end(ap);
}
