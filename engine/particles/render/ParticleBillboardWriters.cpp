// The eighteen billboard writers: every particle of render modes 0 to 3 becomes a quad of four
// vertices. Each writer is one instance of WriteQuads, specialised by its corner rule (fixed
// alignment, facing, velocity, stretched, horizontal/vertical), its rotation kind and whether it
// needs the general form (pivot, per-axis sizes, sprite factors).
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__SSE__)
#include <xmmintrin.h>
#endif
#if defined(__SSE__)
#include "engine/core/math/SimdEstimate.h"
#endif
#include "engine/core/memory/MemoryMacros.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleVertexStreams.h"

namespace particlebillboardwriters_detail
{
enum CornerRule
{
    kRuleFixed = 0,
    kRuleFacing = 1,
    kRuleVelocity = 2,
    kRuleStretched = 3,
    kRuleFlat = 4, // horizontal and vertical
};

const float kCornerSigns[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};

struct V3
{
    float x, y, z;
};
inline V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 Scale(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline V3 FromVec(const Vector3f& v) { return {v.x, v.y, v.z}; }
// Round to nearest, ties to even (the default rounding of the adds) without a library call.
inline float RoundNearest(float x)
{
    return std::fabs(x) < 4194304.0f ? (x + 12582912.0f) - 12582912.0f : std::nearbyint(x);
}

inline float Poly(float t)
{
    const float t2 = t * t;
    return t * (6.283185f + t2 * (-41.34166f + t2 * (81.60182f + t2 * (-76.56862f + t2 * 39.657032f))));
}

// The writers' sine and cosine, inlined into their loops.
inline float ApproxCos(float a)
{
    const float x = a * 0.15915494f;
    return Poly(0.25f - std::fabs(x - RoundNearest(x)));
}
inline float ApproxSin(float a)
{
    const float x = a * 0.15915494f - 0.25f;
    return Poly(0.25f - std::fabs(x - RoundNearest(x)));
}

// fmax and fmin without the library call (a NaN argument yields the other one, as they do).
inline float MaxF(float a, float b)
{
    return (a > b || b != b) ? a : b;
}
inline float MinF(float a, float b)
{
    return (a < b || b != b) ? a : b;
}

inline V3 NormalizeOr(V3 v, V3 fallback)
{
    const float l2 = Dot(v, v);
    if (!(l2 > 1e-30f))
        return fallback;
    return Scale(v, 1.0f / std::sqrt(l2));
}

// Columns of a 3x3 basis.
struct Basis
{
    V3 c[3];
    V3 Apply(V3 v) const { return Add(Add(Scale(c[0], v.x), Scale(c[1], v.y)), Scale(c[2], v.z)); }
};

inline Basis Columns3x3(const Matrix4x4f& m)
{
    Basis b;
    for (int k = 0; k < 3; ++k)
        b.c[k] = {m.Get(0, k), m.Get(1, k), m.Get(2, k)};
    return b;
}

inline V3 MulPoint(const Matrix4x4f& m, V3 p)
{
    return {m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 2) * p.z + m.Get(0, 3),
            m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 2) * p.z + m.Get(1, 3),
            m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3)};
}
inline V3 MulVector(const Matrix4x4f& m, V3 p)
{
    return {m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 2) * p.z,
            m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 2) * p.z,
            m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z};
}

// The stretch length's reciprocal square root: the processor's estimate, unrefined (relative error
// up to 1.5 * 2^-12, its own on each processor), and a fixed factor.
inline float StretchRsqrt(float x)
{
#if defined(__SSE__)
    return quarn::simd::RsqrtEstimate(x) * 1.0019569f;
#else
    return 1.0f / std::sqrt(x) * 1.0019569f;
#endif
}

struct UV
{
    float u, v;
};

// The sheet's corner UVs of frame n (grid) into table.
void GridCorners(const ParticleBuildRecord& r, float F, float n, UV table[4])
{
    const float tilesX = float(r.uvLayout & 0xFFFu);
    const float row = std::floor(F * (1.0f / tilesX));
    const float column = n - tilesX * row;
    const float uL = column * r.inverseTilesX;
    const float vB = 1.0f - r.inverseTilesY * (row + 1.0f);
    table[0] = {uL, vB + r.inverseTilesY};
    table[1] = {uL + r.inverseTilesX, vB + r.inverseTilesY};
    table[2] = {uL + r.inverseTilesX, vB};
    table[3] = {uL, vB};
}

void SpriteCorners(const ParticleSheetSprite& s, UV table[4])
{
    table[0] = {s.uMin, s.vMax};
    table[1] = {s.uMax, s.vMax};
    table[2] = {s.uMax, s.vMin};
    table[3] = {s.uMin, s.vMin};
}

inline void Put(uint8_t*& out, const void* data, size_t bytes)
{
    std::memcpy(out, data, bytes);
    out += bytes;
}

