#include "engine/core/math/VertexKernels.h"

#include <cmath>
#include <cstring>

#include "engine/core/math/Matrix4x4f.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
struct Float3
{
    float v[3];
};

inline Float3 Load3(const uint8_t* p)
{
    Float3 r;
    std::memcpy(r.v, p, sizeof(r.v));
    return r;
}

inline void Store3(uint8_t* p, const Float3& f)
{
    std::memcpy(p, f.v, sizeof(f.v));
}

// column 3 + column 0 * x + column 1 * y + column 2 * z, rows 0 to 2.
inline Float3 TransformPoint(const float* m, const Float3& p)
{
    Float3 r;
    for (int row = 0; row < 3; ++row)
        r.v[row] = m[12 + row] + m[row] * p.v[0] + m[4 + row] * p.v[1] + m[8 + row] * p.v[2];
    return r;
}

inline Float3 TransformDirection(const float* m, const Float3& d)
{
    Float3 r;
    for (int row = 0; row < 3; ++row)
        r.v[row] = m[row] * d.v[0] + m[4 + row] * d.v[1] + m[8 + row] * d.v[2];
    return r;
}

#if defined(__SSE2__)
// Four lanes of the matrix columns; each lane computes one row with the scalar helpers' terms
// in their order, so both forms give the same bits.
struct ColumnsSSE
{
    __m128 c0, c1, c2, c3;
    explicit ColumnsSSE(const float* m)
        : c0(_mm_loadu_ps(m)), c1(_mm_loadu_ps(m + 4)), c2(_mm_loadu_ps(m + 8)), c3(_mm_loadu_ps(m + 12))
    {
    }
    explicit ColumnsSSE(const __m128 c[4]) : c0(c[0]), c1(c[1]), c2(c[2]), c3(c[3]) {}
};

// x, y, z of a 12-byte vector, each broadcast; reads exactly 12 bytes.
inline void Load3SSE(const uint8_t* p, __m128& x, __m128& y, __m128& z)
{
    const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
    const __m128 zz = _mm_load_ss(reinterpret_cast<const float*>(p + 8));
    x = _mm_shuffle_ps(xy, xy, 0x00);
    y = _mm_shuffle_ps(xy, xy, 0x55);
    z = _mm_shuffle_ps(zz, zz, 0x00);
}

inline __m128 TransformPointSSE(const ColumnsSSE& m, const uint8_t* p)
{
    __m128 x, y, z;
    Load3SSE(p, x, y, z);
    __m128 r = _mm_add_ps(m.c3, _mm_mul_ps(m.c0, x));
    r = _mm_add_ps(r, _mm_mul_ps(m.c1, y));
    return _mm_add_ps(r, _mm_mul_ps(m.c2, z));
}

inline __m128 TransformDirectionSSE(const ColumnsSSE& m, const uint8_t* p)
{
    __m128 x, y, z;
    Load3SSE(p, x, y, z);
    __m128 r = _mm_mul_ps(m.c0, x);
    r = _mm_add_ps(r, _mm_mul_ps(m.c1, y));
    return _mm_add_ps(r, _mm_mul_ps(m.c2, z));
}

// Writes exactly 12 bytes.
inline void Store3SSE(uint8_t* p, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
    _mm_store_ss(reinterpret_cast<float*>(p + 8), _mm_movehl_ps(v, v));
}
#endif

