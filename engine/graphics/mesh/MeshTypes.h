#pragma once
// The plain records of a mesh: sub-meshes, bone weights and blend shapes, with their
// serialized forms.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Vector3f.h"

enum MeshTopology : int32_t
{
    kMeshTopologyTriangles = 0,
    kMeshTopologyTriangleStrip = 1,
    kMeshTopologyQuads = 2,
    kMeshTopologyLines = 3,
    kMeshTopologyLineStrip = 4,
    kMeshTopologyPoints = 5,
};

struct SubMesh
{
    // Range of the triangle-list copy of a strip or quad sub-mesh in the uploaded indices.
    uint32_t triangleListFirstByte;
    uint32_t triangleListIndexCount;
    AABB localAABB;
    uint32_t firstByte;
    uint32_t indexCount;
    int32_t topology;
    uint32_t firstVertex;
    uint32_t vertexCount;

    SubMesh()
        : triangleListFirstByte(0), triangleListIndexCount(0), localAABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)),
          firstByte(0), indexCount(0), topology(kMeshTopologyTriangles), firstVertex(0), vertexCount(0)
    {
    }
    static const char* GetTypeString() { return "SubMesh"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer);
};

struct BoneWeights4
{
    float weight[4];
    int32_t boneIndex[4];
    static const char* GetTypeString() { return "BoneWeights4"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer);
};
static_assert(sizeof(BoneWeights4) == 32, "the four-bone skin buffer layout");

struct BoneWeights2
{
    float weight[2];
    int32_t boneIndex[2];
};
static_assert(sizeof(BoneWeights2) == 16, "the two-bone skin buffer layout");

struct BlendShapeVertex
{
    Vector3f vertex;
    Vector3f normal;
    Vector3f tangent;
    uint32_t index;
    static const char* GetTypeString() { return "BlendShapeVertex"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer);
};

struct MeshBlendShape
{
    uint32_t firstVertex;
    uint32_t vertexCount;
    bool hasNormals;
    bool hasTangents;
    static const char* GetTypeString() { return "MeshBlendShape"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer);
};

struct MeshBlendShapeChannel
{
    core::string name;
    uint32_t nameHash;
    int32_t frameIndex;
    int32_t frameCount;
    static const char* GetTypeString() { return "MeshBlendShapeChannel"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer);
};

struct BlendShapeData
{
    dynamic_array<BlendShapeVertex> vertices;
    dynamic_array<MeshBlendShape> shapes;
    dynamic_array<MeshBlendShapeChannel> channels;
    dynamic_array<float> fullWeights;

    explicit BlendShapeData(MemLabelId label = kMemGeometry)
        : vertices(label), shapes(label), channels(label), fullWeights(label)
    {
    }
    void Clear()
    {
        vertices.clear_dealloc();
        shapes.clear_dealloc();
        channels.clear_dealloc();
        fullWeights.clear_dealloc();
    }
    // Adds the deltas of every channel weighted above 0.0001 to four vertices' accumulators,
    // laid out by component (four x, four y, four z); normals only when given. Frames and
    // vertices outside their arrays are skipped.
    void EvaluateFourVertices(const uint32_t vertexIndices[4], const float* channelWeights, float* positions,
                              float* normals) const;

    static const char* GetTypeString() { return "BlendShapeData"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer);
};