#if defined(__SSE2__)
// Four lanes of the writers' scalar forms above, operation for operation, so every lane gives
// the scalar result bit for bit.
inline __m128 AbsF4(__m128 x)
{
    return _mm_andnot_ps(_mm_castsi128_ps(_mm_set1_epi32(int32_t(0x80000000u))), x);
}
inline __m128 Select4(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
// Nearest, ties to even, as nearbyint: through the integer conversion below 2^31, where larger
// magnitudes (and NaN) are already whole.
inline __m128 RoundNearest4(__m128 x)
{
    const __m128 small = _mm_cmplt_ps(AbsF4(x), _mm_set1_ps(2147483648.0f));
    return Select4(small, _mm_cvtepi32_ps(_mm_cvtps_epi32(x)), x);
}
inline __m128 Poly4(__m128 t)
{
    const __m128 t2 = _mm_mul_ps(t, t);
    __m128 p = _mm_add_ps(_mm_set1_ps(-76.56862f), _mm_mul_ps(t2, _mm_set1_ps(39.657032f)));
    p = _mm_add_ps(_mm_set1_ps(81.60182f), _mm_mul_ps(t2, p));
    p = _mm_add_ps(_mm_set1_ps(-41.34166f), _mm_mul_ps(t2, p));
    p = _mm_add_ps(_mm_set1_ps(6.283185f), _mm_mul_ps(t2, p));
    return _mm_mul_ps(t, p);
}
inline __m128 ApproxCos4(__m128 a)
{
    const __m128 x = _mm_mul_ps(a, _mm_set1_ps(0.15915494f));
    return Poly4(_mm_sub_ps(_mm_set1_ps(0.25f), AbsF4(_mm_sub_ps(x, RoundNearest4(x)))));
}
inline __m128 ApproxSin4(__m128 a)
{
    const __m128 x = _mm_sub_ps(_mm_mul_ps(a, _mm_set1_ps(0.15915494f)), _mm_set1_ps(0.25f));
    return Poly4(_mm_sub_ps(_mm_set1_ps(0.25f), AbsF4(_mm_sub_ps(x, RoundNearest4(x)))));
}
inline __m128 MaxF4(__m128 a, __m128 b)
{
    return Select4(_mm_or_ps(_mm_cmpgt_ps(a, b), _mm_cmpunord_ps(b, b)), a, b);
}
inline __m128 MinF4(__m128 a, __m128 b)
{
    return Select4(_mm_or_ps(_mm_cmplt_ps(a, b), _mm_cmpunord_ps(b, b)), a, b);
}
#endif

#if defined(__SSE2__)
// Corners and normals of four quads without the general form, [lane][corner].
struct FixedQuadBlock
{
    V3 corners[4][4];
    V3 normals[4][4];
};

inline __m128 Gather4(const float* p, const size_t idx[4], bool contiguous)
{
    return contiguous ? _mm_loadu_ps(p + idx[0]) : _mm_setr_ps(p[idx[0]], p[idx[1]], p[idx[2]], p[idx[3]]);
}

inline __m128 Row4(const float row[4], __m128 x, __m128 y, __m128 z)
{
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(row[0]), x), _mm_mul_ps(_mm_set1_ps(row[1]), y)),
                                 _mm_mul_ps(_mm_set1_ps(row[2]), z)),
                      _mm_set1_ps(row[3]));
}

// Bp.Apply(L) for one output axis e; basis[k][e] is component e of column k, one per lane.
inline __m128 Apply4(const __m128 basis[3][3], int e, const __m128 L[3])
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(basis[0][e], L[0]), _mm_mul_ps(basis[1][e], L[1])),
                      _mm_mul_ps(basis[2][e], L[2]));
}

// NormalizeOr: v scaled by its reciprocal length, the fallback where the squared length is at or
// below the threshold (or NaN).
inline void NormalizeOr4(__m128 v[3], const float fallback[3])
{
    const __m128 l2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v[0], v[0]), _mm_mul_ps(v[1], v[1])), _mm_mul_ps(v[2], v[2]));
    const __m128 ok = _mm_cmpgt_ps(l2, _mm_set1_ps(1e-30f));
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(l2));
    for (int e = 0; e < 3; ++e)
        v[e] = Select4(ok, _mm_mul_ps(v[e], inv), _mm_set1_ps(fallback[e]));
}

inline void Cross4(const __m128 a[3], const __m128 b[3], __m128 out[3])
{
    out[0] = _mm_sub_ps(_mm_mul_ps(a[1], b[2]), _mm_mul_ps(a[2], b[1]));
    out[1] = _mm_sub_ps(_mm_mul_ps(a[2], b[0]), _mm_mul_ps(a[0], b[2]));
    out[2] = _mm_sub_ps(_mm_mul_ps(a[0], b[1]), _mm_mul_ps(a[1], b[0]));
}

