#include "engine/files/bundles/AssetBundleUnload.h"

#include "engine/core/log/Log.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/files/FileSystem.h"
#include "engine/files/archive/ArchiveStorageReader.h"
#include "engine/files/archive/AssetBundleFileSystem.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleCache.h"
#include "engine/files/bundles/AssetBundleLoadOperations.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/services/BatchDelete.h"

AssetBundleUnloadHooks& GetAssetBundleUnloadHooks()
{
    static AssetBundleUnloadHooks hooks;
    return hooks;
}

void UnloadAssetBundle(AssetBundle& bundle, bool unloadAllLoadedObjects)
{
    if (AssetBundleManager* manager = GetAssetBundleManagerPtr())
        manager->UnregisterBundle(bundle);
    if (bundle.m_ArchiveStorage == nullptr)
    {
        WriteLogEntry("Resource file has already been unloaded.", 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    AssetBundleDataCopy copy = std::move(bundle.m_DataCopy);
    ArchiveStorageReader* reader = bundle.m_ArchiveStorage;
    bundle.m_ArchiveStorage = nullptr;
    const core::string root = core::string("archive:/") + reader->GetNodePrefix();

    PersistentManager& pm = GetPersistentManager();
    const AssetBundleUnloadHooks& hooks = GetAssetBundleUnloadHooks();
    dynamic_array<core::string> paths(kMemFile);
    for (const ArchiveNode& node : reader->GetNodes())
        if ((node.flags & kArchiveNodeSerializedFile) != 0)
            paths.push_back(AppendPathName(root, node.path));

    const int32_t bundleId = bundle.GetInstanceID();
    for (const core::string& path : paths)
    {
        if (unloadAllLoadedObjects)
        {
            dynamic_array<int32_t> ids(kMemFile);
            pm.GetLoadedInstanceIDsAtPath(path.c_str(), ids);
            // Lock order: the persistent manager's lock before the object lock.
            pm.Lock();
            {
                ObjectCreationLockScope lock;
                for (int32_t id : ids)
                    if (id != bundleId && FindObjectInInstanceIDMap(id) != nullptr)
                        DestroyObjectFromInstanceID(id);
            }
            pm.Unlock();
        }
        pm.UnloadStream(path.c_str());
        if (hooks.forgetTextureUploads != nullptr)
            hooks.forgetTextureUploads(path.c_str());
    }

    // The bundle object goes last; only the values taken above are used from here on.
    pm.MakeObjectUnpersistent(bundleId, 0);
    DestroyObjectFromInstanceID(bundleId);
    for (const core::string& path : paths)
        pm.ForgetStreamInstanceIDs(path.c_str());

    GetAssetBundleFileSystem()->UnmountStorage(reader);
    reader->Release();

    // Its reader is gone: the copy it read goes.
    copy.Release();
    // The destroyed objects' memory leaves the resident set too.
    if (unloadAllLoadedObjects)
        ReturnFreedMemoryAfterDeletes();
}

void UnloadRemainingAssetBundles()
{
    InstanceIDArray ids;
    FindInstanceIDsOfType(TypeOf<AssetBundle>(), ids, false);
    for (int32_t id : ids)
    {
        // An earlier unload may have taken one found with it.
        AssetBundle* bundle = static_cast<AssetBundle*>(FindObjectInInstanceIDMap(id));
        if (bundle != nullptr && bundle->m_ArchiveStorage != nullptr)
            UnloadAssetBundle(*bundle, false);
    }
}
