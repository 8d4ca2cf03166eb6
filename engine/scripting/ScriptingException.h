#pragma once
// Logging a caught managed exception: its text and stack trace are taken through the
// engine API's stack-trace utility class when it is registered, and written as one
// exception entry through the log's record form.
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/scripting/ScriptingTypes.h"

struct ScriptingExceptionInfo
{
    ScriptingExceptionInfo();
    core::string message;
    // After post-processing.
    core::string strippedStackTrace;
    // As the utility class returned it.
    core::string stackTrace;
    int32_t errorNum;
    core::string file;
    int32_t line;
};

// The file text of an exception entry: managed frames carry no file information here.
extern const char kManagedExceptionFileText[];

// One exception entry (mode 0x20100) for the exception, attributed to the object instance id;
// extraMessage (may be null) is put directly before the exception's message. Never raises.
void LogManagedException(ScriptingExceptionPtr exception, int32_t objectInstanceID, const char* extraMessage);
void ExtractExceptionInfo(ScriptingExceptionPtr exception, ScriptingExceptionInfo& info);
// Tidies a stack trace through the utility class; `out` is left as it is without it.
void PostprocessStackTrace(const char* stackTrace, core::string& out);

// ---- raising managed exceptions -----------------------------------------------------------
// None returns: each unwinds into the managed caller. Formatted messages are cut at 5119 bytes.
[[noreturn]] void RaiseManagedException(const char* nameSpace, const char* className, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void RaiseNullReferenceException();
[[noreturn]] void RaiseNullReferenceExceptionFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseArgumentException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseInvalidOperationException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseIndexOutOfRangeException(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The parameter name is kept; the message is the runtime's default.
[[noreturn]] void RaiseArgumentNullException(const char* parameterName);
// "QuarnEngine.QuarnException" of the manager's first assembly; when that image lacks it (or no
// manager is loaded yet) the class of "QuarnEngine.dll", else System.Exception, same message.
[[noreturn]] void RaiseQuarnException(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The by-value marshalling's refusal of a record with a field of reference type:
// MarshalDirectiveException, "Cannot marshal field '<field>' of type '<class>': Reference type
// field marshaling is not supported."
[[noreturn]] void RaiseReferenceFieldMarshalError(const char* field, const char* className);

template <typename T>
T* ThrowIfNull(T* pointer)
{
    if (pointer == nullptr)
        RaiseNullReferenceExceptionFormat("(null)");
    return pointer;
}

// Size of the raise functions' message buffer (the text is cut one byte shorter).
const int kRaiseMessageBufferSize = 5120;

// ---- stack traces of log lines --------------------------------------------------------------
// The logger's stack-trace provider: the managed stack trace of the calling script, nothing
// for mode 0x40000 or threads not attached to the runtime.
void LogStackTraceCallback(const char* message, core::string& strippedStackTrace, core::string& stackTrace,
                           int32_t errorNum, core::string& file, int32_t& line, int32_t mode, int32_t instanceID);
void InstallLogStackTraceCallback();
void RemoveLogStackTraceCallback();
