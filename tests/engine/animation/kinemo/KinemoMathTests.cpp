#include <gtest/gtest.h>
#include <cmath>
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

TEST(KinemoMath, NormalizeRefinesEstimateAndKeepsItAtZero)
{
    float4 n = Out(QuatNormalize(Load(Quat(0, 3, 0, 4))));
    EXPECT_NEAR(n.y, 0.6f, 1e-7f);
    EXPECT_NEAR(n.w, 0.8f, 1e-7f);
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
