#include "engine/files/scenes/RuntimeSceneManager.h"

#include <algorithm>
#include <sparsehash/dense_hash_map>
#include <sparsehash/dense_hash_set>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/files/scenes/LevelGameManagers.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/LabelAllocator.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/PPtrRemapTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformHooks.h"
#include "engine/player/services/UnusedAssetCollector.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"

namespace runtimescenemanager_detail
{
RuntimeSceneManager* gManager = nullptr;

bool EqualsIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

const char* LastComponent(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The value the managed side receives for a scene: its handle.
struct ManagedSceneValue
{
    int32_t handle;
};

void InvokeSceneMethod(ScriptingMethodPtr method, const int32_t* handles, int handleCount, const int32_t* mode)
{
    if (method == nullptr)
        return;
    ScriptingInvocation call(method);
    ManagedSceneValue values[2];
    for (int i = 0; i < handleCount; ++i)
    {
        values[i].handle = handles[i];
        call.AddStruct(&values[i]);
    }
    if (mode != nullptr)
        call.AddEnum(*mode);
    ScriptingExceptionPtr exception = nullptr;
    call.Invoke(&exception, false);
}

const CoreScriptingClasses* CoreClasses()
{
    // The cache is built by the scripting manager once the managed assemblies are loaded.
    return GetCoreScriptingClassesPtr();
}

void OnSceneUnloaded(int32_t handle)
{
    if (const CoreScriptingClasses* c = CoreClasses())
        InvokeSceneMethod(c->SceneManager_Internal_SceneUnloaded, &handle, 1, nullptr);
}

void OnActiveSceneChanged(Scene* previous, Scene* next)
{
    const int32_t handles[2] = {previous ? previous->GetHandle() : 0, next ? next->GetHandle() : 0};
    if (const CoreScriptingClasses* c = CoreClasses())
        InvokeSceneMethod(c->SceneManager_Internal_ActiveSceneChanged, handles, 2, nullptr);
}

SceneHandle HookActiveScene()
{
    return gManager ? static_cast<SceneHandle>(gManager->GetActiveScene()) : nullptr;
}
SceneHandle HookLoadingScene()
{
    return gManager ? static_cast<SceneHandle>(gManager->GetActivationTop()) : nullptr;
}
void HookAddRoot(SceneHandle scene, Transform* root)
{
    if (gManager)
        gManager->LinkRoot(static_cast<Scene*>(scene), root);
}
void HookRemoveRoot(SceneHandle scene, Transform* root)
{
    if (gManager)
        gManager->UnlinkRoot(static_cast<Scene*>(scene), root);
}
const TransformSceneHooks kTransformHooks = {HookActiveScene, HookLoadingScene, HookAddRoot, HookRemoveRoot};

// Collects every id it is handed (followed breadth first by the caller).
class ReachableCollector : public GenerateIDFunctor
{
public:
    explicit ReachableCollector(dynamic_array<int32_t>& pending) : m_Pending(pending) {}
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t) override
    {
        if (instanceID != 0)
            m_Pending.push_back(instanceID);
        return instanceID;
    }

private:
    dynamic_array<int32_t>& m_Pending;
};
} // namespace runtimescenemanager_detail

// ---------------------------------------------------------------------------------------------
// Scene record

// Open addressing over one slot array: a node-based map made an allocation per root, which
// was a large share of linking a scene's roots while it awakes.
struct Scene::RootIndex
{
    struct PointerHash
    {
        size_t operator()(const Transform* t) const
        {
            // Pointers are aligned: their low bits alone would crowd the table's buckets.
            return size_t((uint64_t(reinterpret_cast<uintptr_t>(t)) * 0x9E3779B97F4A7C15ull) >> 16);
        }
    };
    RootIndex()
    {
        position.set_empty_key(nullptr);
        position.set_deleted_key(reinterpret_cast<Transform*>(uintptr_t(1)));
    }
    google::dense_hash_map<Transform*, size_t, PointerHash, std::equal_to<Transform*>,
                           LabelAllocator<std::pair<Transform* const, size_t>, kMemSceneManager>>
        position;
};

Scene::Scene(MemLabelId label)
    : m_Label(label), m_Path(kMemString), m_Name(kMemString), m_SharedAssets(kMemString), m_Roots(kMemSceneManager)
{
    m_Handle = AllocateUniqueRuntimeID();
    m_RootIndex = QUARN_NEW(RootIndex, kMemSceneManager)();
}

