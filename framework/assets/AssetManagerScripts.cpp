#include "framework/assets/AssetManagerScripts.h"

#include <string>
#include <vector>
#include "engine/scripting/api/EngineRecords.h"
#include "framework/assets/AssetManager.h"
#include "framework/assets/BundleTable.h"
#include "platform/managed/Format.h"

namespace VelmoraRuntime
{
namespace assetmanagerscripts_detail
{
std::string Utf8(const managed::String* s)
{
    if (s == nullptr)
        managed::Raise(managed::NewArgumentNullException("bundleName"));
    return managed::Utf8Of(managed::ViewOf(s));
}

managed::Ref<managed::Array> StringArray(const std::vector<std::string>& texts)
{
    managed::Ref<managed::Array> array = managed::Array::New(managed::Corlib().string, texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
    {
        managed::Ref<managed::String> text = managed::String::NewUTF8(texts[i].c_str(), texts[i].size());
        array->SetRef(int64_t(i), text.Get());
    }
    return array;
}

class EngineBundle : public VelmoraLua::ScriptAssetBundle
{
    MANAGED_OBJECT(EngineBundle)
public:
    managed::Ref<QuarnEngine::Object> m_Bundle;
    QuarnEngine::AssetBundle* Bundle() const { return static_cast<QuarnEngine::AssetBundle*>(m_Bundle.Get()); }
    managed::Ref<managed::Object> LoadAsset(const managed::String* assetName, managed::Class* type) override
    {
        managed::Ref<managed::TypeObject> typeObject = managed::TypeObject::Of(type);
        return managed::Ref<managed::Object>(
            Bundle()->LoadAsset(const_cast<managed::String*>(assetName), typeObject.Get()).Get());
    }
    managed::Ref<managed::Array> GetAllAssetNames() override { return Bundle()->GetAllAssetNames(); }
    void Unload(bool unloadAllLoadedObjects) override { Bundle()->Unload(unloadAllLoadedObjects); }
};

class EngineManifest : public VelmoraLua::ScriptBundleManifest
{
    MANAGED_OBJECT(EngineManifest)
public:
    managed::Ref<managed::Object> m_Manifest;
    managed::Ref<managed::Array> GetAllAssetBundles() override
    {
        return StringArray(BundleTable::GetManifestCalls().getAllBundles(m_Manifest.Get(), false));
    }
};
} // namespace assetmanagerscripts_detail

managed::Ref<managed::Object> AssetManagerScripts::LoadAsset(const managed::String* bundleName,
                                                             const managed::String* assetName, managed::Class* type)
{
    managed::Ref<managed::TypeObject> typeObject = managed::TypeObject::Of(type);
    return managed::Ref<managed::Object>(AssetManager::LoadObjectNow(assetmanagerscripts_detail::Utf8(bundleName),
                                                                     assetmanagerscripts_detail::Utf8(assetName),
                                                                     typeObject.Get())
                                             .Get());
}

void AssetManagerScripts::UnloadAssetBundle(const managed::String* bundleName)
{
    AssetManager::UnloadAssetBundle(assetmanagerscripts_detail::Utf8(bundleName));
}

managed::Ref<VelmoraLua::ScriptAssetBundle> AssetManagerScripts::LoadBundle(const managed::String* bundleName)
{
    managed::Ref<QuarnEngine::Object> bundle = AssetManager::LoadAssetBundleNow(assetmanagerscripts_detail::Utf8(bundleName));
    if (!bundle)
        return nullptr;
    managed::Ref<assetmanagerscripts_detail::EngineBundle> wrapper = managed::New<assetmanagerscripts_detail::EngineBundle>();
    wrapper->m_Bundle = bundle;
    return managed::Ref<VelmoraLua::ScriptAssetBundle>(wrapper.Get());
}

managed::Ref<VelmoraLua::ScriptBundleManifest> AssetManagerScripts::get_Manifest()
{
    if (!AssetManager::HasManifest())
        return nullptr;
    managed::Ref<assetmanagerscripts_detail::EngineManifest> wrapper =
        managed::New<assetmanagerscripts_detail::EngineManifest>();
    wrapper->m_Manifest = AssetManager::Manifest();
    return managed::Ref<VelmoraLua::ScriptBundleManifest>(wrapper.Get());
}
} // namespace VelmoraRuntime
