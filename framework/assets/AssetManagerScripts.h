#pragma once
// The asset manager as the bundle script loader sees it (VelmoraLua::ScriptAssetManager): asset
// loads, bundle loads with a use count, unloads and the manifest's bundle names, all through
// the AssetManager facade's synchronous forms.
#include "lua/runtime/ScriptAssetManager.h"

namespace VelmoraRuntime
{
class AssetManagerScripts : public VelmoraLua::ScriptAssetManager
{
    MANAGED_OBJECT(AssetManagerScripts)
public:
    managed::Ref<managed::Object> LoadAsset(const managed::String* bundleName, const managed::String* assetName,
                                            managed::Class* type) override;
    void UnloadAssetBundle(const managed::String* bundleName) override;
    managed::Ref<VelmoraLua::ScriptAssetBundle> LoadBundle(const managed::String* bundleName) override;
    managed::Ref<VelmoraLua::ScriptBundleManifest> get_Manifest() override;
};
} // namespace VelmoraRuntime