Scene::~Scene()
{
    QUARN_DELETE(m_RootIndex, kMemSceneManager);
}

void Scene::AppendRoot(Transform* root)
{
    m_RootIndex->position[root] = m_Roots.size();
    m_Roots.push_back(root);
}

bool Scene::RemoveRoot(Transform* root)
{
    auto it = m_RootIndex->position.find(root);
    if (it == m_RootIndex->position.end())
        return false;
    m_Roots[it->second] = nullptr;
    m_RootIndex->position.erase(it);
    ++m_RootHoles;
    if (m_RootHoles == m_Roots.size())
    {
        m_Roots.clear();
        m_RootHoles = 0;
    }
    else if (m_RootHoles * 2 > m_Roots.size())
        CompactRoots();
    return true;
}

void Scene::CompactRoots() const
{
    if (m_RootHoles == 0)
        return;
    size_t out = 0;
    for (size_t i = 0; i < m_Roots.size(); ++i)
        if (Transform* t = m_Roots[i])
        {
            m_Roots[out] = t;
            m_RootIndex->position[t] = out;
            ++out;
        }
    m_Roots.resize_uninitialized(out);
    m_RootHoles = 0;
}

const dynamic_array<Transform*>& Scene::GetRoots() const
{
    CompactRoots();
    return m_Roots;
}

Transform* Scene::LastRoot() const
{
    while (!m_Roots.empty() && m_Roots.back() == nullptr)
    {
        m_Roots.pop_back();
        --m_RootHoles;
    }
    return m_Roots.empty() ? nullptr : m_Roots.back();
}

Scene* Scene::Create(MemLabelId label)
{
    return QUARN_NEW(Scene, label)(label);
}

void Scene::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        const MemLabelId label = m_Label;
        this->~Scene();
        FreeMemory(this, label);
    }
}

void Scene::SetPath(const char* path)
{
    m_Path = path;
    const char* last = runtimescenemanager_detail::LastComponent(path);
    const char* dot = std::strrchr(last, '.');
    m_Name.assign(last, dot ? size_t(dot - last) : std::strlen(last));
}

Object* Scene::GetManager(Scene& scene, int slot)
{
    const int32_t id = scene.GetManagerID(slot);
    return id != 0 ? PPtrDereference(id) : nullptr;
}

void Scene::SetCurrentManagers(Scene& scene)
{
    for (int slot = kFirstManagerSlot; slot < kFirstManagerSlot + kManagerCount; ++slot)
    {
        Object* manager = GetManager(scene, slot);
        if (manager != nullptr && manager->Is<GameManager>())
            SetManagerPtr(slot, static_cast<GameManager*>(manager));
    }
}

void SceneRecordInit(Scene& record, int32_t handle, MemLabelId label, const char* path, const char* name,
                     const uint8_t guid[16], int32_t buildIndex)
{
    record.m_RefCount.store(1, std::memory_order_relaxed);
    record.m_Handle = handle;
    record.m_Label = label;
    record.SetPath(path != nullptr ? path : "");
    if (guid != nullptr)
        std::memcpy(record.m_GUID, guid, sizeof(record.m_GUID));
    else
        std::memset(record.m_GUID, 0, sizeof(record.m_GUID));
    record.m_Name = name != nullptr ? name : "";
    record.m_BuildIndex = buildIndex;
    for (int32_t& id : record.m_Managers)
        id = 0;
    record.m_Roots.clear();
    record.m_RootHoles = 0;
    record.m_RootIndex->position.clear();
}

SceneLookupKey MakeSceneLookupKey(const char* text)
{
    SceneLookupKey key;
    key.path = text != nullptr ? text : "";
    key.name = runtimescenemanager_detail::LastComponent(key.path.c_str());
    return key;
}

bool SceneMatchesKey(const SceneLookupKey& key, const Scene& record)
{
    if (key.name == key.path)
    {
        const char* last = runtimescenemanager_detail::LastComponent(record.GetPath().c_str());
        const size_t length = std::strlen(last);
        return length == key.name.size() && std::memcmp(last, key.name.c_str(), length) == 0;
    }
    return record.GetPath() == key.path;
}

size_t SceneRootCount(const Scene& record)
{
    return record.GetRootCount();
}

