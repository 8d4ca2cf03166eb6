#include "engine/startup/PlayerShutdown.h"
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include "engine/object/ModuleInterfaces.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/bundles/AssetBundleCache.h"
#include "engine/files/bundles/AssetBundleUnload.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderDestructionBatch.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Object.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/ScriptPlayerLoopSlots.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/services/ApplicationMessages.h"
#include "engine/player/services/BatchDelete.h"
#include "engine/player/services/PlayerPause.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/startup/CoreFrameSteps.h"
#include "engine/startup/PlayerGraphicsStartup.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"

namespace playershutdown_detail
{
// Engine callback arrays of the shutdown.
const int kWillDestroyAllObjects = 18;
const int kDidDestroyObjects = 19;
const int kDidDestroyAllObjects = 20;
const int kWillQuit = kWillQuitCallbacks;
// Persistent bit or hide-flag value 4 ("do not save").
const uint32_t kKeepOnFirstPassMask = 0x108000u;
const uint32_t kPersistentMask = 0x100000u;
const uint32_t kDontSaveMask = 0x8000u;

void NoteStep(const char* step)
{
    if (void (*note)(const char*) = GetPlayerStartupHooks().noteQuitStep)
        note(step);
}

void CallHook(void (*hook)())
{
    if (hook != nullptr)
        hook();
}

bool IsRoot(GameObject& go)
{
    Transform* transform = go.QueryTransform();
    return transform == nullptr || transform->GetParent() == nullptr;
}

void DestroyRootGameObjects(uint32_t keepMask)
{
    InstanceIDArray ids;
    FindInstanceIDsOfType(TypeOf<GameObject>(), ids, true);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        // An earlier destruction may have taken this one with it.
        GameObject* go = static_cast<GameObject*>(FindObjectInInstanceIDMap(ids[i]));
        if (go == nullptr || (go->GetFlagsWord() & keepMask) != 0 || !IsRoot(*go))
            continue;
        DestroyObjectImmediate(go, true);
    }
}

// Shaders go after everything else, in one batch (ShaderDestructionBatch.h): each shader's
// destruction looks through the whole object table for the materials that use it. Taken one by
// one in id order, the many shaders each walked the table (as large as it ever was) and mended
// materials about to go: work of shaders times the table, seconds of a loaded or sanitized end.
// Now the materials go first and the shaders' materials are mended in one walk.
void DeleteRemaining(bool keepDontSave)
{
    InstanceIDArray ids;
    FindInstanceIDsOfType(TypeOf<Object>(), ids, true);
    auto sweep = [&](bool shaders) {
        for (size_t i = 0; i < ids.size(); ++i)
        {
            Object* o = FindObjectInInstanceIDMap(ids[i]);
            if (o == nullptr || o->Is<GameManager>() || o->Is<Shader>() != shaders)
                continue;
            if (keepDontSave && (o->GetFlagsWord() & kDontSaveMask) != 0)
                continue;
            DeleteObjectNoLock(o);
        }
    };
    sweep(false);
    ShaderDestructionBatch batch;
    sweep(true);
}

void DestroyAllObjects()
{
    EngineCallbacks::Get()[kWillDestroyAllObjects].Invoke();
    DestroyRootGameObjects(kKeepOnFirstPassMask);
    DestroyRootGameObjects(kPersistentMask);
    // Behaviours shut down in script execution order.
    DisableAllBehavioursForShutdown();
    // Deleted below, a bundle would keep its copy (on disk until the next start) and its reader.
    UnloadRemainingAssetBundles();

    // The managers leave the persistent manager before the object lock is taken: loading takes
    // the persistent manager's lock first and the object lock inside it.
    if (GetPersistentManagerPtr() != nullptr)
        for (int slot = kManagerCount - 1; slot >= 1; --slot)
            if (GameManager* manager = GetGameManager(slot))
                if (manager->IsPersistent())
                    GetPersistentManager().MakeObjectUnpersistent(manager->GetInstanceID(), 0);

    ObjectCreationLockScope lock;
    if (GetGfxModuleHooks().releaseAllRenderTextures != nullptr)
        GetGfxModuleHooks().releaseAllRenderTextures();
    DeleteRemaining(true);
    EngineCallbacks::Get()[kDidDestroyObjects].Invoke();
    DeleteRemaining(false);
    for (int slot = kManagerCount - 1; slot >= 1; --slot)
    {
        GameManager* manager = GetGameManager(slot);
        if (manager == nullptr)
            continue;
        SetManagerPtr(slot, nullptr);
        DeleteObjectNoLock(manager);
    }
    // Entry 0, the player settings, goes with everything else that is left.
    SetManagerPtr(0, nullptr);
    InstanceIDArray ids;
    FindInstanceIDsOfType(TypeOf<Object>(), ids, true);
    for (size_t i = 0; i < ids.size(); ++i)
        if (Object* o = FindObjectInInstanceIDMap(ids[i]))
            DeleteObjectNoLock(o);
    EngineCallbacks::Get()[kDidDestroyAllObjects].Invoke();
}

