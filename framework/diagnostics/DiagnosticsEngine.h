#pragma once
// The engine values the diagnostics bench reads (clocks, keys, mouse and touches, the screen, the
// build kind, memory figures, system facts) and the engine actions it takes (destroying its game
// object, keeping it across scene loads, collecting garbage, unloading unused assets, receiving
// log messages), as one table. The defaults reach the engine by internal-call name; tests put
// fakes in. Main thread only.
#include <cstdint>
#include <string>

namespace QuarnEngine
{
class GUISkin;
class Object;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
class LogCapture;

struct DiagnosticsTouch
{
    float x = 0, y = 0; // screen pixels, y from the bottom
    int32_t phase = 0;  // 3: ended
};

struct DiagnosticsSystemFacts
{
    std::string processorType;
    int32_t processorCount = 0;
    std::string graphicsDeviceName;
    std::string graphicsDeviceVersion;
    int32_t graphicsShaderLevel = 0;
    int32_t systemMemorySize = 0;
    int32_t graphicsMemorySize = 0;
    int32_t resolutionWidth = 0, resolutionHeight = 0, refreshRate = 0;
    float dpi = 0;
    std::string version, engineVersion, companyName, productName;
    int32_t systemLanguage = 0;
};

struct DiagnosticsEngine
{
    float (*unscaledTime)() = nullptr;
    float (*unscaledDeltaTime)() = nullptr;
    float (*time)() = nullptr;
    bool (*keyDown)(int32_t key) = nullptr;
    bool (*mouseButtonUp)(int32_t button) = nullptr;
    void (*mousePosition)(float& x, float& y) = nullptr; // y from the bottom
    int32_t (*touchCount)() = nullptr;
    DiagnosticsTouch (*touch)(int32_t index) = nullptr;
    int32_t (*screenWidth)() = nullptr;
    int32_t (*screenHeight)() = nullptr;
    bool (*isDebugBuild)() = nullptr;
    // What the engine draws over every frame along the lower right edge (a debug build's
    // development watermark), in pixels from the right and the bottom edge; 0 0: nothing.
    void (*lowerRightMark)(float& width, float& height) = nullptr;
    bool (*profilerSupported)() = nullptr;
    int64_t (*totalAllocated)() = nullptr;
    int64_t (*totalReserved)() = nullptr;
    int64_t (*scriptHeapUsed)() = nullptr;
    int64_t (*scriptHeapSize)() = nullptr;
    void (*systemFacts)(DiagnosticsSystemFacts& out) = nullptr;
    void (*collectGarbage)() = nullptr;
    void (*unloadUnusedAssets)() = nullptr;
    void (*destroy)(QuarnEngine::Object* object) = nullptr;
    void (*dontDestroyOnLoad)(QuarnEngine::Object* object) = nullptr;
    // Registers the capture's receiver with the engine's main-thread log callback.
    void (*listenToLog)(LogCapture* capture) = nullptr;
    // The skin the component's GUI pass starts with; null: the pass's own (the default skin).
    QuarnEngine::GUISkin* (*skin)() = nullptr;
};

// The table in force (the engine's calls until a test replaces entries).
DiagnosticsEngine& GetDiagnosticsEngine();
// The engine's calls.
DiagnosticsEngine EngineDiagnosticsCalls();
} // namespace VelmoraRuntime
