#include "tests/engine/webrequest/WebRequestTestSupport.h"

#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/threads/Thread.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/ClassBuilder.h"

namespace webrequesttest
{
namespace support_detail
{
std::mutex g_RedirectMutex;
RedirectMode g_RedirectMode = RedirectMode::Resolve;
std::string g_FixedTarget;
std::atomic<int> g_RedirectCalls{0};
std::string g_LastArguments;

std::string Utf8(managed::String* text)
{
    return text != nullptr ? std::string(ScriptingStringToCoreString(reinterpret_cast<ScriptingStringPtr>(text)).c_str())
                           : std::string();
}

class WebRequestUtils : public managed::Object
{
    MANAGED_OBJECT(WebRequestUtils)
public:
    static managed::Ref<managed::String> RedirectTo(managed::String* current, managed::String* location)
    {
        std::string from = Utf8(current);
        std::string to = Utf8(location);
        RedirectMode mode;
        std::string fixed;
        {
            std::lock_guard<std::mutex> lock(g_RedirectMutex);
            g_LastArguments = from + " -> " + to;
            mode = g_RedirectMode;
            fixed = g_FixedTarget;
        }
        ++g_RedirectCalls;
        if (mode == RedirectMode::Throw)
            managed::RaiseException("System", "InvalidOperationException", "no redirect today");
        if (mode == RedirectMode::Fixed)
            return managed::String::NewUTF8(fixed.c_str());
        if (to.find("://") != std::string::npos)
            return managed::String::NewUTF8(to.c_str());
        size_t scheme = from.find("://");
        size_t path = from.find('/', scheme == std::string::npos ? 0 : scheme + 3);
        std::string origin = path == std::string::npos ? from : from.substr(0, path);
        return managed::String::NewUTF8((origin + (to.empty() || to[0] != '/' ? "/" : "") + to).c_str());
    }
};

class ScriptDownloadHandler : public managed::Object
{
    MANAGED_OBJECT(ScriptDownloadHandler)
public:
    bool ReceiveData(managed::Array* array, int32_t count)
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        if (record->throwOnData)
            managed::RaiseException("System", "InvalidOperationException", "handler failed");
        const char* bytes = static_cast<const char*>(ScriptingArrayElementAddress(
            reinterpret_cast<ScriptingArrayPtr>(array), 0, 1));
        record->data.append(bytes, static_cast<size_t>(count));
        record->chunkSizes.push_back(count);
        return record->acceptUntil == 0 || record->data.size() < record->acceptUntil;
    }
    void ReceiveContentLength(int32_t length)
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        record->contentLengths.push_back(length);
    }
    float GetProgress() { return 0.0f; }
    void CompleteContent() {}
    ScriptHandlerRecord* record = nullptr;
};

class ScriptDownloadHandlerImpl : public ScriptDownloadHandler
{
    MANAGED_OBJECT(ScriptDownloadHandlerImpl)
};

void RegisterClasses(managed::Image& image)
{
    managed::ClassBuilder<WebRequestUtils>(image, "QuarnEngineInternal", "WebRequestUtils")
        .Method("RedirectTo", &WebRequestUtils::RedirectTo);
    managed::ClassBuilder<ScriptDownloadHandler>(image, "QuarnEngine.Networking", "DownloadHandler")
        .Method("ReceiveData", &ScriptDownloadHandler::ReceiveData)
        .Method("ReceiveContentLength", &ScriptDownloadHandler::ReceiveContentLength)
        .Method("GetProgress", &ScriptDownloadHandler::GetProgress)
        .Method("CompleteContent", &ScriptDownloadHandler::CompleteContent);
    managed::ClassBuilder<ScriptDownloadHandlerImpl>(image, "Tests", "ScriptDownloadHandlerImpl")
        .Parent<ScriptDownloadHandler>();
}

std::mutex g_LogMutex;
std::vector<LoggedEntry> g_Log;
std::atomic<int> g_Captures{0};

void RecordLog(const LogEntry& entry, LogType, bool)
{
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_Log.push_back({std::string(entry.message.c_str(), entry.message.size()), entry.mode});
}
} // namespace support_detail

void EnsureRuntime()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        managed::Initialize("Quarn Domain");
        managed::AddAssemblyRegistration("QuarnEngine.dll", &support_detail::RegisterClasses);
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        ScriptingAddLoadedImage(managed::GetCorlib());
        return true;
    }();
    (void)started;
}

void SetRedirectMode(RedirectMode mode, const std::string& fixedTarget)
{
    std::lock_guard<std::mutex> lock(support_detail::g_RedirectMutex);
    support_detail::g_RedirectMode = mode;
    support_detail::g_FixedTarget = fixedTarget;
    support_detail::g_RedirectCalls = 0;
}

int RedirectCallCount()
{
    return support_detail::g_RedirectCalls.load();
}

std::string LastRedirectArguments()
{
    std::lock_guard<std::mutex> lock(support_detail::g_RedirectMutex);
    return support_detail::g_LastArguments;
}

ScriptingObjectPtr NewScriptHandlerObject(ScriptHandlerRecord* record)
{
    managed::Ref<support_detail::ScriptDownloadHandlerImpl> made = managed::New<support_detail::ScriptDownloadHandlerImpl>();
    made->record = record;
    return static_cast<managed::Object*>(managed::KeepLocal(made));
}

LogCapture::LogCapture()
{
    {
        std::lock_guard<std::mutex> lock(support_detail::g_LogMutex);
        support_detail::g_Log.clear();
    }
    EngineCallbacks::Get()[kLogEntryCallbacks].Register(&support_detail::RecordLog);
}

LogCapture::~LogCapture()
{
    EngineCallbacks::Get()[kLogEntryCallbacks].Unregister(&support_detail::RecordLog);
}

std::vector<LoggedEntry> LogCapture::Entries() const
{
    std::lock_guard<std::mutex> lock(support_detail::g_LogMutex);
    return support_detail::g_Log;
}

size_t LogCapture::Count(const std::string& message) const
{
    std::lock_guard<std::mutex> lock(support_detail::g_LogMutex);
    size_t n = 0;
    for (const LoggedEntry& e : support_detail::g_Log)
        if (e.message == message)
            ++n;
    return n;
}
} // namespace webrequesttest
