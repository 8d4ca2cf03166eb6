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
    kLogModeAlwaysShowLocation = 0x100, // with 0x200: the console form always carries file and line
};

// Stack-trace setting of a log type.
enum StackTraceLogType : int32_t
{
    kStackTraceLogNone = 0,
    kStackTraceLogScriptOnly = 1,
    kStackTraceLogFull = 2,
};

void WriteLogEntry(const char* message, int32_t errorNum, const char* file, int32_t line, int32_t mode,
                   int32_t instanceID, int32_t identifier = 0, void* extra = nullptr);

// printf-style form of the entry: formats into a temporary buffer, then WriteLogEntry.
void WriteLogEntryFormat(int32_t errorNum, const char* file, int32_t line, int32_t mode, int32_t instanceID,
                         const char* format, ...) __attribute__((format(printf, 6, 7)));

// The log type a mode word stands for, and the console channel its entry prints on.
LogType LogTypeFromMode(int32_t mode);
int ConsoleChannelFromMode(int32_t mode);

// Every console print goes through ConsoleVPrintf: the console hook first (false = consumed),
// then the log file (the standard output), flushed.
void ConsoleVPrintf(int channel, const char* format, va_list args);
// Channel 5.
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Channels 0 to 3: the log entry's console forms.
void ConsolePrintfChannel0(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsolePrintfChannel1(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsolePrintfChannel2(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsolePrintfChannel3(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One console line per source line, long lines split every `width` characters (1023 for -1);
// carriage returns and line feeds before and between lines are skipped.
void PrintLongText(const char* text, int width = -1);

typedef bool (*ConsoleHook)(int channel, const char* format, va_list args);
void SetConsoleHook(ConsoleHook hook);
// Failures the process's own end causes are none: a script the end interrupts (the end signal
// came while the main thread was slow to begin the end) raises an error whose text holds the
// end's mark. Once a mark is set, an error, assert or exception entry whose message holds it is
// written as one plain line ("Stopped as the client ends: ..."), which no failure callback (the
// crash reporter) takes. `mark` must outlive the process (a literal); null clears it. Any thread.
void SetEndingLogMark(const char* mark);
// Console text without a hook goes to standard output; programs whose standard output is a
// report of their own (the benchmarks' JSON) send it to standard error instead.
void SetConsoleToStandardError(bool toStandardError);

void SetStackTraceLogTypeAll(StackTraceLogType setting);
// Log types 0..5; other values are ignored by the setter and read as None.
void SetStackTraceLogType(LogType type, StackTraceLogType setting);
StackTraceLogType GetStackTraceLogType(LogType type);

// Logs only the first time the triple {instance id, mode, message} is seen.
void LogOnce(const char* message, int32_t mode, int32_t instanceID);
void ClearLogOnceMessages();

#define ErrorString(msg) WriteLogEntry((msg), 0, __FILE__, __LINE__, kLogModeError, 0)
#define ErrorStringObject(msg, instanceID) WriteLogEntry((msg), 0, __FILE__, __LINE__, kLogModeError, (instanceID))
#define WarningString(msg) WriteLogEntry((msg), 0, __FILE__, __LINE__, kLogModeWarning, 0)
#define LogString(msg) WriteLogEntry((msg), 0, __FILE__, __LINE__, kLogModeLog, 0)
#define ErrorStringMsg(...) WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, __VA_ARGS__)
#define WarningStringMsg(...) WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, 0, __VA_ARGS__)
#define LogStringMsg(...) WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeLog, 0, __VA_ARGS__)
