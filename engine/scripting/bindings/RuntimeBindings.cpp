#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/core/threads/Thread.h"
#include "engine/player/input/InputManager.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/core/utility/Hash128.h"
#include "engine/core/utility/GUID.h"
#include "engine/object/Object.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/services/ApplicationMessages.h"
#include "engine/files/archive/ArchiveFormat.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/Logger.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace runtimebindings_detail
{
// ---- QuarnEngine.Time: the time manager's values; no manager reads as zero -------------------
template <typename R, typename F> R ReadTime(F&& read)
{
    TimeManager* t = GetTimeManagerPtr();
    return t != nullptr ? R(read(*t)) : R(0);
}
float Time() { return ReadTime<float>([](TimeManager& t) { return t.GetCurTime(); }); }
float TimeSinceLevelLoad() { return ReadTime<float>([](TimeManager& t) { return t.GetTimeSinceSceneLoad(); }); }
float DeltaTime() { return GetActiveDeltaTime(); }
float FixedTime() { return ReadTime<float>([](TimeManager& t) { return t.GetFixedTime(); }); }
float UnscaledTime() { return ReadTime<float>([](TimeManager& t) { return t.GetUnscaledTime(); }); }
float FixedUnscaledTime() { return ReadTime<float>([](TimeManager& t) { return t.GetFixedUnscaledTime(); }); }
float UnscaledDeltaTime() { return ReadTime<float>([](TimeManager& t) { return t.GetUnscaledDeltaTime(); }); }
float FixedUnscaledDeltaTime()
{
    return ReadTime<float>([](TimeManager& t) { return t.GetFixedUnscaledDeltaTime(); });
}
float FixedDeltaTime() { return ReadTime<float>([](TimeManager& t) { return t.GetFixedDeltaTime(); }); }
float MaximumDeltaTime() { return ReadTime<float>([](TimeManager& t) { return t.GetMaximumDeltaTime(); }); }
float SmoothDeltaTime() { return ReadTime<float>([](TimeManager& t) { return t.GetSmoothDeltaTime(); }); }
float MaximumParticleDeltaTime()
{
    return ReadTime<float>([](TimeManager& t) { return t.GetMaximumParticleDeltaTime(); });
}
float TimeScale() { return ReadTime<float>([](TimeManager& t) { return t.GetTimeScale(); }); }
int32_t FrameCount() { return ReadTime<int32_t>([](TimeManager& t) { return t.GetFrameCount(); }); }
int32_t RenderedFrameCount() { return ReadTime<int32_t>([](TimeManager& t) { return t.GetRenderedFrameCount(); }); }
float RealtimeSinceStartup() { return ReadTime<float>([](TimeManager& t) { return t.GetRealtime(); }); }
int32_t CaptureFramerate() { return ReadTime<int32_t>([](TimeManager& t) { return t.GetCaptureFramerate(); }); }
bool InFixedTimeStep() { return ReadTime<bool>([](TimeManager& t) { return t.IsInFixedTimeStep(); }); }
void SetFixedDeltaTime(float v)
{
    if (TimeManager* t = GetTimeManagerPtr())
        t->SetFixedDeltaTime(v);
}
void SetMaximumDeltaTime(float v)
{
    if (TimeManager* t = GetTimeManagerPtr())
        t->SetMaximumDeltaTime(v);
}
void SetMaximumParticleDeltaTime(float v)
{
    if (TimeManager* t = GetTimeManagerPtr())
        t->SetMaximumParticleDeltaTime(v);
}
void SetTimeScale(float v)
{
    // NaN would be dropped by the manager's range check without a word: refused here, as a
    // member refuses a number it cannot hold.
    if (std::isnan(v))
        managed::RaiseException("System", "ArgumentException", "the time scale is not a number (NaN)");
    if (TimeManager* t = GetTimeManagerPtr())
        t->SetTimeScale(v);
}
void SetCaptureFramerate(int32_t v)
{
    if (TimeManager* t = GetTimeManagerPtr())
        t->SetCaptureFramerate(v);
}

// ---- QuarnEngine.TextAsset ------------------------------------------------------------------
managed::Ref<managed::String> GetText(QuarnEngine::Object* self)
{
    const core::string& text = ScriptingObjectToNativeOrThrow<TextAsset>(self)->GetScript();
    // Read as a C string: the text ends at its first zero byte.
    return managed::Ref<managed::String>(ScriptingStringNew(text.c_str()));
}
managed::Ref<managed::Array> GetBytes(QuarnEngine::Object* self)
{
    const core::string& text = ScriptingObjectToNativeOrThrow<TextAsset>(self)->GetScript();
    ScriptingClassPtr byteClass = managed::GetCorlib()->FindClass("System", "Byte");
    ScriptingArrayPtr bytes = ScriptingArrayNew(byteClass, 1, text.size());
    if (bytes != nullptr && !text.empty())
        std::memcpy(ScriptingArrayElementAddress(bytes, 0, 1), text.data(), text.size());
    return managed::Ref<managed::Array>(bytes);
}

// ---- QuarnEngine.Random: one xorshift128 generator ------------------------------------------
struct RandomState
{
    uint32_t x, y, z, w;
};
RandomState g_Random = {123456789u, 362436069u, 521288629u, 88675123u};
void InitState(int32_t seed)
{
    g_Random.x = uint32_t(seed);
    g_Random.y = g_Random.x * 1812433253u + 1u;
    g_Random.z = g_Random.y * 1812433253u + 1u;
    g_Random.w = g_Random.z * 1812433253u + 1u;
}
uint32_t Step()
{
    uint32_t t = g_Random.x ^ (g_Random.x << 11);
    t ^= t >> 8;
    g_Random.x = g_Random.y;
    g_Random.y = g_Random.z;
    g_Random.z = g_Random.w;
    g_Random.w = g_Random.w ^ (g_Random.w >> 19) ^ t;
    return g_Random.w;
}
float UnitFromStep()
{
    const uint32_t bits = 0x34000001u;
    float scale;
    std::memcpy(&scale, &bits, sizeof(scale));
    return float(Step() & 0x7FFFFFu) * scale;
}
float Value()
{
    return UnitFromStep();
}
float Range(float min, float max)
{
    float f = UnitFromStep();
    float r = f * min + (1.0f - f) * max;
    // The blend can round past a bound (equal bounds gave a neighbour of the value): held within.
    const float lo = min < max ? min : max, hi = min < max ? max : min;
    if (r < lo)
        r = lo;
    if (r > hi)
        r = hi;
    return r;
}
int32_t RandomRangeInt(int32_t min, int32_t max)
{
    if (min == max)
        return min;
    uint32_t r = Step();
    if (min < max)
        return int32_t(uint32_t(min) + r % (uint32_t(max) - uint32_t(min)));
    return int32_t(uint32_t(min) - r % (uint32_t(min) - uint32_t(max)));
}

// ---- QuarnEngine.Hash128 --------------------------------------------------------------------
managed::String* Hash128ToString(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    return ScriptingStringNew(Hash128ToStringFromWords(w0, w1, w2, w3).c_str());
}

// ---- QuarnEngine.DebugLogHandler, QuarnLogWriter, Debug, Application::Internal_ExternalCall ---
int32_t ModeForLogType(int32_t type)
{
    switch (type)
    {
        case 0: return 0x100;
        case 2: return 0x200;
        case 3: return 0x400;
        case 4: return 0x20000;
        default: return 0x200000; // assert, and any unknown type
    }
}
void InternalLog(QuarnEngine::LogType type, managed::String* message, QuarnEngine::Object* context)
{
    // Off the main thread the context is never touched.
    int32_t instanceID = 0;
    if (CurrentThreadIsMainThread() && ScriptingObjectGetCachedPtr(context) != nullptr)
        instanceID = ScriptingObjectGetInstanceID(context);
    core::string text = message != nullptr ? ScriptingStringToCoreString(message) : core::string();
    WriteLogEntry(text.c_str(), 0, "artifacts/generated/common/runtime/DebugBindings.gen", 51,
                  ModeForLogType(int32_t(type)) | 0x4000, instanceID);
}
void WriteStringToQuarnLog(managed::String* text)
{
    if (text == nullptr)
        return;
    ConsolePrintf("%s", ScriptingStringToCoreString(text).c_str());
}
void ExternalCall(managed::String* script)
{
    core::string text = script != nullptr ? ScriptingStringToCoreString(script) : core::string();
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeLog, 0, "External Call: %s", text.c_str());
}
void InternalLogException(managed::Exception* exception, QuarnEngine::Object* context)
{
    int32_t instanceID = 0;
    if (CurrentThreadIsMainThread() && ScriptingObjectGetCachedPtr(context) != nullptr)
        instanceID = ScriptingObjectGetInstanceID(context);
    LogManagedException(exception, instanceID, nullptr);
}

