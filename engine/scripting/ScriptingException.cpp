#include "engine/scripting/ScriptingException.h"
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include "engine/core/log/Log.h"
#include "engine/core/log/LogEntry.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

const char kManagedExceptionFileText[] = "File information is not available";
static_assert(sizeof(kManagedExceptionFileText) - 1 == 33, "the file text of exception entries is 33 characters");

namespace
{
const int32_t kExceptionEntryMode = 0x20100;
// Handed to the utility class once: no project folder exists in a player build.
const char kProjectFolderPlaceholder[] = "<project folder>";

ScriptingMethodPtr StackTraceUtilityMethod(const char* name)
{
    return FindScriptingMethodByNameInAssemblies("QuarnEngine.dll", "QuarnEngine", "StackTraceUtility", name);
}

std::atomic<bool> gProjectFolderSet{false};
} // namespace

ScriptingExceptionInfo::ScriptingExceptionInfo()
    : message(kMemString), strippedStackTrace(kMemString), stackTrace(kMemString), errorNum(0), file(kMemString),
      line(0)
{
}

void PostprocessStackTrace(const char* stackTrace, core::string& out)
{
    if (!gProjectFolderSet.exchange(true))
    {
        if (ScriptingMethodPtr setFolder = StackTraceUtilityMethod("SetProjectFolder"))
        {
            ScriptingInvocation call(setFolder);
            call.AddString(kProjectFolderPlaceholder);
            call.logException = false;
            call.Invoke();
        }
    }
    ScriptingMethodPtr postprocess = StackTraceUtilityMethod("PostprocessStacktrace");
    if (postprocess == nullptr)
        return;
    ScriptingInvocation call(postprocess);
    call.AddString(stackTrace);
    call.AddBoolean(true);
    call.logException = false;
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = call.Invoke(&exception, false);
    if (exception != nullptr)
    {
        ConsolePrintf("Failed to postprocess stacktrace\n");
        return;
    }
    out = ScriptingStringToCoreString(static_cast<ScriptingStringPtr>(result));
}

void ExtractExceptionInfo(ScriptingExceptionPtr exception, ScriptingExceptionInfo& info)
{
    if (exception == nullptr)
        return;
    ScriptingStringPtr message = nullptr;
    ScriptingStringPtr stackTrace = nullptr;
    managed::Ref<managed::String> ownText;
    if (ScriptingMethodPtr extract = StackTraceUtilityMethod("ExtractStringFromExceptionInternal"))
    {
        ScriptingObjectPtr messageOut = nullptr;
        ScriptingObjectPtr traceOut = nullptr;
        ScriptingInvocation call(extract);
        call.AddObject(exception);
        call.AddOutReference(&messageOut);
        call.AddOutReference(&traceOut);
        call.logException = false;
        ScriptingExceptionPtr failure = nullptr;
        call.Invoke(&failure, false);
        if (failure != nullptr)
        {
            core::string text(kMemString);
            text += "Couldn't extract exception string from exception (another exception of class '";
            text += ScriptingClassGetName(failure->GetClass());
            text += "' was thrown while processing the stack trace)";
            WriteLogEntry(text.c_str(), 0, __FILE__, __LINE__, kLogModeErrorPlain, 0);
            return;
        }
        message = static_cast<ScriptingStringPtr>(messageOut);
        stackTrace = static_cast<ScriptingStringPtr>(traceOut);
    }
    else
    {
        // Without the utility class the runtime's own texts stand in: "Class: message" and
        // the frames recorded when the exception was raised.
        ownText = managed::GetExceptionMessage(exception);
        message = ownText.Get();
        stackTrace = exception->m_StackTrace.Get();
    }
    info.message = ScriptingStringToCoreString(message);
    info.stackTrace = ScriptingStringToCoreString(stackTrace);
    info.strippedStackTrace = info.stackTrace;
    PostprocessStackTrace(info.stackTrace.c_str(), info.strippedStackTrace);
    info.errorNum = 0;
    info.file = kManagedExceptionFileText;
    info.line = -1;
}

void LogManagedException(ScriptingExceptionPtr exception, int32_t objectInstanceID, const char* extraMessage)
{
    if (exception == nullptr)
        return;
    ScriptingExceptionInfo info;
    ExtractExceptionInfo(exception, info);
    LogEntry entry{core::string(kMemLog), core::string(kMemLog), core::string(kMemLog), 0,
                   core::string(kMemLog), 0, kExceptionEntryMode, objectInstanceID, 0, nullptr};
    if (extraMessage != nullptr)
        entry.message = extraMessage;
    entry.message += info.message;
    entry.strippedStackTrace = info.strippedStackTrace;
    entry.stackTrace = info.stackTrace;
    entry.errorNum = info.errorNum;
    entry.file = info.file;
    entry.line = info.line;
    WriteLogEntryRecord(entry);
}

// ---- raising ------------------------------------------------------------------------------

