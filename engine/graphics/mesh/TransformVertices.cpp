#include "engine/graphics/mesh/TransformVertices.h"

#include <cstring>

#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/VertexKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace transformvertices_detail
{
// The arithmetic of the core's kernels, term by term in the same order, so that every path
// writes the same bits.
inline void TransformPoint(const float* m, const uint8_t* source, uint8_t* destination)
{
    float p[3], r[3];
    std::memcpy(p, source, 12);
    for (int row = 0; row < 3; ++row)
        r[row] = m[12 + row] + m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2];
    std::memcpy(destination, r, 12);
}

inline void TransformDirection(const float* m, const uint8_t* source, uint8_t* destination)
{
    float d[3], r[3];
    std::memcpy(d, source, 12);
    for (int row = 0; row < 3; ++row)
        r[row] = m[row] * d[0] + m[4 + row] * d[1] + m[8 + row] * d[2];
    std::memcpy(destination, r, 12);
}

#if defined(__SSE2__)
// The same terms in the same order, one matrix row per lane: the same bits as the scalar form.
struct ColumnsSSE
{
    __m128 c0, c1, c2, c3;
    explicit ColumnsSSE(const float* m)
        : c0(_mm_loadu_ps(m)), c1(_mm_loadu_ps(m + 4)), c2(_mm_loadu_ps(m + 8)), c3(_mm_loadu_ps(m + 12))
    {
    }
};

inline void Load3SSE(const uint8_t* p, __m128& x, __m128& y, __m128& z)
{
    const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
    const __m128 zz = _mm_load_ss(reinterpret_cast<const float*>(p + 8));
    x = _mm_shuffle_ps(xy, xy, 0x00);
    y = _mm_shuffle_ps(xy, xy, 0x55);
    z = _mm_shuffle_ps(zz, zz, 0x00);
}

inline void Store3SSE(uint8_t* p, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
    _mm_store_ss(reinterpret_cast<float*>(p + 8), _mm_movehl_ps(v, v));
}

inline void TransformPoint(const ColumnsSSE& m, const uint8_t* source, uint8_t* destination)
{
    __m128 x, y, z;
    Load3SSE(source, x, y, z);
    __m128 r = _mm_add_ps(m.c3, _mm_mul_ps(m.c0, x));
    r = _mm_add_ps(r, _mm_mul_ps(m.c1, y));
    Store3SSE(destination, _mm_add_ps(r, _mm_mul_ps(m.c2, z)));
}

inline void TransformDirection(const ColumnsSSE& m, const uint8_t* source, uint8_t* destination)
{
    __m128 x, y, z;
    Load3SSE(source, x, y, z);
    __m128 r = _mm_mul_ps(m.c0, x);
    r = _mm_add_ps(r, _mm_mul_ps(m.c1, y));
    Store3SSE(destination, _mm_add_ps(r, _mm_mul_ps(m.c2, z)));
}
typedef ColumnsSSE LoopMatrix;
#else
struct ScalarColumns
{
    const float* m;
    explicit ScalarColumns(const float* matrix) : m(matrix) {}
};
inline void TransformPoint(const ScalarColumns& c, const uint8_t* source, uint8_t* destination)
{
    TransformPoint(c.m, source, destination);
}
inline void TransformDirection(const ScalarColumns& c, const uint8_t* source, uint8_t* destination)
{
    TransformDirection(c.m, source, destination);
}
typedef ScalarColumns LoopMatrix;
#endif

// The 4x4 copy used for positions: column 0 negated under mirror x, column 1 under mirror y.
inline void MirroredMatrix(const Matrix4x4f& matrix, uint32_t flags, float out[16])
{
    std::memcpy(out, matrix.m_Data, 64);
    if (flags & kTransformMirrorX)
        for (int i = 0; i < 4; ++i)
            out[i] = -out[i];
    if (flags & kTransformMirrorY)
        for (int i = 4; i < 8; ++i)
            out[4 + (i - 4)] = -out[4 + (i - 4)];
}

