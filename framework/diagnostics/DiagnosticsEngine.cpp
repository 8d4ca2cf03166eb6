#include "framework/diagnostics/DiagnosticsEngine.h"

#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/diagnostics/DiagnosticsPages.h"
#include "platform/managed/Format.h"
#include "platform/managed/GC.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace diagengine_detail
{
template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::FindInternalCall(name)));
}
std::string TextOf(const char* name)
{
    auto fn = Call<managed::String* (*)()>(name);
    return fn != nullptr ? managed::Utf8Of(fn()) : std::string();
}
int32_t IntOf(const char* name)
{
    auto fn = Call<int32_t (*)()>(name);
    return fn != nullptr ? fn() : 0;
}
float FloatOf(const char* name)
{
    auto fn = Call<float (*)()>(name);
    return fn != nullptr ? fn() : 0.0f;
}
int64_t LongOf(const char* name)
{
    auto fn = Call<int64_t (*)()>(name);
    return fn != nullptr ? fn() : 0;
}
bool BoolOf(const char* name)
{
    auto fn = Call<bool (*)()>(name);
    return fn != nullptr && fn();
}
struct Resolution
{
    int32_t width, height, refreshRate;
};
void Facts(DiagnosticsSystemFacts& f)
{
    f.processorType = TextOf("QuarnEngine.SystemInfo::get_processorType");
    f.processorCount = IntOf("QuarnEngine.SystemInfo::get_processorCount");
    f.graphicsDeviceName = TextOf("QuarnEngine.SystemInfo::get_graphicsDeviceName");
    f.graphicsDeviceVersion = TextOf("QuarnEngine.SystemInfo::get_graphicsDeviceVersion");
    f.graphicsShaderLevel = IntOf("QuarnEngine.SystemInfo::get_graphicsShaderLevel");
    f.systemMemorySize = IntOf("QuarnEngine.SystemInfo::get_systemMemorySize");
    f.graphicsMemorySize = IntOf("QuarnEngine.SystemInfo::get_graphicsMemorySize");
    Resolution r{0, 0, 0};
    if (auto fn = Call<void (*)(Resolution*)>("QuarnEngine.Screen::INTERNAL_get_currentResolution"))
        fn(&r);
    f.resolutionWidth = r.width;
    f.resolutionHeight = r.height;
    f.refreshRate = r.refreshRate;
    f.dpi = FloatOf("QuarnEngine.Screen::get_dpi");
    f.version = TextOf("QuarnEngine.Application::get_version");
    f.engineVersion = TextOf("QuarnEngine.Application::get_quarnVersion");
    f.companyName = TextOf("QuarnEngine.Application::get_companyName");
    f.productName = TextOf("QuarnEngine.Application::get_productName");
    f.systemLanguage = IntOf("QuarnEngine.Application::get_systemLanguage");
}
void MousePosition(float& x, float& y)
{
    QuarnEngine::Vector3 p = QuarnEngine::Input::get_mousePosition();
    x = p.x;
    y = p.y;
}
DiagnosticsTouch TouchAt(int32_t index)
{
    QuarnEngine::Touch t = QuarnEngine::Input::GetTouch(index);
    DiagnosticsTouch d;
    d.x = t.m_Position.x;
    d.y = t.m_Position.y;
    d.phase = t.m_Phase;
    return d;
}
void Destroy(QuarnEngine::Object* object)
{
    if (auto fn = Call<void (*)(QuarnEngine::Object*, float)>("QuarnEngine.Object::Destroy"))
        fn(object, 0.0f);
}
void KeepAcrossLoads(QuarnEngine::Object* object)
{
    if (auto fn = Call<void (*)(managed::Object*)>("QuarnEngine.Object::DontDestroyOnLoad"))
        fn(object);
}
void UnloadUnused()
{
    if (auto fn = Call<managed::Object* (*)()>("QuarnEngine.Resources::UnloadUnusedAssets"))
        (void)fn();
}
// The watermark is drawn at its own size 1 pixel from the right edge and 3 from the bottom. Its
// size is looked up once (the texture stays for the run; a failed lookup logs an error, so it is
// not repeated every frame), not the object kept.
void LowerRightMark(float& width, float& height)
{
    width = height = 0;
    if (!BoolOf("QuarnEngine.Debug::get_isDebugBuild"))
        return;
    static int32_t markWidth = 0, markHeight = 0;
    static bool looked = false;
    if (!looked)
    {
        looked = true;
        auto w = Call<int32_t (*)(managed::Object*)>("QuarnEngine.Texture::Internal_GetWidth");
        auto h = Call<int32_t (*)(managed::Object*)>("QuarnEngine.Texture::Internal_GetHeight");
        if (w == nullptr || h == nullptr ||
            managed::FindInternalCall("QuarnEngine.Resources::GetBuiltinResource") == nullptr)
            return;
        managed::Ref<managed::Object> mark(QuarnEngine::GenericLookupCalls::GetBuiltinResource(
            QuarnEngine::Texture2D::StaticClass(), managed::String::NewUTF8("QuarnWaterMark-dev.png").Get()));
        if (!mark)
            return;
        markWidth = w(mark.Get());
        markHeight = h(mark.Get());
    }
    if (markWidth <= 0 || markHeight <= 0)
        return;
    width = float(markWidth) + 1;
    height = float(markHeight) + 3;
}
} // namespace diagengine_detail