template <int kChannels, int kExtraBytes>
void TransformVerticesKernel(const void* sourceBegin, const void* sourceEnd, const void* extraSource,
                             const Matrix4x4f& matrix, void* destination, int sourceStride,
                             const void* tangentSource)
{
    const float* m = matrix.m_Data;
    const uint8_t* src = static_cast<const uint8_t*>(sourceBegin);
    const uint8_t* end = static_cast<const uint8_t*>(sourceEnd);
    const uint8_t* extra = static_cast<const uint8_t*>(extraSource);
    const uint8_t* tangent = static_cast<const uint8_t*>(tangentSource);
    uint8_t* dst = static_cast<uint8_t*>(destination);
#if defined(__SSE2__)
    const ColumnsSSE columns(m);
#endif
    while (src != end)
    {
#if defined(__SSE2__)
        Store3SSE(dst, TransformPointSSE(columns, src));
#else
        Store3(dst, TransformPoint(m, Load3(src)));
#endif
        dst += 12;
        if (kChannels >= 1)
        {
#if defined(__SSE2__)
            Store3SSE(dst, TransformDirectionSSE(columns, src + 12));
#else
            Store3(dst, TransformDirection(m, Load3(src + 12)));
#endif
            dst += 12;
        }
        if (kExtraBytes > 0)
        {
            std::memcpy(dst, extra, kExtraBytes);
            dst += kExtraBytes;
        }
        if (kChannels >= 2)
        {
#if defined(__SSE2__)
            Store3SSE(dst, TransformDirectionSSE(columns, tangent));
#else
            Store3(dst, TransformDirection(m, Load3(tangent)));
#endif
            std::memcpy(dst + 12, tangent + 12, 4); // handedness copied bit for bit
            dst += 16;
            tangent += sourceStride;
        }
        src += sourceStride;
        extra += sourceStride;
    }
}

// Position columns 0 and 1 negated under the mirror flags: negation is exact, so this gives the
// bits of the plain kernel handed a matrix whose columns were negated first, without the copy.
template <int kKernel>
void TransformSpriteMirroredKernel(const void* sourceBegin, const void* sourceEnd, const Matrix4x4f& matrix,
                                   bool mirrorX, bool mirrorY, void* destination, uint32_t color)
{
    const float* m = matrix.m_Data;
    const uint8_t* src = static_cast<const uint8_t*>(sourceBegin);
    const uint8_t* end = static_cast<const uint8_t*>(sourceEnd);
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const Float3 normal = {{-m[8], -m[9], -m[10]}};
    const float tangent[4] = {mirrorX ? -m[0] : m[0], mirrorX ? -m[1] : m[1], mirrorX ? -m[2] : m[2], -1.0f};
#if defined(__SSE2__)
    ColumnsSSE columns(m);
    const __m128 sign = _mm_set1_ps(-0.0f);
    if (mirrorX)
        columns.c0 = _mm_xor_ps(columns.c0, sign);
    if (mirrorY)
        columns.c1 = _mm_xor_ps(columns.c1, sign);
#else
    float mirrored[16];
    std::memcpy(mirrored, m, sizeof(mirrored));
    for (int i = 0; i < 4; ++i)
    {
        if (mirrorX)
            mirrored[i] = -mirrored[i];
        if (mirrorY)
            mirrored[4 + i] = -mirrored[4 + i];
    }
#endif
#if defined(__SSE2__)
    const __m128 colorBits = _mm_castsi128_ps(_mm_set1_epi32(int32_t(color)));
#endif
    while (src != end)
    {
#if defined(__SSE2__)
        if (kKernel == 0)
        {
            // The position and the colour after it in one store: x, y, z from the transform and
            // the colour's bits in the last lane, the bytes the two stores below write.
            const __m128 p = TransformPointSSE(columns, src);
            _mm_storeu_ps(reinterpret_cast<float*>(dst), _mm_movelh_ps(p, _mm_unpackhi_ps(p, colorBits)));
            std::memcpy(dst + 16, src + 12, 8);
            dst += 24;
            src += 20;
            continue;
        }
        Store3SSE(dst, TransformPointSSE(columns, src));
#else
        Store3(dst, TransformPoint(mirrored, Load3(src)));
#endif
        dst += 12;
        if (kKernel >= 1)
        {
            Store3(dst, normal);
            dst += 12;
        }
        std::memcpy(dst, &color, 4);
        std::memcpy(dst + 4, src + 12, 8);
        dst += 12;
        if (kKernel >= 2)
        {
            std::memcpy(dst, tangent, 16);
            dst += 16;
        }
        src += 20;
    }
}

template <int kKernel>
void TransformSpriteKernel(const void* sourceBegin, const void* sourceEnd, const Matrix4x4f& matrix,
                           void* destination, uint32_t color)
{
    TransformSpriteMirroredKernel<kKernel>(sourceBegin, sourceEnd, matrix, false, false, destination, color);
}

