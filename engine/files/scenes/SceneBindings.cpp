#include "engine/files/scenes/SceneBindings.h"

#include <cstring>
#include "engine/core/utility/GUID.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/SceneManager.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace scenebindings_detail
{
::Scene* Find(int32_t handle)
{
    RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr();
    return manager != nullptr && handle != 0 ? manager->GetSceneByHandle(handle) : nullptr;
}

int32_t HandleOf(::Scene* scene)
{
    return scene != nullptr ? scene->GetHandle() : 0;
}

ScriptingObjectPtr WrapOperation(PreloadManagerOperation* operation)
{
    if (operation == nullptr)
        return nullptr;
    ScriptingObjectPtr object = ScriptingObjectNew(GetCoreScriptingClasses().AsyncOperation);
    if (object == nullptr)
    {
        operation->Release();
        return nullptr;
    }
    // The wrapper takes the creator's reference.
    static_cast<QuarnEngine::AsyncOperation*>(static_cast<managed::Object*>(object))->m_Ptr =
        static_cast<AsyncOperation*>(operation);
    return object;
}

core::string ToString(ScriptingStringPtr s)
{
    return s != nullptr ? ScriptingStringToCoreString(s) : core::string();
}

int32_t SceneCountInBuildSettings()
{
    BuildSettings* settings = GetBuildSettingsPtr();
    return settings != nullptr ? settings->GetSceneCount() : 0;
}

// The list's private fields by reflection: the items array, the size and the version.
struct ListFields
{
    managed::Ref<managed::Array>* items = nullptr;
    int32_t* size = nullptr;
    int32_t* version = nullptr;
    ScriptingClassPtr element = nullptr;
};

bool GetListFields(ScriptingObjectPtr list, ListFields& out)
{
    ScriptingClassPtr klass = ScriptingObjectGetClass(list);
    ScriptingFieldPtr items = GetCorlibListItemsField(klass);
    ScriptingFieldPtr size = ScriptingClassGetFieldByName(klass, "_size");
    ScriptingFieldPtr version = ScriptingClassGetFieldByName(klass, "_version");
    if (items == nullptr || size == nullptr || version == nullptr)
        return false;
    char* base = static_cast<char*>(static_cast<void*>(static_cast<managed::Object*>(list)));
    out.items = reinterpret_cast<managed::Ref<managed::Array>*>(base + ScriptingFieldGetOffset(items));
    out.size = reinterpret_cast<int32_t*>(base + ScriptingFieldGetOffset(size));
    out.version = reinterpret_cast<int32_t*>(base + ScriptingFieldGetOffset(version));
    ScriptingClassPtr arrayClass = ScriptingClassFromType(ScriptingFieldGetType(items));
    out.element = arrayClass != nullptr ? arrayClass->elementClass : nullptr;
    return out.element != nullptr;
}
} // namespace scenebindings_detail

