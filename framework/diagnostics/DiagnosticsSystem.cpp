#include "framework/diagnostics/DiagnosticsSystem.h"

#include <cmath>

#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "framework/diagnostics/DiagnosticsEngine.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
const char* const DiagnosticsSystem::kDuplicateNote =
    "DiagnosticsSystem: one is already kept across loads, the scene's copy goes";
const char* const DiagnosticsSystem::kMenuPath = "Velmora/Diagnostics/Diagnostics System";

DiagnosticsSystem::DiagnosticsSystem()
    : hotspot(managed::New<DiagnosticsHotspot>()), genericConfig(managed::New<DiagnosticsGenericConfig>()), fpsConfig(managed::New<FpsStatistics>()),
      memoryConfig(managed::New<MemoryStatistics>()), logConfig(managed::New<LogCapture>())
{
}

void DiagnosticsSystem::Awake()
{
    DiagnosticsEngine& engine = GetDiagnosticsEngine();
    if (destroyOnRelease && !engine.isDebugBuild())
    {
        managed::Ref<QuarnEngine::GameObject> owner = QuarnEngine::ComponentAccess::GetGameObject(this);
        engine.destroy(owner.Get());
        return;
    }
    // A persistent instance already carried across a load (the game restarted and loaded the
    // scene that made it again): this copy goes, so one set of read-outs is drawn.
    if (persistent && s_Instance != nullptr && s_Instance != this && s_Instance->persistent)
    {
        m_Duplicate = true;
        managed::Ref<managed::String> note = managed::String::NewUTF8(kDuplicateNote);
        QuarnEngine::Debug::Log(note.Get());
        managed::Ref<QuarnEngine::GameObject> owner = QuarnEngine::ComponentAccess::GetGameObject(this);
        engine.destroy(owner.Get());
        return;
    }
    s_Instance = this;
    if (persistent)
        engine.dontDestroyOnLoad(this);
    fpsConfig->Reset();
    logConfig->Start();
}

void DiagnosticsSystem::Start()
{
    if (m_Duplicate)
        return;
    docks.AddItem(genericConfig.Get());
    docks.AddItem(fpsConfig.Get());
    docks.AddItem(memoryConfig.Get());
    bench.AddPage(genericConfig.Get());
    bench.AddPage(fpsConfig.Get());
    bench.AddPage(memoryConfig.Get());
    bench.AddPage(logConfig.Get());
}

void DiagnosticsSystem::Update()
{
    if (m_Duplicate)
        return;
    // What the engine's reads hand out for this call goes with it (see OnGUI).
    managed::LocalScope temporaries;
    DiagnosticsEngine& engine = GetDiagnosticsEngine();
    if (!benchVisible && hotspot->Check())
        benchVisible = true;
    if (benchVisible && genericConfig->tipError && logConfig->hasUnseenError)
        logConfig->hasUnseenError = false;
    fpsConfig->Tick(engine.unscaledDeltaTime());
    memoryConfig->Tick(engine.unscaledDeltaTime());
    genericConfig->FollowScreen(engine.screenWidth(), engine.screenHeight());
}

void DiagnosticsSystem::VirtualSize(float screenWidth, float screenHeight, float& width, float& height)
{
    const bool landscape = screenWidth >= screenHeight;
    width = landscape ? 1280.0f : 768.0f;
    height = landscape ? 768.0f : 1280.0f;
}