namespace scriptingexception_detail
{
struct RaiseText
{
    char text[kRaiseMessageBufferSize];
};

void FormatRaiseText(RaiseText& out, const char* format, va_list args)
{
    // vsnprintf cuts at the buffer size minus the terminator: 5119 bytes of text at most.
    std::vsnprintf(out.text, sizeof(out.text), format, args);
}

[[noreturn]] void RaiseInImage(managed::Image* image, const char* nameSpace, const char* className, const char* message)
{
    managed::Ref<managed::Exception> exception;
    if (image != nullptr)
        exception = managed::NewException(image, nameSpace, className, message);
    if (exception == nullptr)
        exception = managed::NewException(managed::GetCorlib(), "System", "Exception", message);
    managed::Raise(exception);
}
} // namespace scriptingexception_detail

#define QUARN_RAISE_FORMATTED(NS, NAME)                                                                                \
    scriptingexception_detail::RaiseText buffer;                                                                       \
    va_list args;                                                                                                      \
    va_start(args, format);                                                                                            \
    scriptingexception_detail::FormatRaiseText(buffer, format, args);                                                  \
    va_end(args);                                                                                                      \
    scriptingexception_detail::RaiseInImage(managed::GetCorlib(), NS, NAME, buffer.text)

void RaiseManagedException(const char* nameSpace, const char* className, const char* format, ...)
{
    QUARN_RAISE_FORMATTED(nameSpace, className);
}

void RaiseNullReferenceException()
{
    scriptingexception_detail::RaiseInImage(managed::GetCorlib(), "System", "NullReferenceException", "");
}

void RaiseNullReferenceExceptionFormat(const char* format, ...)
{
    QUARN_RAISE_FORMATTED("System", "NullReferenceException");
}

void RaiseArgumentException(const char* format, ...)
{
    QUARN_RAISE_FORMATTED("System", "ArgumentException");
}

void RaiseInvalidOperationException(const char* format, ...)
{
    QUARN_RAISE_FORMATTED("System", "InvalidOperationException");
}

void RaiseIndexOutOfRangeException(const char* format, ...)
{
    QUARN_RAISE_FORMATTED("System", "IndexOutOfRangeException");
}
#undef QUARN_RAISE_FORMATTED

void RaiseArgumentNullException(const char* parameterName)
{
    managed::Raise(managed::NewArgumentNullException(parameterName));
}

void RaiseReferenceFieldMarshalError(const char* field, const char* className)
{
    std::string message = std::string("Cannot marshal field '") + field + "' of type '" + className +
                          "': Reference type field marshaling is not supported.";
    managed::RaiseException("System.Runtime.InteropServices", "MarshalDirectiveException", message.c_str());
}

void RaiseQuarnException(const char* format, ...)
{
    scriptingexception_detail::RaiseText buffer;
    va_list args;
    va_start(args, format);
    scriptingexception_detail::FormatRaiseText(buffer, format, args);
    va_end(args);
    managed::Image* image = nullptr;
    if (ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr())
        image = manager->GetAssemblyImage(0);
    managed::Ref<managed::Exception> exception;
    if (image != nullptr)
        exception = managed::NewException(image, "QuarnEngine", "QuarnException", buffer.text);
    // The engine assembly may not be first in the list (or nothing is loaded yet).
    if (exception == nullptr)
        if (managed::Assembly* engine = managed::OpenAssembly("QuarnEngine.dll"))
            exception = managed::NewException(&engine->image, "QuarnEngine", "QuarnException", buffer.text);
    if (exception == nullptr)
        exception = managed::NewException(managed::GetCorlib(), "System", "Exception", buffer.text);
    managed::Raise(exception);
}

// ---- stack traces of log lines --------------------------------------------------------------
void LogStackTraceCallback(const char* /*message*/, core::string& strippedStackTrace, core::string& stackTrace,
                           int32_t /*errorNum*/, core::string& file, int32_t& line, int32_t mode,
                           int32_t /*instanceID*/)
{
    if ((mode & kLogModeNoStackTrace) != 0 || ScriptingThreadCurrent() == nullptr)
        return;
    ScriptingClassPtr utility = FindScriptingClassInAssemblies("QuarnEngine.dll", "QuarnEngine", "StackTraceUtility");
    if (utility == nullptr)
        return;
    ScriptingMethodPtr extract = FindScriptingMethodInHierarchy(utility, "ExtractStackTrace", 0, 0);
    if (extract == nullptr)
        return;
    ScriptingInvocation call(extract);
    call.logException = false;
    ScriptingExceptionPtr failure = nullptr;
    ScriptingObjectPtr result = call.Invoke(&failure, false);
    if (failure != nullptr)
    {
        ConsolePrintf("Failed to extract the managed stack trace from the log message\n");
        return;
    }
    stackTrace = ScriptingStringToCoreString(static_cast<ScriptingStringPtr>(result));
    if (stackTrace.empty())
        return;
    if ((mode & 0x4000) == 0)
    {
        char lineText[32];
        std::snprintf(lineText, sizeof(lineText), "%d", int(line));
        core::string withLocation(kMemString);
        withLocation += stackTrace;
        withLocation += "\n[";
        withLocation += file;
        withLocation += " line ";
        withLocation += lineText;
        withLocation += "]";
        stackTrace = withLocation;
    }
    strippedStackTrace = stackTrace;
    PostprocessStackTrace(stackTrace.c_str(), strippedStackTrace);
}

void InstallLogStackTraceCallback()
{
    SetStackTraceProvider(&LogStackTraceCallback);
}

void RemoveLogStackTraceCallback()
{
    SetStackTraceProvider(nullptr);
}
