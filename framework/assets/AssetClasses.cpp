#include "framework/assets/AssetClasses.h"

#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/assets/AssetID.h"
#include "framework/assets/AssetManager.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"

namespace VelmoraRuntime
{
namespace assetclasses_detail
{
// A class of its own for the static facade (it has no instances).
struct AssetManagerStatics
{
};

std::string In(const managed::String* s, const char* parameter)
{
    if (s == nullptr)
        managed::Raise(managed::NewArgumentNullException(parameter));
    return managed::Utf8Of(managed::ViewOf(s));
}

bool IsEmpty(AssetID* self)
{
    return self->IsEmpty();
}
managed::Ref<managed::String> ToText(AssetID* self)
{
    return self->ToString();
}
managed::Ref<managed::String> Extra(AssetID* self)
{
    return self->get_Extra();
}

bool UnloadAssetBundle(managed::String* name)
{
    return AssetManager::UnloadAssetBundle(In(name, "name"));
}
void UnloadUnusedBundles()
{
    AssetManager::UnloadUnusedBundles();
}
bool HasManifest()
{
    return AssetManager::HasManifest();
}
managed::Ref<managed::String> GetBaseUrl()
{
    std::string url = AssetManager::GetBaseUrl();
    return managed::String::NewUTF8(url.c_str(), url.size());
}
void SetBaseUrl(managed::String* value)
{
    AssetManager::SetBaseUrl(value != nullptr ? In(value, "value") : std::string());
}
bool GetLocalOnly()
{
    return AssetManager::GetLocalOnly();
}
void SetLocalOnly(bool value)
{
    AssetManager::SetLocalOnly(value);
}
void SetLoadLimits(int32_t maxLoads, int32_t maxWritesPerFrame)
{
    AssetManager::SetLoadLimits(maxLoads, maxWritesPerFrame);
}
// done(asset): the delegate is called with the loaded object (null on error).
managed::Ref<managed::Object> LoadObjectWithCallback(AssetID id, managed::TypeObject* type, managed::Delegate* done)
{
    managed::Ref<managed::Delegate> callback(done);
    return AssetManager::LoadObjectWithCallback(id, type, [callback](QuarnEngine::Object* asset) {
        if (!callback)
            return;
        void* args[] = {static_cast<managed::Object*>(asset)};
        managed::Ref<managed::Exception> error;
        callback->Invoke(args, error);
        if (error)
            managed::Raise(error);
    });
}
} // namespace assetclasses_detail

managed::Class* RegisterAssetClasses()
{
    static managed::Class* klass = [] {
        namespace d = assetclasses_detail;
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        // Serializable: components keep asset ids among their settings.
        managed::ClassBuilder<AssetID>(*image, "VelmoraRuntime", "AssetID")
            .Flags(managed::kClassSerializable)
            .Field("BundleName", &AssetID::BundleName)
            .Field("AssetName", &AssetID::AssetName)
            .Field("m_Extra", &AssetID::m_Extra)
            .SelfMethod("get_IsEmpty", &d::IsEmpty)
            .SelfMethod("ToString", &d::ToText)
            .SelfMethod("get_Extra", &d::Extra)
            .Method("Parse", &AssetID::Parse);
        return managed::ClassBuilder<d::AssetManagerStatics>(*image, "VelmoraRuntime", "AssetManager")
            .Method("UnloadAssetBundle", &d::UnloadAssetBundle)
            .Method("UnloadUnusedBundles", &d::UnloadUnusedBundles)
            .Method("get_HasManifest", &d::HasManifest)
            .Method("get_BaseUrl", &d::GetBaseUrl)
            .Method("set_BaseUrl", &d::SetBaseUrl)
            .Method("get_LocalOnly", &d::GetLocalOnly)
            .Method("set_LocalOnly", &d::SetLocalOnly)
            .Method("SetLoadLimits", &d::SetLoadLimits)
            .Method("LoadObjectWithCallback", &d::LoadObjectWithCallback)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