namespace scenebindings
{
using scenebindings_detail::Find;
using scenebindings_detail::HandleOf;

bool IsValidInternal(int32_t handle)
{
    return Find(handle) != nullptr;
}

ScriptingStringPtr GetPathInternal(int32_t handle)
{
    ::Scene* scene = Find(handle);
    return scene != nullptr ? ScriptingStringNew(scene->GetPath().c_str()) : nullptr;
}

ScriptingStringPtr GetNameInternal(int32_t handle)
{
    ::Scene* scene = Find(handle);
    return scene != nullptr ? ScriptingStringNew(scene->GetName().c_str()) : nullptr;
}

ScriptingStringPtr GetGUIDInternal(int32_t handle)
{
    GUID guid;
    if (::Scene* scene = Find(handle))
        std::memcpy(guid.data, scene->m_GUID, sizeof(guid.data));
    return ScriptingStringNew(GUIDToString(guid).c_str());
}

bool GetIsLoadedInternal(int32_t handle)
{
    ::Scene* scene = Find(handle);
    return scene != nullptr && scene->IsLoaded();
}

int32_t GetLoadingStateInternal(int32_t handle)
{
    ::Scene* scene = Find(handle);
    return scene != nullptr ? scene->GetLoadingState() : 0;
}

bool GetIsDirtyInternal(int32_t)
{
    return false;
}

int32_t GetBuildIndexInternal(int32_t handle)
{
    ::Scene* scene = Find(handle);
    return scene != nullptr ? scene->GetBuildIndex() : -1;
}

int32_t GetRootCountInternal(int32_t handle)
{
    ::Scene* scene = Find(handle);
    return scene != nullptr ? int32_t(scene->GetRootCount()) : 0;
}

void GetRootGameObjectsInternal(int32_t handle, ScriptingObjectPtr list)
{
    if (list == nullptr)
        RaiseArgumentNullException("rootGameObjects");
    scenebindings_detail::ListFields fields;
    if (!scenebindings_detail::GetListFields(list, fields))
        return;
    ::Scene* scene = Find(handle);
    const int32_t roots = scene != nullptr ? int32_t(scene->GetRootCount()) : 0;
    // The caller sizes the array; one that is too short is replaced by one of exactly the
    // root count rather than written past.
    managed::Array* array = fields.items->Get();
    if (array == nullptr || ScriptingArrayLength(array) < uint64_t(roots))
    {
        *fields.items = managed::Array::New(fields.element, uint64_t(roots));
        array = fields.items->Get();
        if (array == nullptr)
            return;
    }
    int32_t stored = 0;
    if (scene != nullptr)
        for (Transform* root : scene->GetRoots())
            if (GameObject* go = root->GetGameObjectPtr())
                ScriptingArraySetRef(array, stored++, GetScriptingWrapperForObject(go));
    for (int32_t i = stored; i < *fields.size && uint64_t(i) < ScriptingArrayLength(array); ++i)
        ScriptingArraySetRef(array, i, nullptr);
    *fields.size = stored;
    ++*fields.version;
}

int32_t get_sceneCount()
{
    RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr();
    return manager != nullptr ? int32_t(manager->GetSceneCount()) : 0;
}

int32_t get_sceneCountInBuildSettings()
{
    return scenebindings_detail::SceneCountInBuildSettings();
}

void INTERNAL_CALL_GetActiveScene(QuarnEngine::Scene* result)
{
    RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr();
    result->m_Handle = manager != nullptr ? HandleOf(manager->GetActiveScene()) : 0;
}

bool INTERNAL_CALL_SetActiveScene(QuarnEngine::Scene* value)
{
    ::Scene* scene = Find(value->m_Handle);
    if (scene == nullptr)
        RaiseArgumentException("SceneManager.SetActiveScene failed; invalid scene");
    if (scene->GetLoadingState() == ::Scene::kNotLoaded)
        RaiseArgumentException(
            "SceneManager.SetActiveScene failed; scene '%s' is not loaded and therefore cannot be set active",
            scene->GetName().c_str());
    return GetRuntimeSceneManager().SetActiveScene(scene);
}

void INTERNAL_CALL_GetSceneByPath(ScriptingStringPtr path, QuarnEngine::Scene* result)
{
    RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr();
    result->m_Handle = manager != nullptr ? HandleOf(manager->GetSceneByPath(scenebindings_detail::ToString(path).c_str())) : 0;
}

void INTERNAL_CALL_GetSceneByName(ScriptingStringPtr name, QuarnEngine::Scene* result)
{
    RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr();
    result->m_Handle = manager != nullptr ? HandleOf(manager->GetSceneByName(scenebindings_detail::ToString(name).c_str())) : 0;
}

void INTERNAL_CALL_GetSceneByBuildIndex(int32_t buildIndex, QuarnEngine::Scene* result)
{
    if (buildIndex < 0 || buildIndex >= scenebindings_detail::SceneCountInBuildSettings())
        RaiseArgumentException("GetSceneByBuildIndex: Invalid build index: %d\nTo add a scene to the build settings "
                               "use the menu File->Build Settings...",
                               buildIndex);
    result->m_Handle = HandleOf(GetRuntimeSceneManager().GetSceneByBuildIndex(buildIndex));
}

void INTERNAL_CALL_GetSceneAt(int32_t index, QuarnEngine::Scene* result)
{
    RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr();
    const int32_t count = manager != nullptr ? int32_t(manager->GetSceneCount()) : 0;
    if (index < 0 || index >= count)
        RaiseIndexOutOfRangeException("Scene index \"%d\" is out of range.", index);
    result->m_Handle = manager->GetSceneAt(size_t(index))->GetHandle();
}

ScriptingObjectPtr LoadSceneAsyncNameIndexInternal(ScriptingStringPtr name, int32_t buildIndex, bool isAdditive,
                                                   bool mustCompleteNextFrame)
{
    const core::string text = scenebindings_detail::ToString(name);
    LoadSceneOperation* operation = GetRuntimeSceneManager().LoadSceneAsync(
        text.c_str(), buildIndex, isAdditive ? kSceneLoadAdditive : kSceneLoadSingle, mustCompleteNextFrame);
    return scenebindings_detail::WrapOperation(operation);
}

void INTERNAL_CALL_CreateScene(ScriptingStringPtr name, QuarnEngine::Scene* result)
{
    if (name == nullptr)
        RaiseArgumentNullException("The input scene name cannot be null");
    const core::string text = ScriptingStringToCoreString(name);
    if (text.empty())
        RaiseArgumentException("The input scene name cannot be empty");
    RuntimeSceneManager& manager = GetRuntimeSceneManager();
    if (manager.GetSceneByName(text.c_str()) != nullptr)
        RaiseArgumentException("Scene with name \"%s\" already exists", text.c_str());
    result->m_Handle = manager.CreateScene(text.c_str())->GetHandle();
}

ScriptingObjectPtr INTERNAL_CALL_UnloadSceneAsyncInternal(QuarnEngine::Scene* value)
{
    ::Scene* scene = Find(value->m_Handle);
    if (scene == nullptr)
        RaiseArgumentException("Scene to unload is invalid");
    return scenebindings_detail::WrapOperation(CreateUnloadSceneOperation(scene));
}

ScriptingObjectPtr UnloadSceneNameIndexInternal(ScriptingStringPtr name, int32_t buildIndex, bool immediately,
                                                bool* success)
{
    *success = false;
    if (immediately && (GetObjectRestrictionFlags() & 1u) != 0)
        RaiseInvalidOperationException(
            "Scene cannot be unloaded synchronous during physics callbacks, use UnloadSceneAsync(...)");
    RuntimeSceneManager& manager = GetRuntimeSceneManager();
    ::Scene* scene = nullptr;
    if (buildIndex == -1)
    {
        const core::string text = scenebindings_detail::ToString(name);
        if (std::strchr(text.c_str(), '/') == nullptr)
            scene = manager.GetSceneByName(text.c_str());
        else
            scene = manager.GetSceneByPath(ToSceneAssetPath(text).c_str());
    }
    else
        scene = manager.GetSceneByBuildIndex(buildIndex);
    if (scene == nullptr)
        RaiseArgumentException("Scene to unload is invalid");
    if (immediately)
    {
        *success = manager.UnloadSceneImmediately(scene);
        return nullptr;
    }
    UnloadSceneOperation* operation = CreateUnloadSceneOperation(scene);
    *success = operation != nullptr;
    return scenebindings_detail::WrapOperation(operation);
}

void INTERNAL_CALL_MergeScenes(QuarnEngine::Scene* source, QuarnEngine::Scene* destination)
{
    ::Scene* to = Find(destination->m_Handle);
    if (to == nullptr)
        RaiseArgumentException("DestinationScene is invalid");
    if (!to->IsLoaded())
        RaiseArgumentException("Destination scene is not loaded");
    ::Scene* from = Find(source->m_Handle);
    if (from == nullptr)
        RaiseArgumentException("Source scene is invalid");
    if (!from->IsLoaded())
        RaiseArgumentException("Source scene is not loaded");
    if (from == to)
        return;
    GetRuntimeSceneManager().MergeScenes(from, to);
}

void INTERNAL_CALL_MoveGameObjectToScene(ScriptingObjectPtr gameObject, QuarnEngine::Scene* destination)
{
    ::Scene* to = Find(destination->m_Handle);
    if (to == nullptr)
        RaiseArgumentException("Destination scene is not valid");
    if (to->GetLoadingState() == ::Scene::kNotLoaded)
        RaiseArgumentException("Destination scene is not loaded");
    GameObject* go = ScriptingObjectToNativeOrThrow<GameObject>(gameObject);
    Transform* transform = go->QueryTransform();
    if (transform == nullptr || transform->GetParent() != nullptr)
        RaiseArgumentException("Gameobject is not a root in a scene");
    RuntimeSceneManager& manager = GetRuntimeSceneManager();
    manager.RemoveRootFromScene(transform);
    manager.AddRootToScene(to, transform);
}
} // namespace scenebindings