// ---- QuarnEngine.Profiling.Profiler: absent from this build, memory totals excepted ----------
bool AnswerTrue() { return true; }
managed::String* NoLogFile() { return nullptr; }
void ProfilerNotSupported()
{
    ErrorString("Profiler is not supported in this build");
}
void SetLogFile(managed::String*) { ProfilerNotSupported(); }
void SetProfilerFlag(bool) { ProfilerNotSupported(); }
int64_t Zero64() { return 0; }
// The managed runtime's own heap figures (its live object blocks, and the most they held).
int64_t ManagedHeapUsed() { return managed::GetHeapUsedBytes(); }
int64_t ManagedHeapSize() { return managed::GetHeapPeakBytes(); }
int64_t ZeroForObject(QuarnEngine::Object*) { return 0; }
int64_t TotalAllocated() { return int64_t(GetMemoryManager().GetTotalAllocatedMemory()); }
int64_t TotalReserved() { return int64_t(GetMemoryManager().GetTotalReservedMemory()); }
int64_t TotalUnusedReserved()
{
    MemoryManager& m = GetMemoryManager();
    return int64_t(m.GetTotalReservedMemory()) - int64_t(m.GetTotalAllocatedMemory());
}
bool SetTempAllocatorRequestedSize(uint32_t size)
{
    if (size < 0x100000u)
        return false;
    return GetMemoryManager().SetTempAllocatorRequestedSize(size);
}
uint32_t TempAllocatorSize() { return uint32_t(GetMemoryManager().GetTempAllocatorSize()); }