template <int kBones>
inline void BlendBones(const Matrix4x4f* bones, const uint8_t* influence, float* out)
{
    if (kBones == 1)
    {
        int32_t index;
        std::memcpy(&index, influence, 4);
        std::memcpy(out, bones[index].m_Data, 64);
        return;
    }
    float weights[kBones];
    int32_t indices[kBones];
    std::memcpy(weights, influence, sizeof(weights));
    std::memcpy(indices, influence + sizeof(weights), sizeof(indices));
    const float* b0 = bones[indices[0]].m_Data;
    for (int i = 0; i < 16; ++i)
        out[i] = weights[0] * b0[i];
    for (int k = 1; k < kBones; ++k)
    {
        const float* bk = bones[indices[k]].m_Data;
        for (int i = 0; i < 16; ++i)
            out[i] = std::fma(weights[k], bk[i], out[i]);
    }
}

#if defined(__SSE2__)
// The weighted sum of the vertex's bone matrices, column by column.
template <int kBones>
inline __attribute__((always_inline)) void BlendBonesSSE(const Matrix4x4f* bones, const uint8_t* influence,
                                                         __m128 c[4])
{
    if (kBones == 1)
    {
        int32_t index;
        std::memcpy(&index, influence, 4);
        const float* b = bones[index].m_Data;
        for (int i = 0; i < 4; ++i)
            c[i] = _mm_loadu_ps(b + 4 * i);
        return;
    }
    float weights[kBones];
    int32_t indices[kBones];
    std::memcpy(weights, influence, sizeof(weights));
    std::memcpy(indices, influence + sizeof(weights), sizeof(indices));
    const float* b0 = bones[indices[0]].m_Data;
    const __m128 w0 = _mm_set1_ps(weights[0]);
    for (int i = 0; i < 4; ++i)
        c[i] = _mm_mul_ps(w0, _mm_loadu_ps(b0 + 4 * i));
    for (int k = 1; k < kBones; ++k)
    {
        const float* bk = bones[indices[k]].m_Data;
        const __m128 wk = _mm_set1_ps(weights[k]);
        for (int i = 0; i < 4; ++i)
            c[i] = _mm_add_ps(c[i], _mm_mul_ps(wk, _mm_loadu_ps(bk + 4 * i)));
    }
}
#endif

template <int kBones, int kChannels>
inline __attribute__((always_inline)) void SkinKernelBody(const Matrix4x4f* bones, const void* sourceBegin,
                                                          const void* sourceEnd, const void* influences,
                                                          void* destination)
{
    constexpr int kInfluenceSize = kBones == 1 ? 4 : kBones * 8;
    constexpr int kVertexSize = kChannels == 0 ? 12 : (kChannels == 1 ? 24 : 40);
    const uint8_t* src = static_cast<const uint8_t*>(sourceBegin);
    const uint8_t* end = static_cast<const uint8_t*>(sourceEnd);
    const uint8_t* influence = static_cast<const uint8_t*>(influences);
    uint8_t* dst = static_cast<uint8_t*>(destination);
#if defined(__SSE2__)
    // The blended matrix as four column registers; each vector is the sum of the columns
    // scaled by its broadcast components (12-byte loads and stores: nothing past a vertex).
    while (src != end)
    {
        __m128 c[4];
        BlendBonesSSE<kBones>(bones, influence, c);
        const ColumnsSSE blend(c);
        Store3SSE(dst, TransformPointSSE(blend, src));
        if (kChannels >= 1)
            Store3SSE(dst + 12, TransformDirectionSSE(blend, src + 12));
        if (kChannels >= 2)
        {
            Store3SSE(dst + 24, TransformDirectionSSE(blend, src + 24));
            std::memcpy(dst + 36, src + 36, 4);
        }
        src += kVertexSize;
        dst += kVertexSize;
        influence += kInfluenceSize;
    }
#else
    float blend[16];
    while (src != end)
    {
        BlendBones<kBones>(bones, influence, blend);
        Store3(dst, TransformPoint(blend, Load3(src)));
        if (kChannels >= 1)
            Store3(dst + 12, TransformDirection(blend, Load3(src + 12)));
        if (kChannels >= 2)
        {
            Store3(dst + 24, TransformDirection(blend, Load3(src + 24)));
            std::memcpy(dst + 36, src + 36, 4);
        }
        src += kVertexSize;
        dst += kVertexSize;
        influence += kInfluenceSize;
    }
#endif
}

