#include "tests/engine/web/scripting/WebScriptingTestSupport.h"

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>
#include "Classes/Quarn/WebRequestTransportSetup.h"
#include "engine/core/threads/Thread.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "engine/player/services/AsyncOperation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/Logger.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/web/scripting/WebRequestScripting.h"
#include "platform/managed/Format.h"

namespace webscriptingtest
{
namespace support_detail
{
std::atomic<int> g_HideFlags{-1};
std::atomic<int> g_Created{0};
std::atomic<uint64_t> g_BundleBytes{0};
// Stands for a live native object behind the wrappers the stand-ins make.
char g_FakeNative[16];

void InternalLog(QuarnEngine::LogType type, managed::String* message, QuarnEngine::Object*)
{
    ScriptLog().push_back({int(type), Utf8(message)});
}
void InternalLogException(managed::Exception* e, QuarnEngine::Object*)
{
    ScriptLog().push_back({4, e != nullptr && e->m_Message ? Utf8(e->m_Message.Get()) : std::string()});
}
managed::Object* CreateInstanceFromType(managed::TypeObject* type)
{
    managed::Ref<managed::Object> made = type->GetTypeClass()->CreateInstance();
    if (auto* object = dynamic_cast<QuarnEngine::Object*>(made.Get()))
        object->m_CachedPtr = g_FakeNative;
    ++g_Created;
    return managed::KeepLocal(made.Get());
}
void SetHideFlags(managed::Object*, int32_t flags)
{
    g_HideFlags = flags;
}
QuarnEngine::Object* LoadFromMemory(managed::Array* bytes, uint32_t)
{
    g_BundleBytes = bytes != nullptr ? bytes->GetLength() : 0;
    managed::Ref<QuarnEngine::AssetBundle> bundle = managed::New<QuarnEngine::AssetBundle>();
    bundle->m_CachedPtr = g_FakeNative;
    return static_cast<QuarnEngine::Object*>(managed::KeepLocal(static_cast<managed::Object*>(bundle.Get())));
}
void DestroyOperation(QuarnEngine::AsyncOperation* self)
{
    if (self == nullptr || self->m_Ptr == nullptr)
        return;
    ::AsyncOperation* operation = static_cast<::AsyncOperation*>(self->m_Ptr);
    self->m_Ptr = nullptr;
    operation->Release();
}
} // namespace support_detail

void EnsureStarted()
{
    static bool started = [] {
        namespace d = support_detail;
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        RegisterWebRequestScripting();
        ScriptingAddLoadedImage(managed::GetOrCreateImage("QuarnEngine.dll"));
        ScriptingAddLoadedImage(managed::GetCorlib());
        managed::RegisterTypedInternalCall("QuarnEngine.DebugLogHandler::Internal_Log", &d::InternalLog);
        managed::RegisterTypedInternalCall("QuarnEngine.DebugLogHandler::Internal_LogException",
                                           &d::InternalLogException);
        managed::RegisterTypedInternalCall("QuarnEngine.ScriptableObject::CreateInstanceFromType",
                                           &d::CreateInstanceFromType);
        managed::RegisterTypedInternalCall("QuarnEngine.Object::set_hideFlags", &d::SetHideFlags);
        managed::RegisterTypedInternalCall("QuarnEngine.AssetBundle::LoadFromMemory", &d::LoadFromMemory);
        // Until the operation bindings are part of the scripting library, the wrappers give
        // their reference back here.
        if (managed::FindInternalCall("QuarnEngine.AsyncOperation::InternalDestroy") == nullptr)
            managed::RegisterTypedInternalCall("QuarnEngine.AsyncOperation::InternalDestroy", &d::DestroyOperation);
        return true;
    }();
    (void)started;
}

RequestEnvironment::RequestEnvironment()
{
    EnsureStarted();
    CreateJobSystem();
    CreateQuarnWebRequestManager();
    GetQuarnWebRequestManager().Initialize();
    QuarnInstallWebRequestTransport();
    ScriptLog().clear();
}

RequestEnvironment::~RequestEnvironment()
{
    // What the test dropped is released (and its requests aborted) before the manager goes.
    ScriptingGarbageCollect();
    GetQuarnWebRequestManager().Cleanup();
    if (BackgroundWorker* worker = GetBackgroundWorker())
        worker->ExecuteMainThreadCallbacks();
    DestroyJobSystem();
    ScriptingGarbageCollect();
}

void RequestEnvironment::PumpOnce()
{
    GetBackgroundWorker()->ExecuteMainThreadCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<ScriptLogEntry>& ScriptLog()
{
    static std::vector<ScriptLogEntry> entries;
    return entries;
}

size_t CountLogged(int type)
{
    size_t n = 0;
    for (const ScriptLogEntry& e : ScriptLog())
        if (e.type == type)
            ++n;
    return n;
}

int LastHideFlags()
{
    return support_detail::g_HideFlags.load();
}

int CreatedScriptableObjects()
{
    return support_detail::g_Created.load();
}

uint64_t LastBundleBytes()
{
    return support_detail::g_BundleBytes.load();
}

std::string Utf8(const managed::String* s)
{
    if (s == nullptr)
        return "<null>";
    return managed::Utf8Of(managed::ViewOf(s));
}

managed::Ref<managed::String> S(const char* utf8)
{
    return managed::String::NewUTF8(utf8);
}

std::string BytesText(const managed::Array* bytes)
{
    if (bytes == nullptr)
        return "<null>";
    return std::string(static_cast<const char*>(bytes->GetData()), size_t(bytes->GetLength()));
}

managed::Ref<managed::Array> Bytes(const std::string& text)
{
    managed::Ref<managed::Array> array = managed::Array::New(managed::Corlib().byte, text.size());
    if (!text.empty())
        std::memcpy(array->GetData(), text.data(), text.size());
    return array;
}
} // namespace webscriptingtest
