#pragma once
// Unloading a loaded asset bundle: its files leave the persistent manager (with or without their
// loaded objects), the archive is unmounted and released, the data copy given back or deleted.
class AssetBundle;

void UnloadAssetBundle(AssetBundle& bundle, bool unloadAllLoadedObjects);

// Unloads every bundle still loaded, keeping the objects loaded from them: the end's destruction
// of all objects deletes a bundle without unloading it, which left its copy on disk (up to the
// next start's cleaning), its cache entry in use and its reader unfreed.
void UnloadRemainingAssetBundles();

// What unloading reaches in modules built elsewhere; null entries take the absent path.
struct AssetBundleUnloadHooks
{
    // The asynchronous texture upload manager forgets uploads of a file.
    void (*forgetTextureUploads)(const char* path) = nullptr;
};
AssetBundleUnloadHooks& GetAssetBundleUnloadHooks();
