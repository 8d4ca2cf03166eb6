#include "framework/pools/FontCache.h"

#include "engine/scripting/api/EventsApiRegistration.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "framework/pools/Singleton.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace fontcache_detail
{
// The engine's font class (registered with the engine's event classes when nothing did yet).
managed::Class* FontClass()
{
    if (QuarnEngine::Font::StaticClass() == nullptr)
        QuarnEngine::RegisterEventsApiClasses();
    return QuarnEngine::Font::StaticClass();
}
} // namespace fontcache_detail

bool FontCachePolicy::IsAsset(QuarnEngine::Object* asset)
{
    managed::Class* font = fontcache_detail::FontClass();
    return font != nullptr && asset->GetClass() != nullptr && asset->GetClass()->IsSubclassOf(font, false);
}

managed::TypeObject* FontCachePolicy::RequestType()
{
    static managed::Ref<managed::TypeObject> type;
    managed::Class* wanted = fontcache_detail::FontClass();
    if (!type || type->GetTypeClass() != wanted)
        type = managed::TypeObject::Of(wanted);
    return type.Get();
}

float FontCachePolicy::Now() { return EngineCalls::RealtimeSinceStartup(); }

FontCache::FontCache()
{
    // The listener outlives a script-made cache; the alive flag keeps a dead cache's update out.
    std::weak_ptr<bool> alive = AliveFlag();
    Scheduler::AddFrameListener([this, alive] {
        if (std::shared_ptr<bool> flag = alive.lock(); flag && *flag)
            Update();
    });
}

FontCache* FontCache::Instance() { return Singleton<FontCache>::Instance(); }

managed::Class* RegisterFontCacheClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<FontCache>(*image, "VelmoraRuntime", "FontCache")
            .Constructor()
            .Method("LoadAsync", &FontCache::LoadAsyncCallback)
            .Method("Load", &FontCache::LoadFont)
            .Method("Release", &FontCache::ReleaseFont)
            .Method("Clear", &FontCache::Clear)
            .Method("ClearUnused", &FontCache::ClearUnused)
            .Method("get_ReleaseTime", &FontCache::GetReleaseTime)
            .Method("set_ReleaseTime", &FontCache::SetReleaseTime)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
