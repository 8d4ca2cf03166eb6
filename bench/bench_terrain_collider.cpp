// Terrain collider raycasts: 10,000 downward rays at scattered points of a 513 x 513 height field
// (1 m cells, 60 m of relief) through the kit's scene query (broad phase, filter run, hit record
// with the triangle) against the closest hit of btCollisionWorld::rayTest on a collision world
// holding the same btHeightfieldTerrainShape (same samples, accelerator grid, diagonal and
// offset), in the same run.
#include "bench/BenchPrograms.h"
#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include "platform/physkit/PhysKit.h"

namespace
{
using namespace physx;
constexpr PxU32 kSide = 513;
constexpr int kRays = 10000;
constexpr float kHeightScale = 60.0f / 32766.0f;

short Sample(PxU32 r, PxU32 c)
{
    const float h = 0.5f + 0.25f * std::sin(float(r) * 0.031f) * std::cos(float(c) * 0.027f) +
                    0.2f * std::sin(float(r + c) * 0.11f);
    return short(h * 32766.0f);
}

struct Rays
{
    std::vector<PxVec3> origins;
    Rays()
    {
        unsigned seed = 12345u;
        for (int i = 0; i < kRays; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const float x = float(seed >> 8) / float(1u << 24) * float(kSide - 1);
            seed = seed * 1664525u + 1013904223u;
            const float z = float(seed >> 8) / float(1u << 24) * float(kSide - 1);
            origins.push_back(PxVec3(x, 200.0f, z));
        }
    }
};

struct Allocator : PxAllocatorCallback
{
    void* allocate(size_t size, const char*, const char*, int) override { return std::aligned_alloc(16, (size + 15) & ~size_t(15)); }
    void deallocate(void* p) override { std::free(p); }
};
struct Errors : PxErrorCallback
{
    void reportError(PxErrorCode::Enum, const char*, const char*, int) override {}
};
struct Inline : PxCpuDispatcher
{
    void submitTask(PxBaseTask& task) override
    {
        task.run();
        task.release();
    }
    PxU32 getWorkerCount() const override { return 1; }
};
PxFilterFlags AllPairs(PxFilterObjectAttributes, PxFilterData, PxFilterObjectAttributes, PxFilterData, PxPairFlags& flags,
                       const void*, PxU32)
{
    flags = PxPairFlag::eSOLVE_CONTACT;
    return PxFilterFlag::eDEFAULT;
}

void BM_KitSceneRaycast(benchmark::State& state)
{
    Allocator allocator;
    Errors errors;
    Inline dispatcher;
    PxFoundation* foundation = PxCreateFoundation(PX_PHYSICS_VERSION, allocator, errors);
    PxPhysics* physics = PxCreatePhysics(PX_PHYSICS_VERSION, *foundation, PxTolerancesScale());
    PxSceneDesc desc;
    desc.filterShader = &AllPairs;
    desc.cpuDispatcher = &dispatcher;
    PxScene* scene = physics->createScene(desc);
    PxMaterial* material = physics->createMaterial(0.5f, 0.5f, 0.0f);
    std::vector<PxHeightFieldSample> samples(size_t(kSide) * kSide);
    for (PxU32 r = 0; r < kSide; ++r)
        for (PxU32 c = 0; c < kSide; ++c)
            samples[size_t(r) * kSide + c].height = Sample(r, c);
    PxHeightFieldDesc fieldDesc;
    fieldDesc.nbRows = fieldDesc.nbColumns = kSide;
    fieldDesc.samples.data = samples.data();
    fieldDesc.samples.stride = sizeof(PxHeightFieldSample);
    PxHeightField* field = physics->createHeightField(fieldDesc);
    PxRigidStatic* actor = physics->createRigidStatic(PxTransform());
    actor->createShape(PxHeightFieldGeometry(field, 0, kHeightScale, 1.0f, 1.0f), *material,
                       PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
    field->release();
    scene->addActor(*actor);
    const Rays rays;
    for (auto _ : state)
    {
        int hits = 0;
        for (const PxVec3& o : rays.origins)
        {
            PxRaycastBuffer hit;
            hits += scene->raycast(o, PxVec3(0.0f, -1.0f, 0.0f), 400.0f, hit) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kRays);
    scene->release();
    physics->release();
    foundation->release();
}

void BM_BulletRayTest(benchmark::State& state)
{
    // The same grid as the kit keeps it: column-major 16-bit heights, flipped quad edges, the
    // accelerator, and the terrain moved so that sample (0, 0) sits at the origin.
    std::vector<short> heights(size_t(kSide) * kSide);
    short lowest = 32767, highest = -32768;
    for (PxU32 r = 0; r < kSide; ++r)
        for (PxU32 c = 0; c < kSide; ++c)
        {
            const short h = Sample(r, c);
            heights[size_t(c) * kSide + r] = h;
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
        }
    btHeightfieldTerrainShape terrain(static_cast<int>(kSide), static_cast<int>(kSide), heights.data(), kHeightScale, lowest * kHeightScale,
                                      highest * kHeightScale, 1, true);
    terrain.buildAccelerator();
    btCollisionObject object;
    object.setCollisionShape(&terrain);
    btTransform at = btTransform::getIdentity();
    at.setOrigin(btVector3(0.5f * float(kSide - 1), 0.5f * (lowest + highest) * kHeightScale, 0.5f * float(kSide - 1)));
    object.setWorldTransform(at);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    world.addCollisionObject(&object);
    world.updateAabbs();
    const Rays rays;
    for (auto _ : state)
    {
        int hits = 0;
        for (const PxVec3& o : rays.origins)
        {
            const btVector3 from(o.x, o.y, o.z), to(o.x, o.y - 400.0f, o.z);
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            world.rayTest(from, to, result);
            hits += result.hasHit() ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kRays);
    world.removeCollisionObject(&object);
}
} // namespace

BENCHMARK(BM_KitSceneRaycast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletRayTest)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
