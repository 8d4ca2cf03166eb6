#include "engine/graphics/mesh/MeshCollisionData.h"

#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/object/ModuleInterfaces.h"

// The 3D physics module interface cooks and releases; where none is registered, the mesh's
// physics hooks stand in (tools and tests fill those alone), and without either nothing is
// cooked.
void* MeshCollisionData::Cook(Mesh& mesh, bool convex)
{
    if (IPhysics* physics = GetIPhysics())
    {
        Matrix4x4f identity;
        identity.SetIdentity();
        return physics->CreateKitMesh(&mesh, convex, false, identity.m_Data, 0, 0.0f);
    }
    const MeshPhysicsHooks& hooks = GetMeshPhysicsHooks();
    return hooks.bakeCollisionMesh != nullptr ? hooks.bakeCollisionMesh(mesh, convex) : nullptr;
}

void MeshCollisionData::ReleaseOne(void*& handle, bool convex)
{
    if (handle == nullptr)
        return;
    if (IPhysics* physics = GetIPhysics())
    {
        if (convex)
            physics->ReleaseKitObject17(handle);
        else
            physics->ReleaseKitObject14(handle);
    }
    else if (GetMeshPhysicsHooks().releaseCollisionMesh != nullptr)
        GetMeshPhysicsHooks().releaseCollisionMesh(handle);
    handle = nullptr;
}

void MeshCollisionData::Release()
{
    ReleaseOne(m_TriangleMesh, false);
    ReleaseOne(m_ConvexMesh, true);
}

void* MeshCollisionData::GetSharedTriangleMesh(Mesh& mesh)
{
    if (m_TriangleMesh == nullptr)
        m_TriangleMesh = Cook(mesh, false);
    return m_TriangleMesh;
}

void* MeshCollisionData::GetSharedConvexMesh(Mesh& mesh)
{
    if (m_ConvexMesh == nullptr)
        m_ConvexMesh = Cook(mesh, true);
    return m_ConvexMesh;
}

void MeshCollisionData::CookRequested(Mesh& mesh)
{
    const int32_t flags = mesh.GetMeshUsageFlags();
    if ((flags & kMeshUsageBakeTriangleCollision) != 0 && m_TriangleMesh == nullptr)
        GetSharedTriangleMesh(mesh);
    if ((flags & kMeshUsageBakeConvexCollision) != 0 && m_ConvexMesh == nullptr)
        GetSharedConvexMesh(mesh);
}

void MeshCollisionData::AdoptCookedMesh(void* kitMesh, bool convex)
{
    void*& slot = convex ? m_ConvexMesh : m_TriangleMesh;
    ReleaseOne(slot, convex);
    slot = kitMesh;
}