SceneEvents& GetSceneEvents()
{
    static SceneEvents events;
    return events;
}

// ---------------------------------------------------------------------------------------------
// Manager

RuntimeSceneManager::RuntimeSceneManager()
    : m_Scenes(kMemSceneManager), m_Loading(kMemSceneManager), m_Activation(kMemDynamicArray)
{
    m_DontDestroyOnLoad = Scene::Create(kMemSceneManager);
    m_DontDestroyOnLoad->SetPath("DontDestroyOnLoad");
    m_DontDestroyOnLoad->SetLoadingState(Scene::kLoaded);
    EngineCallbacks::Get()[kGarbageCollectorRootCallbacks].RegisterWithUserData(&MarkManagersForCollector, this);
    GetSceneEvents().sceneUnloaded.Register(&runtimescenemanager_detail::OnSceneUnloaded);
    GetSceneEvents().activeSceneChanged.Register(&runtimescenemanager_detail::OnActiveSceneChanged);
}

RuntimeSceneManager::~RuntimeSceneManager()
{
    GetSceneEvents().activeSceneChanged.Unregister(&runtimescenemanager_detail::OnActiveSceneChanged);
    GetSceneEvents().sceneUnloaded.Unregister(&runtimescenemanager_detail::OnSceneUnloaded);
    EngineCallbacks::Get()[kGarbageCollectorRootCallbacks].UnregisterRaw(
        reinterpret_cast<void*>(&MarkManagersForCollector), this);
    // Roots still linked forget their scene before the records go.
    for (Scene* scene : m_Scenes)
        DetachAllRoots(scene);
    DetachAllRoots(m_DontDestroyOnLoad);
    for (Scene* scene : m_Loading)
        scene->Release();
    for (Scene* scene : m_Scenes)
        scene->Release();
    m_DontDestroyOnLoad->Release();
}

void RuntimeSceneManager::DetachAllRoots(Scene* scene)
{
    dynamic_array<Transform*> roots(scene->GetRoots());
    for (size_t i = roots.size(); i-- > 0;)
        roots[i]->RemoveFromSceneRootList();
    scene->m_Roots.clear();
    scene->m_RootHoles = 0;
    scene->m_RootIndex->position.clear();
}

void RuntimeSceneManager::MarkManagersForCollector(void* self, GenericSlowGarbageCollector* collector)
{
    RuntimeSceneManager& manager = *static_cast<RuntimeSceneManager*>(self);
    for (Scene* scene : manager.m_Scenes)
        for (int i = 0; i < Scene::kManagerCount; ++i)
            MarkObjectReachable(scene->m_Managers[i], *collector);
}

Scene* RuntimeSceneManager::GetSceneByHandle(int32_t handle)
{
    for (Scene* scene : m_Scenes)
        if (scene->GetHandle() == handle)
            return scene;
    return m_DontDestroyOnLoad->GetHandle() == handle ? m_DontDestroyOnLoad : nullptr;
}

Scene* RuntimeSceneManager::GetSceneByPath(const char* path)
{
    for (Scene* scene : m_Scenes)
        if (scene->GetPath() == path)
            return scene;
    return nullptr;
}

Scene* RuntimeSceneManager::GetSceneByName(const char* name)
{
    const bool plain = runtimescenemanager_detail::LastComponent(name) == name;
    for (Scene* scene : m_Scenes)
    {
        const char* candidate = scene->GetName().c_str();
        if (plain)
            candidate = runtimescenemanager_detail::LastComponent(candidate);
        if (runtimescenemanager_detail::EqualsIgnoringCase(candidate, name))
            return scene;
    }
    return nullptr;
}

Scene* RuntimeSceneManager::GetSceneByBuildIndex(int32_t index)
{
    for (Scene* scene : m_Scenes)
        if (scene->GetBuildIndex() == index)
            return scene;
    return nullptr;
}

Scene* RuntimeSceneManager::GetActiveScene()
{
    if (m_Active != nullptr)
        return m_Active;
    return GetActivationTop();
}

bool RuntimeSceneManager::SetActiveScene(Scene* scene)
{
    if (scene == nullptr || !scene->IsLoaded() || scene == m_Active)
        return false;
    Scene* previous = m_Active;
    m_Active = scene;
    Scene::SetCurrentManagers(*scene);
    GetSceneEvents().activeSceneChanged.Invoke<Scene*, Scene*>(previous, scene);
    return true;
}

