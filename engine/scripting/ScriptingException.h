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
