#pragma once
// The native half of the Game Center platform: loads the kit, implements the engine calls of
// GameCenterPlatform and GcLeaderboard, and hands every kit result to the managed side by
// method name, at once (route I, on the completing thread, attached to the runtime) or through
// a queue the player loop drains one call per frame on the main thread (route Q).
#include <cstddef>
#include <functional>
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/object/ScriptingGCHandle.h"

namespace gamekit
{
struct Class;
}
namespace pal
{
class ViewController;
}

namespace QuarnEngine
{
namespace SocialPlatforms
{
namespace GameCenter
{
// Class getters: each loads the kit first while its reference is still null.
const gamekit::Class* GKLeaderboardViewControllerClass();
const gamekit::Class* GKScoreClass();
const gamekit::Class* GKAchievementClass();
const gamekit::Class* GKAchievementDescriptionClass();
const gamekit::Class* GKLeaderboardClass();
const gamekit::Class* GKPlayerClass();
const gamekit::Class* GKAchievementViewControllerClass();
const gamekit::Class* GKGameCenterViewControllerClass();
const gamekit::Class* GKLocalPlayerClass();
void LoadGameKit();

struct GameCenterState
{
    bool supported = false;
};
GameCenterState& GetGameCenterState();

// Route I: the static method of GameCenterPlatform named `method`, with the arguments as built.
void InvokeGameCenterMethod(const char* method, const ScriptingArguments& arguments);
// Route Q from any thread. With a callback handle, the handle's object comes first, then the
// arguments; the pump releases the handle once the call has been delivered.
void QueueGameCenterMethod(const char* method, const ScriptingGCHandle* callback, const ScriptingArguments& arguments);
// Main-thread native work queued in order with the managed calls (views, focus changes).
void QueueGameCenterNativeStep(std::function<void()> step);
// Runs the texture-making work completion threads left for the main thread (the pump does so
// first on every frame).
void RunGameCenterMainThreadSteps();
// One queued call per run; the player loop's kGameCenterUpdate slot.
void PumpGameCenterCallbacks();
size_t GetGameCenterQueuedCallCount();

// The root view controller the views are presented over (null: the key window's root).
typedef pal::ViewController* (*GameCenterRootViewControllerFunc)();
void SetGameCenterRootViewControllerFunction(GameCenterRootViewControllerFunc func);

// Registers the engine calls and the managed classes (into the engine assembly, open or not).
void RegisterGameCenterBindings();
// The engine calls only.
void RegisterGameCenterBindingsCalls();
// Writes the pump into the player loop's kGameCenterUpdate slot (the module owns the slot).
void InstallGameCenterPump();

// Test seams: forget the kit's classes, the state, the caches and the queue, so the next call
// loads the kit again.
void ResetGameCenterBridgeForTests();
// The batch counters of photo and description-image loads in flight (0 when idle).
int32_t GetGameCenterBatchesInFlight();
} // namespace GameCenter
} // namespace SocialPlatforms
} // namespace QuarnEngine

struct ModuleCallbacks;
// The social module of the client: the engine calls now, the classes when the engine assembly
// opens, the pump at initialisation.
void RegisterSocialModule(ModuleCallbacks& callbacks);