bool RuntimeSceneManager::ResolveSceneFiles(const char* name, int32_t buildIndex, core::string& path,
                                            core::string& levelFile, core::string& sharedAssets,
                                            int32_t& resolvedIndex)
{
    path.clear();
    levelFile.clear();
    sharedAssets.clear();
    resolvedIndex = buildIndex;
    if (name == nullptr)
        name = "";
    if (buildIndex == -1)
    {
        AssetBundleManager* bundles = GetAssetBundleManagerPtr();
        core::string scenePath(kMemString), level(kMemString);
        if (*name != 0 && bundles != nullptr && bundles->FindStreamedScene(name, scenePath, level) &&
            GetPersistentManagerPtr() != nullptr && GetPersistentManager().IsStreamLoadedExplicitly(level.c_str()))
        {
            path = scenePath;
            levelFile = level;
            sharedAssets = level;
            sharedAssets += ".sharedAssets";
            return true;
        }
        BuildSettings* settings = GetBuildSettingsPtr();
        if (*name == 0 || settings == nullptr)
            return false;
        resolvedIndex = -1;
        const bool plain = runtimescenemanager_detail::LastComponent(name) == name;
        for (int i = 0; i < settings->GetSceneCount(); ++i)
        {
            const core::string& entry = settings->scenes[i];
            core::string candidate(kMemString);
            if (plain)
            {
                const char* last = runtimescenemanager_detail::LastComponent(entry.c_str());
                const char* dot = std::strrchr(last, '.');
                candidate.assign(last, dot ? size_t(dot - last) : std::strlen(last));
            }
            else
                candidate = entry;
            if (runtimescenemanager_detail::EqualsIgnoringCase(candidate.c_str(), name))
            {
                resolvedIndex = i;
                break;
            }
        }
        if (resolvedIndex == -1)
            return false;
    }
    BuildSettings* settings = GetBuildSettingsPtr();
    if (settings == nullptr || resolvedIndex < 0 || resolvedIndex >= settings->GetSceneCount())
        return false;
    path = settings->scenes[resolvedIndex];
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "level%d", resolvedIndex);
    levelFile = buffer;
    std::snprintf(buffer, sizeof(buffer), "sharedassets%d.assets", resolvedIndex);
    sharedAssets = buffer;
    return true;
}

void RuntimeSceneManager::LogResolveFailure(const char* name, int32_t buildIndex)
{
    if (buildIndex >= 0)
        ErrorStringMsg("Scene with build index: %d couldn't be loaded because it has not been added to the build "
                       "settings.\nTo add a scene to the build settings use the menu File->Build Settings...",
                       buildIndex);
    else if (name != nullptr && *name != 0)
        ErrorStringMsg("Scene '%s' couldn't be loaded because it has not been added to the build settings or the "
                       "AssetBundle has not been loaded.\nTo add a scene to the build settings use the menu "
                       "File->Build Settings...",
                       name);
    else
        ErrorStringMsg("Cannot load scene: Invalid scene name (empty string) and invalid build index %d", buildIndex);
}

LoadSceneOperation* RuntimeSceneManager::LoadSceneAsync(const char* name, int32_t buildIndex, int32_t mode,
                                                        bool mustComplete)
{
    core::string path(kMemString), levelFile(kMemString), sharedAssets(kMemString);
    int32_t index = buildIndex;
    if (!ResolveSceneFiles(name, buildIndex, path, levelFile, sharedAssets, index))
    {
        LogResolveFailure(name, buildIndex);
        return nullptr;
    }
    const uint8_t zero[16] = {};
    return LoadScene(path.c_str(), levelFile.c_str(), sharedAssets.c_str(), zero, index, mode, mustComplete);
}

Scene* RuntimeSceneManager::LoadSceneSync(const char* name, int32_t buildIndex, int32_t mode)
{
    LoadSceneOperation* operation = LoadSceneAsync(name, buildIndex, mode, true);
    if (operation == nullptr)
        return nullptr;
    Scene* scene = operation->GetScene();
    GetPreloadManager().WaitForAll();
    operation->Release();
    return scene;
}

