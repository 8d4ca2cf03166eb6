#include "lua/bind/FrameworkBindClasses.h"
#include "engine/scripting/api/QuarnEngineObject.h" // the requests' inline members return Ref<Object>
#include "framework/assets/AssetRequests.h"
#include "framework/assets/BundleTable.h"
#include "framework/assets/RemoteIndex.h"
#include "framework/pools/RefCountedCache.h"
#include "framework/scheduling/FrameTimer.h"
#include "lua/bind/FrameworkBindSupport.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraLua
{
namespace frameworkbindclasses_detail
{
// The record of T under `parent`, unless T has one already.
template <typename T>
managed::Class* Ensure(const char* nameSpace, const char* name, managed::Class* parent)
{
    if (T::StaticClass() != nullptr)
        return T::StaticClass();
    managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
    return managed::ClassBuilder<T>(*image, nameSpace, name).Parent(parent).Get();
}
} // namespace frameworkbindclasses_detail

managed::Class* FrameworkBindClasses::FrameTimerClass()
{
    static managed::Class* klass = [] {
        if (VelmoraRuntime::FrameTimer::StaticClass() != nullptr)
            return VelmoraRuntime::FrameTimer::StaticClass();
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<VelmoraRuntime::FrameTimer>(*image, "VelmoraRuntime", "FrameTimer").Get();
    }();
    return klass;
}

managed::Class* FrameworkBindClasses::AssetRequestClasses()
{
    static managed::Class* klass = [] {
        namespace d = frameworkbindclasses_detail;
        namespace rt = VelmoraRuntime;
        QuarnEngine::RegisterConditionalYields();
        managed::Class* yield = QuarnEngine::ConditionalYield::StaticClass();
        managed::Class* object = d::Ensure<rt::LoadObjectRequest>("VelmoraRuntime", "LoadObjectRequest", yield);
        managed::Class* async = d::Ensure<rt::AsyncObjectRequest>("VelmoraRuntime", "AsyncObjectRequest", object);
        d::Ensure<rt::SyncObjectRequest>("VelmoraRuntime", "SyncObjectRequest", object);
        d::Ensure<rt::ManifestRequest>("VelmoraRuntime", "ManifestRequest", async);
        managed::Class* scene = d::Ensure<rt::LoadSceneRequest>("VelmoraRuntime", "LoadSceneRequest", yield);
        d::Ensure<rt::AsyncSceneRequest>("VelmoraRuntime", "AsyncSceneRequest", scene);
        d::Ensure<rt::SyncSceneRequest>("VelmoraRuntime", "SyncSceneRequest", scene);
        d::Ensure<rt::DownloadRequest>("VelmoraRuntime", "DownloadRequest", yield);
        d::Ensure<rt::RemoteIndex>("VelmoraRuntime", "RemoteIndex", managed::Corlib().object);
        d::Ensure<rt::RemoteIndexRequest>("VelmoraRuntime", "RemoteIndexRequest", yield);
        d::Ensure<AssetResetWait>("VelmoraRuntime", "AssetResetWait", yield);
        return object;
    }();
    return klass;
}

managed::Class* FrameworkBindClasses::CacheRequestClass()
{
    static managed::Class* klass = [] {
        QuarnEngine::RegisterConditionalYields();
        return frameworkbindclasses_detail::Ensure<VelmoraRuntime::WaitForRequest>(
            "VelmoraRuntime", "WaitForRequest", QuarnEngine::ConditionalYield::StaticClass());
    }();
    return klass;
}
} // namespace VelmoraLua
