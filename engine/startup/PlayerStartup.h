#pragma once
// The player's start-up and shutdown steps, called by the platform layer's engine entry points
// in this order: PlayerInitRuntime, PlayerInitEngineNoGraphics, (graphics start-up), first
// scene, frames; at exit PlayerQuit and PlayerCleanupRuntime. Each start-up step either
// succeeds or prints its own console message and answers false.
#include <cstdint>

// Steps that reach modules not part of this program yet; a null entry does nothing.
struct PlayerStartupHooks
{
    void (*createScriptingBaseObjects)() = nullptr;
    void (*releaseScriptingBaseObjects)() = nullptr;
    void (*createRenderBufferManager)() = nullptr;
    void (*releaseRenderBufferManager)() = nullptr;
    void (*createScreenManager)() = nullptr;
    void (*destroyScreenManager)() = nullptr;
    void (*restoreScreenWindowState)() = nullptr;
    void (*stopAllAudio)() = nullptr;
    void (*disconnectNetwork)() = nullptr;
    void (*flushPlayerPrefs)() = nullptr;
    void (*resetTouchInput)() = nullptr;
    // Low memory: the managed Application.CallLowMemory (only when a scripting manager exists).
    void (*callManagedLowMemory)() = nullptr;
    // The quit's steps, each named as it ends (the application stamps its end's clock with them).
    void (*noteQuitStep)(const char* step) = nullptr;
};
void SetPlayerStartupHooks(const PlayerStartupHooks& hooks);
const PlayerStartupHooks& GetPlayerStartupHooks();

// Once per process; a second call returns at once.
void PlayerInitRuntime();
bool IsPlayerRuntimeInitialized();
// Data folder and application folder; false (with its console message) ends start-up.
bool PlayerInitEngineNoGraphics(const char* dataFolder, const char* applicationFolder);
// The engine-wide steps without graphics; always true.
bool InitializeEngineNoGraphics();

// Fired on a memory warning: engine callback array 31, then the managed low-memory call.
void PlayerLowMemory();
// The frame step that dispatches the mouse messages: SendMouseEvents.DoSendMouseEvents(mode).
// Programs whose platform layer answers the pointer and button calls install it as the core
// frame hook sendMouseEvents.
void PlayerSendMouseEvents(int32_t mode);
// What start-up puts in callManagedLowMemory when nothing was set before: the managed
// Application.CallLowMemory through the core class cache (a handler's exception is logged,
// not passed on; nothing happens while the method is not known).
void PlayerCallManagedLowMemory();
// The reverse of PlayerInitRuntime; nothing when the runtime is not initialised.
void PlayerCleanupRuntime();
