#include "engine/files/scenes/LoadSceneOperation.h"

#include "engine/object/ModuleInterfaces.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/scenes/LevelGameManagers.h"
#include "engine/files/scenes/PreloadData.h"
#include "engine/files/scenes/RuntimeInitializeOnLoadManager.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/files/scenes/SceneCleanup.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/player/services/UnusedAssetCollector.h"

namespace loadsceneoperation_detail
{
// Classes whose objects are assets of the level file rather than the scene's own objects.
bool IsSceneAssetClass(const Type* type)
{
    return type->IsDerivedFrom(&TypeStorage::Material) || type->IsDerivedFrom(&TypeStorage::Sprite) ||
           type->IsDerivedFrom(&TypeStorage::AnimationClip) || type->IsDerivedFrom(&TypeStorage::Texture) ||
           type->IsDerivedFrom(&TypeStorage::AudioClip) || type->IsDerivedFrom(&TypeStorage::Mesh);
}

// Closes a file the load opened, unless it belongs to an asset bundle (kept explicitly).
void CloseUnlessExplicit(PersistentManager& pm, const core::string& path)
{
    if (!path.empty() && !pm.IsStreamLoadedExplicitly(path.c_str()))
        pm.UnloadStream(path.c_str(), false);
}
} // namespace loadsceneoperation_detail

SceneLoadHooks& GetSceneLoadHooks()
{
    static SceneLoadHooks hooks;
    return hooks;
}

SceneLoadEvents& GetSceneLoadEvents()
{
    static SceneLoadEvents events;
    return events;
}

LoadSceneOperation::LoadSceneOperation(MemLabelId label, Scene* scene, const char* levelFile, int32_t mode,
                                       bool mustComplete)
    : LoadOperation(label), m_Scene(scene), m_LevelFile(levelFile, kMemString), m_AwakeQueue(label),
      m_LoadMode(mode), m_MustCompleteImmediately(mustComplete ? 1 : 0)
{
    m_Scene->Retain();
}

LoadSceneOperation::~LoadSceneOperation()
{
    m_AwakeQueue.Clear();
    m_Scene->Release();
}

void LoadSceneOperation::RecordTimings(float performMs, float completeMs, float integrateMs, float totalMs)
{
    const SceneLoadTimes times = {m_Scene->GetBuildIndex(), performMs, completeMs, integrateMs, totalMs};
    GetSceneLoadEvents().loadTimeListeners.Invoke<const SceneLoadTimes&, const char*>(times,
                                                                                     m_Scene->GetName().c_str());
}

