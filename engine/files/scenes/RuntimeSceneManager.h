#pragma once
// Scenes at run time: the reference-counted scene record scripts address by handle, and the
// process-wide manager of the scene list, the loading list, the activation stack, the active
// scene and the DontDestroyOnLoad scene. Main thread only.
#include <atomic>
#include <cstdint>

#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/memory/MemoryLabels.h"

class Object;
class Transform;
class GameObject;
class GenericSlowGarbageCollector;
class AwakeFromLoadQueue;
class LoadSceneOperation;

class Scene
{
public:
    enum LoadingState
    {
        kNotLoaded = 0,
        kLoading = 1,
        kLoaded = 2,
        kUnloading = 3,
    };
    enum
    {
        kManagerCount = 4,
        kFirstManagerSlot = 24,
    };

    // Reference count 1, a fresh handle, build index -1, state 0.
    static Scene* Create(MemLabelId label);
    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Frees the record when this was the last reference.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    int32_t GetHandle() const { return m_Handle; }
    const core::string& GetPath() const { return m_Path; }
    const core::string& GetName() const { return m_Name; }
    const core::string& GetSharedAssetsName() const { return m_SharedAssets; }
    int32_t GetBuildIndex() const { return m_BuildIndex; }
    int32_t GetLoadingState() const { return m_LoadingState; }
    void SetLoadingState(int32_t state) { m_LoadingState = state; }
    bool IsLoaded() const { return m_LoadingState == kLoaded; }
    // Sets the path and the name (last path component without its extension).
    void SetPath(const char* path);
    void SetName(const char* name) { m_Name = name; }
    void SetSharedAssetsName(const char* name) { m_SharedAssets = name; }
    void SetBuildIndex(int32_t index) { m_BuildIndex = index; }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    // Per-scene managers by global manager slot (24 to 27).
    int32_t GetManagerID(int slot) const { return m_Managers[slot - kFirstManagerSlot]; }
    void SetManagerID(int slot, int32_t id) { m_Managers[slot - kFirstManagerSlot] = id; }
    // The object of the stored id for the slot, loading it if needed (null when none).
    static Object* GetManager(Scene& scene, int slot);
    // Each existing manager object of the scene becomes the current one of its slot.
    static void SetCurrentManagers(Scene& scene);

    // The root transforms in the order they joined.
    const dynamic_array<Transform*>& GetRoots() const;
    size_t GetRootCount() const { return m_Roots.size() - m_RootHoles; }

    uint8_t m_GUID[16] = {};

private:
    friend class RuntimeSceneManager;
    friend void SceneRecordInit(Scene&, int32_t, MemLabelId, const char*, const char*, const uint8_t[16], int32_t);
    explicit Scene(MemLabelId label);
    ~Scene();

    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount{1};
    int32_t m_Handle = 0;
    core::string m_Path;
    core::string m_Name;
    core::string m_SharedAssets;
    int32_t m_BuildIndex = -1;
    int32_t m_LoadingState = kNotLoaded;
    int32_t m_Managers[kManagerCount] = {};
    // Removal leaves a hole (null) found through the index, so that destroying a large scene
    // root by root stays linear; holes are squeezed out once they are half the array.
    void AppendRoot(Transform* root);
    bool RemoveRoot(Transform* root);
    void CompactRoots() const;
    Transform* LastRoot() const;

    mutable dynamic_array<Transform*> m_Roots;
    mutable size_t m_RootHoles = 0;
    struct RootIndex;
    RootIndex* m_RootIndex;
};

// Scene record operations.
// Reference count 1, the handle and label stored, path (and with it the name), GUID, the given
// name, build index; no managers, no roots.
void SceneRecordInit(Scene& record, int32_t handle, MemLabelId label, const char* path, const char* name,
                     const uint8_t guid[16], int32_t buildIndex);
struct SceneLookupKey
{
    core::string name; // the text after its last '/'
    core::string path; // the whole text
};
SceneLookupKey MakeSceneLookupKey(const char* text);
// A key without '/' matches a record whose path's last component is exactly the name; any
// other key only a record whose path is exactly the key's.
bool SceneMatchesKey(const SceneLookupKey& key, const Scene& record);
size_t SceneRootCount(const Scene& record);

// The manager's event lists (main thread). Entries registered with user data get it first.
struct SceneEvents
{
    CallbackArray sceneUnloaded;      // (int32_t handle)
    CallbackArray activeSceneChanged; // (Scene* previous or null, Scene* next)
    CallbackArray scenesMerged;       // (Scene* source, Scene* destination)
    CallbackArray rootAdded;          // (GameObject*)
};
SceneEvents& GetSceneEvents();

