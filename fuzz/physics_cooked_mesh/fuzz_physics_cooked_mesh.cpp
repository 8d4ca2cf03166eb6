// Cooked collision meshes from outside data: the first byte picks triangle or convex, the rest
// is the cooked stream. An accepted mesh is put on a static shape and hit by a ray, a sphere
// sweep and an overlap, so every index the reader let through is used.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "platform/physkit/PhysKit.h"

namespace physicscookedmeshfuzz
{
class Allocator : public physx::PxAllocatorCallback
{
public:
    void* allocate(size_t size, const char*, const char*, int) override
    {
        void* p = nullptr;
        return posix_memalign(&p, 16, size == 0 ? 16 : size) == 0 ? p : nullptr;
    }
    void deallocate(void* ptr) override { free(ptr); }
};

class Quiet : public physx::PxErrorCallback
{
public:
    void reportError(physx::PxErrorCode::Enum, const char*, const char*, int) override {}
};

// The dispatcher runs a step's task at once on the calling thread.
class Inline : public physx::PxCpuDispatcher
{
public:
    void submitTask(physx::PxBaseTask& task) override
    {
        task.run();
        task.release();
    }
    physx::PxU32 getWorkerCount() const override { return 0; }
};

class Bytes : public physx::PxInputStream
{
public:
    Bytes(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    physx::PxU32 read(void* destination, physx::PxU32 count) override
    {
        const size_t left = m_Size - m_Position;
        const size_t n = count < left ? count : left;
        std::memcpy(destination, m_Data + m_Position, n);
        m_Position += n;
        return physx::PxU32(n);
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Position = 0;
};

physx::PxFilterFlags Everything(physx::PxFilterObjectAttributes, physx::PxFilterData, physx::PxFilterObjectAttributes,
                               physx::PxFilterData, physx::PxPairFlags& pairFlags, const void*, physx::PxU32)
{
    pairFlags = physx::PxPairFlags(physx::PxPairFlag::eSOLVE_CONTACT | physx::PxPairFlag::eDETECT_DISCRETE_CONTACT);
    return physx::PxFilterFlag::eDEFAULT;
}

struct World
{
    Allocator allocator;
    Quiet errors;
    Inline dispatcher;
    physx::PxFoundation* foundation = nullptr;
    physx::PxPhysics* physics = nullptr;
    physx::PxScene* scene = nullptr;
    physx::PxMaterial* material = nullptr;
    World()
    {
        foundation = PxCreateFoundation(physx::PX_PHYSICS_VERSION, allocator, errors);
        physics = PxCreatePhysics(physx::PX_PHYSICS_VERSION, *foundation, physx::PxTolerancesScale());
        physx::PxSceneDesc desc;
        desc.cpuDispatcher = &dispatcher;
        desc.filterShader = &Everything;
        scene = physics->createScene(desc);
        material = physics->createMaterial(0.5f, 0.5f, 0.0f);
    }
};

void Query(World& w, const physx::PxGeometry& geometry)
{
    physx::PxRigidStatic* actor = w.physics->createRigidStatic(physx::PxTransform(physx::PxVec3(0, 0, 0)));
    physx::PxShape* shape =
        actor->createShape(geometry, *w.material, physx::PxShapeFlag::eSIMULATION_SHAPE | physx::PxShapeFlag::eSCENE_QUERY_SHAPE);
    if (shape != nullptr)
    {
        w.scene->addActor(*actor);
        physx::PxRaycastBuffer ray;
        w.scene->raycast(physx::PxVec3(0.3f, 50, 0.2f), physx::PxVec3(0, -1, 0), 100.0f, ray);
        physx::PxSweepBuffer sweep;
        w.scene->sweep(physx::PxSphereGeometry(0.5f), physx::PxTransform(physx::PxVec3(0, 50, 0)), physx::PxVec3(0, -1, 0),
                       100.0f, sweep);
        physx::PxOverlapBuffer overlap;
        w.scene->overlap(physx::PxBoxGeometry(physx::PxVec3(1, 1, 1)), physx::PxTransform(physx::PxVec3(0, 0, 0)), overlap);
        physx::PxVec3 closest;
        physx::PxGeometryQuery::pointDistance(physx::PxVec3(3, 3, 3), geometry, physx::PxTransform(), &closest);
        w.scene->removeActor(*actor);
    }
    actor->release();
}
} // namespace physicscookedmeshfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace physicscookedmeshfuzz;
    if (size < 1)
        return 0;
    static World world;
    Bytes stream(data + 1, size - 1);
    if ((data[0] & 1) != 0)
    {
        if (physx::PxConvexMesh* mesh = world.physics->createConvexMesh(stream))
        {
            Query(world, physx::PxConvexMeshGeometry(mesh));
            mesh->release();
        }
    }
    else if (physx::PxTriangleMesh* mesh = world.physics->createTriangleMesh(stream))
    {
        Query(world, physx::PxTriangleMeshGeometry(mesh, physx::PxMeshScale(physx::PxVec3(1, 2, 1))));
        mesh->release();
    }
    return 0;
}
