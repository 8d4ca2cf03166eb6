#include "engine/files/bundles/AssetBundleScriptingClasses.h"
#include <mutex>
#include "engine/scripting/api/ApiRegistration.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
managed::Ref<QuarnEngine::Object> AssetBundleCreateRequest::get_assetBundle()
{
    static managed::InternalCall<QuarnEngine::Object* (*)(AssetBundleCreateRequest*)> call(
        "QuarnEngine.AssetBundleCreateRequest::get_assetBundle()");
    return managed::Ref<QuarnEngine::Object>(call(this));
}

void AssetBundleCreateRequest::DisableCompatibilityChecks()
{
    static managed::InternalCall<void (*)(AssetBundleCreateRequest*)> call(
        "QuarnEngine.AssetBundleCreateRequest::DisableCompatibilityChecks()");
    call(this);
}

managed::Ref<QuarnEngine::Object> AssetBundleRequest::get_asset()
{
    static managed::InternalCall<QuarnEngine::Object* (*)(AssetBundleRequest*)> call(
        "QuarnEngine.AssetBundleRequest::get_asset()");
    return managed::Ref<QuarnEngine::Object>(call(this));
}

managed::Ref<managed::Array> AssetBundleRequest::get_allAssets()
{
    static managed::InternalCall<managed::Array* (*)(AssetBundleRequest*)> call(
        "QuarnEngine.AssetBundleRequest::get_allAssets()");
    return managed::Ref<managed::Array>(call(this));
}

managed::Ref<managed::Array> AssetBundleManifest::GetAllAssetBundles()
{
    static managed::InternalCall<managed::Array* (*)(AssetBundleManifest*)> call(
        "QuarnEngine.AssetBundleManifest::GetAllAssetBundles()");
    return managed::Ref<managed::Array>(call(this));
}

managed::Ref<managed::Array> AssetBundleManifest::GetAllAssetBundlesWithVariant()
{
    static managed::InternalCall<managed::Array* (*)(AssetBundleManifest*)> call(
        "QuarnEngine.AssetBundleManifest::GetAllAssetBundlesWithVariant()");
    return managed::Ref<managed::Array>(call(this));
}

Hash128 AssetBundleManifest::GetAssetBundleHash(managed::String* assetBundleName)
{
    static managed::InternalCall<void (*)(AssetBundleManifest*, managed::String*, Hash128*)> call(
        "QuarnEngine.AssetBundleManifest::INTERNAL_CALL_GetAssetBundleHash(QuarnEngine.AssetBundleManifest,"
        "System.String,QuarnEngine.Hash128&)");
    Hash128 result(0, 0, 0, 0);
    call(this, assetBundleName, &result);
    return result;
}

managed::Ref<managed::Array> AssetBundleManifest::GetDirectDependencies(managed::String* assetBundleName)
{
    static managed::InternalCall<managed::Array* (*)(AssetBundleManifest*, managed::String*)> call(
        "QuarnEngine.AssetBundleManifest::GetDirectDependencies(System.String)");
    return managed::Ref<managed::Array>(call(this, assetBundleName));
}

managed::Ref<managed::Array> AssetBundleManifest::GetAllDependencies(managed::String* assetBundleName)
{
    static managed::InternalCall<managed::Array* (*)(AssetBundleManifest*, managed::String*)> call(
        "QuarnEngine.AssetBundleManifest::GetAllDependencies(System.String)");
    return managed::Ref<managed::Array>(call(this, assetBundleName));
}

managed::Ref<QuarnEngine::Object> Resources::Load(managed::String* path, managed::TypeObject* systemTypeInstance)
{
    // The signature ResourceRequest's asset getter resolves too.
    static managed::InternalCall<QuarnEngine::Object* (*)(managed::String*, managed::TypeObject*)> call(
        "QuarnEngine.Resources::Load(System.String,System.Type)");
    return managed::Ref<QuarnEngine::Object>(call(path, systemTypeInstance));
}

managed::Ref<QuarnEngine::Object> Resources::Load(managed::String* path)
{
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(QuarnEngine::Object::StaticClass());
    return Load(path, type.Get());
}