void LoadSceneOperation::RunOnLoadingThread()
{
    using loadsceneoperation_detail::IsSceneAssetClass;
    PreloadManagerHooks& preloadHooks = GetPreloadManagerHooks();
    if (preloadHooks.proceduralMaterialsExist != nullptr && preloadHooks.proceduralMaterialsExist() &&
        preloadHooks.proceduralLoadStarted != nullptr)
        preloadHooks.proceduralLoadStarted();

    PersistentManager& pm = GetPersistentManager();
    const core::string& shared = m_Scene->GetSharedAssetsName();

    // The preload list: object 1 of the shared-assets file, when it is a PreloadData.
    dynamic_array<int32_t> preload(kMemTempAlloc);
    if (!shared.empty())
    {
        const int32_t id = pm.GetInstanceIDFromPathAndLocalID(shared.c_str(), 1);
        Object* object = nullptr;
        {
            ObjectCreationLockScope lock;
            object = FindObjectInInstanceIDMap(id);
        }
        if (object == nullptr)
        {
            pm.LoadObjects(&id, 1, false);
            object = pm.FindThreadLoadedObject(id);
        }
        if (object != nullptr && object->Is<PreloadData>())
        {
            PreloadData& data = *static_cast<PreloadData*>(object);
            for (const PPtr<Object>& asset : data.m_Assets)
                if (asset.GetInstanceID() != 0)
                    preload.push_back(asset.GetInstanceID());
            if (AssetBundleManager* bundles = GetAssetBundleManagerPtr())
                bundles->CollectPreloadObjectsSorted(nullptr, &data.m_Dependencies, preload, false);
        }
    }

    const core::string error = pm.GetLoadError(m_LevelFile.c_str());
    if (!error.empty())
        ErrorString(error.c_str());

    // The level file's objects, without project-wide managers; the scene's own objects are
    // those of no asset class.
    dynamic_array<int64_t> load(kMemTempAlloc);
    dynamic_array<size_t> own(kMemTempAlloc);
    {
        pm.Lock();
        dynamic_array<int64_t> locals(kMemTempAlloc);
        dynamic_array<const Type*> types(kMemTempAlloc);
        pm.ListObjectsInFile(m_LevelFile.c_str(), locals, &types);
        for (size_t i = 0; i < locals.size(); ++i)
        {
            const Type* type = types[i];
            if (type == nullptr || type->IsDerivedFrom(TypeOf<GlobalGameManager>()))
                continue;
            if (!IsSceneAssetClass(type))
                own.push_back(load.size());
            load.push_back(locals[i]);
        }
        pm.Unlock();
    }

    LoadProgress progress;
    progress.progress = GetProgressTarget();
    progress.weight = 0.9f;
    progress.total = int(preload.size() + load.size());
    progress.done = 0;
    progress.AddCallback(&LoadOperation::ObjectLoaded, this);

    pm.LoadObjects(preload.data(), int(preload.size()), &progress, false);

    dynamic_array<int32_t> waiting(kMemTempAlloc);
    if (!shared.empty())
    {
        pm.LoadFileCompletely(shared.c_str(), nullptr, nullptr, -1, false, &progress);
        pm.MoveLoadedObjectsToIntegrationQueue(waiting);
        for (int32_t id : waiting)
            m_ObjectQueue.Push(id);
        waiting.clear();
    }

    pm.Lock();
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ids.resize_initialized(load.size(), 0);
    // Range mode: the scene's objects get fresh ids and are not persistent, so that a later
    // single load destroys them with the rest of the world.
    if (!load.empty())
        pm.LoadFileCompletely(m_LevelFile.c_str(), load.data(), ids.data(), int(load.size()), true, &progress);
    dynamic_array<int32_t> ownIDs(kMemTempAlloc);
    ownIDs.reserve(own.size());
    for (size_t position : own)
        if (ids[position] != 0)
            ownIDs.push_back(ids[position]);
    m_AwakeQueue.Reserve(ownIDs.size());
    pm.ExtractAwakeFromLoadQueue(ownIDs.data(), int(ownIDs.size()), m_AwakeQueue);
    pm.MoveLoadedObjectsToIntegrationQueue(waiting);
    for (int32_t id : waiting)
        m_ObjectQueue.Push(id);
    loadsceneoperation_detail::CloseUnlessExplicit(pm, m_LevelFile);
    loadsceneoperation_detail::CloseUnlessExplicit(pm, shared);
    pm.Unlock();

    SetProgress(0.9f);
}

bool LoadSceneOperation::IntegrateSlice(int budgetMs)
{
    // Video sources stop advancing while a scene's objects come in.
    if (IAudio* audio = GetIAudio())
        audio->PauseVideoTextures();
    const bool finished = LoadOperation::IntegrateSlice(budgetMs);
    // Completion waits one main-thread step past the last object's integration.
    if (finished && m_CompletionDeferred == 0 && GetState() == 1)
    {
        m_CompletionDeferred = 1;
        return false;
    }
    return finished;
}

void LoadSceneOperation::CompleteOnMainThread()
{
    RuntimeSceneManager& manager = GetRuntimeSceneManager();
    manager.PushActivation(m_Scene);
    LoadOperation::CompleteOnMainThread();
    switch (m_LoadMode)
    {
        case kSceneLoadSingle:
            ActivateSingle(false);
            break;
        case kSceneLoadAdditive:
            ActivateLoadedObjects(kSceneLoadAdditive);
            break;
        case kSceneLoadFirstScene:
            // The physics manager's post-load comes with the clean-up below, once per load.
            ActivateSingle(true);
            break;
        default:
            ActivateLoadedObjects(m_LoadMode);
            break;
    }
    manager.SceneLoaded(m_Scene, m_LoadMode);
    if (m_LoadMode == kSceneLoadFirstScene)
        if (RuntimeInitializeOnLoadManager* methods = GetRuntimeInitializeOnLoadManagerPtr())
            methods->ExecuteMethods(false);
    m_AwakeQueue.Clear();
    // Every kind of load ends with it, before the operation reports done: the calls waiting
    // for a load and the did-finish-load listeners see the scene integrated and announced.
    AfterSceneLoadCleanup();
    SetProgress(1.0f);
}

