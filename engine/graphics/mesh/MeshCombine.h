#pragma once
// Merging sub-meshes of several meshes into one: the vertex half (shared with static
// batching, which passes a second mesh per instance for additional streams) and the index
// half, and the whole combine with its checks and messages.
#include <cstddef>
#include <cstdint>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector4f.h"

class Mesh;
struct MinMaxAABB;

// One instance of a combine. The additional-streams mesh, when present, supplies every
// channel it has; the mesh supplies the rest.
struct MeshCombineInstance
{
    Mesh* mesh = nullptr;
    Mesh* additionalStreams = nullptr;
    int32_t subMeshIndex = 0;
    Matrix4x4f transform = Matrix4x4f().SetIdentity();
    Vector4f lightmapScaleOffset = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    Vector4f realtimeLightmapScaleOffset = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    int32_t vertexOffset = 0;
};

// Indices stay 16-bit: a combine of more vertices than this is refused.
const uint32_t kMaxCombinedVertices = 65535;

// True when the instance can take part: a mesh with CPU vertex data, a sub-mesh inside it and
// an additional-streams mesh (if any) of the same vertex count.
bool IsCombineInstanceUsable(const MeshCombineInstance& instance);

// The vertex half: the target is cleared and receives every usable instance's vertices (the
// channel union), renamed to `name`. `outInstanceBounds`, when given (one per instance), receives
// the exact box of each instance's vertices as written into the target.
void CombineMeshVerticesIntoMesh(const MeshCombineInstance* instances, size_t count, const char* name, Mesh& target,
                                 bool useMatrices, MinMaxAABB* outInstanceBounds = nullptr);
// The index half: one sub-mesh with every instance's triangles, or one sub-mesh per instance.
// Mirrored instances (negative 3x3 determinant) have their index lists reversed. The sub-meshes'
// vertex ranges come from the copy itself; their boxes are computed unless `subMeshBounds` is
// false (a caller that recalculates every bound afterwards). `instanceBounds`, when given (one
// per instance), is the box in the target of the vertices each instance's sub-mesh names, taken
// for the sub-mesh boxes instead of scanning the indices again: the vertex half's boxes qualify
// when every instance's sub-mesh names every vertex of its mesh, which only the caller knows.
void CombineMeshIndicesIntoMesh(const MeshCombineInstance* instances, size_t count, Mesh& target,
                                bool mergeSubMeshes, bool useVertexOffsets, bool subMeshBounds = true,
                                const MinMaxAABB* instanceBounds = nullptr);
