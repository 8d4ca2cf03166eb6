#pragma once
// The graphics half of start-up: run once the platform layer has created the graphics device
// (InitializeGfxDevice for the selected API) and before the first scene, and its clean-up.
// The shader system, global shader properties, skinning, graphics settings, renderer scene,
// material system and GPU check belong to modules not part of this program yet; they are
// reached through PlayerGraphicsHooks, where a null entry does nothing (or, for the GPU check,
// answers "supported").
#include <cstdint>

struct PlayerGraphicsHooks
{
    // InitializeEngineGraphics.
    void (*setupShaderSystemGlobals)() = nullptr;       // one-time global set-up
    void (*createGlobalShaderProperties)() = nullptr;   // the global property sheet
    void (*graphicsInitializeClasses)() = nullptr;      // the classes' graphics pass
    void (*setupSkinningDevice)() = nullptr;
    void (*setupShaderSystemDevice)() = nullptr;
    // Runs only when the graphics settings manager is loaded: its always-included shaders and
    // the tier settings of the device's renderer.
    void (*loadGraphicsSettingsShaders)() = nullptr;
    // Registered into engine callback array 37.
    void (*cleanupRendererScene)() = nullptr;
    // PlayerInitEngineGraphics: a non-empty text says why this GPU cannot run the project.
    const char* (*checkGpuSupport)() = nullptr;
    // The shader time values; -1 selects the time manager's current time.
    void (*updateShaderTimeValues)(float time) = nullptr;
    // Graphics clean-up.
    void (*releaseMaterialSystem)() = nullptr;
    void (*releaseShaderSystem)() = nullptr;
};
void SetPlayerGraphicsHooks(const PlayerGraphicsHooks& hooks);
const PlayerGraphicsHooks& GetPlayerGraphicsHooks();

// The engine-wide graphics steps; true at once when they already ran.
bool InitializeEngineGraphics();
bool IsEngineGraphicsInitialized();
// False, with its console message, when start-up must stop.
bool PlayerInitEngineGraphics();
// The graphics part of the engine clean-up; nothing unless InitializeEngineGraphics ran.
void CleanupEngineGraphics();
