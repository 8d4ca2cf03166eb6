#pragma once
// Shared by the mesh tests: making and freeing meshes, a record of the messages their users
// receive, and small mesh builders.
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/MessageIdentifier.h"

namespace mesh_helpers
{
struct Delivered
{
    Object* owner;
    std::string message;
    Mesh* mesh;
};

inline std::vector<Delivered>& Deliveries()
{
    static std::vector<Delivered> d;
    return d;
}

inline void RecordDelivery(Object* owner, const MessageIdentifier& message, Mesh& mesh)
{
    Deliveries().push_back({owner, message.messageName, &mesh});
}

inline int CountDeliveries(const std::string& message)
{
    int n = 0;
    for (const Delivered& d : Deliveries())
        n += d.message == message ? 1 : 0;
    return n;
}

struct MeshDeleter
{
    void operator()(Mesh* m) const
    {
        if (m != nullptr)
            QUARN_DELETE(m, kMemGeometry);
    }
};

inline Mesh* NewMesh()
{
    return QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
}

// A quad of four vertices in the z = 0 plane, from (x0, y0) to (x1, y1), two triangles.
inline void MakeQuad(Mesh& mesh, float x0, float y0, float x1, float y1)
{
    const Vector3f v[4] = {Vector3f(x0, y0, 0), Vector3f(x1, y0, 0), Vector3f(x1, y1, 0), Vector3f(x0, y1, 0)};
    mesh.SetVertices(v, 4);
    const int32_t tris[6] = {0, 2, 1, 0, 3, 2};
    mesh.SetIndicesFrom32(tris, 6, 0, kMeshTopologyTriangles, true);
}
} // namespace mesh_helpers