class RuntimeSceneManager
{
public:
    RuntimeSceneManager();
    virtual ~RuntimeSceneManager();
    RuntimeSceneManager(const RuntimeSceneManager&) = delete;
    RuntimeSceneManager& operator=(const RuntimeSceneManager&) = delete;

    virtual Scene* GetSceneByHandle(int32_t handle);
    virtual void MergeScenes(Scene* source, Scene* destination);

    Scene* GetSceneByPath(const char* path);
    Scene* GetSceneByName(const char* name);
    Scene* GetSceneByBuildIndex(int32_t index);
    Scene* GetActiveScene();
    bool SetActiveScene(Scene* scene);
    Scene* GetDontDestroyOnLoadScene() { return m_DontDestroyOnLoad; }

    // Scene loading: resolution, the record and the load operation (null after one error).
    LoadSceneOperation* LoadSceneAsync(const char* name, int32_t buildIndex, int32_t mode, bool mustComplete);
    Scene* LoadSceneSync(const char* name, int32_t buildIndex, int32_t mode);
    LoadSceneOperation* LoadScene(const char* path, const char* levelFile, const char* sharedAssets,
                                  const uint8_t guid[16], int32_t buildIndex, int32_t mode, bool mustComplete);
    // The one error a failed resolution logs.
    static void LogResolveFailure(const char* name, int32_t buildIndex);
    // False when the name or index resolves to no scene.
    static bool ResolveSceneFiles(const char* name, int32_t buildIndex, core::string& path, core::string& levelFile,
                                  core::string& sharedAssets, int32_t& resolvedIndex);

    Scene* CreateScene(const char* name);
    Scene* CreateAndActivateEmptyScene();
    bool CanUnload(Scene* scene);
    void UnloadScene(Scene* scene);
    bool RemoveScene(Scene* scene);
    bool UnloadSceneImmediately(Scene* scene);
    void PushActivation(Scene* scene);
    Scene* GetActivationTop() { return m_Activation.empty() ? nullptr : m_Activation.back(); }
    void SceneLoaded(Scene* scene, int32_t mode);
    void UnloadAllLoadedScenes();
    void UnloadLoadingScenes();
    bool DontDestroyOnLoad(Object* object);
    void AddRootToScene(Scene* scene, Transform* transform);
    void RemoveRootFromScene(Transform* transform);
    // Sorted, without duplicates.
    void CollectDontDestroyOnLoadObjects(dynamic_array<int32_t>& out);
    void GetLoadedScenes(dynamic_array<Scene*>& out);
    static size_t GetRootCount(Scene* scene) { return scene->GetRootCount(); }

    // The loading list (the load operation adds; SceneLoaded removes).
    void AddToLoadingList(Scene* scene);
    const dynamic_array<Scene*>& GetScenes() const { return m_Scenes; }
    const dynamic_array<Scene*>& GetLoadingScenes() const { return m_Loading; }
    size_t GetSceneCount() const { return m_Scenes.size(); }
    Scene* GetSceneAt(size_t index) { return m_Scenes[index]; }

    // The transform hooks' bodies: link into / unlink from the record's root list.
    void LinkRoot(Scene* scene, Transform* root);
    void UnlinkRoot(Scene* scene, Transform* root);

private:
    static void MarkManagersForCollector(void* self, GenericSlowGarbageCollector* collector);
    void DestroySceneManagers(Scene* scene);
    static void DetachAllRoots(Scene* scene);
    // The scene of the handle in the scene list (null when none).
    Scene* FindListedScene(int32_t handle) const;

    dynamic_array<Scene*> m_Scenes;
    dynamic_array<Scene*> m_Loading;
    Scene* m_Active = nullptr;
    dynamic_array<Scene*> m_Activation;
    Scene* m_DontDestroyOnLoad = nullptr;
};

// The process-wide manager (null before creation and after destruction).
RuntimeSceneManager& GetRuntimeSceneManager();
RuntimeSceneManager* GetRuntimeSceneManagerPtr();
// Creation also installs the transform's scene hooks; destruction removes them. The player
// registers both with its initialise-and-cleanup list.
void CreateRuntimeSceneManager();
void DestroyRuntimeSceneManager();

// The managed notifications (no-ops while the core class cache lacks the methods).
void CallSceneLoadedManaged(int32_t handle, int32_t mode);
