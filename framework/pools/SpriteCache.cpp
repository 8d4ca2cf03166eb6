#include "framework/pools/SpriteCache.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/pools/Singleton.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace spritecache_detail
{
managed::Class* EngineClass(const char* name)
{
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    return engine != nullptr ? engine->FindClass("QuarnEngine", name) : nullptr;
}

managed::TypeObject* TypeOfClass(managed::Class* klass, managed::Ref<managed::TypeObject>& slot)
{
    managed::Class* wanted = klass != nullptr ? klass : QuarnEngine::Object::StaticClass();
    if (!slot || slot->GetTypeClass() != wanted)
        slot = managed::TypeObject::Of(wanted);
    return slot.Get();
}

void SetSprite(QuarnEngine::Object* image, QuarnEngine::Object* sprite)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> call("QuarnEngine.UI.Image::set_sprite");
    call(image, sprite);
}

bool Retain(QuarnEngine::Object* sprite) { return SpriteCache::Instance()->Retain(sprite); }
void Release(QuarnEngine::Object* sprite, bool unloadNow) { SpriteCache::Instance()->Release(sprite, unloadNow); }
const PrefabCacheCalls kTrackerCalls = {&Retain, &Release};
} // namespace spritecache_detail

void ImageExtension::Apply(AssetID& id, const char* extension, const char* const* kept, int keptCount)
{
    std::u16string name(id.AssetName ? managed::ViewOf(id.AssetName.Get()) : std::u16string_view());
    bool has = false;
    for (int i = 0; i < keptCount && !has; ++i)
    {
        std::u16string ext = managed::U16(kept[i]);
        has = name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
    }
    if (!has)
        name += managed::U16(extension);
    id.AssetName = managed::NewString(CacheSupport::LowerName(std::move(name)));
}

bool SpriteCachePolicy::IsAsset(QuarnEngine::Object* asset)
{
    managed::Class* sprite = spritecache_detail::EngineClass("Sprite");
    return sprite != nullptr && asset->GetClass() == sprite;
}

managed::TypeObject* SpriteCachePolicy::RequestType()
{
    static managed::Ref<managed::TypeObject> type;
    return spritecache_detail::TypeOfClass(spritecache_detail::EngineClass("Sprite"), type);
}

float SpriteCachePolicy::Now() { return EngineCalls::Time(); }

void SpriteCachePolicy::Normalise(AssetID& id)
{
    const char* kept[1] = {kImageExtension};
    ImageExtension::Apply(id, kImageExtension, kept, 1);
}

SpriteCache::SpriteCache()
{
    std::weak_ptr<bool> alive = AliveFlag();
    Scheduler::AddFrameListener([this, alive] {
        if (std::shared_ptr<bool> flag = alive.lock(); flag && *flag)
            Update();
    });
}

SpriteCache* SpriteCache::Instance()
{
    // Installed whenever the tracker has none (see PrefabPool::Instance).
    if (AssetReferenceTracker::GetSpriteCacheCalls() == nullptr)
        AssetReferenceTracker::SetSpriteCacheCalls(&spritecache_detail::kTrackerCalls);
    return Singleton<SpriteCache>::Instance();
}

void SpriteCache::SetImageSprite(QuarnEngine::Object* image, QuarnEngine::Object* sprite)
{
    if (!CacheSupport::Alive(image) || !CacheSupport::Alive(sprite))
        return;
    Instance();
    managed::Ref<SpriteHolder> holder = AssetReferenceTracker::GetSpriteHolder(image, sprite);
    spritecache_detail::SetSprite(image, sprite);
    auto* component = dynamic_cast<QuarnEngine::Component*>(image);
    if (component == nullptr)
        return;
    managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(component);
    static managed::Ref<managed::TypeObject> keeperType;
    managed::TypeObject* type = spritecache_detail::TypeOfClass(RegisterSpriteCacheClasses(), keeperType);
    managed::Ref<QuarnEngine::Object> keeper = EngineCalls::GetComponent(go.Get(), type);
    if (!keeper)
        keeper = EngineCalls::AddComponent(go.Get(), type);
    if (auto* k = dynamic_cast<SpriteKeeper*>(keeper.Get()))
        k->holder = holder;
}

bool SpriteCache::CheckAsset(managed::String*, const AssetID&) { return true; }

managed::Class* RegisterSpriteCacheClasses()
{
    static managed::Class* keeper = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        RegisterSpriteHolderClass();
        managed::ClassBuilder<SpriteCache>(*image, "VelmoraRuntime", "SpriteCache")
            .Constructor()
            .Method("Clear", &SpriteCache::Clear)
            .Method("ClearUnused", &SpriteCache::ClearUnused)
            .Method("get_ReleaseTime", &SpriteCache::GetReleaseTime)
            .Method("set_ReleaseTime", &SpriteCache::SetReleaseTime)
            .Method("set_MaxLoading", &SpriteCache::SetMaxLoading);
        return managed::ClassBuilder<SpriteKeeper>(*image, "VelmoraRuntime", "SpriteKeeper")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Field("holder", &SpriteKeeper::holder, SpriteHolder::StaticClass(), managed::kFieldPublic)
            .Get();
    }();
    return keeper;
}
} // namespace VelmoraRuntime
