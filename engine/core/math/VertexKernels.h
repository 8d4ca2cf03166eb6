#pragma once
// Leaf kernels that transform and skin whole vertex ranges. They trust their arguments:
// every range holds at least one vertex and ends exactly at source end.
#include <cstdint>

class Matrix4x4f;

// Transform kernels, indexed by 6 * channel set (0 position, 1 + normal, 2 + normal and
// tangent) + extra bytes / 4 (0 to 20 extra bytes copied per vertex).
typedef void (*TransformVerticesFunc)(const void* sourceBegin, const void* sourceEnd, const void* extraSource,
                                      const Matrix4x4f& matrix, void* destination, int sourceStride,
                                      const void* tangentSource);
namespace vertexkernels
{
extern const TransformVerticesFunc TransformVertices[18];
}

// Sprite kernels: 0 position, colour, uv; 1 adds the normal; 2 adds normal and tangent.
typedef void (*TransformSpriteVerticesFunc)(const void* sourceBegin, const void* sourceEnd, const Matrix4x4f& matrix,
                                            void* destination, uint32_t color);
extern const TransformSpriteVerticesFunc TransformSpriteVertices[3];
// The same with the matrix's columns 0 (mirrorX) and 1 (mirrorY) negated: the bits the plain
// kernels give for a matrix so negated, without making that matrix.
typedef void (*TransformSpriteVerticesMirroredFunc)(const void* sourceBegin, const void* sourceEnd,
                                                    const Matrix4x4f& matrix, bool mirrorX, bool mirrorY,
                                                    void* destination, uint32_t color);
extern const TransformSpriteVerticesMirroredFunc TransformSpriteVerticesMirrored[3];

// Skinning kernels, indexed by 3 * (0 for 1 bone, 1 for 2 bones, 2 for 4 bones) + channels
// (0 position, 1 position and normal, 2 position, normal and tangent).
typedef void (*SkinVerticesFunc)(const Matrix4x4f* bones, const void* sourceBegin, const void* sourceEnd,
                                 const void* influences, void* destination);
extern const SkinVerticesFunc SkinVertices[9];

// The kernel for a mesh, or null when there is none (tangents without normals, or a bone
// count other than 1, 2 or 4).
SkinVerticesFunc GetSkinVerticesFunc(int bonesPerVertex, bool hasNormals, bool hasTangents);

struct BoneInfluence2
{
    float weight[2];
    int32_t boneIndex[2];
};

struct BoneInfluence4
{
    float weight[4];
    int32_t boneIndex[4];
};
