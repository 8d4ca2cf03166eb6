#pragma once
// The asset-bundle operations the script loaders need, as an interface: the framework's
// asset manager implements it (tests give an in-memory one). Bundle and manifest contents
// come from downloaded data: names are any text.
#include <cstdint>
#include <vector>
#include "engine/scripting/api/RegistrationWatch.h"
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
// A loaded asset bundle as the loaders see it.
class ScriptAssetBundle : public managed::Object
{
public:
    // The asset of that name and class, or null.
    virtual managed::Ref<managed::Object> LoadAsset(const managed::String* assetName, managed::Class* type) = 0;
    // string[]: the full asset paths the bundle holds.
    virtual managed::Ref<managed::Array> GetAllAssetNames() = 0;
    // Unloads the bundle (and every object loaded from it when asked).
    virtual void Unload(bool unloadAllLoadedObjects) = 0;
};

class ScriptBundleManifest : public managed::Object
{
public:
    // string[]: every bundle name the manifest lists.
    virtual managed::Ref<managed::Array> GetAllAssetBundles() = 0;
};

class ScriptAssetManager : public managed::Object
{
public:
    // Loads the bundle (and its dependencies) with a use count and the asset from it; null
    // when the bundle cannot be loaded or holds no such asset.
    virtual managed::Ref<managed::Object> LoadAsset(const managed::String* bundleName, const managed::String* assetName,
                                                    managed::Class* type) = 0;
    // Lowers the bundle's use count (unloaded at zero); a bundle not loaded is ignored.
    virtual void UnloadAssetBundle(const managed::String* bundleName) = 0;
    // The bundle with a use count, or null.
    virtual managed::Ref<ScriptAssetBundle> LoadBundle(const managed::String* bundleName) = 0;
    // The loaded bundle manifest, or null.
    virtual managed::Ref<ScriptBundleManifest> get_Manifest() = 0;
};

// Text assets through the engine's internal calls (their names below): the asset's text and
// raw bytes, its liveness, and the unload of that one asset.
struct ScriptTextAssets
{
    static const char kGetTextCall[];
    static const char kGetBytesCall[];
    static const char kUnloadAssetCall[];
    static managed::Class* TextAssetClass();
    // False for null and for a destroyed engine object.
    static bool IsAlive(managed::Object* asset);
    static managed::Ref<managed::String> GetText(managed::Object* asset);
    static managed::Ref<managed::Array> GetBytes(managed::Object* asset);
    static void Unload(managed::Object* asset);

    // A loader unloads the text asset it read only when its own load brought it into memory:
    // one already there belongs to whoever loaded it (a script, another loader) and stays. The
    // watch is opened just before the load, so the answer costs what the load registered.
    using LoadWatch = QuarnEngine::RegistrationWatch;
    // Unloads the asset when the watch saw it come into memory (closes the watch).
    static void UnloadIfBroughtIn(managed::Object* asset, LoadWatch& watch);
};
} // namespace VelmoraLua
