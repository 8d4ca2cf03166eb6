#include "engine/scripting/ScriptingException.h"
#include <atomic>
#include "engine/core/log/Log.h"
#include "engine/core/log/LogEntry.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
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
