#pragma once
// A mesh's vertex data quantised into packed bit vectors, as stored with compression on.
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/object/serialize/PackedBitVector.h"

class Mesh;

// What a mesh read may make, in either form: 256 MB of vertices of the widest layout (eight
// channels of four 32-bit values, 128 bytes a vertex), so 2097152 vertices. A mesh keeps its
// indices in 16 bits (32-bit indices given to it are narrowed), so no index reaches past vertex
// 65535 and the count is 32 times what a mesh can index. A larger stated count is refused even
// when it reads as few bytes (absent channels, or a packed stream of bit size 0, whose every value
// is its start).
constexpr uint64_t kMaxReadVertexDataSize = 256u * 1024u * 1024u;
constexpr uint32_t kMaxReadVertexCount = uint32_t(kMaxReadVertexDataSize / (8 * 4 * 4));
// Six indices a vertex of that count, what a closed triangle mesh uses (two triangles a vertex):
// 12582912 indices, unpacked as 16-bit values into 24 MB.
constexpr uint32_t kMaxReadIndexCount = 6 * kMaxReadVertexCount;

// Bits per value for each kind of data, from a mesh's compression level.
struct MeshCompressionSettings
{
    int positionBits;
    int normalBits; // normals and tangents
    int uvBits;
    int colorBits;
};
// Levels 1 to 3 (anything else: level 1's widths).
MeshCompressionSettings GetMeshCompressionSettings(int level);

class CompressedMesh
{
public:
    PackedFloatVector m_Vertices;
    PackedFloatVector m_UV;
    PackedFloatVector m_Normals;
    PackedFloatVector m_Tangents;
    PackedIntVector m_Weights;
    PackedIntVector m_NormalSigns;
    PackedIntVector m_TangentSigns;
    PackedFloatVector m_FloatColors;
    PackedIntVector m_BoneIndices;
    PackedIntVector m_Triangles;
    uint32_t m_UVInfo = 0;

    bool IsValid() const;
    // Refuses corrupt or short data with "Corrupt compressed mesh", leaving the mesh as it was.
    bool Decompress(Mesh& mesh) const;
    void Compress(Mesh& mesh, const MeshCompressionSettings& settings);
    bool IsEmpty() const;

    static const char* GetTypeString() { return "CompressedMesh"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer);

private:
    bool CheckDataLengths(uint32_t vertexCount) const;
};
