#pragma once
// CPU transformation of one object's vertices into world space, written back to back into a
// dynamic vertex buffer for batched drawing. Output per vertex, each part under its condition:
// position (3 floats), normal (3 floats), colour (4 bytes, flag 0x2), the copied words,
// 8 zero bytes (flag 0x4), tangent (4 floats).
#include <cstdint>

class Matrix4x4f;

enum TransformVerticesFlags : uint32_t
{
    kTransformGenerateNormal = 0x01,   // the source has no normal: write a generated one
    kTransformWriteColor = 0x02,       // write the colour argument
    kTransformWriteZeroPair = 0x04,    // 8 zero bytes after the copied words
    kTransformGenerateTangent = 0x08,  // the source has no tangent: write a generated one
    kTransformInverseTranspose = 0x10, // normals by the inverse transpose of the 3x3 part
    kTransformNegateGenerated = 0x20,  // generated normals negated, generated tangents w = -1
    kTransformMirrorX = 0x40,
    kTransformMirrorY = 0x80,
};

// normalOffset / tangentOffset < 0: the source has none. The position is at byte 0 of each
// source vertex. copySource may be null (no words copied); copySize / 4 whole words are copied.
void TransformVertices(uint8_t* destination, const Matrix4x4f& matrix, uint32_t vertexCount, const uint8_t* source,
                       int32_t normalOffset, int32_t tangentOffset, uint32_t stride, const uint8_t* copySource,
                       uint32_t copyStride, uint32_t copySize, uint32_t flags, uint32_t color);

// The packed 20-byte sprite vertex (position, then two words copied at byte 12) has kernels
// of its own: the one TransformVertices takes for these arguments (-1 when it takes another
// path), so that a caller drawing one mesh many times chooses once.
int SelectSpriteVerticesKernel(int32_t normalOffset, int32_t tangentOffset, uint32_t stride, const uint8_t* copySource,
                               uint32_t copyStride, uint32_t copySize, uint32_t flags);
// TransformVertices with the kernel SelectSpriteVerticesKernel gave for its arguments.
void TransformSpriteVerticesWithKernel(int kernel, uint8_t* destination, const Matrix4x4f& matrix, uint32_t vertexCount,
                                       const uint8_t* source, uint32_t flags, uint32_t color);

void TransformVerticesGeneric(uint8_t* destination, const Matrix4x4f& matrix, uint32_t vertexCount,
                              const uint8_t* source, int32_t normalOffset, int32_t tangentOffset, uint32_t stride,
                              const uint8_t* copySource, uint32_t copyStride, uint32_t copySize, uint32_t flags,
                              uint32_t color);

// Bytes written per vertex for the given flags and source channels.
uint32_t GetTransformedVertexSize(int32_t normalOffset, int32_t tangentOffset, const uint8_t* copySource,
                                  uint32_t copySize, uint32_t flags);
