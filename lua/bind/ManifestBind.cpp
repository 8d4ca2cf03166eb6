#include "lua/bind/ManifestBind.h"

#include "engine/scripting/api/Hash128.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
// Only named: the internal calls are registered with this parameter type.
class AssetBundleManifest;
}

namespace VelmoraLua
{
namespace manifestbind_detail
{
QuarnEngine::AssetBundleManifest* AsManifest(managed::Object* self)
{
    return reinterpret_cast<QuarnEngine::AssetBundleManifest*>(static_cast<QuarnEngine::Object*>(self));
}
} // namespace manifestbind_detail

managed::Class* ManifestBind::ManifestClass()
{
    // Opening runs the assembly's queued class registrations, as the runtime's open does.
    managed::Assembly* engine = managed::OpenAssembly("QuarnEngine.dll");
    return engine != nullptr ? engine->image.FindClass("QuarnEngine", "AssetBundleManifest") : nullptr;
}

managed::Ref<managed::Array> ManifestBind::GetAllAssetBundles(managed::Object* self)
{
    static managed::InternalCall<managed::Array* (*)(QuarnEngine::AssetBundleManifest*)> call(
        "QuarnEngine.AssetBundleManifest::GetAllAssetBundles()");
    return managed::Ref<managed::Array>(call(manifestbind_detail::AsManifest(self)));
}

managed::Ref<managed::Array> ManifestBind::GetAllAssetBundlesWithVariant(managed::Object* self)
{
    static managed::InternalCall<managed::Array* (*)(QuarnEngine::AssetBundleManifest*)> call(
        "QuarnEngine.AssetBundleManifest::GetAllAssetBundlesWithVariant()");
    return managed::Ref<managed::Array>(call(manifestbind_detail::AsManifest(self)));
}

managed::Ref<managed::Array> ManifestBind::GetDirectDependencies(managed::Object* self, managed::String* name)
{
    static managed::InternalCall<managed::Array* (*)(QuarnEngine::AssetBundleManifest*, managed::String*)> call(
        "QuarnEngine.AssetBundleManifest::GetDirectDependencies(System.String)");
    return managed::Ref<managed::Array>(call(manifestbind_detail::AsManifest(self), name));
}

managed::Ref<managed::Array> ManifestBind::GetAllDependencies(managed::Object* self, managed::String* name)
{
    static managed::InternalCall<managed::Array* (*)(QuarnEngine::AssetBundleManifest*, managed::String*)> call(
        "QuarnEngine.AssetBundleManifest::GetAllDependencies(System.String)");
    return managed::Ref<managed::Array>(call(manifestbind_detail::AsManifest(self), name));
}

QuarnEngine::Hash128 ManifestBind::GetAssetBundleHash(managed::Object* self, managed::String* name)
{
    static managed::InternalCall<void (*)(QuarnEngine::AssetBundleManifest*, managed::String*, QuarnEngine::Hash128*)>
        call("QuarnEngine.AssetBundleManifest::INTERNAL_CALL_GetAssetBundleHash(QuarnEngine.AssetBundleManifest,"
             "System.String,QuarnEngine.Hash128&)");
    QuarnEngine::Hash128 result(0, 0, 0, 0);
    call(manifestbind_detail::AsManifest(self), name, &result);
    return result;
}
} // namespace VelmoraLua