// The will-quit callbacks, each timed: when the stage is slow its step names each callback's
// share (its address in the program, for addr2line), so that a slow end names its cause.
constexpr double kSlowWillQuitSeconds = 0.1;
char g_WillQuitStep[512];

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void InvokeWillQuit()
{
    const CallbackArray& callbacks = EngineCallbacks::Get()[kWillQuit];
    constexpr uint32_t kTimed = 16;
    double took[kTimed] = {};
    const void* called[kTimed] = {};
    const auto start = std::chrono::steady_clock::now();
    uint32_t count = 0;
    // As CallbackArray::Invoke: in index order, the count read again before each call.
    for (; count < callbacks.GetCount(); ++count)
    {
        const CallbackArray::Entry entry = callbacks.GetEntry(count);
        const auto before = std::chrono::steady_clock::now();
        if (entry.hasUserData)
            reinterpret_cast<void (*)(void*)>(entry.function)(entry.userData);
        else
            reinterpret_cast<void (*)()>(entry.function)();
        if (count < kTimed)
        {
            took[count] = Seconds(std::chrono::steady_clock::now() - before);
            called[count] = entry.function;
        }
    }
    if (Seconds(std::chrono::steady_clock::now() - start) < kSlowWillQuitSeconds)
    {
        NoteStep("will-quit callbacks");
        return;
    }
    int used = std::snprintf(g_WillQuitStep, sizeof g_WillQuitStep, "will-quit callbacks (slow:");
    for (uint32_t i = 0; i < count && i < kTimed && used > 0 && used < int(sizeof g_WillQuitStep) - 48; ++i)
    {
        Dl_info info{};
        const uintptr_t base =
            dladdr(called[i], &info) != 0 ? reinterpret_cast<uintptr_t>(info.dli_fbase) : uintptr_t(0);
        used += std::snprintf(g_WillQuitStep + used, sizeof g_WillQuitStep - size_t(used), "%s #%u +0x%zx %.3f",
                              i == 0 ? "" : ",", i, size_t(reinterpret_cast<uintptr_t>(called[i]) - base), took[i]);
    }
    if (used > 0 && used < int(sizeof g_WillQuitStep) - 1)
        std::snprintf(g_WillQuitStep + used, sizeof g_WillQuitStep - size_t(used), ")");
    NoteStep(g_WillQuitStep);
}

// Answers false when the quit is refused.
bool NotifyQuit(bool force)
{
    if (GetPlayerSettingsPtr() == nullptr)
        return true;
    InputManager* input = GetInputManagerPtr();
    if (input != nullptr)
        input->RequestQuit();
    BroadcastApplicationQuit();
    NoteStep("quit message");
    if (!force && input != nullptr && !input->GetEngineStopRequested() && !input->GetQuitRequested())
        return false;
    const PlayerStartupHooks& h = GetPlayerStartupHooks();
    CallHook(h.stopAllAudio);
    if (IAudio* audio = GetIAudio())
        audio->StopVideoTextures();
    NoteStep("audio stopped");
    CallHook(h.disconnectNetwork);
    CallHook(h.restoreScreenWindowState);
    StopPreloadManager();
    NoteStep("preload stopped");
    if (RuntimeSceneManager* scenes = GetRuntimeSceneManagerPtr())
        scenes->UnloadAllLoadedScenes();
    NoteStep("scenes unloaded");
    return true;
}
} // namespace playershutdown_detail

void CleanupEngineSystems()
{
    const PlayerStartupHooks& h = GetPlayerStartupHooks();
    // The device finishes what it was given before the objects it draws go away.
    if (IsGfxDevice())
    {
        GetGfxDevice()->FlushRendering();
        GetGfxDevice()->FinishRendering();
    }
    playershutdown_detail::NoteStep("rendering finished");
    playershutdown_detail::DestroyAllObjects();
    playershutdown_detail::NoteStep("objects destroyed");
    DestroyManagedAttributeManager();
    playershutdown_detail::CallHook(h.releaseScriptingBaseObjects);
    GetMessageHandler().Cleanup();
    GetTypeRegistry()->CleanupAllClasses();
    playershutdown_detail::NoteStep("classes");
    RunModuleCleanupCallbacks();
    playershutdown_detail::NoteStep("modules");
    UnregisterCorePlayerLoopSlots();
    UnregisterScriptPlayerLoopSlots();
    playershutdown_detail::CallHook(h.releaseRenderBufferManager);
    CleanupEngineGraphics();
    playershutdown_detail::NoteStep("graphics");
    StopAssetBundleCacheIndexes();
    StopBatchDeleteThread();
    playershutdown_detail::CallHook(h.destroyScreenManager);
}

bool PlayerQuit(bool force)
{
    StorePlayerPauseWithoutNotification(kPlayerPaused);
    if (!playershutdown_detail::NotifyQuit(force))
    {
        StorePlayerPauseWithoutNotification(kPlayerRunning);
        return false;
    }
    const PlayerStartupHooks& h = GetPlayerStartupHooks();
    playershutdown_detail::InvokeWillQuit();
    playershutdown_detail::CallHook(h.flushPlayerPrefs);
    playershutdown_detail::NoteStep("preferences flushed");
    CleanupEngineSystems();
    playershutdown_detail::NoteStep("engine systems");
    ShutdownScriptingRuntime();
    playershutdown_detail::NoteStep("scripting runtime");
    DestroyJobSystem();
    playershutdown_detail::NoteStep("job system");
    playershutdown_detail::CallHook(h.resetTouchInput);
    if (GetPersistentManagerPtr() != nullptr)
        CleanupPersistentManager();
    if (GetAsyncReadManager() != nullptr)
        DestroyAsyncReadManager();
    return true;
}