// ---- QuarnEngine.Application: quit requests and the platform constants ----------------------
void Quit()
{
    if (InputManager* input = GetInputManagerPtr())
        input->RequestQuit();
}
void CancelQuit()
{
    if (InputManager* input = GetInputManagerPtr())
        input->CancelQuit();
}
void Unload()
{
    if (InputManager* input = GetInputManagerPtr())
        input->RequestUnload();
}
const int32_t kRuntimePlatform = 8;
int32_t Platform() { return kRuntimePlatform; }
bool IsWebPlayer() { return kRuntimePlatform == 3 || kRuntimePlatform == 5; }
float StreamProgressByName(managed::String*) { return 1.0f; }
int32_t StreamedBytes() { return 0; }

// ---- log forwarding to scripts --------------------------------------------------------------
void ForwardLogToScripts(const LogEntry& entry, LogType type, bool flag)
{
    if (GetManagedRuntimeManagerPtr() == nullptr || ScriptingThreadCurrent() == nullptr)
        return;
    const CoreScriptingClasses* core = GetCoreScriptingClassesPtr();
    if (core == nullptr || core->Application_CallLogCallback == nullptr)
        return;
    ScriptingInvocation invocation(core->Application_CallLogCallback);
    invocation.AddString(entry.message.c_str());
    invocation.AddString(entry.stackTrace.c_str());
    invocation.AddInt(int32_t(type));
    invocation.AddBoolean(flag);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, false);
}
void SetLogCallbackDefined(bool defined)
{
    CallbackArray& callbacks = EngineCallbacks::Get()[kLogEntryCallbacks];
    // Removed first so that defining it twice leaves one entry.
    callbacks.Unregister(&ForwardLogToScripts);
    if (defined)
        callbacks.Register(&ForwardLogToScripts);
}
int32_t GetStackTraceLogTypeBinding(int32_t type)
{
    return int32_t(GetStackTraceLogType(LogType(type)));
}
void SetStackTraceLogTypeBinding(int32_t type, int32_t kind)
{
    SetStackTraceLogType(LogType(type), StackTraceLogType(kind));
}

