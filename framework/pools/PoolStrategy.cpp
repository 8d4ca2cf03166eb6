#include "framework/pools/PoolStrategy.h"

#include "platform/managed/ClassBuilder.h"

namespace VelmoraRuntime
{
const char* const PoolStrategy::kMenuPath = "Velmora/Pool/Pool Strategy";

managed::Class* RegisterPoolStrategyClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<PoolStrategy>(*image, "VelmoraRuntime", "PoolStrategy")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Field("PrefabReleaseTime", &PoolStrategy::PrefabReleaseTime)
            .Field("InstanceReleaseTime", &PoolStrategy::InstanceReleaseTime)
            .Field("InstanceMaxCount", &PoolStrategy::InstanceMaxCount)
            .Method("get_PrefabReleaseTime", &PoolStrategy::get_PrefabReleaseTime)
            .Method("get_InstanceReleaseTime", &PoolStrategy::get_InstanceReleaseTime)
            .Method("get_InstanceMaxCount", &PoolStrategy::get_InstanceMaxCount)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