// The scalar loop's steps for the fixed and facing rules without the general form, four
// particles at once (the facing rule's basis per lane from the camera position).
template <int Rule, bool ThreeD>
void Quads4(const ParticleBuildRecord& r, const Basis& B, const float* const pos[3], const float* const rot[3],
            const float* sizeX, const float* age, const size_t idx[4], bool contiguous, FixedQuadBlock& out)
{
    const __m128 x = Gather4(pos[0], idx, contiguous), y = Gather4(pos[1], idx, contiguous),
                 z = Gather4(pos[2], idx, contiguous);
    __m128 c[3];
    for (int row = 0; row < 3; ++row)
    {
        const float m[4] = {r.simulationToWorld.Get(row, 0), r.simulationToWorld.Get(row, 1),
                            r.simulationToWorld.Get(row, 2), r.simulationToWorld.Get(row, 3)};
        c[row] = Row4(m, x, y, z);
    }
    const __m128 d = Row4(r.viewDepthRow, x, y, z);
    const __m128 zero = _mm_setzero_ps();
    __m128 basis[3][3];
    if (Rule == kRuleFacing)
    {
        __m128 fwd[3], right[3], up[3], cameraUp[3];
        for (int e = 0; e < 3; ++e)
        {
            fwd[e] = _mm_sub_ps(c[e], _mm_set1_ps(r.cameraToWorld.Get(e, 3)));
            cameraUp[e] = _mm_set1_ps(r.cameraToWorld.Get(e, 1));
        }
        const float forwardFallback[3] = {0, 0, 1}, rightFallback[3] = {1, 0, 0};
        NormalizeOr4(fwd, forwardFallback);
        Cross4(cameraUp, fwd, right);
        NormalizeOr4(right, rightFallback);
        Cross4(fwd, right, up);
        for (int e = 0; e < 3; ++e)
        {
            basis[0][e] = _mm_mul_ps(right[e], _mm_set1_ps(r.systemScale.x));
            basis[1][e] = _mm_mul_ps(up[e], _mm_set1_ps(r.systemScale.y));
            basis[2][e] = _mm_mul_ps(fwd[e], _mm_set1_ps(r.systemScale.z));
        }
    }
    else
        for (int k = 0; k < 3; ++k)
        {
            const float column[3] = {B.c[k].x, B.c[k].y, B.c[k].z};
            for (int e = 0; e < 3; ++e)
                basis[k][e] = _mm_set1_ps(column[e]);
        }
    const __m128 sx = Gather4(sizeX, idx, contiguous);
    const __m128 alive = _mm_cmplt_ps(Gather4(age, idx, contiguous), _mm_set1_ps(100.0f));
    // Size limit (both sizes are the one size here, and MaxF(s, s) is s).
    const __m128 mm = MaxF4(sx, _mm_set1_ps(1e-6f));
    const __m128 lo = _mm_add_ps(_mm_set1_ps(r.orthographicSizeLimit[0]),
                                 _mm_mul_ps(_mm_set1_ps(r.perspectiveSizeLimit[0]), d));
    const __m128 hi = _mm_add_ps(_mm_set1_ps(r.orthographicSizeLimit[1]),
                                 _mm_mul_ps(_mm_set1_ps(r.perspectiveSizeLimit[1]), d));
    const __m128 half0 = _mm_and_ps(_mm_cmpge_ps(lo, zero), _mm_mul_ps(MaxF4(mm, lo), _mm_set1_ps(0.5f)));
    const __m128 half =
        Select4(_mm_cmpge_ps(hi, zero), MinF4(half0, _mm_mul_ps(hi, _mm_set1_ps(0.5f))), half0);
    const __m128 h = _mm_and_ps(alive, _mm_mul_ps(sx, _mm_div_ps(half, mm)));
    const __m128 rz = Gather4(rot[2], idx, contiguous);
    const __m128 cz = ApproxCos4(rz), sz = ApproxSin4(rz);
    __m128 cx = zero, snx = zero, cy = zero, sny = zero;
    if (ThreeD)
    {
        const __m128 rx = Gather4(rot[0], idx, contiguous), ry = Gather4(rot[1], idx, contiguous);
        cx = ApproxCos4(rx);
        snx = ApproxSin4(rx);
        cy = ApproxCos4(ry);
        sny = ApproxSin4(ry);
    }
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 spreadScale = _mm_set1_ps(r.normalSpread);
    const float bias[3] = {r.normalBias.x, r.normalBias.y, r.normalBias.z};
    // [corner][position xyz, normal xyz][lane]
    alignas(16) float lanes[4][6][4];
    for (int q = 0; q < 2; ++q)
    {
        const __m128 a = _mm_add_ps(zero, _mm_mul_ps(_mm_set1_ps(kCornerSigns[q][0]), h));
        const __m128 b = _mm_add_ps(zero, _mm_mul_ps(_mm_set1_ps(kCornerSigns[q][1]), h));
        __m128 L[3] = {_mm_add_ps(_mm_mul_ps(a, cz), _mm_mul_ps(b, sz)),
                       _mm_add_ps(_mm_mul_ps(_mm_xor_ps(a, signBit), sz), _mm_mul_ps(b, cz)), zero};
        if (ThreeD)
        {
            const __m128 ly = _mm_add_ps(_mm_mul_ps(L[1], cx), _mm_mul_ps(L[2], snx));
            const __m128 lz = _mm_add_ps(_mm_mul_ps(_mm_xor_ps(L[1], signBit), snx), _mm_mul_ps(L[2], cx));
            const __m128 lx = _mm_sub_ps(_mm_mul_ps(L[0], cy), _mm_mul_ps(lz, sny));
            L[2] = _mm_add_ps(_mm_mul_ps(L[0], sny), _mm_mul_ps(lz, cy));
            L[0] = lx;
            L[1] = ly;
        }
        const __m128 o[3] = {Apply4(basis, 0, L), Apply4(basis, 1, L), Apply4(basis, 2, L)};
        const __m128 l2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(o[0], o[0]), _mm_mul_ps(o[1], o[1])), _mm_mul_ps(o[2], o[2]));
        // NormalizeOr's zero fallback: lanes at or below the threshold (or NaN) get a zero direction.
        const __m128 normalizable = _mm_cmpgt_ps(l2, _mm_set1_ps(1e-30f));
        const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(l2));
        for (int e = 0; e < 3; ++e)
        {
            const __m128 spread = _mm_mul_ps(_mm_and_ps(normalizable, _mm_mul_ps(o[e], inv)), spreadScale);
            const __m128 nb = _mm_set1_ps(bias[e]);
            _mm_store_ps(lanes[q][e], _mm_add_ps(c[e], o[e]));
            _mm_store_ps(lanes[q][3 + e], _mm_add_ps(nb, spread));
            _mm_store_ps(lanes[q + 2][e], _mm_sub_ps(c[e], o[e]));
            _mm_store_ps(lanes[q + 2][3 + e], _mm_sub_ps(nb, spread));
        }
    }
    for (int lane = 0; lane < 4; ++lane)
        for (int q = 0; q < 4; ++q)
        {
            out.corners[lane][q] = {lanes[q][0][lane], lanes[q][1][lane], lanes[q][2][lane]};
            out.normals[lane][q] = {lanes[q][3][lane], lanes[q][4][lane], lanes[q][5][lane]};
        }
}
#endif

