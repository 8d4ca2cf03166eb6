#include "engine/files/bundles/AssetBundleBindings.h"
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleLoadAssetOperation.h"
#include "engine/files/bundles/AssetBundleLoadOperations.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/bundles/AssetBundleManifest.h"
#include "engine/files/bundles/AssetBundleScriptingClasses.h"
#include "engine/files/bundles/AssetBundleUnload.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/BuiltinResourceManager.h"
#include "engine/player/settings/ResourceManager.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace assetbundlebindings_detail
{
typedef QuarnEngine::Object MObject;
typedef QuarnEngine::AsyncOperation MOperation;

AssetBundleBindingHooks g_Hooks;

core::string ToCoreString(managed::String* text)
{
    return text != nullptr ? ScriptingStringToCoreString(text) : core::string();
}

MObject* Wrap(Object* object)
{
    return object != nullptr
               ? static_cast<MObject*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(object)))
               : nullptr;
}

MObject* WrapBundle(int32_t instanceID)
{
    return instanceID != 0 ? Wrap(PPtrDereference(instanceID)) : nullptr;
}

managed::Array* NamesToArray(const dynamic_array<core::string>& names)
{
    ScriptingClassPtr stringClass = managed::GetCorlib()->FindClass("System", "String");
    ScriptingArrayPtr array = ScriptingArrayNew(stringClass, sizeof(void*), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        ScriptingArraySetRef(array, int32_t(i), ScriptingStringNew(names[i].c_str()));
    return array;
}

// A new request of the class holding the operation; it takes the creator's reference.
managed::Object* NewRequest(ScriptingClassPtr klass, AsyncOperation* operation)
{
    ScriptingObjectPtr object = klass != nullptr ? ScriptingObjectNew(klass) : nullptr;
    if (object == nullptr)
    {
        operation->Release();
        return nullptr;
    }
    static_cast<MOperation*>(static_cast<managed::Object*>(object))->m_Ptr = operation;
    return static_cast<managed::Object*>(object);
}

template <typename T> T& OperationOf(MOperation* self)
{
    if (self == nullptr || self->m_Ptr == nullptr)
        RaiseNullReferenceExceptionFormat("GetRef");
    return *static_cast<T*>(static_cast<AsyncOperation*>(self->m_Ptr));
}

// ---- QuarnEngine.AssetBundle ----------------------------------------------------------------
managed::Object* LoadFromFileAsync(managed::String* path, uint32_t crc, uint64_t offset)
{
    const core::string text = ToCoreString(path);
    AssetBundleLoadFromFileAsyncOperation* operation =
        QUARN_NEW(AssetBundleLoadFromFileAsyncOperation, kMemDefault)(kMemDefault, text.c_str(), offset);
    operation->SetExpectedCRC(crc);
    operation->StartAsync(GetPreloadManager());
    return NewRequest(GetCoreScriptingClasses().AssetBundleCreateRequest, operation);
}

// The bundle a finished synchronous load registered; the binding's reference is dropped.
MObject* FinishSynchronousLoad(AssetBundleLoadFromAsyncOperation* operation)
{
    const int32_t instanceID = operation->GetBundleInstanceID();
    operation->Release();
    return WrapBundle(instanceID);
}

MObject* LoadFromFile(managed::String* path, uint32_t crc, uint64_t offset)
{
    const core::string text = ToCoreString(path);
    AssetBundleLoadFromFileAsyncOperation* operation =
        QUARN_NEW(AssetBundleLoadFromFileAsyncOperation, kMemTempAlloc)(kMemTempAlloc, text.c_str(), offset);
    operation->SetExpectedCRC(crc);
    operation->LoadNow();
    return FinishSynchronousLoad(operation);
}

MObject* LoadFromMemory(managed::Array* bytes, uint32_t crc)
{
    if (bytes == nullptr)
        return nullptr;
    AssetBundleLoadFromMemoryAsyncOperation* operation =
        QUARN_NEW(AssetBundleLoadFromMemoryAsyncOperation, kMemTempAlloc)(kMemTempAlloc);
    operation->SetExpectedCRC(crc);
    const uint64_t length = ScriptingArrayLength(bytes);
    operation->LoadNow(length != 0 ? ScriptingArrayElementAddress(bytes, 0, 1) : nullptr, length);
    return FinishSynchronousLoad(operation);
}

::AssetBundle& AssetBundleForAssetLoad(QuarnEngine::AssetBundle* self)
{
    ::AssetBundle& bundle = *ScriptingObjectToNativeOrThrow<::AssetBundle>(self);
    if (bundle.m_IsStreamedSceneAssetBundle)
        RaiseInvalidOperationException("This method cannot be used on a streamed scene AssetBundle.");
    return bundle;
}

MObject* LoadAssetInternal(QuarnEngine::AssetBundle* self, managed::String* name, managed::TypeObject* type)
{
    ::AssetBundle& bundle = AssetBundleForAssetLoad(self);
    const core::string text = ToCoreString(name);
    return Wrap(bundle.LoadAsset(text.c_str(), type != nullptr ? ScriptingTypeGetClass(type) : nullptr));
}

managed::Object* LoadAssetAsyncInternal(QuarnEngine::AssetBundle* self, managed::String* name,
                                        managed::TypeObject* type)
{
    ::AssetBundle& bundle = AssetBundleForAssetLoad(self);
    const core::string text = ToCoreString(name);
    AssetBundleLoadAssetOperation* operation = CreateAssetBundleLoadAssetOperation(
        &bundle, text.c_str(), type != nullptr ? ScriptingTypeGetClass(type) : nullptr, false);
    return NewRequest(GetCoreScriptingClasses().AssetBundleRequest, operation);
}

void Unload(QuarnEngine::AssetBundle* self, bool unloadAllLoadedObjects)
{
    UnloadAssetBundle(*ScriptingObjectToNativeOrThrow<::AssetBundle>(self), unloadAllLoadedObjects);
}

managed::Array* GetAllAssetNames(QuarnEngine::AssetBundle* self)
{
    ::AssetBundle& bundle = *ScriptingObjectToNativeOrThrow<::AssetBundle>(self);
    dynamic_array<core::string> names(kMemTempAlloc);
    bundle.GetAllAssetNames(names);
    return NamesToArray(names);
}

// ---- QuarnEngine.AssetBundleCreateRequest and AssetBundleRequest ----------------------------
MObject* GetAssetBundle(QuarnEngine::AssetBundleCreateRequest* self)
{
    AssetBundleLoadFromAsyncOperation& operation = OperationOf<AssetBundleLoadFromAsyncOperation>(self);
    // Completes a load started in the same frame: the preload manager is driven until it is done.
    while (!operation.IsDone())
        GetPreloadManager().RunMainThreadStep();
    return WrapBundle(operation.GetBundleInstanceID());
}

void DisableCompatibilityChecks(QuarnEngine::AssetBundleCreateRequest* self)
{
    OperationOf<AssetBundleLoadFromAsyncOperation>(self).SetCompatibilityChecks(false);
}

MObject* GetAsset(QuarnEngine::AssetBundleRequest* self)
{
    return Wrap(OperationOf<AssetBundleLoadAssetOperation>(self).GetAsset());
}

managed::Array* GetAllAssets(QuarnEngine::AssetBundleRequest* self)
{
    dynamic_array<Object*> found(kMemTempAlloc);
    OperationOf<AssetBundleLoadAssetOperation>(self).GetAllAssets(found);
    ScriptingArrayPtr array = ScriptingArrayNew(GetCoreScriptingClasses().Object, sizeof(void*), found.size());
    for (size_t i = 0; i < found.size(); ++i)
        ScriptingArraySetRef(array, int32_t(i), GetScriptingWrapperForObject(found[i]));
    return array;
}

// ---- QuarnEngine.AssetBundleManifest --------------------------------------------------------
::AssetBundleManifest& ManifestOf(QuarnEngine::AssetBundleManifest* self)
{
    return *ScriptingObjectToNativeOrThrow<::AssetBundleManifest>(self);
}
managed::Array* GetAllAssetBundles(QuarnEngine::AssetBundleManifest* self)
{
    dynamic_array<core::string> names(kMemTempAlloc);
    ManifestOf(self).GetAllAssetBundles(names);
    return NamesToArray(names);
}
managed::Array* GetAllAssetBundlesWithVariant(QuarnEngine::AssetBundleManifest* self)
{
    dynamic_array<core::string> names(kMemTempAlloc);
    ManifestOf(self).GetAllAssetBundlesWithVariant(names);
    return NamesToArray(names);
}
void GetAssetBundleHash(QuarnEngine::AssetBundleManifest* self, managed::String* name, QuarnEngine::Hash128* result)
{
    ::AssetBundleManifest& manifest = ManifestOf(self);
    const ::Hash128 hash = manifest.GetAssetBundleHash(ToCoreString(name).c_str());
    static_assert(sizeof(*result) == sizeof(hash.hashData.bytes), "a hash is 16 bytes on both sides");
    std::memcpy(result, hash.hashData.bytes, sizeof(hash.hashData.bytes));
}
managed::Array* GetDirectDependencies(QuarnEngine::AssetBundleManifest* self, managed::String* name)
{
    ::AssetBundleManifest& manifest = ManifestOf(self);
    dynamic_array<core::string> names(kMemTempAlloc);
    manifest.GetDirectDependencies(ToCoreString(name).c_str(), names);
    return NamesToArray(names);
}
managed::Array* GetAllDependencies(QuarnEngine::AssetBundleManifest* self, managed::String* name)
{
    ::AssetBundleManifest& manifest = ManifestOf(self);
    dynamic_array<core::string> names(kMemTempAlloc);
    manifest.GetAllDependencies(ToCoreString(name).c_str(), names);
    return NamesToArray(names);
}

// ---- QuarnEngine.Resources ------------------------------------------------------------------
// The component of the requested type on a game object found under the resource path.
MObject* ComponentOfType(GameObject& go, managed::TypeObject* type)
{
    ComponentSearch search;
    search.gameObject = &go;
    search.type = type;
    search.firstOnly = true;
    search.includeInactive = true;
    search.typedResult = true;
    return static_cast<MObject*>(static_cast<managed::Object*>(GetComponentsImplementation(search)));
}

void WaitForProceduralMaterials()
{
    const PreloadManagerHooks& hooks = GetPreloadManagerHooks();
    if (hooks.proceduralMaterialsExist != nullptr && hooks.proceduralMaterialsExist() &&
        hooks.waitForProceduralMaterials != nullptr)
    {
        hooks.waitForProceduralMaterials();
        return;
    }
    if (hooks.proceduralMaterialsExist == nullptr || !hooks.proceduralMaterialsExist() ||
        hooks.proceduralMaterialsPending == nullptr || hooks.updateProceduralMaterials == nullptr)
        return;
    while (hooks.proceduralMaterialsPending())
        hooks.updateProceduralMaterials(false);
}

MObject* ResourcesLoad(managed::String* path, managed::TypeObject* type)
{
    ThrowIfNull(type);
    ScriptingClassPtr requested = ScriptingTypeGetClass(type);
    core::string text = ToCoreString(path);
    ConvertSeparatorsToForwardSlashes(text);
    ResourceManager* manager = static_cast<ResourceManager*>(GetGameManager(kResourceManagerSlot));
    MObject* result = nullptr;
    if (manager != nullptr)
    {
        const ResourceManager::Range range = manager->GetPathRange(text);
        for (auto it = range.first; it != range.second && result == nullptr; ++it)
        {
            const int32_t instanceID = it->second;
            if (PPtrDereference(instanceID) == nullptr)
                continue;
            manager->PreloadDependencies(instanceID);
            Object* object = PPtrDereference(instanceID);
            if (object == nullptr)
                continue;
            MObject* wrapper = Wrap(object);
            ScriptingClassPtr klass = wrapper != nullptr ? ScriptingObjectGetClass(wrapper) : nullptr;
            if (klass != nullptr && requested != nullptr &&
                (klass == requested || ScriptingClassIsSubclassOf(klass, requested)))
                result = wrapper;
            else if (object->Is<GameObject>())
                result = ComponentOfType(*static_cast<GameObject*>(object), type);
        }
    }
    WaitForProceduralMaterials();
    return result;
}

managed::Object* GetBuiltinResource(managed::TypeObject* type, managed::String* path)
{
    ThrowIfNull(type);
    const core::string text = ToCoreString(path);
    if (text.empty())
        RaiseArgumentException("Invalid path");
    const Type* native = GetNativeTypeForScriptingClass(ScriptingTypeGetClass(type));
    if (native == nullptr)
        return nullptr;
    return Wrap(GetBuiltinResourceManager().GetResource(native, text));
}

void UnloadAsset(MObject* asset)
{
    UnloadAssetFromScripting(static_cast<Object*>(ScriptingObjectGetCachedPtr(asset)));
}

MOperation* UnloadUnusedAssets()
{
    if (g_Hooks.createUnloadUnusedAssetsOperation == nullptr)
        return nullptr;
    PreloadManagerOperation* operation = g_Hooks.createUnloadUnusedAssetsOperation();
    if (operation == nullptr)
        return nullptr;
    return static_cast<MOperation*>(NewRequest(GetCoreScriptingClasses().AsyncOperation, operation));
}

// ---- QuarnEngine.Application ----------------------------------------------------------------
bool CanStreamedLevelBeLoadedByName(managed::String* name)
{
    const core::string text = ToCoreString(name);
    BuildSettings* settings = GetBuildSettingsPtr();
    if (settings != nullptr && settings->GetSceneIndex(text) != -1)
        return true;
    AssetBundleManager* bundles = GetAssetBundleManagerPtr();
    core::string scenePath(kMemString), levelFile(kMemString);
    return !text.empty() && bundles != nullptr && bundles->FindStreamedScene(text.c_str(), scenePath, levelFile) &&
           GetPersistentManagerPtr() != nullptr && GetPersistentManager().IsStreamLoadedExplicitly(levelFile.c_str());
}

// The preload manager's background loading priority for Application's property.
int32_t LoadingPriority()
{
    PreloadManager* manager = GetPreloadManagerPtr();
    return manager != nullptr ? manager->GetPriority() : 0;
}
void SetLoadingPriority(int32_t priority)
{
    GetPreloadManager().SetPriority(priority);
}

// AssetBundle.memoryBudget: what converted bundles' copies in memory may hold together, in bytes
// (0 restores the default; a negative budget is an argument error); memoryHeld: what they hold.
int64_t MemoryBudget()
{
    return int64_t(GetAssetBundleConversionBudget());
}
void SetMemoryBudget(int64_t bytes)
{
    if (bytes < 0)
        RaiseArgumentException("AssetBundle.memoryBudget must not be negative (%lld)", (long long)bytes);
    SetAssetBundleConversionBudget(uint64_t(bytes));
}
int64_t MemoryHeld()
{
    return int64_t(GetHeldAssetBundleCopyBytes());
}

void RegisterAtStartUp(void*)
{
    RegisterAssetBundleBindings();
    // The managed classes join "QuarnEngine.dll" when the scripting runtime opens it.
    static bool queued = false;
    if (!queued)
    {
        queued = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll",
                                         [](managed::Image&) { QuarnEngine::RegisterAssetBundleScriptingClasses(); });
    }
}
RegisterRuntimeInitializeAndCleanup g_AssetBundleBindingRegistration(RegisterAtStartUp, nullptr);
} // namespace assetbundlebindings_detail