// ---- QuarnEngine.Application: settings of the build, the player and the player loop --------
managed::String* NewManagedString(const core::string& text)
{
    return static_cast<managed::String*>(ScriptingStringNewLength(text.c_str(), int(text.size())));
}
int32_t SceneCount()
{
    BuildSettings* b = GetBuildSettingsPtr();
    return b != nullptr ? b->GetSceneCount() : 0;
}
float StreamProgressForLevel(int32_t index)
{
    return index >= 0 && index < SceneCount() ? 1.0f : 0.0f;
}
bool CanStreamedLevelBeLoaded(int32_t index)
{
    return index >= 0 && index < SceneCount();
}
bool IsDebugBuild()
{
    BuildSettings* b = GetBuildSettingsPtr();
    return b != nullptr && b->isDebugBuild;
}
managed::String* BuildGUID()
{
    BuildSettings* b = GetBuildSettingsPtr();
    return NewManagedString(b != nullptr ? GUIDToString(b->buildGUID) : core::string());
}
managed::Array* GetBuildTags()
{
    BuildSettings* b = GetBuildSettingsPtr();
    ScriptingClassPtr stringClass = managed::GetCorlib()->FindClass("System", "String");
    uint64_t count = b != nullptr ? b->buildTags.size() : 0;
    ScriptingArrayPtr array = ScriptingArrayNew(stringClass, sizeof(void*), count);
    for (uint64_t i = 0; i < count; ++i)
        ScriptingArraySetRef(array, int32_t(i), ScriptingStringNew(b->buildTags[i].c_str()));
    return array;
}
void SetBuildTags(managed::Array* tags)
{
    BuildSettings* b = GetBuildSettingsPtr();
    if (b == nullptr)
        return;
    b->buildTags.clear();
    uint64_t count = tags != nullptr ? ScriptingArrayLength(tags) : 0;
    for (uint64_t i = 0; i < count; ++i)
    {
        auto* text = static_cast<managed::String*>(ScriptingArrayGetRef(tags, int32_t(i)));
        b->buildTags.push_back(text != nullptr ? ScriptingStringToUTF8(text) : core::string());
    }
}
// The player settings' names; no settings read as empty strings.
template <core::string PlayerSettings::*Field> managed::String* PlayerSettingsString()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return NewManagedString(settings != nullptr ? settings->*Field : core::string());
}
// The engine revision is the one the archive writer stamps into bundle headers.
managed::String* QuarnVersion()
{
    return NewManagedString(core::string(kArchiveRevision));
}
bool IsPlaying() { return IsPlayMode(); }
bool IsFocused() { return GetApplicationFocus(); }
bool RunInBackground() { return GetRunInBackground(); }
void SetRunInBackgroundBinding(bool value) { SetRunInBackground(value); }
int32_t TargetFrameRate() { return GetTargetFrameRate(); }
void SetTargetFrameRateBinding(int32_t value) { SetTargetFrameRate(value); }

int32_t LoadingPriority()
{
    const CoreBindingHooks& h = GetCoreBindingHooks();
    return h.getLoadingPriority != nullptr ? h.getLoadingPriority() : 0;
}
void SetLoadingPriority(int32_t priority)
{
    const CoreBindingHooks& h = GetCoreBindingHooks();
    if (h.setLoadingPriority != nullptr)
        h.setLoadingPriority(priority);
}
template <int32_t Which> managed::String* ApplicationPath()
{
    const CoreBindingHooks& h = GetCoreBindingHooks();
    return NewManagedString(h.applicationPath != nullptr ? h.applicationPath(Which) : core::string());
}
void OpenURL(managed::String* url)
{
    const CoreBindingHooks& h = GetCoreBindingHooks();
    if (h.openURL != nullptr && url != nullptr)
        h.openURL(ScriptingStringToUTF8(url).c_str());
}
int32_t AuthorizationStatus(int32_t kind)
{
    const CoreBindingHooks& h = GetCoreBindingHooks();
    return h.authorizationStatus != nullptr ? h.authorizationStatus(kind) : 0;
}
bool HasUserAuthorization(int32_t mode)
{
    int32_t result = 1;
    if (mode & 1)
    {
        int32_t status = AuthorizationStatus(1);
        result = status == 2 ? 2 : (status != 0 ? 1 : 0);
    }
    if (mode & 2)
    {
        int32_t status = AuthorizationStatus(2);
        result = (result == 2 || status == 2) ? 2 : ((result != 0 && status != 0) ? 1 : 0);
    }
    return result == 1;
}
int32_t InternetReachability()
{
    const CoreBindingHooks& h = GetCoreBindingHooks();
    return h.internetReachability != nullptr ? h.internetReachability() : 0;
}
int32_t SystemLanguage() { return GetSystemLanguage(); }