LoadSceneOperation* RuntimeSceneManager::LoadScene(const char* path, const char* levelFile, const char* sharedAssets,
                                                   const uint8_t guid[16], int32_t buildIndex, int32_t mode,
                                                   bool mustComplete)
{
    Scene* scene = Scene::Create(kMemSceneLoad);
    scene->SetPath(path);
    scene->SetSharedAssetsName(sharedAssets);
    scene->SetBuildIndex(buildIndex);
    if (guid != nullptr)
        std::memcpy(scene->m_GUID, guid, sizeof(scene->m_GUID));
    m_Scenes.push_back(scene); // the list takes the creation reference
    return CreateLoadSceneOperation(scene, levelFile, mode, mustComplete);
}

Scene* RuntimeSceneManager::CreateScene(const char* name)
{
    Scene* scene = Scene::Create(kMemSceneManager);
    scene->SetName(name ? name : "");
    scene->SetLoadingState(Scene::kLoaded);
    m_Scenes.push_back(scene);
    AssignDefaultLevelGameManagers(*scene);
    return scene;
}

Scene* RuntimeSceneManager::CreateAndActivateEmptyScene()
{
    Scene* scene = CreateScene("");
    SetActiveScene(scene);
    return scene;
}

bool RuntimeSceneManager::CanUnload(Scene* scene)
{
    if (scene == nullptr || std::find(m_Scenes.begin(), m_Scenes.end(), scene) == m_Scenes.end())
        return false;
    const int32_t state = scene->GetLoadingState();
    if (state == Scene::kLoading || state == Scene::kUnloading)
        return false;
    if (state == Scene::kNotLoaded)
        return true;
    for (Scene* other : m_Scenes)
        if (other != scene && other->IsLoaded())
            return true;
    WarningStringMsg("Unloading the last loaded scene %s(build index: %d), is not supported. Please use "
                     "SceneManager.LoadScene()/EditorSceneManager.OpenScene() to switch to another scene.",
                     scene->GetPath().c_str(), scene->GetBuildIndex());
    return false;
}

void RuntimeSceneManager::DestroySceneManagers(Scene* scene)
{
    for (int i = 0; i < Scene::kManagerCount; ++i)
    {
        const int32_t id = scene->m_Managers[i];
        scene->m_Managers[i] = 0;
        if (id == 0)
            continue;
        if (Object* manager = FindObjectInInstanceIDMap(id))
        {
            if (GetGameManager(Scene::kFirstManagerSlot + i) == manager)
                SetManagerPtr(Scene::kFirstManagerSlot + i, nullptr);
            DestroyObjectImmediate(manager, true);
        }
    }
}

void RuntimeSceneManager::UnloadScene(Scene* scene)
{
    if (scene == m_Active)
    {
        Scene* next = nullptr;
        for (Scene* other : m_Scenes)
            if (other != scene && other->IsLoaded())
            {
                next = other;
                break;
            }
        if (next != nullptr)
            SetActiveScene(next);
        else
            m_Active = nullptr;
    }
    // Destroying a root unlinks it, so take the last until none is left.
    while (Transform* root = scene->LastRoot())
    {
        GameObject* go = root->GetGameObjectPtr();
        if (go != nullptr)
            DestroyObjectImmediate(go, true);
        if (scene->LastRoot() == root)
            root->RemoveFromSceneRootList();
        if (scene->LastRoot() == root)
            scene->RemoveRoot(root); // hooks absent: the list is ours to clear
    }
    GetSceneEvents().sceneUnloaded.Invoke<int32_t>(scene->GetHandle());
    DestroySceneManagers(scene);
    scene->SetLoadingState(Scene::kNotLoaded);
}

bool RuntimeSceneManager::RemoveScene(Scene* scene)
{
    Scene** it = std::find(m_Scenes.begin(), m_Scenes.end(), scene);
    if (it == m_Scenes.end())
        return false;
    m_Scenes.erase(it);
    if (m_Active == scene)
        m_Active = nullptr;
    scene->Release();
    return true;
}

bool RuntimeSceneManager::UnloadSceneImmediately(Scene* scene)
{
    if (!CanUnload(scene))
        return false;
    scene->SetLoadingState(Scene::kUnloading);
    UnloadScene(scene);
    return RemoveScene(scene);
}

void RuntimeSceneManager::PushActivation(Scene* scene)
{
    m_Activation.push_back(scene);
}

void RuntimeSceneManager::AddToLoadingList(Scene* scene)
{
    scene->Retain();
    m_Loading.push_back(scene);
}