void LoadSceneOperation::ActivateSingle(bool firstScene)
{
    SceneLoadHooks& hooks = GetSceneLoadHooks();
    if (hooks.hideKeyboard != nullptr)
        hooks.hideKeyboard();

    // Everything reachable from the DontDestroyOnLoad scene survives; only the objects flagged
    // here lose the flag again.
    constexpr uint32_t kKeepHideFlag = 1u << (15 - Object::kHideFlagsShift);
    dynamic_array<int32_t> reachable(kMemTempAlloc);
    GetRuntimeSceneManager().CollectDontDestroyOnLoadObjects(reachable);
    dynamic_array<int32_t> flagged(kMemTempAlloc);
    for (int32_t id : reachable)
    {
        Object* object = FindObjectInInstanceIDMap(id);
        if (object == nullptr || (object->GetHideFlags() & kKeepHideFlag) != 0)
            continue;
        object->Object::SetHideFlags(object->GetHideFlags() | kKeepHideFlag);
        flagged.push_back(id);
    }
    if (hooks.audioLevelChanged != nullptr)
        hooks.audioLevelChanged();

    UnloadSceneGameObjects();

    for (int32_t id : flagged)
        if (Object* object = FindObjectInInstanceIDMap(id))
            object->Object::SetHideFlags(object->GetHideFlags() & ~kKeepHideFlag);

    if (GetPlayerServiceHooks().resetInputAxes != nullptr)
        GetPlayerServiceHooks().resetInputAxes();
    ActivateLoadedObjects(firstScene ? kSceneLoadFirstScene : kSceneLoadSingle);
    if (hooks.postSceneLoadRefresh != nullptr)
        hooks.postSceneLoadRefresh();

    if (!firstScene)
    {
        MessageData data;
        data.type = &TypeStorage::Int;
        data.intValue = m_Scene->GetBuildIndex();
        BroadcastMessageToAllGameObjects(Messages::kOnLevelWasLoaded, data);
    }
    EngineCallbacks::Get()[kSceneLoadedCallbacks].Invoke<>();
    // The time since the level loaded starts again (the wind, the shaders' time and scripts read it).
    if (hooks.timeLevelLoaded != nullptr)
        hooks.timeLevelLoaded();
    else if (TimeManager* time = GetTimeManagerPtr())
        time->RestartTimeSinceLevelLoad();
}

void LoadSceneOperation::ActivateLoadedObjects(int32_t mode)
{
    m_AwakeQueue.RegisterObjectsInInstanceIDMap();
    m_AwakeQueue.RepairComponentLinks();
    AssignLevelGameManagers(*m_Scene, m_AwakeQueue);
    if (mode != kSceneLoadAdditive)
        Scene::SetCurrentManagers(*m_Scene);
    const int32_t handle = m_Scene->GetHandle();
    SceneLoadEvents& events = GetSceneLoadEvents();
    events.sceneObjectsLoaded.Invoke<int32_t, AwakeFromLoadQueue&, int32_t>(handle, m_AwakeQueue, mode);
    m_AwakeQueue.AwakeFromLoadAll(kDidLoadFromDisk);
    events.sceneObjectsAwoken.Invoke<int32_t, AwakeFromLoadQueue&, int32_t>(handle, m_AwakeQueue, mode);
}

void UnloadSceneOperation::CompleteOnMainThread()
{
    RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr();
    if (manager != nullptr)
        if (Scene* scene = manager->GetSceneByHandle(m_Handle))
        {
            manager->UnloadScene(scene);
            manager->RemoveScene(scene);
        }
    SetProgress(1.0f);
}

void UnloadUnusedAssetsOperation::RunOnLoadingThread()
{
    GetPersistentManager().UnloadUnusedStreams();
}

void UnloadUnusedAssetsOperation::CompleteOnMainThread()
{
    CollectUnusedAssets(m_Flag != 0);
    SetProgress(1.0f);
}

LoadSceneOperation* CreateLoadSceneOperation(Scene* scene, const char* levelFile, int32_t mode, bool mustComplete)
{
    LoadSceneOperation* operation =
        QUARN_NEW(LoadSceneOperation, kMemFile)(kMemFile, scene, levelFile, mode, mustComplete);
    scene->SetLoadingState(Scene::kLoading);
    GetRuntimeSceneManager().AddToLoadingList(scene);
    GetPreloadManager().Enqueue(operation);
    if (mode == kSceneLoadSingle)
        CreateUnloadUnusedAssetsOperation(true)->Release();
    return operation;
}

UnloadSceneOperation* CreateUnloadSceneOperation(Scene* scene)
{
    RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr();
    if (manager == nullptr || !manager->CanUnload(scene))
        return nullptr;
    UnloadSceneOperation* operation = QUARN_NEW(UnloadSceneOperation, kMemDefault)(scene->GetHandle());
    scene->SetLoadingState(Scene::kUnloading);
    GetPreloadManager().Enqueue(operation);
    return operation;
}

UnloadUnusedAssetsOperation* CreateUnloadUnusedAssetsOperation(bool flag)
{
    UnloadUnusedAssetsOperation* operation = QUARN_NEW(UnloadUnusedAssetsOperation, kMemDefault)(flag);
    GetPreloadManager().Enqueue(operation);
    return operation;
}
