#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "engine/animation/kinemo/KinemoMath.h"
#include "engine/animation/kinemo/KinemoMemory.h"

namespace KinemoMathTests
{
using namespace kinemo::math;

float4 Quat(float x, float y, float z, float w) { return float4{x, y, z, w}; }

// Plain scalar Hamilton product as the reference.
float4 RefMul(const float4& a, const float4& b)
{
    return float4{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                  a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

float4 Out(__m128 v)
{
    float4 r;
    Store(v, r);
    return r;
}

TEST(KinemoMath, HamiltonProductMatchesScalarReference)
{
    const float4 cases[][2] = {{Quat(0.1f, 0.2f, 0.3f, 0.9f), Quat(-0.5f, 0.4f, 0.2f, 0.7f)},
                               {Quat(1, 0, 0, 0), Quat(0, 1, 0, 0)},
                               {Quat(0, 0, 0, 1), Quat(0.3f, -0.2f, 0.1f, -0.9f)}};
    for (const auto& c : cases)
    {
        float4 got = Out(QuatMul(Load(c[0]), Load(c[1])));
        float4 want = RefMul(c[0], c[1]);
        EXPECT_FLOAT_EQ(got.x, want.x);
        EXPECT_FLOAT_EQ(got.y, want.y);
        EXPECT_FLOAT_EQ(got.z, want.z);
        EXPECT_FLOAT_EQ(got.w, want.w);
    }
    // i * j = k
    float4 k = Out(QuatMul(Load(Quat(1, 0, 0, 0)), Load(Quat(0, 1, 0, 0))));
    EXPECT_EQ(k.z, 1.0f);
}

// The processor's estimates refined twice land within 2.4 * 2^-24 (1.43e-7) of the exact value
// for any estimate within the instruction set's bound (the estimate variants of this program and
// its qemu run check each end, an inner point and the exact estimate); one step fewer would leave
// up to 2e-7 at the ends of the bound.
TEST(KinemoMath, RefinedEstimatesKeepTheirPromisedAccuracy)
{
    const double promised = 2.4 * std::ldexp(1.0, -24);
    double worstRsqrt = 0.0, worstRcp = 0.0;
    for (float decade : {1e-30f, 1e-6f, 1.0f, 1e6f, 1e30f})
        for (int i = 0; i < 4096; i += 4)
        {
            alignas(16) float x[4], rs[4], rc[4];
            for (int j = 0; j < 4; ++j)
                x[j] = decade * (1.0f + float(i + j) / 1024.0f); // mantissas over [1, 5)
            _mm_store_ps(rs, RsqrtRefined(_mm_load_ps(x)));
            _mm_store_ps(rc, RcpRefined(_mm_load_ps(x)));
            for (int j = 0; j < 4; ++j)
            {
                worstRsqrt = std::fmax(worstRsqrt, std::fabs(double(rs[j]) * std::sqrt(double(x[j])) - 1.0));
                worstRcp = std::fmax(worstRcp, std::fabs(double(rc[j]) * double(x[j]) - 1.0));
            }
        }
    EXPECT_LE(worstRsqrt, promised);
    EXPECT_LE(worstRcp, promised);
    // Lanes of exactly 0 keep the estimate (infinite), as the instruction set fixes it.
    EXPECT_TRUE(std::isinf(_mm_cvtss_f32(RsqrtRefined(_mm_setzero_ps()))));
}

// A quaternion whose squared norm is exactly 1 comes back as it is on every processor (the refined
// estimate of 1 / sqrt(1) is 0.99999994 on some); any other is scaled to unit length.
TEST(KinemoMath, NormalizeKeepsExactlyUnitQuaternions)
{
    // Rows whose float square sums are exactly 1; (0, 0.6, 0, 0.8) is not unit in decimal, but is
    // in float.
    const float4 unit[] = {Quat(0, 0, 0, 1),         Quat(0, 0, 0, -1),          Quat(1, 0, 0, 0),
                           Quat(0.5f, -0.5f, 0.5f, 0.5f), Quat(0, 0.6f, 0, 0.8f), Quat(0.28f, 0, -0.96f, 0)};
    for (const float4& q : unit)
    {
        ASSERT_EQ(_mm_cvtss_f32(Dot4(Load(q), Load(q))), 1.0f);
        const float4 n = Out(QuatNormalize(Load(q)));
        EXPECT_EQ(std::memcmp(&n, &q, sizeof(n)), 0) << q.x << " " << q.y << " " << q.z << " " << q.w;
    }
    // Just off unit: scaled (by the refined estimate, within 1.43e-7).
    const float4 n = Out(QuatNormalize(Load(Quat(0.352f, 0, 0, 0.936f))));
    EXPECT_NEAR(std::sqrt(double(n.x) * n.x + double(n.w) * n.w), 1.0, 2e-7);
}

TEST(KinemoMath, NormalizeRefinesEstimateAndKeepsItAtZero)
{
    // 4 * rsqrt(25) refined: within 1.43e-7 relative of 0.8 and one rounding, 1.6e-7 in all.
    float4 n = Out(QuatNormalize(Load(Quat(0, 3, 0, 4))));
    EXPECT_NEAR(n.y, 0.6f, 2e-7f);
    EXPECT_NEAR(n.w, 0.8f, 2e-7f);
    // A zero quaternion gets the raw estimate (infinite), so the result is not finite.
    float4 z = Out(QuatNormalize(_mm_setzero_ps()));
    EXPECT_TRUE(std::isnan(z.w));
}

TEST(KinemoMath, AlignFlipsOnNegativeAndNegativeZeroDot)
{
    float4 a = Out(QuatAlign(Load(Quat(0, 0, 0, 1)), Load(Quat(0, 0, 0, -1))));
    EXPECT_EQ(a.w, -1.0f);
    float4 b = Out(QuatAlign(Load(Quat(0, 0, 0, 1)), Load(Quat(0, 0, 0, 1))));
    EXPECT_EQ(b.w, 1.0f);
    // dot = -0: (-0) * 1 = -0 in every lane sums to -0.
    float4 c = Out(QuatAlign(Load(Quat(-0.0f, -0.0f, -0.0f, -0.0f)), Load(Quat(1, 1, 1, 1))));
    EXPECT_FALSE(std::signbit(c.x));
}

TEST(KinemoMath, WeightScalesVectorPartAndNormalizes)
{
    float s = std::sqrt(0.5f);
    float4 w = Out(QuatWeight(Load(Quat(s, 0, 0, s)), 0.0f));
    EXPECT_NEAR(w.x, 0.0f, 1e-7f);
    EXPECT_NEAR(w.w, 1.0f, 1e-6f);
    float4 neg = Out(QuatWeight(Load(Quat(s, 0, 0, -s)), 0.0f));
    EXPECT_NEAR(neg.w, -1.0f, 1e-6f);
}

TEST(KinemoMath, ComposeThenInverseRoundTrips)
{
    float s = std::sqrt(0.5f);
    xform parent{float3{1, 2, 3, 0}, float4{0, 0, s, s}, float3{2, 2, 2, 1}};
    xform local{float3{1, 0, 0, 0}, float4{s, 0, 0, s}, float3{0.5f, 1, 3, 1}};
    xform global;
    XformMul(parent, local, global);
    // 90 degrees about z takes (2, 0, 0) to (0, 2, 0).
    EXPECT_NEAR(global.t.x, 1.0f, 1e-6f);
    EXPECT_NEAR(global.t.y, 4.0f, 1e-6f);
    EXPECT_NEAR(global.t.z, 3.0f, 1e-6f);
    EXPECT_FLOAT_EQ(global.s.z, 6.0f);
    xform back;
    XformInvMul(parent, global, back);
    EXPECT_NEAR(back.t.x, 1.0f, 1e-5f);
    EXPECT_NEAR(back.t.y, 0.0f, 1e-5f);
    EXPECT_NEAR(back.q.x, s, 1e-5f);
    EXPECT_NEAR(back.q.w, s, 1e-5f);
    EXPECT_NEAR(back.s.x, 0.5f, 1e-5f);
    EXPECT_NEAR(back.s.z, 3.0f, 1e-5f);
}

TEST(KinemoMath, InverseUnderNearZeroScaleGivesZero)
{
    xform parent{float3{0, 0, 0, 0}, float4{0, 0, 0, 1}, float3{1e-10f, 1, 1, 1}};
    xform child{float3{5, 5, 5, 0}, float4{0, 0, 0, 1}, float3{3, 3, 3, 1}};
    xform local;
    XformInvMul(parent, child, local);
    EXPECT_EQ(local.t.x, 0.0f);
    EXPECT_EQ(local.s.x, 0.0f);
    EXPECT_FLOAT_EQ(local.t.y, 5.0f);
    EXPECT_FLOAT_EQ(local.s.y, 3.0f);
}

TEST(KinemoMemory, InPlaceAllocatorRefusesPastTheEndWithoutMoving)
{
    alignas(16) uint8_t buffer[64];
    struct Case
    {
        size_t first, firstAlign, second, secondAlign;
        bool secondFits;
    } cases[] = {{10, 1, 54, 1, true}, {10, 1, 55, 1, false}, {1, 1, 48, 16, true}, {1, 1, 49, 16, false}};
    for (const Case& c : cases)
    {
        kinemo::memory::InPlaceAllocator allocator(buffer, sizeof(buffer));
        ASSERT_EQ(allocator.Allocate(c.first, c.firstAlign), buffer);
        const uint8_t* before = allocator.GetCursor();
        void* second = allocator.Allocate(c.second, c.secondAlign);
        if (c.secondFits)
        {
            EXPECT_NE(second, nullptr);
            EXPECT_EQ(allocator.GetCursor(), buffer + 64);
        }
        else
        {
            EXPECT_EQ(second, nullptr);
            // No alignment step either.
            EXPECT_EQ(allocator.GetCursor(), before);
        }
    }
    kinemo::memory::InPlaceAllocator allocator(buffer, sizeof(buffer));
    void* a = allocator.Allocate(64, 1);
    allocator.Deallocate(a);
    EXPECT_EQ(allocator.Allocate(1, 1), nullptr);
    EXPECT_EQ(allocator.Allocate(size_t(-1), 1), nullptr);
}

TEST(KinemoMemory, KinemoAllocatorUsesItsLabel)
{
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    void* p = allocator.Allocate(100, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    allocator.Deallocate(p);
    EXPECT_EQ(allocator.GetLabel(), kMemAnimation);
}

} // namespace KinemoMathTests
