#pragma once
// Loads assets of a loaded bundle in the background: the candidate entries for a name and a
// managed type are chosen at creation with their preload ranges; on the loading thread the
// bundle manager widens the set over the bundle's dependencies and orders it, and the
// LoadOperation machinery reads and integrates the objects.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/InternedString.h"
#include "engine/core/containers/String.h"
#include "engine/files/loading/LoadOperation.h"
#include "engine/scripting/ScriptingTypes.h"

class AssetBundle;
class Object;

class AssetBundleLoadAssetOperation : public LoadOperation
{
public:
    AssetBundleLoadAssetOperation(MemLabelId label, AssetBundle* bundle, const char* assetName,
                                  ScriptingClassPtr requestedType, bool allAssets);
    ~AssetBundleLoadAssetOperation() override;

    void RunOnLoadingThread() override;

    // Waits for every queued preload operation when this one is not done.
    void GetResults(dynamic_array<Object*>& out, bool firstOnly);
    Object* GetAsset();
    void GetAllAssets(dynamic_array<Object*>& out);

    const dynamic_array<int32_t>& GetCandidates() const { return m_Candidates; }
    const dynamic_array<int32_t>& GetObjectsToLoad() const { return m_ObjectsToLoad; }
    const dynamic_array<int32_t>& GetObjectsAlreadyLoaded() const { return m_ObjectsAlreadyLoaded; }

private:
    int32_t m_BundleInstanceID;
    InternedString m_BundleName;
    core::string m_AssetName;
    ScriptingClassPtr m_RequestedType;
    dynamic_array<int32_t> m_Candidates;
    dynamic_array<int32_t> m_ObjectsToLoad;
    dynamic_array<int32_t> m_ObjectsAlreadyLoaded;
};

// Creates the operation (queued, or done at once when nothing needs loading). The caller owns
// the one reference it returns with.
AssetBundleLoadAssetOperation* CreateAssetBundleLoadAssetOperation(AssetBundle* bundle, const char* assetName,
                                                                   ScriptingClassPtr requestedType, bool allAssets);
