#pragma once
// The managed classes of "QuarnEngine.dll" that load bundles, assets and resources from
// scripts: the bundle and asset requests (asynchronous operations), the manifest wrapper and
// Resources. Each member forwards to its internal call by name (AssetBundleBindings.cpp).
#include <cstdint>
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/Hash128.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class AssetBundleCreateRequest : public AsyncOperation
{
    MANAGED_OBJECT(AssetBundleCreateRequest)
public:
    // Completes a pending load before it answers.
    managed::Ref<QuarnEngine::Object> get_assetBundle();
    void DisableCompatibilityChecks();
};

class AssetBundleRequest : public AsyncOperation
{
    MANAGED_OBJECT(AssetBundleRequest)
public:
    managed::Ref<QuarnEngine::Object> get_asset();
    managed::Ref<managed::Array> get_allAssets();
};

class AssetBundleManifest : public Object
{
    MANAGED_OBJECT(AssetBundleManifest)
public:
    managed::Ref<managed::Array> GetAllAssetBundles();
    managed::Ref<managed::Array> GetAllAssetBundlesWithVariant();
    Hash128 GetAssetBundleHash(managed::String* assetBundleName);
    managed::Ref<managed::Array> GetDirectDependencies(managed::String* assetBundleName);
    managed::Ref<managed::Array> GetAllDependencies(managed::String* assetBundleName);
};

struct Resources
{
    static managed::Ref<QuarnEngine::Object> Load(managed::String* path, managed::TypeObject* systemTypeInstance);
    // Any object (QuarnEngine.Object's type).
    static managed::Ref<QuarnEngine::Object> Load(managed::String* path);
    static managed::Ref<QuarnEngine::Object> GetBuiltinResource(managed::TypeObject* type, managed::String* path);
    static void UnloadAsset(QuarnEngine::Object* assetToUnload);
    static managed::Ref<AsyncOperation> UnloadUnusedAssets();
};

// Registers the classes above and the bundle members of QuarnEngine.AssetBundle (after the
// core API classes they derive from). Idempotent.
void RegisterAssetBundleScriptingClasses();
} // namespace QuarnEngine