managed::Ref<QuarnEngine::Object> Resources::GetBuiltinResource(managed::TypeObject* type, managed::String* path)
{
    // The signature of the typed lookups' built-in resource call.
    static managed::InternalCall<managed::Object* (*)(managed::TypeObject*, managed::String*)> call(
        "QuarnEngine.Resources::GetBuiltinResource(System.Type,System.String)");
    return managed::Ref<QuarnEngine::Object>(dynamic_cast<QuarnEngine::Object*>(call(type, path)));
}

void Resources::UnloadAsset(QuarnEngine::Object* assetToUnload)
{
    static managed::InternalCall<void (*)(QuarnEngine::Object*)> call(
        "QuarnEngine.Resources::UnloadAsset(QuarnEngine.Object)");
    call(assetToUnload);
}

managed::Ref<AsyncOperation> Resources::UnloadUnusedAssets()
{
    static managed::InternalCall<AsyncOperation* (*)()> call("QuarnEngine.Resources::UnloadUnusedAssets()");
    return managed::Ref<AsyncOperation>(call());
}

namespace assetbundlescriptingclasses_detail
{
managed::Ref<QuarnEngine::Object> LoadTyped(managed::String* path, managed::TypeObject* type)
{
    return Resources::Load(path, type);
}
managed::Ref<QuarnEngine::Object> LoadAny(managed::String* path)
{
    return Resources::Load(path);
}

void RegisterClasses()
{
    namespace d = assetbundlescriptingclasses_detail;
    RegisterQuarnEngineApiClasses();
    managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
    managed::Class* operation = AsyncOperation::StaticClass();
    if (image.FindClass("QuarnEngine", "AssetBundleCreateRequest") == nullptr)
        managed::ClassBuilder<AssetBundleCreateRequest>(image, "QuarnEngine", "AssetBundleCreateRequest")
            .Parent(operation)
            .Method("get_assetBundle", &AssetBundleCreateRequest::get_assetBundle)
            .Method("DisableCompatibilityChecks", &AssetBundleCreateRequest::DisableCompatibilityChecks);
    if (image.FindClass("QuarnEngine", "AssetBundleRequest") == nullptr)
        managed::ClassBuilder<AssetBundleRequest>(image, "QuarnEngine", "AssetBundleRequest")
            .Parent(operation)
            .Method("get_asset", &AssetBundleRequest::get_asset)
            .Method("get_allAssets", &AssetBundleRequest::get_allAssets);
    if (image.FindClass("QuarnEngine", "AssetBundleManifest") == nullptr)
        managed::ClassBuilder<AssetBundleManifest>(image, "QuarnEngine", "AssetBundleManifest")
            .Parent(RegisterObjectClass())
            .Flags(managed::kClassSealed)
            .Method("GetAllAssetBundles", &AssetBundleManifest::GetAllAssetBundles)
            .Method("GetAllAssetBundlesWithVariant", &AssetBundleManifest::GetAllAssetBundlesWithVariant)
            .Method("GetAssetBundleHash", &AssetBundleManifest::GetAssetBundleHash)
            .Method("GetDirectDependencies", &AssetBundleManifest::GetDirectDependencies)
            .Method("GetAllDependencies", &AssetBundleManifest::GetAllDependencies);
    if (image.FindClass("QuarnEngine", "Resources") == nullptr)
    {
        managed::Class* resources = managed::CreateClass(&image, "QuarnEngine", "Resources");
        resources->flags |= managed::kClassAbstract | managed::kClassSealed;
        managed::AddMethod(resources, "Load", &d::LoadTyped);
        managed::AddMethod(resources, "Load", &d::LoadAny);
        managed::AddMethod(resources, "GetBuiltinResource", &Resources::GetBuiltinResource);
        managed::AddMethod(resources, "UnloadAsset", &Resources::UnloadAsset);
        managed::AddMethod(resources, "UnloadUnusedAssets", &Resources::UnloadUnusedAssets);
    }
}
} // namespace assetbundlescriptingclasses_detail

void RegisterAssetBundleScriptingClasses()
{
    static std::once_flag once;
    std::call_once(once, &assetbundlescriptingclasses_detail::RegisterClasses);
}
} // namespace QuarnEngine
