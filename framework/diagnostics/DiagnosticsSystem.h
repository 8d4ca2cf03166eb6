#pragma once
// DiagnosticsSystem: the on-device diagnostics component. It holds the bench's configuration
// objects (hot spot, generic settings and system facts, frame-rate statistics, memory statistics,
// log capture), keeps the frame rate measured every frame, draws the corner read-outs and, once
// the hot spot triggers (a hot key, or three quick taps), the bench in a GUI matrix scaled to a
// virtual 1280 x 768 (portrait 768 x 1280) canvas. In a release build it destroys its game
// object on awake unless `destroyOnRelease` is off. Main thread only.
#include "engine/scripting/api/ManagedBehaviour.h"
#include "framework/diagnostics/DiagnosticsBench.h"
#include "framework/diagnostics/DiagnosticsPages.h"

namespace managed
{
class Image;
}

namespace VelmoraRuntime
{
class DiagnosticsSystem : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(DiagnosticsSystem)
public:
    bool persistent = true;
    bool destroyOnRelease = true;
    managed::Ref<DiagnosticsHotspot> hotspot;
    managed::Ref<DiagnosticsGenericConfig> genericConfig;
    managed::Ref<FpsStatistics> fpsConfig;
    managed::Ref<MemoryStatistics> memoryConfig;
    managed::Ref<LogCapture> logConfig;

    DiagnosticsBench bench;
    DockList docks;
    bool benchVisible = false;

    DiagnosticsSystem();
    static DiagnosticsSystem* get_Instance() { return s_Instance; }

    void Awake();
    void Start();
    void Update();
    void OnGUI();
    void OnDestroy();

    // The virtual canvas of a screen: 1280 x 768 when at least as wide as high, else 768 x 1280.
    static void VirtualSize(float screenWidth, float screenHeight, float& width, float& height);

    static const char* const kMenuPath;
    // Logged when a second persistent instance awakes and goes.
    static const char* const kDuplicateNote;

private:
    static inline DiagnosticsSystem* s_Instance = nullptr;
    bool m_Duplicate = false; // a second persistent instance, going away
};

// Registers the component and its page classes in "VelmoraRuntime.dll" (once).
managed::Class* RegisterDiagnosticsSystemClass();
} // namespace VelmoraRuntime