// The normal matrix in the 4x4 column layout (translation zero).
inline void NormalMatrix(const Matrix4x4f& matrix, uint32_t flags, float out[16])
{
    std::memcpy(out, matrix.m_Data, 64);
    if ((flags & kTransformInverseTranspose) == 0)
        return;
    Matrix3x3f n(matrix);
    n.InvertTranspose();
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out[r + 4 * c] = n.Get(r, c);
}

template <bool kAnyFlags, bool kHasNormal, bool kHasTangent>
void GenericLoop(uint8_t* dst, const Matrix4x4f& matrix, uint32_t count, const uint8_t* src, int32_t normalOffset,
                 int32_t tangentOffset, uint32_t stride, const uint8_t* copySource, uint32_t copyStride,
                 uint32_t copyWords, uint32_t flags, uint32_t color)
{
    float positionMatrix[16];
    float normalMatrix[16];
    MirroredMatrix(matrix, flags, positionMatrix);
    NormalMatrix(matrix, flags, normalMatrix);
    const float* m = matrix.m_Data;
    const LoopMatrix positionColumns(positionMatrix);
    const LoopMatrix normalColumns(normalMatrix);
    const LoopMatrix tangentColumns(m);
    const float sign = (flags & kTransformNegateGenerated) ? -1.0f : 1.0f;
    const float generatedNormal[3] = {sign * normalMatrix[8], sign * normalMatrix[9], sign * normalMatrix[10]};
    const float generatedTangent[4] = {m[0], m[1], m[2], sign};
    for (uint32_t v = 0; v < count; ++v, src += stride)
    {
        TransformPoint(positionColumns, src, dst);
        dst += 12;
        if (kHasNormal)
        {
            TransformDirection(normalColumns, src + normalOffset, dst);
            dst += 12;
        }
        else if (kAnyFlags && (flags & kTransformGenerateNormal))
        {
            std::memcpy(dst, generatedNormal, 12);
            dst += 12;
        }
        if (kAnyFlags && (flags & kTransformWriteColor))
        {
            std::memcpy(dst, &color, 4);
            dst += 4;
        }
        if (copySource != nullptr)
        {
            std::memcpy(dst, copySource, copyWords * 4);
            dst += copyWords * 4;
            copySource += copyStride;
        }
        if (kAnyFlags && (flags & kTransformWriteZeroPair))
        {
            std::memset(dst, 0, 8);
            dst += 8;
        }
        if (kHasTangent)
        {
            TransformDirection(tangentColumns, src + tangentOffset, dst);
            std::memcpy(dst + 12, src + tangentOffset + 12, 4);
            dst += 16;
        }
        else if (kAnyFlags && (flags & kTransformGenerateTangent))
        {
            std::memcpy(dst, generatedTangent, 16);
            dst += 16;
        }
    }
}
} // namespace transformvertices_detail

uint32_t GetTransformedVertexSize(int32_t normalOffset, int32_t tangentOffset, const uint8_t* copySource,
                                  uint32_t copySize, uint32_t flags)
{
    uint32_t size = 12;
    if (normalOffset >= 0 || (flags & kTransformGenerateNormal))
        size += 12;
    if (flags & kTransformWriteColor)
        size += 4;
    if (copySource != nullptr)
        size += copySize / 4 * 4;
    if (flags & kTransformWriteZeroPair)
        size += 8;
    if (tangentOffset >= 0 || (flags & kTransformGenerateTangent))
        size += 16;
    return size;
}

