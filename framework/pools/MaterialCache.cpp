#include "framework/pools/MaterialCache.h"

#include "framework/pools/Singleton.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace materialcache_detail
{
managed::Class* MaterialClass()
{
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    return engine != nullptr ? engine->FindClass("QuarnEngine", "Material") : nullptr;
}
} // namespace materialcache_detail

bool MaterialCachePolicy::IsAsset(QuarnEngine::Object* asset)
{
    managed::Class* material = materialcache_detail::MaterialClass();
    return material != nullptr && asset->GetClass() != nullptr && asset->GetClass()->IsSubclassOf(material, false);
}

managed::TypeObject* MaterialCachePolicy::RequestType()
{
    static managed::Ref<managed::TypeObject> type;
    managed::Class* wanted = materialcache_detail::MaterialClass();
    if (wanted == nullptr)
        wanted = QuarnEngine::Object::StaticClass();
    if (!type || type->GetTypeClass() != wanted)
        type = managed::TypeObject::Of(wanted);
    return type.Get();
}

float MaterialCachePolicy::Now() { return EngineCalls::RealtimeSinceStartup(); }

MaterialCache::MaterialCache()
{
    // The listener outlives a script-made cache; the alive flag keeps a dead cache's update out.
    std::weak_ptr<bool> alive = AliveFlag();
    Scheduler::AddFrameListener([this, alive] {
        if (std::shared_ptr<bool> flag = alive.lock(); flag && *flag)
            Update();
    });
}

MaterialCache* MaterialCache::Instance() { return Singleton<MaterialCache>::Instance(); }

managed::Class* RegisterMaterialCacheClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<MaterialCache>(*image, "VelmoraRuntime", "MaterialCache")
            .Constructor()
            .Method("LoadAsync", &MaterialCache::LoadAsyncCallback)
            .Method("Load", &MaterialCache::Load)
            .Method("Release", &MaterialCache::ReleaseMaterial)
            .Method("Clear", &MaterialCache::Clear)
            .Method("ClearUnused", &MaterialCache::ClearUnused)
            .Method("get_ReleaseTime", &MaterialCache::GetReleaseTime)
            .Method("set_ReleaseTime", &MaterialCache::SetReleaseTime)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