void RuntimeSceneManager::SceneLoaded(Scene* scene, int32_t mode)
{
    if (m_Activation.empty())
        return;
    Scene* top = m_Activation.back();
    top->SetLoadingState(Scene::kLoaded);
    Scene** it = std::find(m_Loading.begin(), m_Loading.end(), top);
    const bool wasLoading = it != m_Loading.end();
    if (wasLoading)
        m_Loading.erase(it);
    m_Activation.pop_back();
    if (m_Active == nullptr)
        SetActiveScene(top);
    const int32_t handle = scene != nullptr ? scene->GetHandle() : top->GetHandle();
    // The loading list's reference goes last: the operation still holds one, but a caller
    // without one must not see the record freed under it.
    if (wasLoading)
        top->Release();
    CallSceneLoadedManaged(handle, mode);
}

void CallSceneLoadedManaged(int32_t handle, int32_t mode)
{
    if (const CoreScriptingClasses* c = runtimescenemanager_detail::CoreClasses())
        runtimescenemanager_detail::InvokeSceneMethod(c->SceneManager_Internal_SceneLoaded, &handle, 1, &mode);
}

void RuntimeSceneManager::UnloadAllLoadedScenes()
{
    // Every scene but a loading one goes, also one whose queued unload has not run yet: that
    // operation finds no scene afterwards, so its managers and roots go here. They are marked
    // unloading before any handler runs, so a handler cannot unload them a second time.
    dynamic_array<int32_t> handles(kMemTempAlloc);
    for (Scene* scene : m_Scenes)
        if (scene->IsLoaded() || scene->GetLoadingState() == Scene::kUnloading)
        {
            scene->SetLoadingState(Scene::kUnloading);
            handles.push_back(scene->GetHandle());
        }
    // By handle, each looked up again: a handler may load or remove scenes meanwhile.
    for (int32_t handle : handles)
        if (Scene* scene = FindListedScene(handle))
            if (scene->GetLoadingState() == Scene::kUnloading)
                GetSceneEvents().sceneUnloaded.Invoke<int32_t>(handle);
    // A copy holding a reference each: destroying managers may reach back into the manager.
    dynamic_array<Scene*> scenes(m_Scenes);
    for (Scene* scene : scenes)
        scene->Retain();
    for (Scene* scene : scenes)
        if (scene->GetLoadingState() == Scene::kUnloading)
        {
            DestroySceneManagers(scene);
            DetachAllRoots(scene);
        }
    dynamic_array<Scene*> kept(kMemSceneManager);
    dynamic_array<Scene*> dropped(kMemTempAlloc);
    for (Scene* scene : m_Scenes)
        (scene->GetLoadingState() == Scene::kLoading ? kept : dropped).push_back(scene);
    m_Scenes = kept;
    m_Active = nullptr;
    for (Scene* scene : dropped)
    {
        if (scene->GetLoadingState() == Scene::kUnloading)
            scene->SetLoadingState(Scene::kNotLoaded);
        // A scene that was never loaded may still list roots: none may point at a released scene.
        DetachAllRoots(scene);
        scene->Release();
    }
    for (Scene* scene : scenes)
        scene->Release();
}

Scene* RuntimeSceneManager::FindListedScene(int32_t handle) const
{
    for (Scene* scene : m_Scenes)
        if (scene->GetHandle() == handle)
            return scene;
    return nullptr;
}

void RuntimeSceneManager::UnloadLoadingScenes()
{
    dynamic_array<Scene*> loading(m_Loading);
    m_Loading.clear();
    for (Scene* scene : loading)
    {
        // The scene list still holds one, so the record outlives these steps.
        scene->Release();
        UnloadScene(scene);
        RemoveScene(scene);
    }
}

void RuntimeSceneManager::MergeScenes(Scene* source, Scene* destination)
{
    if (source == nullptr || destination == nullptr || source == destination)
        return;
    dynamic_array<Transform*> roots(source->GetRoots());
    for (Transform* root : roots)
    {
        root->RemoveFromSceneRootList();
        root->AddToSceneRootList(destination);
    }
    GetSceneEvents().scenesMerged.Invoke<Scene*, Scene*>(source, destination);
    UnloadSceneImmediately(source);
}