namespace scenebindings_detail
{
void RegisterAtStartUp(void*)
{
    RegisterSceneBindings();
}
RegisterRuntimeInitializeAndCleanup gSceneBindingRegistration(RegisterAtStartUp, nullptr);
} // namespace scenebindings_detail

void RegisterSceneBindings()
{
    namespace b = scenebindings;
    struct Entry
    {
        const char* name;
        const void* function;
    };
#define SCENE_BINDING(cls, fn) {"QuarnEngine.SceneManagement." cls "::" #fn, reinterpret_cast<const void*>(&b::fn)}
    const Entry entries[] = {
        SCENE_BINDING("Scene", IsValidInternal),
        SCENE_BINDING("Scene", GetPathInternal),
        SCENE_BINDING("Scene", GetNameInternal),
        SCENE_BINDING("Scene", GetGUIDInternal),
        SCENE_BINDING("Scene", GetIsLoadedInternal),
        SCENE_BINDING("Scene", GetLoadingStateInternal),
        SCENE_BINDING("Scene", GetIsDirtyInternal),
        SCENE_BINDING("Scene", GetBuildIndexInternal),
        SCENE_BINDING("Scene", GetRootCountInternal),
        SCENE_BINDING("Scene", GetRootGameObjectsInternal),
        SCENE_BINDING("SceneManager", get_sceneCount),
        SCENE_BINDING("SceneManager", get_sceneCountInBuildSettings),
        SCENE_BINDING("SceneManager", INTERNAL_CALL_GetActiveScene),
        SCENE_BINDING("SceneManager", INTERNAL_CALL_SetActiveScene),
        SCENE_BINDING("SceneManager", INTERNAL_CALL_GetSceneByPath),
        SCENE_BINDING("SceneManager", INTERNAL_CALL_GetSceneByName),
        SCENE_BINDING("SceneManager", INTERNAL_CALL_GetSceneByBuildIndex),
        SCENE_BINDING("SceneManager", INTERNAL_CALL_GetSceneAt),
        SCENE_BINDING("SceneManager", LoadSceneAsyncNameIndexInternal),
        SCENE_BINDING("SceneManager", INTERNAL_CALL_CreateScene),
        SCENE_BINDING("SceneManager", INTERNAL_CALL_UnloadSceneAsyncInternal),
        SCENE_BINDING("SceneManager", UnloadSceneNameIndexInternal),
        SCENE_BINDING("SceneManager", INTERNAL_CALL_MergeScenes),
        SCENE_BINDING("SceneManager", INTERNAL_CALL_MoveGameObjectToScene),
    };
#undef SCENE_BINDING
    for (const Entry& e : entries)
        RegisterInternalCall(e.name, e.function);
}
