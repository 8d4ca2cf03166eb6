#pragma once
// The internal calls behind QuarnEngine.AssetBundle, AssetBundleCreateRequest,
// AssetBundleRequest, AssetBundleManifest and Resources, and the streamed-scene query of
// Application. Registered by engine start-up (and by RegisterAssetBundleBindings directly).
class PreloadManagerOperation;

// Services of modules built on top of bundles (scenes). A null hook takes the absent path.
struct AssetBundleBindingHooks
{
    // Starts an unused-asset unload and returns it with the caller's reference.
    PreloadManagerOperation* (*createUnloadUnusedAssetsOperation)() = nullptr;
};
AssetBundleBindingHooks& GetAssetBundleBindingHooks();

void RegisterAssetBundleBindings();