bool RuntimeSceneManager::DontDestroyOnLoad(Object* object)
{
    if (object == nullptr)
        return false;
    GameObject* go = nullptr;
    if (object->Is<GameObject>())
        go = static_cast<GameObject*>(object);
    else if (object->Is<Component>())
        go = static_cast<Component*>(object)->GetGameObjectPtr();
    if (go == nullptr)
        return false;
    Transform* transform = go->QueryTransform();
    if (transform == nullptr || transform->GetParent() != nullptr)
    {
        WarningString("DontDestroyOnLoad only work for root GameObjects or components on root GameObjects.");
        return false;
    }
    transform->RemoveFromSceneRootList();
    transform->AddToSceneRootList(m_DontDestroyOnLoad);
    return true;
}

void RuntimeSceneManager::AddRootToScene(Scene* scene, Transform* transform)
{
    if (scene == nullptr || transform == nullptr || transform->IsInSceneRootList())
        return;
    transform->AddToSceneRootList(scene); // links through the hook below
}

void RuntimeSceneManager::RemoveRootFromScene(Transform* transform)
{
    if (transform != nullptr)
        transform->RemoveFromSceneRootList();
}

void RuntimeSceneManager::LinkRoot(Scene* scene, Transform* root)
{
    if (scene == nullptr)
        return;
    scene->AppendRoot(root);
    if (GameObject* go = root->GetGameObjectPtr())
        GetSceneEvents().rootAdded.Invoke<GameObject*>(go);
}

void RuntimeSceneManager::UnlinkRoot(Scene* scene, Transform* root)
{
    if (scene == nullptr)
        return;
    scene->RemoveRoot(root);
}

void RuntimeSceneManager::CollectDontDestroyOnLoadObjects(dynamic_array<int32_t>& out)
{
    out.clear();
    dynamic_array<int32_t> pending(kMemTempAlloc);
    for (Transform* root : m_DontDestroyOnLoad->GetRoots())
        if (GameObject* go = root->GetGameObjectPtr())
            pending.push_back(go->GetInstanceID());
    runtimescenemanager_detail::ReachableCollector collector(pending);
    PPtrRemapTransfer transfer(0, false);
    transfer.SetGenerateIDFunctor(&collector);
    // A hash set for the visited ids and one sort at the end: a sorted insertion per id moved
    // the whole tail each time, quadratic in the objects kept.
    google::dense_hash_set<int32_t, std::hash<int32_t>, std::equal_to<int32_t>,
                           LabelAllocator<int32_t, kMemTempAlloc>>
        seen;
    seen.set_empty_key(0); // id 0 is never pushed
    while (!pending.empty())
    {
        const int32_t id = pending.back();
        pending.pop_back();
        if (!seen.insert(id).second)
            continue;
        out.push_back(id);
        if (Object* object = PPtrDereference(id))
            object->Transfer(transfer);
    }
    std::sort(out.begin(), out.end());
}

void RuntimeSceneManager::GetLoadedScenes(dynamic_array<Scene*>& out)
{
    out.clear();
    for (Scene* scene : m_Scenes)
        if (scene->GetLoadingState() != Scene::kNotLoaded)
            out.push_back(scene);
}

RuntimeSceneManager& GetRuntimeSceneManager()
{
    return *runtimescenemanager_detail::gManager;
}

RuntimeSceneManager* GetRuntimeSceneManagerPtr()
{
    return runtimescenemanager_detail::gManager;
}

void CreateRuntimeSceneManager()
{
    if (runtimescenemanager_detail::gManager != nullptr)
        return;
    runtimescenemanager_detail::gManager = QUARN_NEW(RuntimeSceneManager, kMemSceneManager)();
    SetTransformSceneHooks(&runtimescenemanager_detail::kTransformHooks);
}

void DestroyRuntimeSceneManager()
{
    RuntimeSceneManager* manager = runtimescenemanager_detail::gManager;
    if (manager == nullptr)
        return;
    SetTransformSceneHooks(nullptr);
    runtimescenemanager_detail::gManager = nullptr;
    QUARN_DELETE(manager, kMemSceneManager);
}

namespace runtimescenemanager_detail
{
void CreateAtStartUp(void*)
{
    CreateRuntimeSceneManager();
}
void DestroyAtShutdown(void*)
{
    DestroyRuntimeSceneManager();
}
RegisterRuntimeInitializeAndCleanup gSceneManagerRegistration(CreateAtStartUp, DestroyAtShutdown);
} // namespace runtimescenemanager_detail