template <int Rule, bool ThreeD, bool General, bool Wide>
void WriteQuads(uint8_t* out, const ParticleBuildRecord& r, const ParticleRenderSettings& s,
                const ParticleSystemModules& modules, const ParticleBuffer& ps, const ParticleScratchArrays& scratch)
{
    const size_t count = ps.GetCount();
    if (count == 0 || out == nullptr)
        return;
    const size_t P = (count + 3) & ~size_t(3);
    const bool custom = s.m_UseCustomVertexStreams;
    // Staging rows of the custom layout.
    ParticleStreamSlots slots;
    std::memset(slots.slots, 0, sizeof(slots.slots));
    const uint32_t rowStride = s.extraStreamBytes;
    const size_t rowBytes = size_t(rowStride) * P;
    alignas(16) uint8_t stackRows[1999];
    uint8_t* rows = nullptr;
    bool heapRows = false;
    if (custom)
    {
        if (rowBytes != 0)
        {
            if (rowBytes + 15 <= sizeof(stackRows))
                rows = stackRows;
            else
            {
                rows = static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(kMemTempAlloc, rowBytes, 16));
                heapRows = true;
            }
            std::memset(rows, 0, rowBytes);
        }
        WriteStreamStaging(s.activeStreams, rows, rowStride, ps.uses3DRotation, r, ps, scratch, slots);
    }
    const bool hasNormal = !custom || slots.slots[kParticleStreamNormal] != nullptr;
    const bool hasColor = !custom || slots.slots[kParticleStreamColor] != nullptr;
    const bool hasTangent = custom && slots.slots[kParticleStreamTangent] != nullptr;
    const bool rowCopy = custom && rowStride >= 4;
    auto slotOffset = [&](int kind) -> int64_t {
        return slots.slots[kind] != nullptr && rows != nullptr ? slots.slots[kind] - rows : -1;
    };
    const int64_t uvSlot = slotOffset(kParticleStreamUV), uv2Slot = slotOffset(kParticleStreamUV2);
    const int64_t centerSlot = slotOffset(kParticleStreamCenter), indexSlot = slotOffset(kParticleStreamVertexIndex);
    const int64_t velocitySlot = slotOffset(kParticleStreamVelocity), speedSlot = slotOffset(kParticleStreamSpeed);

    // The quad basis B = S x A.
    Basis A;
    if (Rule == kRuleFixed && s.m_RenderAlignment == kParticleAlignWorld)
        A = Basis{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    else if (Rule == kRuleFixed && s.m_RenderAlignment == kParticleAlignLocal)
        A = Columns3x3(r.systemRotation);
    else
        A = Columns3x3(r.cameraToWorld);
    const float rowScale[3] = {r.systemScale.x, r.systemScale.z, r.systemScale.y};
    Basis B;
    for (int k = 0; k < 3; ++k)
        B.c[k] = {A.c[k].x * rowScale[0], A.c[k].y * rowScale[1], A.c[k].z * rowScale[2]};
    const Basis camera = Columns3x3(r.cameraToWorld);
    const V3 cameraPosition = {r.cameraToWorld.Get(0, 3), r.cameraToWorld.Get(1, 3), r.cameraToWorld.Get(2, 3)};
    const V3 normalBias = FromVec(r.normalBias);
    const V3 axisX = FromVec(r.billboardAxisX), axisY = FromVec(r.billboardAxisY);
    const V3 pivot = FromVec(s.m_Pivot);

    UV uvTable[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    UV uv2Table[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const uint32_t layout = r.uvLayout;
    const bool sheet = (layout & (1u << 30)) != 0 && scratch.frames != nullptr;
    const bool sheetAnimatesUV = (layout & (1u << 24)) != 0;
    const bool sheetFeedsUV2 = custom && (layout & (1u << 25)) != 0;
    const bool flips = (layout & (1u << 31)) != 0 && !custom;
    const bool spriteMode = modules.uv.mode == 1;
    uint32_t spriteCount = 0;
    const ParticleSheetSprite* sprites = nullptr;
    if (spriteMode && GetParticleTextureSheetHooks().getSprites != nullptr)
        sprites = GetParticleTextureSheetHooks().getSprites(modules, spriteCount);
    const dynamic_array<float>* sizes = ps.usesCurrentSize ? ps.size : ps.startSize;
    const bool perAxis = General && ps.uses3DSize;
    // The arrays' addresses once: the vertex stores could alias the buffer's members otherwise,
    // and every particle would load them anew.
    const float* const pos[3] = {ps.position[0].data(), ps.position[1].data(), ps.position[2].data()};
    const float* const vel[3] = {ps.velocity[0].data(), ps.velocity[1].data(), ps.velocity[2].data()};
    const float* const avel[3] = {ps.animatedVelocity[0].data(), ps.animatedVelocity[1].data(),
                                  ps.animatedVelocity[2].data()};
    const float* const sizeX = sizes[0].data();
    const float* const sizeY = perAxis ? sizes[1].data() : sizeX;
    const float* const rotZ = ps.rotation[2].data();
    const float* const age = ps.lifetimePercent.data();
    const ParticleSortEntry* const order = scratch.sortedOrder;
    const ColorRGBA32* const colors = scratch.colors;

#if defined(__SSE2__)
    const float* const rot[3] = {ps.rotation[0].data(), ps.rotation[1].data(), rotZ};
    FixedQuadBlock block;
#endif
    auto particleAt = [&](size_t k) {
        const size_t i = order != nullptr ? order[k].index : k;
        return i < count ? i : count - 1; // the padded positions repeat the last particle; never drawn
    };

    for (size_t k = 0; k < P; ++k)
    {
        const size_t i = particleAt(k);
#if defined(__SSE2__)
        // P is a multiple of four: each block of four positions is computed at its first.
        if (Wide && (k & 3) == 0)
        {
            const size_t idx[4] = {i, particleAt(k + 1), particleAt(k + 2), particleAt(k + 3)};
            Quads4<Rule, ThreeD>(r, B, pos, rot, sizeX, age, idx, order == nullptr && k + 4 <= count, block);
        }
#endif
        // The wide path needs the centre and velocity only for the custom rows.
        V3 c = {0, 0, 0}, v = {0, 0, 0};
        if (!Wide || custom)
        {
            c = MulPoint(r.simulationToWorld, V3{pos[0][i], pos[1][i], pos[2][i]});
            v = {vel[0][i] + avel[0][i], vel[1][i] + avel[1][i], vel[2][i] + avel[2][i]};
        }
        const float sx0 = sizeX[i];
        const float sy0 = perAxis ? sizeY[i] : sx0;
        float sx = sx0, sy = sy0;
        // Texture sheet.
        float spritePivotX = 0.0f, spritePivotY = 0.0f;
        if (sheet)
        {
            const float F = r.frameCount * scratch.frames[i];
            const float n = std::floor(F);
            if (spriteMode)
            {
                if (sprites != nullptr && spriteCount != 0)
                {
                    uint32_t e = n < 0.0f ? 0u : uint32_t(n);
                    if (e >= spriteCount)
                        e = spriteCount - 1;
                    if (sheetAnimatesUV)
                        SpriteCorners(sprites[e], uvTable);
                    if (General)
                    {
                        sx = sx0 * sprites[e].sizeX;
                        sy = sy0 * sprites[e].sizeY;
                        spritePivotX = sprites[e].pivotX;
                        spritePivotY = sprites[e].pivotY;
                    }
                    if (sheetFeedsUV2)
                    {
                        uint32_t m = e + 1;
                        if (float(m) >= r.frameCount)
                            m = 0;
                        SpriteCorners(sprites[m < spriteCount ? m : spriteCount - 1], uv2Table);
                    }
                }
            }
            else
            {
                if (sheetAnimatesUV)
                    GridCorners(r, F, n, uvTable);
                if (sheetFeedsUV2)
                    GridCorners(r, F + 1.0f, n + 1.0f, uv2Table);
            }
        }
        V3 corners[4], normals[4];
#if defined(__SSE2__)
        if (Wide)
        {
            std::memcpy(static_cast<void*>(corners), block.corners[k & 3], sizeof(corners));
            std::memcpy(static_cast<void*>(normals), block.normals[k & 3], sizeof(normals));
        }
        else
#endif
        {
            const bool alive = age[i] < 100.0f;
            const float d = r.viewDepthRow[0] * pos[0][i] + r.viewDepthRow[1] * pos[1][i] +
                            r.viewDepthRow[2] * pos[2][i] + r.viewDepthRow[3];
            // Size limit.
            const float m = MaxF(MaxF(sx, sy), 1e-6f);
            const float lo = r.orthographicSizeLimit[0] + r.perspectiveSizeLimit[0] * d;
            const float hi = r.orthographicSizeLimit[1] + r.perspectiveSizeLimit[1] * d;
            float half = lo >= 0.0f ? MaxF(m, lo) * 0.5f : 0.0f;
            if (hi >= 0.0f)
                half = MinF(half, hi * 0.5f);
            const float f = half / m;
            const float hx = alive ? sx * f : 0.0f, hy = alive ? sy * f : 0.0f;

            if (Rule == kRuleFixed || Rule == kRuleFacing || Rule == kRuleVelocity)
            {
                Basis Bp = B;
                if (Rule == kRuleFacing || Rule == kRuleVelocity)
                {
                    V3 fwd, right;
                    if (Rule == kRuleFacing)
                    {
                        fwd = NormalizeOr(Sub(c, cameraPosition), {0, 0, 1});
                        right = NormalizeOr(Cross(camera.c[1], fwd), {1, 0, 0});
                    }
                    else
                    {
                        fwd = NormalizeOr(MulVector(r.simulationToWorld, v), {0, 0, 1});
                        const float l2 = fwd.x * fwd.x + fwd.y * fwd.y;
                        right = l2 > 1e-30f ? Scale(V3{-fwd.y, fwd.x, 0}, 1.0f / std::sqrt(l2)) : V3{1, 0, 0};
                    }
                    const V3 up = Cross(fwd, right);
                    Bp.c[0] = Scale(right, r.systemScale.x);
                    Bp.c[1] = Scale(up, r.systemScale.y);
                    Bp.c[2] = Scale(fwd, r.systemScale.z);
                }
                float px = 0, py = 0, pz = 0;
                if (General)
                {
                    px = pivot.x * sx0 + sx * spritePivotX;
                    py = pivot.y * sy0 + sy * spritePivotY;
                    pz = pivot.z * sx0;
                }
                const float rz = rotZ[i];
                const float cz = ApproxCos(rz), sz = ApproxSin(rz);
                float cx = 1, snx = 0, cy = 1, sny = 0;
                if (ThreeD)
                {
                    cx = ApproxCos(ps.rotation[0][i]);
                    snx = ApproxSin(ps.rotation[0][i]);
                    cy = ApproxCos(ps.rotation[1][i]);
                    sny = ApproxSin(ps.rotation[1][i]);
                }
                // Without a pivot corners 2 and 3 mirror corners 0 and 1 through the centre.
                const int computed = General ? 4 : 2;
                for (int q = 0; q < computed; ++q)
                {
                    const float a = px + kCornerSigns[q][0] * hx, b = py + kCornerSigns[q][1] * hy;
                    // Rz(-rz), then Rx(-rx), then Ry(-ry).
                    V3 L = {a * cz + b * sz, -a * sz + b * cz, pz};
                    if (ThreeD)
                    {
                        L = {L.x, L.y * cx + L.z * snx, -L.y * snx + L.z * cx};
                        L = {L.x * cy - L.z * sny, L.y, L.x * sny + L.z * cy};
                    }
                    const V3 offset = Bp.Apply(L);
                    const V3 spread = Scale(NormalizeOr(offset, {0, 0, 0}), r.normalSpread);
                    corners[q] = Add(c, offset);
                    normals[q] = Add(normalBias, spread);
                    if (!General)
                    {
                        corners[q + 2] = Sub(c, offset);
                        normals[q + 2] = Sub(normalBias, spread);
                    }
                }
            }
            else if (Rule == kRuleStretched)
            {
                const V3 p = MulPoint(r.worldToCamera, c);
                const V3 cv = FromVec(r.cameraVelocity);
                const V3 u = Sub(MulVector(r.simulationToCamera, v),
                                 Scale(cv, s.m_CameraVelocityScale * r.systemScale.x));
                const float u2 = Dot(u, u);
                const float q = u2 <= 1e-30f ? 0.0f : StretchRsqrt(u2);
                V3 h = p;
                if (General)
                    h = Add(p, Scale(u, 2.0f * pivot.y * sy * q));
                const float K = s.m_VelocityScale + s.m_LengthScale * r.systemScale.x * sy * q;
                V3 t = Sub(h, Scale(u, K));
                float nx = h.z * t.y - h.y * t.z, ny = h.x * t.z - h.z * t.x;
                const float n2 = nx * nx + ny * ny;
                if (n2 > 1e-30f)
                {
                    const float inv = 1.0f / std::sqrt(n2);
                    nx *= inv;
                    ny *= inv;
                }
                else
                    nx = ny = 0.0f;
                const V3 side = Scale(Add(Scale(B.c[0], nx), Scale(B.c[1], ny)), hx);
                if (General)
                {
                    const V3 shift = {2.0f * pivot.x * hx * nx, 2.0f * pivot.x * hx * ny, 0.0f};
                    h = Add(h, shift);
                    t = Add(t, shift);
                }
                const V3 head = General ? MulPoint(r.cameraToWorld, h) : c;
                const V3 tail = MulPoint(r.cameraToWorld, t);
                corners[0] = Add(head, side);
                corners[1] = Add(tail, side);
                corners[2] = Sub(tail, side);
                corners[3] = Sub(head, side);
                const V3 dir = Scale(NormalizeOr(side, {0, 0, 0}), r.normalSpread);
                normals[0] = normals[1] = Add(normalBias, dir);
                normals[2] = normals[3] = Sub(normalBias, dir);
            }
            else
            {
                const float rz = rotZ[i];
                const float g = rz + 0.7853982f;
                const float cg = ApproxCos(g), sg = ApproxSin(g);
                const V3 o0 = Add(Scale(axisX, hx * cg), Scale(axisY, hy * sg));
                const V3 o1 = Sub(Scale(axisY, hy * cg), Scale(axisX, hx * sg));
                V3 w = {0, 0, 0};
                if (General)
                {
                    const float cr = ApproxCos(rz), sr = ApproxSin(rz);
                    const float px = pivot.x * sx + sx * spritePivotX, py = pivot.y * sy + sy * spritePivotY,
                                pz = pivot.z * sx;
                    w = {px, pz * cr - py * sr, py * cr + pz * sr};
                }
                corners[0] = Add(c, B.Apply(Add(w, o0)));
                corners[1] = Add(c, B.Apply(Add(w, o1)));
                corners[2] = Add(c, B.Apply(Sub(w, o0)));
                corners[3] = Add(c, B.Apply(Sub(w, o1)));
                const V3 n0 = Scale(NormalizeOr(B.Apply(o0), {0, 0, 0}), r.normalSpread);
                const V3 n1 = Scale(NormalizeOr(B.Apply(o1), {0, 0, 0}), r.normalSpread);
                normals[0] = Add(normalBias, n0);
                normals[2] = Sub(normalBias, n0);
                normals[1] = Add(normalBias, n1);
                normals[3] = Sub(normalBias, n1);
            }
        }
        float tangent[4] = {0, 0, 0, -1};
        if (hasTangent)
        {
            const V3 tv = NormalizeOr(Sub(corners[1], corners[0]), {0, 0, 0});
            tangent[0] = tv.x;
            tangent[1] = tv.y;
            tangent[2] = tv.z;
        }
        int flip = 0;
        if (flips)
        {
            const bool fu = modules.uv.flipU > ParticleStreamRandom(ps.randomSeed[i] + 0x294FB5C7u);
            const bool fv = modules.uv.flipV > ParticleStreamRandom(ps.randomSeed[i] + 0x00D4CB82u);
            flip = (fu ? 1 : 0) ^ (fv ? 3 : 0);
        }
        const ColorRGBA32 color = colors != nullptr ? colors[i] : ColorRGBA32(255, 255, 255, 255);
        uint8_t* row = rows != nullptr ? rows + i * rowStride : nullptr;
        if (custom && row != nullptr)
        {
            if (centerSlot >= 0)
                std::memcpy(row + centerSlot, &c, 12);
            if (velocitySlot >= 0 || speedSlot >= 0)
            {
                const V3 wv = MulVector(r.simulationToWorld, v);
                if (velocitySlot >= 0)
                    std::memcpy(row + velocitySlot, &wv, 12);
                if (speedSlot >= 0)
                {
                    const float speed = std::sqrt(Dot(wv, wv));
                    std::memcpy(row + speedSlot, &speed, 4);
                }
            }
        }
        for (int q = 0; q < 4; ++q)
        {
            Put(out, &corners[q], 12);
            if (!custom)
            {
                Put(out, &normals[q], 12);
                Put(out, &color, 4);
                Put(out, &uvTable[q ^ flip], 8);
                continue;
            }
            if (row != nullptr)
            {
                if (uvSlot >= 0)
                    std::memcpy(row + uvSlot, &uvTable[q], 8);
                if (uv2Slot >= 0)
                    std::memcpy(row + uv2Slot, &uv2Table[q], 8);
                if (indexSlot >= 0)
                {
                    const float index = float(q);
                    std::memcpy(row + indexSlot, &index, 4);
                }
            }
            if (hasNormal)
                Put(out, &normals[q], 12);
            if (hasColor)
                Put(out, &color, 4);
            if (rowCopy && row != nullptr)
                Put(out, row, rowStride);
            if (hasTangent)
                Put(out, tangent, 16);
        }
    }
    if (heapRows)
        QUARN_FREE(kMemTempAlloc, rows);
}

#if defined(__SSE2__)
constexpr bool kHaveWideWriters = true;
#else
constexpr bool kHaveWideWriters = false;
#endif

// Wide picks the four-lane fixed and facing path where it exists; the scalar one stays for the others
// and for the tests that compare the two.
template <bool General, bool Wide>
ParticleBillboardWriter Choose(int mode, int alignment, bool threeD)
{
    constexpr bool wide = Wide && !General && kHaveWideWriters;
    switch (mode)
    {
    case kParticleRenderStretched:
        return &WriteQuads<kRuleStretched, false, General, false>;
    case kParticleRenderHorizontal:
    case kParticleRenderVertical:
        return &WriteQuads<kRuleFlat, false, General, false>;
    default:
        break;
    }
    if (alignment == kParticleAlignVelocity)
        return threeD ? &WriteQuads<kRuleVelocity, true, General, false>
                      : &WriteQuads<kRuleVelocity, false, General, false>;
    if (alignment == kParticleAlignFacing)
        return threeD ? &WriteQuads<kRuleFacing, true, General, wide> : &WriteQuads<kRuleFacing, false, General, wide>;
    return threeD ? &WriteQuads<kRuleFixed, true, General, wide> : &WriteQuads<kRuleFixed, false, General, wide>;
}

} // namespace particlebillboardwriters_detail

float ParticleApproxCos(float a)
{
    return particlebillboardwriters_detail::ApproxCos(a);
}

float ParticleApproxSin(float a)
{
    return particlebillboardwriters_detail::ApproxSin(a);
}

namespace particlebillboardwriters_detail
{
template <bool Wide>
ParticleBillboardWriter ChooseWriter(const ParticleRenderSettings& s, const ParticleSystemModules& modules,
                                     const ParticleBuffer& ps)
{
    const float pivot2 = s.m_Pivot.x * s.m_Pivot.x + s.m_Pivot.y * s.m_Pivot.y + s.m_Pivot.z * s.m_Pivot.z;
    const bool general = pivot2 > 1e-5f || ps.uses3DSize || (modules.uv.enabled && modules.uv.mode == 1);
    return general ? Choose<true, Wide>(s.m_RenderMode, s.m_RenderAlignment, ps.uses3DRotation)
                   : Choose<false, Wide>(s.m_RenderMode, s.m_RenderAlignment, ps.uses3DRotation);
}
} // namespace particlebillboardwriters_detail

ParticleBillboardWriter ChooseBillboardWriter(const ParticleRenderSettings& s, const ParticleSystemModules& modules,
                                              const ParticleBuffer& ps)
{
    return particlebillboardwriters_detail::ChooseWriter<true>(s, modules, ps);
}

ParticleBillboardWriter ChooseScalarBillboardWriter(const ParticleRenderSettings& s,
                                                    const ParticleSystemModules& modules, const ParticleBuffer& ps)
{
    return particlebillboardwriters_detail::ChooseWriter<false>(s, modules, ps);
}

void WriteBillboardVertices(uint8_t* out, const ParticleBuildRecord& record, const ParticleRenderSettings& settings,
                            const ParticleSystemModules& modules, const ParticleBuffer& particles,
                            const ParticleScratchArrays& scratch)
{
    if (settings.m_RenderMode > kParticleRenderVertical)
        return;
    ChooseBillboardWriter(settings, modules, particles)(out, record, settings, modules, particles, scratch);
}
