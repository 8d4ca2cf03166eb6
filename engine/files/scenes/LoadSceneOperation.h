#pragma once
// Scene loading as preload operations: reading a scene's shared-assets and level files on the
// loading thread (progress up to 0.9), then activating it on the main thread singly,
// additively or as the player's first scene; unloading one scene; and the unused-asset
// collection that waits for the loading thread.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/files/loading/LoadOperation.h"
#include "engine/object/AwakeFromLoadQueue.h"

class Scene;

enum SceneLoadMode
{
    kSceneLoadSingle = 0,
    kSceneLoadAdditive = 1,
    kSceneLoadFirstScene = 2,
};

// What a scene load reaches in modules not built here; a null hook is absent.
struct SceneLoadHooks
{
    void (*hideKeyboard)() = nullptr;
    // The audio module hears that the level changes.
    void (*audioLevelChanged)() = nullptr;
    // After the loaded objects woke (single loads).
    void (*postSceneLoadRefresh)() = nullptr;
    // The time manager hears that a level was loaded.
    void (*timeLevelLoaded)() = nullptr;
    // The procedural-material system's count of started loads.
    void (*proceduralLoadStarted)() = nullptr;
};
SceneLoadHooks& GetSceneLoadHooks();

// The events of a scene activation (main thread).
struct SceneLoadEvents
{
    // (int32_t scene handle, AwakeFromLoadQueue& queue, int32_t mode): before and after waking.
    CallbackArray sceneObjectsLoaded;
    CallbackArray sceneObjectsAwoken;
    // (const SceneLoadTimes&, const char* scene name)
    CallbackArray loadTimeListeners;
};
SceneLoadEvents& GetSceneLoadEvents();

struct SceneLoadTimes
{
    int32_t buildIndex;
    float performMs;
    float completeMs;
    float integrateMs;
    float totalMs;
};

class LoadSceneOperation : public LoadOperation
{
public:
    LoadSceneOperation(MemLabelId label, Scene* scene, const char* levelFile, int32_t mode, bool mustComplete);
    ~LoadSceneOperation() override;

    bool GetAllowSceneActivation() override { return m_AllowSceneActivation.load(std::memory_order_acquire) != 0; }
    void SetAllowSceneActivation(bool allow) override { m_AllowSceneActivation.store(allow ? 1 : 0, std::memory_order_release); }
    void RecordTimings(float performMs, float completeMs, float integrateMs, float totalMs) override;
    void RunOnLoadingThread() override;
    bool IntegrateSlice(int budgetMs) override;
    void CompleteOnMainThread() override;
    bool NeedsImmediateCompletion() override { return m_MustCompleteImmediately != 0; }
    const char* GetLoadName() override { return m_LevelFile.c_str(); }

    Scene* GetScene() const { return m_Scene; }
    int32_t GetLoadMode() const { return m_LoadMode; }
    const AwakeFromLoadQueue& GetAwakeQueue() const { return m_AwakeQueue; }

private:
    void ActivateSingle(bool firstScene);
    void ActivateLoadedObjects(int32_t mode);

    Scene* m_Scene;
    core::string m_LevelFile;
    AwakeFromLoadQueue m_AwakeQueue;
    int32_t m_LoadMode;
    std::atomic<uint8_t> m_AllowSceneActivation{1};
    uint8_t m_CompletionDeferred = 0;
    uint8_t m_MustCompleteImmediately;
};

class UnloadSceneOperation : public PreloadManagerOperation
{
public:
    explicit UnloadSceneOperation(int32_t handle) : PreloadManagerOperation(kMemDefault), m_Handle(handle) {}
    void RunOnLoadingThread() override {}
    void CompleteOnMainThread() override;
    int32_t GetHandle() const { return m_Handle; }

private:
    int32_t m_Handle;
};

class UnloadUnusedAssetsOperation : public PreloadManagerOperation
{
public:
    explicit UnloadUnusedAssetsOperation(bool flag) : PreloadManagerOperation(kMemDefault), m_Flag(flag ? 1 : 0) {}
    void RunOnLoadingThread() override;
    void CompleteOnMainThread() override;
    bool ReleasesLoadingThread() override { return false; }

private:
    uint8_t m_Flag;
};

// Each returns the operation with the caller's reference (null when refused).
LoadSceneOperation* CreateLoadSceneOperation(Scene* scene, const char* levelFile, int32_t mode, bool mustComplete);
UnloadSceneOperation* CreateUnloadSceneOperation(Scene* scene);
UnloadUnusedAssetsOperation* CreateUnloadUnusedAssetsOperation(bool flag);
