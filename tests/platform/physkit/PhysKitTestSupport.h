#pragma once
// The host services the kit tests hand the kit: an allocator counting live blocks, an error sink
// keeping the codes, a dispatcher running each task at once, a completion task that does
// nothing, and a filter shader letting every pair collide.
#include <cstdlib>
#include <vector>
#include "platform/physkit/PhysKit.h"

namespace physkittestsupport
{
struct CountingAllocator : physx::PxAllocatorCallback
{
    long live = 0;
    void* allocate(size_t size, const char*, const char*, int) override
    {
        ++live;
        return std::aligned_alloc(16, (size + 15) & ~size_t(15));
    }
    void deallocate(void* ptr) override
    {
        if (ptr != nullptr)
            --live;
        std::free(ptr);
    }
};
struct KeptErrors : physx::PxErrorCallback
{
    std::vector<int> codes;
    void reportError(physx::PxErrorCode::Enum code, const char*, const char*, int) override { codes.push_back(int(code)); }
};
struct InlineDispatcher : physx::PxCpuDispatcher
{
    void submitTask(physx::PxBaseTask& task) override
    {
        task.run();
        task.release();
    }
    physx::PxU32 getWorkerCount() const override { return 1; }
};
struct IdleTask : physx::PxLightCpuTask
{
    void run() override {}
    void release() override {}
    const char* getName() const override { return "Done"; }
};
inline physx::PxFilterFlags SolveEveryPair(physx::PxFilterObjectAttributes, physx::PxFilterData, physx::PxFilterObjectAttributes,
                                           physx::PxFilterData, physx::PxPairFlags& flags, const void*, physx::PxU32)
{
    flags = physx::PxPairFlag::eSOLVE_CONTACT | physx::PxPairFlag::eDETECT_DISCRETE_CONTACT;
    return physx::PxFilterFlag::eDEFAULT;
}
// One step of `dt` through the scene's task, waited for.
inline void StepScene(physx::PxScene& scene, float dt)
{
    IdleTask done;
    done.setContinuationOnly(nullptr);
    done.setTaskManager(scene.getTaskManager());
    done.setReference(1);
    scene.simulate(dt, &done);
    scene.fetchResults(true);
}
} // namespace physkittestsupport
