#include "framework/pools/AssetCache.h"

#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/pools/Singleton.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraRuntime
{
bool AssetCachePolicy::IsAsset(QuarnEngine::Object* asset)
{
    managed::Class* scriptable = QuarnEngine::ObjectIdentity::ScriptableObjectClass();
    return scriptable != nullptr && asset->GetClass() != nullptr && asset->GetClass()->IsSubclassOf(scriptable, false);
}

managed::TypeObject* AssetCachePolicy::RequestType()
{
    static managed::Ref<managed::TypeObject> type;
    managed::Class* scriptable = QuarnEngine::ObjectIdentity::ScriptableObjectClass();
    if (!type || type->GetTypeClass() != scriptable)
        type = managed::TypeObject::Of(scriptable != nullptr ? scriptable : QuarnEngine::Object::StaticClass());
    return type.Get();
}

float AssetCachePolicy::Now() { return EngineCalls::RealtimeSinceStartup(); }

AssetCache::AssetCache()
{
    // A raw pointer: the listener lives as long as the scheduler, the cache as long as the
    // program (the shared one) or its script owner; a dead cache's update must not run, so the
    // listener checks the cache's alive flag through a weak reference.
    std::weak_ptr<bool> alive = AliveFlag();
    Scheduler::AddFrameListener([this, alive] {
        if (std::shared_ptr<bool> flag = alive.lock(); flag && *flag)
            Update();
    });
}

AssetCache* AssetCache::Instance() { return Singleton<AssetCache>::Instance(); }

managed::Class* RegisterAssetCacheClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<AssetCache>(*image, "VelmoraRuntime", "AssetCache")
            .Constructor()
            .Method("LoadAsync", &AssetCache::LoadAsyncCallback)
            .Method("Load", &AssetCache::Load)
            .Method("Release", &AssetCache::ReleaseAsset)
            .Method("Clear", &AssetCache::Clear)
            .Method("ClearUnused", &AssetCache::ClearUnused)
            .Method("get_ReleaseTime", &AssetCache::GetReleaseTime)
            .Method("set_ReleaseTime", &AssetCache::SetReleaseTime)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
