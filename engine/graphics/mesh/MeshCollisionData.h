#pragma once
// The physics shapes cooked from a mesh's own geometry, shared by every mesh collider that needs
// no shape of its own: one convex and one triangle mesh of the physics kit, cooked on demand or
// on read (the mesh's usage flags) and released through the 3D physics module interface.
#include <cstdint>

class Mesh;

class MeshCollisionData
{
public:
    MeshCollisionData() = default;
    ~MeshCollisionData() { Release(); }
    MeshCollisionData(const MeshCollisionData&) = delete;
    MeshCollisionData& operator=(const MeshCollisionData&) = delete;

    // Releases the triangle mesh, then the convex mesh (each once); the changed flag stays.
    void Release();
    // Set only while a shape exists: colliders then cook their own instead of the stale one.
    void MarkGeometryChanged()
    {
        if (m_TriangleMesh != nullptr || m_ConvexMesh != nullptr)
            m_GeometryChanged = true;
    }
    bool IsGeometryChanged() const { return m_GeometryChanged; }
    // The shape, cooked first when there is none (null when cooking fails or no physics module
    // is registered; the next call tries again).
    void* GetSharedTriangleMesh(Mesh& mesh);
    void* GetSharedConvexMesh(Mesh& mesh);
    // What the usage flags ask for right after the mesh was read: bit 4 the triangle mesh,
    // then bit 2 the convex mesh.
    void CookRequested(Mesh& mesh);
    // The after-load step: nothing to do.
    void AwakeFromLoad() {}
    // Shapes made from cooked bytes stored with the mesh replace the current ones.
    void AdoptCookedMesh(void* kitMesh, bool convex);

    void* GetTriangleMesh() const { return m_TriangleMesh; }
    void* GetConvexMesh() const { return m_ConvexMesh; }

private:
    void* Cook(Mesh& mesh, bool convex);
    void ReleaseOne(void*& handle, bool convex);

    void* m_ConvexMesh = nullptr;
    void* m_TriangleMesh = nullptr;
    bool m_GeometryChanged = false;
};