void DiagnosticsSystem::OnGUI()
{
    if (m_Duplicate)
        return;
    // The strings and objects the engine's reads and the GUI's controls hand out while the
    // bench draws are held for the caller until a scope ends; the component's callbacks run in
    // none, and nothing else gives them back before a scene unloads: every frame of an open
    // bench kept some kilobytes. Whatever the bench keeps across frames it holds itself.
    managed::LocalScope temporaries;
    using QuarnEngine::GUI;
    DiagnosticsEngine& engine = GetDiagnosticsEngine();
    if (engine.skin != nullptr)
        GUI::SetSkin(engine.skin());
    if (genericConfig->tipError && logConfig->hasUnseenError)
        hotspot->DrawErrorTip();
    else if (genericConfig->tipHotspot)
        hotspot->DrawHotspotTip();
    docks.Draw();
    if (!benchVisible)
        return;
    const float sw = float(engine.screenWidth()), sh = float(engine.screenHeight());
    float vw = 0, vh = 0;
    VirtualSize(sw, sh, vw, vh);
    const QuarnEngine::Matrix4x4 saved = GUI::get_matrix();
    QuarnEngine::Matrix4x4 scale = QuarnEngine::Matrix4x4::get_identity();
    scale.m00 = sw / vw;
    scale.m11 = sh / vh;
    scale.m22 = 1;
    GUI::set_matrix(scale);
    // The read-outs of the lower corners (drawn above, in window pixels) stay in sight below it.
    bench.bottom = sh > 0 ? docks.lowerReach * vh / sh : 0.0f;
    benchVisible = bench.Draw(this);
    GUI::set_matrix(saved);
}

void DiagnosticsSystem::OnDestroy()
{
    // Only the live instance is cleared: an older component going away leaves the newer one.
    if (s_Instance == this)
        s_Instance = nullptr;
}

namespace diagsystem_detail
{
managed::Object* InstanceCall()
{
    return DiagnosticsSystem::get_Instance();
}
DiagnosticsSystem* Self(managed::Object* self)
{
    auto* system = dynamic_cast<DiagnosticsSystem*>(self);
    if (system == nullptr)
        managed::RaiseException("System", "NullReferenceException", "Object reference not set to an instance of an object.");
    return system;
}
bool BenchVisible(managed::Object* self)
{
    return Self(self)->benchVisible;
}
void SetBenchVisible(managed::Object* self, bool visible)
{
    Self(self)->benchVisible = visible;
}
float BenchTop(managed::Object* self)
{
    return Self(self)->bench.top;
}
void SetBenchTop(managed::Object* self, float top)
{
    Self(self)->bench.top = std::isfinite(top) && top > 0.0f ? top : 0.0f;
}
} // namespace diagsystem_detail

managed::Class* RegisterDiagnosticsSystemClass()
{
    static managed::Class* const klass = [] {
        managed::Image& image = *managed::GetOrCreateImage("VelmoraRuntime.dll");
        RegisterDiagnosticsPageClasses(image);
        managed::ClassBuilder<DiagnosticsSystem>(image, "VelmoraRuntime", "DiagnosticsSystem")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Field("persistent", &DiagnosticsSystem::persistent)
            .Field("destroyOnRelease", &DiagnosticsSystem::destroyOnRelease)
            .Field("hotspot", &DiagnosticsSystem::hotspot, DiagnosticsHotspot::StaticClass(), managed::kFieldPublic)
            .Field("genericConfig", &DiagnosticsSystem::genericConfig, DiagnosticsGenericConfig::StaticClass(),
                   managed::kFieldPublic)
            .Field("fpsConfig", &DiagnosticsSystem::fpsConfig, FpsStatistics::StaticClass(), managed::kFieldPublic)
            .Field("memoryConfig", &DiagnosticsSystem::memoryConfig, MemoryStatistics::StaticClass(), managed::kFieldPublic)
            .Field("logConfig", &DiagnosticsSystem::logConfig, LogCapture::StaticClass(), managed::kFieldPublic)
            .Method("Awake", &DiagnosticsSystem::Awake)
            .Method("Start", &DiagnosticsSystem::Start)
            .Method("Update", &DiagnosticsSystem::Update)
            .Method("OnGUI", &DiagnosticsSystem::OnGUI)
            .Method("OnDestroy", &DiagnosticsSystem::OnDestroy)
            .Method("get_Instance", &DiagnosticsSystem::get_Instance, managed::kMethodPublic | managed::kMethodStatic);
        // For the Lua bindings, which reach the component by name.
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("VelmoraRuntime.DiagnosticsSystem::get_Instance", &diagsystem_detail::InstanceCall);
        RegisterTypedInternalCall("VelmoraRuntime.DiagnosticsSystem::get_benchVisible", &diagsystem_detail::BenchVisible);
        RegisterTypedInternalCall("VelmoraRuntime.DiagnosticsSystem::set_benchVisible", &diagsystem_detail::SetBenchVisible);
        RegisterTypedInternalCall("VelmoraRuntime.DiagnosticsSystem::get_benchTop", &diagsystem_detail::BenchTop);
        RegisterTypedInternalCall("VelmoraRuntime.DiagnosticsSystem::set_benchTop", &diagsystem_detail::SetBenchTop);
        return DiagnosticsSystem::StaticClass();
    }();
    return klass;
}