void TransformVerticesGeneric(uint8_t* destination, const Matrix4x4f& matrix, uint32_t vertexCount,
                              const uint8_t* source, int32_t normalOffset, int32_t tangentOffset, uint32_t stride,
                              const uint8_t* copySource, uint32_t copyStride, uint32_t copySize, uint32_t flags,
                              uint32_t color)
{
    namespace d = transformvertices_detail;
    const bool anyFlags = (flags & 0x0F) != 0;
    const bool hasNormal = normalOffset >= 0;
    const bool hasTangent = tangentOffset >= 0;
    const uint32_t words = copySize / 4;
    typedef void (*Loop)(uint8_t*, const Matrix4x4f&, uint32_t, const uint8_t*, int32_t, int32_t, uint32_t,
                         const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
    static const Loop kLoops[8] = {
        d::GenericLoop<false, false, false>, d::GenericLoop<false, true, false>, d::GenericLoop<false, false, true>,
        d::GenericLoop<false, true, true>,   d::GenericLoop<true, false, false>, d::GenericLoop<true, true, false>,
        d::GenericLoop<true, false, true>,   d::GenericLoop<true, true, true>,
    };
    const int index = (anyFlags ? 4 : 0) + (hasNormal ? 1 : 0) + (hasTangent ? 2 : 0);
    kLoops[index](destination, matrix, vertexCount, source, normalOffset, tangentOffset, stride, copySource, copyStride,
                  words, flags, color);
}

int SelectSpriteVerticesKernel(int32_t normalOffset, int32_t tangentOffset, uint32_t stride, const uint8_t* copySource,
                               uint32_t copyStride, uint32_t copySize, uint32_t flags)
{
    if (!(flags & kTransformNegateGenerated) || normalOffset >= 0 || tangentOffset >= 0 || stride != 20 || copySize < 8 ||
        copySize > 11 || (copySource != nullptr && copyStride != stride) || !(flags & kTransformWriteColor) ||
        ((flags & kTransformGenerateTangent) && !(flags & kTransformGenerateNormal)))
        return -1;
    if (flags & kTransformGenerateNormal)
        return (flags & kTransformGenerateTangent) ? 2 : 1;
    return 0;
}

void TransformSpriteVerticesWithKernel(int kernel, uint8_t* destination, const Matrix4x4f& matrix, uint32_t vertexCount,
                                       const uint8_t* source, uint32_t flags, uint32_t color)
{
    TransformSpriteVerticesMirrored[kernel](source, source + size_t(vertexCount) * 20, matrix,
                                            (flags & kTransformMirrorX) != 0, (flags & kTransformMirrorY) != 0,
                                            destination, color);
}

void TransformVertices(uint8_t* destination, const Matrix4x4f& matrix, uint32_t vertexCount, const uint8_t* source,
                       int32_t normalOffset, int32_t tangentOffset, uint32_t stride, const uint8_t* copySource,
                       uint32_t copyStride, uint32_t copySize, uint32_t flags, uint32_t color)
{
    if (vertexCount == 0)
        return;
    const bool hasNormal = normalOffset >= 0;
    const bool hasTangent = tangentOffset >= 0;

    // 1. The packed 20-byte sprite vertex: position and two words at byte 12.
    const int spriteKernel =
        SelectSpriteVerticesKernel(normalOffset, tangentOffset, stride, copySource, copyStride, copySize, flags);
    if (spriteKernel >= 0)
    {
        TransformSpriteVerticesWithKernel(spriteKernel, destination, matrix, vertexCount, source, flags, color);
        return;
    }

    // 2. Many copied bytes, or a copy source walking at its own stride.
    if (copySize > 23 || (copySource != nullptr && copyStride != stride))
    {
        TransformVerticesGeneric(destination, matrix, vertexCount, source, normalOffset, tangentOffset, stride,
                                 copySource, copyStride, copySize, flags, color);
        return;
    }

    // 3. No flags: the core's kernels by source channels and copied words. They read the normal
    // at byte 12, so another normal offset takes the generic path.
    if (flags == 0 && (!hasTangent || hasNormal) && (!hasNormal || normalOffset == 12))
    {
        const int channels = hasTangent ? 2 : (hasNormal ? 1 : 0);
        const int words = copySource != nullptr ? int(copySize / 4) : 0;
        // The kernels advance the copy pointer even when they copy nothing: never hand them null.
        vertexkernels::TransformVertices[6 * channels + words](
            source, source + size_t(vertexCount) * stride, copySource != nullptr ? copySource : source, matrix,
            destination, int(stride), hasTangent ? source + tangentOffset : nullptr);
        return;
    }

    // 4.
    TransformVerticesGeneric(destination, matrix, vertexCount, source, normalOffset, tangentOffset, stride, copySource,
                             copyStride, copySize, flags, color);
}
