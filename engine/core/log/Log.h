#pragma once
// The engine's single log entry and the console printers. Logging never stops the
// program: the caller goes on after the entry.
#include <cstdarg>
#include <cstdint>

enum LogType : int32_t
{
    LogType_Error = 0,
    LogType_Assert = 1,
    LogType_Warning = 2,
    LogType_Log = 3,
    LogType_Exception = 4,
    LogType_NumLevels = 6,
};

// Mode words the engine's own messages use.
enum LogMode : int32_t
{
    kLogModeError = 0x11,        // most engine errors
    kLogModeErrorPlain = 1,      // an error without the 0x10 bit
    kLogModeOutOfMemory = 0x8011,
    kLogModeWarning = 0x200,
    kLogModeLog = 4,
    kLogModeNoStackTrace = 0x40000,
};

void WriteLogEntry(const char* message, int32_t errorNum, const char* file, int32_t line, int32_t mode,
                   int32_t instanceID, int32_t identifier = 0, void* extra = nullptr);

// printf-style form of the entry: formats into a temporary buffer, then WriteLogEntry.
void WriteLogEntryFormat(int32_t errorNum, const char* file, int32_t line, int32_t mode, int32_t instanceID,
                         const char* format, ...) __attribute__((format(printf, 6, 7)));

void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsoleVPrintf(int channel, const char* format, va_list args);

#define ErrorString(msg) WriteLogEntry((msg), 0, __FILE__, __LINE__, kLogModeError, 0)
#define ErrorStringObject(msg, instanceID) WriteLogEntry((msg), 0, __FILE__, __LINE__, kLogModeError, (instanceID))
#define WarningString(msg) WriteLogEntry((msg), 0, __FILE__, __LINE__, kLogModeWarning, 0)
#define LogString(msg) WriteLogEntry((msg), 0, __FILE__, __LINE__, kLogModeLog, 0)
#define ErrorStringMsg(...) WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, __VA_ARGS__)
#define WarningStringMsg(...) WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, 0, __VA_ARGS__)
#define LogStringMsg(...) WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeLog, 0, __VA_ARGS__)