void RegisterDiagnosticsPageClasses(managed::Image& image)
{
    if (FpsStatistics::StaticClass() != nullptr)
        return;
    // The hot spots' element type; programs that register the game without the engine's
    // spatial classes (once only) still get it.
    if (managed::ClassOf<QuarnEngine::Rect>() == nullptr)
        QuarnEngine::RegisterSpatialApiClasses();
    managed::ClassBuilder<DiagnosticsHotspot>(image, "VelmoraRuntime", "DiagnosticsHotspot")
        .Flags(managed::kClassSerializable)
        .Field("hotKeys", &DiagnosticsHotspot::hotKeys, managed::ClassOf<int32_t>()->GetArrayClass(), managed::kFieldPublic)
        .Field("hotSpots", &DiagnosticsHotspot::hotSpots, managed::ClassOf<QuarnEngine::Rect>()->GetArrayClass(),
               managed::kFieldPublic);
    managed::ClassBuilder<FpsStatistics>(image, "VelmoraRuntime", "FpsStatistics")
        .Flags(managed::kClassSerializable)
        .Field("updateInterval", &FpsStatistics::updateInterval)
        .Field("historySize", &FpsStatistics::historySize)
        .Field("goodThreshold", &FpsStatistics::goodThreshold)
        .Field("badThreshold", &FpsStatistics::badThreshold)
        .Field("dockAnchor", &FpsStatistics::dockAnchor)
        .Field("fontSize", &FpsStatistics::fontSize)
        .Field("showAverage", &FpsStatistics::showAverage)
        .Field("showMinMax", &FpsStatistics::showMinMax);
    managed::ClassBuilder<DiagnosticsGenericConfig>(image, "VelmoraRuntime", "DiagnosticsGenericConfig")
        .Flags(managed::kClassSerializable)
        .Field("tipHotspot", &DiagnosticsGenericConfig::tipHotspot)
        .Field("tipError", &DiagnosticsGenericConfig::tipError)
        .Field("dockAnchor", &DiagnosticsGenericConfig::dockAnchor)
        .Field("fontSize", &DiagnosticsGenericConfig::fontSize)
        .Field("showProcessor", &DiagnosticsGenericConfig::showProcessor)
        .Field("showGraphics", &DiagnosticsGenericConfig::showGraphics)
        .Field("showMemory", &DiagnosticsGenericConfig::showMemory)
        .Field("showScreen", &DiagnosticsGenericConfig::showScreen);
    managed::ClassBuilder<MemoryStatistics>(image, "VelmoraRuntime", "MemoryStatistics")
        .Flags(managed::kClassSerializable)
        .Field("warningRatio", &MemoryStatistics::warningRatio)
        .Field("criticalRatio", &MemoryStatistics::criticalRatio)
        .Field("dockAnchor", &MemoryStatistics::dockAnchor)
        .Field("fontSize", &MemoryStatistics::fontSize)
        .Field("dockTotal", &MemoryStatistics::dockTotal)
        .Field("dockScriptHeap", &MemoryStatistics::dockScriptHeap);
    managed::ClassBuilder<LogCapture>(image, "VelmoraRuntime", "LogCapture")
        .Flags(managed::kClassSerializable)
        .Field("showInfo", &LogCapture::showInfo)
        .Field("showWarning", &LogCapture::showWarning)
        .Field("showError", &LogCapture::showError)
        .Field("filter", &LogCapture::filter)
        .Field("maxStored", &LogCapture::maxStored)
        .Field("maxShown", &LogCapture::maxShown)
        .Method("OnLogMessage", &LogCapture::OnLogMessage);
}
} // namespace VelmoraRuntime