DiagnosticsEngine EngineDiagnosticsCalls()
{
    namespace d = diagengine_detail;
    DiagnosticsEngine e;
    e.unscaledTime = [] { return d::FloatOf("QuarnEngine.Time::get_unscaledTime"); };
    e.unscaledDeltaTime = [] { return d::FloatOf("QuarnEngine.Time::get_unscaledDeltaTime"); };
    e.time = [] { return d::FloatOf("QuarnEngine.Time::get_time"); };
    e.keyDown = [](int32_t key) { return QuarnEngine::Input::GetKeyDown(key); };
    e.mouseButtonUp = [](int32_t button) { return QuarnEngine::Input::GetMouseButtonUp(button); };
    e.mousePosition = &d::MousePosition;
    e.touchCount = [] { return QuarnEngine::Input::get_touchCount(); };
    e.touch = &d::TouchAt;
    e.screenWidth = [] { return d::IntOf("QuarnEngine.Screen::get_width"); };
    e.screenHeight = [] { return d::IntOf("QuarnEngine.Screen::get_height"); };
    e.isDebugBuild = [] { return d::BoolOf("QuarnEngine.Debug::get_isDebugBuild"); };
    e.lowerRightMark = &d::LowerRightMark;
    e.profilerSupported = [] { return d::BoolOf("QuarnEngine.Profiling.Profiler::get_supported"); };
    e.totalAllocated = [] { return d::LongOf("QuarnEngine.Profiling.Profiler::GetTotalAllocatedMemoryLong"); };
    e.totalReserved = [] { return d::LongOf("QuarnEngine.Profiling.Profiler::GetTotalReservedMemoryLong"); };
    e.scriptHeapUsed = [] { return d::LongOf("QuarnEngine.Profiling.Profiler::GetManagedUsedSizeLong"); };
    e.scriptHeapSize = [] { return d::LongOf("QuarnEngine.Profiling.Profiler::GetManagedHeapSizeLong"); };
    e.systemFacts = &d::Facts;
    e.collectGarbage = [] { managed::GC::Collect(); };
    e.unloadUnusedAssets = &d::UnloadUnused;
    e.destroy = &d::Destroy;
    e.dontDestroyOnLoad = &d::KeepAcrossLoads;
    e.listenToLog = [](LogCapture* capture) { capture->ListenToEngineLog(); };
    return e;
}

DiagnosticsEngine& GetDiagnosticsEngine()
{
    static DiagnosticsEngine engine = EngineDiagnosticsCalls();
    return engine;
}
} // namespace VelmoraRuntime