AssetBundleBindingHooks& GetAssetBundleBindingHooks()
{
    return assetbundlebindings_detail::g_Hooks;
}

void RegisterAssetBundleBindings()
{
    namespace d = assetbundlebindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.AssetBundle::LoadFromFileAsync", &d::LoadFromFileAsync);
    RegisterTypedInternalCall("QuarnEngine.AssetBundle::get_memoryBudget", &d::MemoryBudget);
    RegisterTypedInternalCall("QuarnEngine.AssetBundle::set_memoryBudget", &d::SetMemoryBudget);
    RegisterTypedInternalCall("QuarnEngine.AssetBundle::get_memoryHeld", &d::MemoryHeld);
    RegisterTypedInternalCall("QuarnEngine.AssetBundle::LoadFromFile", &d::LoadFromFile);
    RegisterTypedInternalCall("QuarnEngine.AssetBundle::LoadFromMemory", &d::LoadFromMemory);
    RegisterTypedInternalCall("QuarnEngine.AssetBundle::LoadAsset_Internal", &d::LoadAssetInternal);
    RegisterTypedInternalCall("QuarnEngine.AssetBundle::LoadAssetAsync_Internal", &d::LoadAssetAsyncInternal);
    RegisterTypedInternalCall("QuarnEngine.AssetBundle::Unload", &d::Unload);
    RegisterTypedInternalCall("QuarnEngine.AssetBundle::GetAllAssetNames", &d::GetAllAssetNames);
    RegisterTypedInternalCall("QuarnEngine.AssetBundleCreateRequest::get_assetBundle", &d::GetAssetBundle);
    RegisterTypedInternalCall("QuarnEngine.AssetBundleCreateRequest::DisableCompatibilityChecks",
                              &d::DisableCompatibilityChecks);
    RegisterTypedInternalCall("QuarnEngine.AssetBundleRequest::get_asset", &d::GetAsset);
    RegisterTypedInternalCall("QuarnEngine.AssetBundleRequest::get_allAssets", &d::GetAllAssets);
    RegisterTypedInternalCall("QuarnEngine.AssetBundleManifest::GetAllAssetBundles", &d::GetAllAssetBundles);
    RegisterTypedInternalCall("QuarnEngine.AssetBundleManifest::GetAllAssetBundlesWithVariant",
                              &d::GetAllAssetBundlesWithVariant);
    RegisterTypedInternalCall("QuarnEngine.AssetBundleManifest::INTERNAL_CALL_GetAssetBundleHash",
                              &d::GetAssetBundleHash);
    RegisterTypedInternalCall("QuarnEngine.AssetBundleManifest::GetDirectDependencies", &d::GetDirectDependencies);
    RegisterTypedInternalCall("QuarnEngine.AssetBundleManifest::GetAllDependencies", &d::GetAllDependencies);
    RegisterTypedInternalCall("QuarnEngine.Resources::Load", &d::ResourcesLoad);
    RegisterTypedInternalCall("QuarnEngine.Resources::GetBuiltinResource", &d::GetBuiltinResource);
    RegisterTypedInternalCall("QuarnEngine.Resources::UnloadAsset", &d::UnloadAsset);
    RegisterTypedInternalCall("QuarnEngine.Resources::UnloadUnusedAssets", &d::UnloadUnusedAssets);
    RegisterTypedInternalCall("QuarnEngine.Application::CanStreamedLevelBeLoadedByName",
                              &d::CanStreamedLevelBeLoadedByName);
    // The asynchronous operations' own calls live with the core bindings.
    RegisterAsyncOperationBindings();
    // Application's background loading priority is the preload manager's.
    CoreBindingHooks hooks = GetCoreBindingHooks();
    hooks.getLoadingPriority = &d::LoadingPriority;
    hooks.setLoadingPriority = &d::SetLoadingPriority;
    SetCoreBindingHooks(hooks);
}
