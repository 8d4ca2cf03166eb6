#include "engine/files/bundles/AssetBundleLoadAssetOperation.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/object/ClassTypes.h"

AssetBundleLoadAssetOperation::AssetBundleLoadAssetOperation(MemLabelId label, AssetBundle* bundle,
                                                             const char* assetName, ScriptingClassPtr requestedType,
                                                             bool allAssets)
    : LoadOperation(label), m_BundleInstanceID(bundle != nullptr ? bundle->GetInstanceID() : 0),
      m_AssetName(assetName != nullptr ? assetName : "", kMemString), m_RequestedType(requestedType),
      m_Candidates(kMemDynamicArray), m_ObjectsToLoad(label), m_ObjectsAlreadyLoaded(kMemDynamicArray)
{
    if (bundle != nullptr)
        m_BundleName = bundle->m_AssetBundleName;
    GetAssetBundleManager().RegisterLoadAssetOperation(this);

    Object* live;
    {
        ObjectCreationLockScope lock;
        live = FindObjectInInstanceIDMap(m_BundleInstanceID);
    }
    if (live != nullptr && live->IsDerivedFrom(&TypeStorage::AssetBundle))
    {
        AssetBundle& owner = *static_cast<AssetBundle*>(live);
        AssetBundle::Range range = m_AssetName.empty() ? owner.GetAllAssets() : owner.FindAssets(m_AssetName.c_str());
        CollectAssetCandidates(owner, range, requestedType, !allAssets, m_Candidates, m_ObjectsToLoad,
                               m_ObjectsAlreadyLoaded);
    }
    else
        WarningStringMsg("AssetBundleRequest won't complete. Asset bundle %s was already unloaded.",
                         m_BundleName.c_str());
}

AssetBundleLoadAssetOperation::~AssetBundleLoadAssetOperation()
{
    if (AssetBundleManager* manager = GetAssetBundleManagerPtr())
        manager->UnregisterLoadAssetOperation(this);
}

void AssetBundleLoadAssetOperation::RunOnLoadingThread()
{
    AssetBundleManager& manager = GetAssetBundleManager();
    manager.LoadOperationObjects(m_BundleInstanceID, m_ObjectsToLoad, false);
    manager.LoadOperationObjects(m_BundleInstanceID, m_ObjectsAlreadyLoaded, false);
    m_InstanceIDs.assign(m_ObjectsToLoad.begin(), m_ObjectsToLoad.end());
    LoadOperation::RunOnLoadingThread();
}

void AssetBundleLoadAssetOperation::GetResults(dynamic_array<Object*>& out, bool firstOnly)
{
    out.clear();
    if (!IsDone())
        GetPreloadManager().WaitForAll();
    for (int32_t id : m_Candidates)
    {
        Object* object = PPtrDereference(id);
        if (!ObjectMatchesManagedClass(object, m_RequestedType))
            continue;
        out.push_back(object);
        if (firstOnly)
            return;
    }
}

Object* AssetBundleLoadAssetOperation::GetAsset()
{
    dynamic_array<Object*> found(kMemTempAlloc);
    GetResults(found, true);
    return found.empty() ? nullptr : found[0];
}

void AssetBundleLoadAssetOperation::GetAllAssets(dynamic_array<Object*>& out)
{
    GetResults(out, false);
}

AssetBundleLoadAssetOperation* CreateAssetBundleLoadAssetOperation(AssetBundle* bundle, const char* assetName,
                                                                   ScriptingClassPtr requestedType, bool allAssets)
{
    AssetBundleLoadAssetOperation* operation =
        QUARN_NEW(AssetBundleLoadAssetOperation, kMemFile)(kMemFile, bundle, assetName, requestedType, allAssets);
    if (!operation->GetObjectsToLoad().empty())
        GetPreloadManager().Enqueue(operation);
    else
        operation->CompleteImmediately();
    return operation;
}
