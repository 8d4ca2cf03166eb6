#include "framework/pools/RefCountedCache.h"

#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/assets/AssetManager.h"
#include "framework/assets/AssetRequests.h"
#include "framework/assets/BundleTable.h"
#include "framework/logging/LogChannel.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace refcountedcache_detail
{
std::string Utf8(const managed::String* s) { return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string(); }
managed::Ref<LoadObjectRequest> ManagerLoad(const AssetID& id, managed::TypeObject* type, bool now)
{
    if (now)
        return AssetManager::LoadObjectNowRequest(Utf8(id.BundleName.Get()), Utf8(id.AssetName.Get()), type);
    return AssetManager::LoadObject(id, type);
}
managed::Ref<managed::Object> SchedulerRun(managed::IEnumerator* routine) { return Scheduler::RunCoroutine(routine); }
bool ManagerUnload(const std::string& bundle) { return AssetManager::UnloadAssetBundle(bundle); }
bool ManagerIsLocal(const std::string& bundle) { return AssetManager::IsBundleLocal(bundle); }
const CacheSupport::Calls kDefaultCalls = {&ManagerLoad, &SchedulerRun, &ManagerUnload, &ManagerIsLocal};
const CacheSupport::Calls* g_Calls = &kDefaultCalls;
} // namespace refcountedcache_detail

namespace CacheSupport
{
void SetCalls(const Calls* calls) { refcountedcache_detail::g_Calls = calls != nullptr ? calls : &refcountedcache_detail::kDefaultCalls; }
const Calls& GetCalls() { return *refcountedcache_detail::g_Calls; }

managed::Ref<managed::Object> StartLoad(const AssetID& id, managed::TypeObject* type, bool now)
{
    managed::Ref<LoadObjectRequest> request = GetCalls().load(id, type, now);
    // The asset manager answers null only when it has no state; treat it as a failed load.
    if (!request)
        request = managed::New<LoadObjectRequest>(std::string("The asset manager gave no request for ") + IdText(id));
    return managed::Ref<managed::Object>(request.Get());
}
bool RequestDone(managed::Object* request) { return !static_cast<LoadObjectRequest*>(request)->KeepWaiting(); }
const std::string& RequestError(managed::Object* request) { return static_cast<LoadObjectRequest*>(request)->Error; }
managed::Ref<QuarnEngine::Object> RequestAsset(managed::Object* request)
{
    return static_cast<LoadObjectRequest*>(request)->GetAsset();
}
void UnloadBundle(const AssetID& id) { GetCalls().unload(refcountedcache_detail::Utf8(id.BundleName.Get())); }
namespace cachenames_detail
{
char16_t LowerInvariant(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return char16_t(c + 0x20);
    if (c >= 0x400 && c <= 0x40F)
        return char16_t(c + 0x50);
    return c;
}
} // namespace cachenames_detail

std::u16string LowerName(std::u16string text)
{
    for (char16_t& c : text)
        c = cachenames_detail::LowerInvariant(c);
    return text;
}

std::string IdText(const AssetID& id)
{
    return refcountedcache_detail::Utf8(id.BundleName.Get()) + ":" + refcountedcache_detail::Utf8(id.AssetName.Get());
}
std::string ObjectName(QuarnEngine::Object* o)
{
    try
    {
        static managed::InternalCall<managed::String* (*)(QuarnEngine::Object*)> call("QuarnEngine.Object::get_name");
        return refcountedcache_detail::Utf8(call(o));
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        return "(unnamed object)";
    }
}
bool Alive(QuarnEngine::Object* o) { return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(o); }

void KeepThroughSweeps(QuarnEngine::Object* o, bool keep)
{
    static const int32_t kDontUnloadUnusedAsset = 32;
    if (!Alive(o))
        return;
    // A program without the object calls (the caches' own tests on a fake engine) keeps nothing.
    typedef int32_t (*Get)(managed::Object*);
    typedef void (*Set)(managed::Object*, int32_t);
    const Get get = reinterpret_cast<Get>(const_cast<void*>(managed::FindInternalCall("QuarnEngine.Object::get_hideFlags")));
    const Set set = reinterpret_cast<Set>(const_cast<void*>(managed::FindInternalCall("QuarnEngine.Object::set_hideFlags")));
    if (get == nullptr || set == nullptr)
        return;
    const int32_t flags = get(o);
    const int32_t wanted = keep ? (flags | kDontUnloadUnusedAsset) : (flags & ~kDontUnloadUnusedAsset);
    if (wanted != flags)
        set(o, wanted);
}
LogChannel* Channel(const char* name) { return LogChannel::Get(name).Get(); }
void LogOn(const char* channel, int32_t level, const std::string& text)
{
    managed::Ref<LogChannel> log = LogChannel::Get(channel);
    log->LogText(LogLevel(level), text);
}
void EngineError(const std::string& text)
{
    managed::Ref<managed::String> message = managed::String::NewUTF8(text.c_str());
    QuarnEngine::Debug::LogError(message.Get());
}
bool IsBundleLocal(const AssetID& id) { return GetCalls().isLocal(refcountedcache_detail::Utf8(id.BundleName.Get())); }
} // namespace CacheSupport
} // namespace VelmoraRuntime
