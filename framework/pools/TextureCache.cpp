#include "framework/pools/TextureCache.h"

#include "framework/pools/Singleton.h"
#include "framework/pools/SpriteCache.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace texturecache_detail
{
managed::Class* TextureClass()
{
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    return engine != nullptr ? engine->FindClass("QuarnEngine", "Texture") : nullptr;
}
} // namespace texturecache_detail

bool TextureCachePolicy::IsAsset(QuarnEngine::Object* asset)
{
    managed::Class* texture = texturecache_detail::TextureClass();
    return texture != nullptr && asset->GetClass() != nullptr && asset->GetClass()->IsSubclassOf(texture, false);
}

managed::TypeObject* TextureCachePolicy::RequestType()
{
    static managed::Ref<managed::TypeObject> type;
    managed::Class* wanted = texturecache_detail::TextureClass();
    if (wanted == nullptr)
        wanted = QuarnEngine::Object::StaticClass();
    if (!type || type->GetTypeClass() != wanted)
        type = managed::TypeObject::Of(wanted);
    return type.Get();
}

float TextureCachePolicy::Now() { return EngineCalls::Time(); }

void TextureCachePolicy::Normalise(AssetID& id)
{
    const char* kept[2] = {".png", ".jpg"};
    ImageExtension::Apply(id, kept[0], kept, 2);
}

void TextureCachePolicy::OnUnload(QuarnEngine::Object* asset)
{
    static managed::InternalCall<void (*)(managed::Object*)> call("QuarnEngine.Resources::UnloadAsset");
    call(asset);
}

TextureCache::TextureCache()
{
    std::weak_ptr<bool> alive = AliveFlag();
    Scheduler::AddFrameListener([this, alive] {
        if (std::shared_ptr<bool> flag = alive.lock(); flag && *flag)
            Update();
    });
}

TextureCache* TextureCache::Instance() { return Singleton<TextureCache>::Instance(); }

managed::Class* RegisterTextureCacheClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<TextureCache>(*image, "VelmoraRuntime", "TextureCache")
            .Constructor()
            .Method("Clear", &TextureCache::Clear)
            .Method("ClearUnused", &TextureCache::ClearUnused)
            .Method("get_ReleaseTime", &TextureCache::GetReleaseTime)
            .Method("set_ReleaseTime", &TextureCache::SetReleaseTime)
            .Method("set_MaxLoading", &TextureCache::SetMaxLoading)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