UnhandledManagedExceptionRecord g_Unhandled;
void NativeUnhandledExceptionHandler(managed::String* a, managed::String* b, managed::String* c)
{
    if (!CurrentThreadIsMainThread())
        return;
    g_Unhandled.happened = true;
    g_Unhandled.first = a != nullptr ? ScriptingStringToUTF8(a) : core::string();
    g_Unhandled.second = b != nullptr ? ScriptingStringToUTF8(b) : core::string();
    g_Unhandled.third = c != nullptr ? ScriptingStringToUTF8(c) : core::string();
}

void DoNothing() {}
bool AnswerFalse() { return false; }
void DrawLine(const QuarnEngine::Vector3*, const QuarnEngine::Vector3*, const QuarnEngine::Color*, float, bool) {}
void IgnoreBool(bool) {}
} // namespace runtimebindings_detail

const UnhandledManagedExceptionRecord& GetUnhandledManagedExceptionRecord()
{
    return runtimebindings_detail::g_Unhandled;
}
void ClearUnhandledManagedExceptionRecord()
{
    runtimebindings_detail::g_Unhandled = UnhandledManagedExceptionRecord();
}

void RegisterRuntimeBindings()
{
    namespace d = runtimebindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.Time::get_time", &d::Time);
    RegisterTypedInternalCall("QuarnEngine.Time::get_timeSinceLevelLoad", &d::TimeSinceLevelLoad);
    RegisterTypedInternalCall("QuarnEngine.Time::get_deltaTime", &d::DeltaTime);
    RegisterTypedInternalCall("QuarnEngine.Time::get_fixedTime", &d::FixedTime);
    RegisterTypedInternalCall("QuarnEngine.Time::get_unscaledTime", &d::UnscaledTime);
    RegisterTypedInternalCall("QuarnEngine.Time::get_fixedUnscaledTime", &d::FixedUnscaledTime);
    RegisterTypedInternalCall("QuarnEngine.Time::get_unscaledDeltaTime", &d::UnscaledDeltaTime);
    RegisterTypedInternalCall("QuarnEngine.Time::get_fixedUnscaledDeltaTime", &d::FixedUnscaledDeltaTime);
    RegisterTypedInternalCall("QuarnEngine.Time::get_fixedDeltaTime", &d::FixedDeltaTime);
    RegisterTypedInternalCall("QuarnEngine.Time::set_fixedDeltaTime", &d::SetFixedDeltaTime);
    RegisterTypedInternalCall("QuarnEngine.Time::get_maximumDeltaTime", &d::MaximumDeltaTime);
    RegisterTypedInternalCall("QuarnEngine.Time::set_maximumDeltaTime", &d::SetMaximumDeltaTime);
    RegisterTypedInternalCall("QuarnEngine.Time::get_smoothDeltaTime", &d::SmoothDeltaTime);
    RegisterTypedInternalCall("QuarnEngine.Time::get_maximumParticleDeltaTime", &d::MaximumParticleDeltaTime);
    RegisterTypedInternalCall("QuarnEngine.Time::set_maximumParticleDeltaTime", &d::SetMaximumParticleDeltaTime);
    RegisterTypedInternalCall("QuarnEngine.Time::get_timeScale", &d::TimeScale);
    RegisterTypedInternalCall("QuarnEngine.Time::set_timeScale", &d::SetTimeScale);
    RegisterTypedInternalCall("QuarnEngine.Time::get_frameCount", &d::FrameCount);
    RegisterTypedInternalCall("QuarnEngine.Time::get_renderedFrameCount", &d::RenderedFrameCount);
    RegisterTypedInternalCall("QuarnEngine.Time::get_realtimeSinceStartup", &d::RealtimeSinceStartup);
    RegisterTypedInternalCall("QuarnEngine.Time::get_captureFramerate", &d::CaptureFramerate);
    RegisterTypedInternalCall("QuarnEngine.Time::set_captureFramerate", &d::SetCaptureFramerate);
    RegisterTypedInternalCall("QuarnEngine.Time::get_inFixedTimeStep", &d::InFixedTimeStep);

    RegisterTypedInternalCall("QuarnEngine.TextAsset::get_text", &d::GetText);
    RegisterTypedInternalCall("QuarnEngine.TextAsset::get_bytes", &d::GetBytes);

    RegisterTypedInternalCall("QuarnEngine.Random::InitState", &d::InitState);
    RegisterTypedInternalCall("QuarnEngine.Random::Range", &d::Range);
    RegisterTypedInternalCall("QuarnEngine.Random::RandomRangeInt", &d::RandomRangeInt);
    RegisterTypedInternalCall("QuarnEngine.Random::get_value", &d::Value);

    RegisterTypedInternalCall("QuarnEngine.Hash128::Internal_Hash128ToString", &d::Hash128ToString);
    RegisterTypedInternalCall("QuarnEngine.DebugLogHandler::Internal_Log", &d::InternalLog);
    RegisterTypedInternalCall("QuarnEngine.QuarnLogWriter::WriteStringToQuarnLog", &d::WriteStringToQuarnLog);
    RegisterTypedInternalCall("QuarnEngine.Application::Internal_ExternalCall", &d::ExternalCall);
    RegisterTypedInternalCall("QuarnEngine.DebugLogHandler::Internal_LogException", &d::InternalLogException);
    RegisterTypedInternalCall("QuarnEngine.Debug::Break", &d::DoNothing);
    RegisterTypedInternalCall("QuarnEngine.Debug::DebugBreak", &d::DoNothing);
    // No immediate-mode GUI module in this build: the console calls do nothing.
    RegisterTypedInternalCall("QuarnEngine.Debug::ClearDeveloperConsole", &d::DoNothing);
    RegisterTypedInternalCall("QuarnEngine.Debug::get_developerConsoleVisible", &d::AnswerFalse);
    RegisterTypedInternalCall("QuarnEngine.Debug::set_developerConsoleVisible", &d::IgnoreBool);
    RegisterTypedInternalCall("QuarnEngine.Debug::INTERNAL_CALL_DrawLine", &d::DrawLine);

    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::get_supported", &d::AnswerTrue);
    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::get_logFile", &d::NoLogFile);
    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::set_logFile", &d::SetLogFile);
    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::get_enableBinaryLog", &d::AnswerFalse);
    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::set_enableBinaryLog", &d::SetProfilerFlag);
    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::get_enabled", &d::AnswerFalse);
    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::set_enabled", &d::SetProfilerFlag);
    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::get_usedHeapSizeLong", &d::Zero64);
    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::GetRuntimeMemorySizeLong", &d::ZeroForObject);
    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::GetManagedHeapSizeLong", &d::ManagedHeapSize);
    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::GetManagedUsedSizeLong", &d::ManagedHeapUsed);
    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::SetTempAllocatorRequestedSize",
                              &d::SetTempAllocatorRequestedSize);
    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::GetTempAllocatorSize", &d::TempAllocatorSize);
    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::GetTotalAllocatedMemoryLong", &d::TotalAllocated);
    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::GetTotalUnusedReservedMemoryLong",
                              &d::TotalUnusedReserved);
    RegisterTypedInternalCall("QuarnEngine.Profiling.Profiler::GetTotalReservedMemoryLong", &d::TotalReserved);

    RegisterTypedInternalCall("QuarnEngine.Application::SetLogCallbackDefined", &d::SetLogCallbackDefined);
    RegisterTypedInternalCall("QuarnEngine.Application::GetStackTraceLogType", &d::GetStackTraceLogTypeBinding);
    RegisterTypedInternalCall("QuarnEngine.Application::SetStackTraceLogType", &d::SetStackTraceLogTypeBinding);
    RegisterTypedInternalCall("QuarnEngine.Application::GetStreamProgressForLevel", &d::StreamProgressForLevel);
    RegisterTypedInternalCall("QuarnEngine.Application::CanStreamedLevelBeLoaded", &d::CanStreamedLevelBeLoaded);
    RegisterTypedInternalCall("QuarnEngine.Debug::get_isDebugBuild", &d::IsDebugBuild);
    RegisterTypedInternalCall("QuarnEngine.Application::get_buildGUID", &d::BuildGUID);
    RegisterTypedInternalCall("QuarnEngine.Application::GetBuildTags", &d::GetBuildTags);
    RegisterTypedInternalCall("QuarnEngine.Application::SetBuildTags", &d::SetBuildTags);
    RegisterTypedInternalCall("QuarnEngine.Application::get_isPlaying", &d::IsPlaying);
    RegisterTypedInternalCall("QuarnEngine.Application::get_isFocused", &d::IsFocused);
    RegisterTypedInternalCall("QuarnEngine.Application::get_runInBackground", &d::RunInBackground);
    RegisterTypedInternalCall("QuarnEngine.Application::set_runInBackground", &d::SetRunInBackgroundBinding);
    RegisterTypedInternalCall("QuarnEngine.Application::get_targetFrameRate", &d::TargetFrameRate);
    RegisterTypedInternalCall("QuarnEngine.Application::set_targetFrameRate", &d::SetTargetFrameRateBinding);
    RegisterTypedInternalCall("QuarnEngine.Application::get_backgroundLoadingPriority", &d::LoadingPriority);
    RegisterTypedInternalCall("QuarnEngine.Application::set_backgroundLoadingPriority", &d::SetLoadingPriority);
    RegisterTypedInternalCall("QuarnEngine.Application::get_dataPath", &d::ApplicationPath<0>);
    RegisterTypedInternalCall("QuarnEngine.Application::get_streamingAssetsPath", &d::ApplicationPath<1>);
    RegisterTypedInternalCall("QuarnEngine.Application::get_persistentDataPath", &d::ApplicationPath<2>);
    RegisterTypedInternalCall("QuarnEngine.Application::get_temporaryCachePath", &d::ApplicationPath<3>);
    RegisterTypedInternalCall("QuarnEngine.Application::OpenURL", &d::OpenURL);
    RegisterTypedInternalCall("QuarnEngine.Application::HasUserAuthorization", &d::HasUserAuthorization);
    RegisterTypedInternalCall("QuarnEngine.Application::get_internetReachability", &d::InternetReachability);
    RegisterTypedInternalCall("QuarnEngine.Application::get_systemLanguage", &d::SystemLanguage);
    RegisterTypedInternalCall("QuarnEngine.UnhandledExceptionHandler::NativeUnhandledExceptionHandler",
                              &d::NativeUnhandledExceptionHandler);
    RegisterTypedInternalCall("QuarnEngine.Application::Quit", &d::Quit);
    RegisterTypedInternalCall("QuarnEngine.Application::CancelQuit", &d::CancelQuit);
    RegisterTypedInternalCall("QuarnEngine.Application::Unload", &d::Unload);
    RegisterTypedInternalCall("QuarnEngine.Application::get_isEditor", &d::AnswerFalse);
    RegisterTypedInternalCall("QuarnEngine.Application::get_isWebPlayer", &d::IsWebPlayer);
    RegisterTypedInternalCall("QuarnEngine.Application::get_platform", &d::Platform);
    RegisterTypedInternalCall("QuarnEngine.Application::GetStreamProgressForLevelByName", &d::StreamProgressByName);
    RegisterTypedInternalCall("QuarnEngine.Application::get_streamedBytes", &d::StreamedBytes);
    RegisterTypedInternalCall("QuarnEngine.Application::get_productName",
                              &d::PlayerSettingsString<&PlayerSettings::productName>);
    RegisterTypedInternalCall("QuarnEngine.Application::get_companyName",
                              &d::PlayerSettingsString<&PlayerSettings::companyName>);
    RegisterTypedInternalCall("QuarnEngine.Application::get_cloudProjectId",
                              &d::PlayerSettingsString<&PlayerSettings::cloudProjectId>);
    RegisterTypedInternalCall("QuarnEngine.Application::get_srcValue", &d::PlayerSettingsString<&PlayerSettings::srcValue>);
    RegisterTypedInternalCall("QuarnEngine.Application::get_absoluteURL",
                              &d::PlayerSettingsString<&PlayerSettings::absoluteURL>);
    RegisterTypedInternalCall("QuarnEngine.Application::get_quarnVersion", &d::QuarnVersion);
    RegisterAsyncOperationBindings();
}