template <int kBones, int kChannels>
void SkinKernel(const Matrix4x4f* bones, const void* sourceBegin, const void* sourceEnd, const void* influences,
                void* destination)
{
    SkinKernelBody<kBones, kChannels>(bones, sourceBegin, sourceEnd, influences, destination);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same kernels built for processors with fused multiply-add instructions: each std::fma is
// then one instruction instead of a library call (same results). Chosen at run time.
template <int kBones, int kChannels>
__attribute__((target("fma"))) void SkinKernelFMA(const Matrix4x4f* bones, const void* sourceBegin,
                                                  const void* sourceEnd, const void* influences, void* destination)
{
    SkinKernelBody<kBones, kChannels>(bones, sourceBegin, sourceEnd, influences, destination);
}
const SkinVerticesFunc kSkinVerticesFMA[9] = {
    SkinKernelFMA<1, 0>, SkinKernelFMA<1, 1>, SkinKernelFMA<1, 2>, SkinKernelFMA<2, 0>, SkinKernelFMA<2, 1>,
    SkinKernelFMA<2, 2>, SkinKernelFMA<4, 0>, SkinKernelFMA<4, 1>, SkinKernelFMA<4, 2>,
};
bool HasFMA()
{
    static const bool has = __builtin_cpu_supports("fma");
    return has;
}
#endif
} // namespace

const TransformVerticesFunc vertexkernels::TransformVertices[18] = {
    TransformVerticesKernel<0, 0>,  TransformVerticesKernel<0, 4>,  TransformVerticesKernel<0, 8>,
    TransformVerticesKernel<0, 12>, TransformVerticesKernel<0, 16>, TransformVerticesKernel<0, 20>,
    TransformVerticesKernel<1, 0>,  TransformVerticesKernel<1, 4>,  TransformVerticesKernel<1, 8>,
    TransformVerticesKernel<1, 12>, TransformVerticesKernel<1, 16>, TransformVerticesKernel<1, 20>,
    TransformVerticesKernel<2, 0>,  TransformVerticesKernel<2, 4>,  TransformVerticesKernel<2, 8>,
    TransformVerticesKernel<2, 12>, TransformVerticesKernel<2, 16>, TransformVerticesKernel<2, 20>,
};

const TransformSpriteVerticesFunc TransformSpriteVertices[3] = {
    TransformSpriteKernel<0>,
    TransformSpriteKernel<1>,
    TransformSpriteKernel<2>,
};

const TransformSpriteVerticesMirroredFunc TransformSpriteVerticesMirrored[3] = {
    TransformSpriteMirroredKernel<0>,
    TransformSpriteMirroredKernel<1>,
    TransformSpriteMirroredKernel<2>,
};

const SkinVerticesFunc SkinVertices[9] = {
    SkinKernel<1, 0>, SkinKernel<1, 1>, SkinKernel<1, 2>, SkinKernel<2, 0>, SkinKernel<2, 1>,
    SkinKernel<2, 2>, SkinKernel<4, 0>, SkinKernel<4, 1>, SkinKernel<4, 2>,
};

SkinVerticesFunc GetSkinVerticesFunc(int bonesPerVertex, bool hasNormals, bool hasTangents)
{
    if (hasTangents && !hasNormals)
        return nullptr;
    int bones;
    switch (bonesPerVertex)
    {
        case 1: bones = 0; break;
        case 2: bones = 1; break;
        case 4: bones = 2; break;
        default: return nullptr;
    }
    const int channels = hasTangents ? 2 : (hasNormals ? 1 : 0);
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasFMA())
        return kSkinVerticesFMA[3 * bones + channels];
#endif
    return SkinVertices[3 * bones + channels];
}
