#pragma once
// A mesh's vertex data quantised into packed bit vectors, as stored with compression on.
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/object/serialize/PackedBitVector.h"

class Mesh;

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
