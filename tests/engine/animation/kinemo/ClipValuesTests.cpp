#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/ClipValues.h"
#include "engine/animation/kinemo/KinemoMath.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace clipvaluestests
{
using namespace kinemo;

ValueArrayConstant* MakeValues(std::initializer_list<uint32_t> types, memory::Allocator& allocator)
{
    ValueArrayConstant* constant = CreateValueArrayConstant(kLastType, uint32_t(types.size()), allocator);
    uint32_t i = 0, counters[11] = {};
    for (uint32_t type : types)
    {
        constant->m_ValueArray[i] = ValueConstant{100 + i, type, counters[type]++};
        ++i;
    }
    return constant;
}

// Two positions, two rotations, one scale, two floats and two integers.
struct ValueFixture
{
    kinemotest::CountingAllocator allocator;
    ValueArrayConstant* constant;
    ValueArray* defaults;
    ValueArray* out;
    ValueArrayMask* outMask;
    ValueArrayMask* inMask;
    uint16_t position[2] = {0, kUnboundCurve};
    uint16_t rotation[2] = {3, kUnboundCurve};
    uint16_t euler[2] = {kUnboundCurve, 7};
    uint16_t order[2] = {0, 0};
    uint16_t scale[1] = {kUnboundCurve};
    uint16_t floats[2] = {10, kUnboundCurve};
    uint16_t ints[2] = {11, 12};
    int32_t table[4] = {40, 41, 42, 43};
    ClipValueBinding binding;

    ValueFixture()
    {
        constant = MakeValues({kPositionType, kPositionType, kQuaternionType, kQuaternionType, kScaleType, kFloatType,
                               kFloatType, kIntType, kIntType},
                              allocator);
        defaults = CreateValueArray(constant, allocator);
        out = CreateValueArray(constant, allocator);
        outMask = CreateValueArrayMask(constant, allocator);
        inMask = CreateValueArrayMask(constant, allocator);
        for (uint32_t i = 0; i < 2; ++i)
        {
            defaults->m_PositionValues[i] = math::float3{-1, -2, -3, 0};
            defaults->m_QuaternionValues[i] = math::float4{0, 1, 0, 0};
            defaults->m_FloatValues[i] = -5.0f;
            defaults->m_IntValues[i] = -7;
        }
        defaults->m_ScaleValues[0] = math::float3{2, 2, 2, 0};
        binding.positionCurve = position;
        binding.rotationCurve = rotation;
        binding.eulerCurve = euler;
        binding.rotationOrder = order;
        binding.scaleCurve = scale;
        binding.floatCurve = floats;
        binding.intCurve = ints;
        binding.intTable = reinterpret_cast<const uint8_t*>(table);
        binding.intTableCount = 4;
    }
};

void ExpectQuaternion(const math::float4& q, float x, float y, float z, float w, float tolerance, const char* what)
{
    EXPECT_NEAR(q.x, x, tolerance) << what;
    EXPECT_NEAR(q.y, y, tolerance) << what;
    EXPECT_NEAR(q.z, z, tolerance) << what;
    EXPECT_NEAR(q.w, w, tolerance) << what;
}

TEST(ClipValues, EulerOrders)
{
    for (uint32_t order = 0; order < 6; ++order)
        ExpectQuaternion(EulerToQuaternion(0, 0, 0, order), 0, 0, 0, 1, 1e-6f, "zero angles");
    ExpectQuaternion(EulerToQuaternion(90, 0, 0, 0), 0.7071f, 0, 0, 0.7071f, 1e-4f, "x quarter turn");
    ExpectQuaternion(EulerToQuaternion(30, 50, -70, 0), 0.42629f, 0.19985f, -0.59172f, 0.65437f, 1e-4f, "order 0");
    ExpectQuaternion(EulerToQuaternion(30, 50, -70, 5), -0.042f, 0.46894f, -0.41252f, 0.77985f, 1e-4f, "order 5");
    // The polynomial agrees with the library to about 1e-6 over several turns.
    for (float a = -20.0f; a <= 20.0f; a += 0.37f)
    {
        EXPECT_NEAR(PolynomialCos(a), std::cos(a), 2e-6f) << a;
        EXPECT_NEAR(PolynomialSin(a), std::sin(a), 2e-6f) << a;
    }
}

TEST(ClipValues, CurvesIntoSlotsWithDefaultsAndMasks)
{
    ValueFixture f;
    // Curves: position 0..2, quaternion 3..6, Euler 7..9 (degrees), float 10, integers 11 and 12.
    float curves[13] = {1, 2, 3, 0, 0, 0, 2, 90, 0, 0, 4.5f, 2.7f, 9.0f};
    ValueArrayMaskFill(*f.inMask, true);
    ClipOutputToValues(*f.defaults, curves, f.binding, 4, *f.out, *f.outMask, 7, f.inMask);
    EXPECT_EQ(f.out->m_PositionValues[0].z, 3.0f);
    EXPECT_EQ(f.outMask->m_PositionValues[0], 1);
    EXPECT_EQ(f.out->m_PositionValues[1].x, -1.0f); // unbound: default and the default flag
    EXPECT_EQ(f.outMask->m_PositionValues[1], 7);
    ExpectQuaternion(f.out->m_QuaternionValues[0], 0, 0, 0, 1, 1e-6f, "normalised");
    ExpectQuaternion(f.out->m_QuaternionValues[1], 0.7071f, 0, 0, 0.7071f, 1e-4f, "from Euler");
    EXPECT_EQ(f.outMask->m_QuaternionValues[1], 1);
    EXPECT_EQ(f.out->m_ScaleValues[0].x, 2.0f);
    EXPECT_EQ(f.outMask->m_ScaleValues[0], 7);
    EXPECT_EQ(f.out->m_FloatValues[0], 4.5f);
    EXPECT_EQ(f.out->m_FloatValues[1], -5.0f);
    EXPECT_EQ(f.out->m_IntValues[0], 42); // 2.7 reads entry 2
    EXPECT_EQ(f.outMask->m_IntValues[0], 1);
    EXPECT_EQ(f.out->m_IntValues[1], -7); // 9 is past the table: the default
    EXPECT_EQ(f.outMask->m_IntValues[1], 7);

    // Zero and tiny quaternions give the identity; a masked-off slot keeps its value and mask.
    const float tinyCurves[13] = {5, 5, 5, 1e-16f, 0, 0, 1e-16f, 0, 0, 0, 0, -1.0f, NAN};
    f.inMask->m_PositionValues[0] = 0;
    f.outMask->m_PositionValues[0] = 3;
    ClipOutputToValues(*f.defaults, tinyCurves, f.binding, 4, *f.out, *f.outMask, 0, f.inMask);
    ExpectQuaternion(f.out->m_QuaternionValues[0], 0, 0, 0, 1, 0.0f, "tiny");
    EXPECT_EQ(f.out->m_PositionValues[0].x, 1.0f);
    EXPECT_EQ(f.outMask->m_PositionValues[0], 3);
    EXPECT_EQ(f.out->m_IntValues[0], -7); // negative
    EXPECT_EQ(f.out->m_IntValues[1], -7); // not finite
    EXPECT_EQ(f.outMask->m_IntValues[1], 0);

    // The float part alone, from another buffer, and one slot of each transform kind.
    float buffer[11] = {};
    buffer[10] = 8.0f;
    FloatBufferToValues(*f.defaults, buffer, f.binding, *f.out, *f.outMask, 0, nullptr);
    EXPECT_EQ(f.out->m_FloatValues[0], 8.0f);
    ClipOutputToValueTriple(1, 0, -1, *f.defaults, curves, f.binding, *f.out, *f.outMask, 9);
    EXPECT_EQ(f.outMask->m_PositionValues[1], 9);
    ExpectQuaternion(f.out->m_QuaternionValues[0], 0, 0, 0, 1, 1e-6f, "triple");
}

TEST(ClipValues, StartStopAndReference)
{
    ValueFixture f;
    ClipMuscleConstant constant;
    ValueDelta deltas[11];
    for (int i = 0; i < 11; ++i)
        deltas[i] = ValueDelta{float(i), float(10 * i)};
    deltas[7] = ValueDelta{90, 0}; // Euler x
    deltas[8] = ValueDelta{0, 0};
    deltas[9] = ValueDelta{0, 0};
    constant.m_ValueArrayDeltaCount = 11;
    constant.m_ValueArrayDelta.Set(deltas);
    ValueArray* start = CreateValueArray(f.constant, f.allocator);
    ValueArray* stop = CreateValueArray(f.constant, f.allocator);
    ValueArray* reference = CreateValueArray(f.constant, f.allocator);
    ValueArrayMaskFill(*f.inMask, true);
    f.inMask->m_FloatValues[0] = 0;
    ClipStartStopValues(constant, f.binding, *f.inMask, *start, *stop, *reference);
    EXPECT_EQ(start->m_PositionValues[0].y, 1.0f);
    EXPECT_EQ(stop->m_PositionValues[0].z, 20.0f);
    EXPECT_EQ(reference->m_PositionValues[0].z, 2.0f); // no reference pose: the start values
    EXPECT_EQ(stop->m_QuaternionValues[0].w, 60.0f);    // not normalised
    ExpectQuaternion(start->m_QuaternionValues[1], 0.7071f, 0, 0, 0.7071f, 1e-4f, "Euler start");
    ExpectQuaternion(stop->m_QuaternionValues[1], 0, 0, 0, 1, 1e-5f, "Euler stop");
    EXPECT_EQ(start->m_FloatValues[0], 0.0f); // masked off: left alone

    float referencePose[11] = {};
    referencePose[1] = 0.5f;
    constant.m_ValueArrayReferencePoseCount = 11;
    constant.m_ValueArrayReferencePose.Set(referencePose);
    ClipStartStopFloats(constant, f.binding, *f.inMask, *start, *stop, *reference);
    ClipStartStopValues(constant, f.binding, *f.inMask, *start, *stop, *reference);
    EXPECT_EQ(reference->m_PositionValues[0].y, 0.5f);

    math::xform a, b, r;
    ClipStartStopTriple(0, -1, 0, constant, f.binding, *f.inMask, a, b, r);
    EXPECT_EQ(b.t.x, 0.0f);
    EXPECT_EQ(b.t.y, 10.0f);
    EXPECT_EQ(r.q.w, 1.0f);
    EXPECT_EQ(a.s.x, 1.0f); // scale slot 0 is unbound
}

TEST(ClipValues, PosesAndChains)
{
    kinemotest::CountingAllocator allocator;
    // Bones 0 <- 1 <- 2 and 0 <- 3.
    skeleton::Skeleton* bones = skeleton::CreateSkeleton(4, 0, allocator);
    const int32_t parents[4] = {-1, 0, 1, 0};
    for (int i = 0; i < 4; ++i)
        bones->m_Node[i].m_ParentId = parents[i];
    skeleton::SkeletonPose* defaults = skeleton::CreateSkeletonPose(*bones, allocator);
    skeleton::SkeletonPose* pose = skeleton::CreateSkeletonPose(*bones, allocator);
    for (int i = 0; i < 4; ++i)
    {
        defaults->m_X[i] = math::IdentityXform();
        defaults->m_X[i].t.x = -float(i);
        pose->m_X[i] = math::IdentityXform();
    }
    ValueArrayConstant* constant =
        MakeValues({kPositionType, kPositionType, kPositionType, kQuaternionType, kScaleType}, allocator);
    ValueArray* values = CreateValueArray(constant, allocator);
    for (int i = 0; i < 3; ++i)
        values->m_PositionValues[i] = math::float3{float(10 + i), 0, 0, 0};
    values->m_QuaternionValues[0] = math::float4{0, 1, 0, 0};
    values->m_ScaleValues[0] = math::float3{3, 3, 3, 0};
    const BoneValueIndex index[4] = {{0, 0, 0}, {1, -1, -1}, {2, -1, -1}, {-1, -1, -1}};
    const int32_t skip[4] = {-1, -1, 0, -1};

    SkeletonPoseFromValues(*bones, *defaults, *values, index, *pose, skip, 1);
    EXPECT_EQ(pose->m_X[0].t.x, 0.0f); // before the first bone
    EXPECT_EQ(pose->m_X[1].t.x, 11.0f);
    EXPECT_EQ(pose->m_X[1].q.w, 1.0f);
    EXPECT_EQ(pose->m_X[2].t.x, 0.0f); // skipped
    EXPECT_EQ(pose->m_X[3].t.x, -3.0f);

    pose->m_X[1].t.x = 21.0f;
    ValuesFromSkeletonPose(4, *pose, index, *values);
    EXPECT_EQ(values->m_PositionValues[1].x, 21.0f);
    EXPECT_EQ(values->m_PositionValues[2].x, 0.0f); // bone 2 of the pose (skipped above) went back too
    values->m_PositionValues[2].x = 12.0f;
    values->m_QuaternionValues[0] = math::float4{0, 1, 0, 0};

    const int32_t identityMap[4] = {0, 1, 2, 3};
    skeleton::SkeletonPose* chain = skeleton::CreateSkeletonPose(*bones, allocator);
    for (int i = 0; i < 4; ++i)
        chain->m_X[i] = math::IdentityXform();
    SkeletonChainFromValues(*bones, *defaults, *values, index, identityMap, *chain, 2, 0); // bones 2, 1
    EXPECT_EQ(chain->m_X[0].t.x, 0.0f);
    EXPECT_EQ(chain->m_X[1].t.x, 21.0f);
    EXPECT_EQ(chain->m_X[2].t.x, 12.0f);
    SkeletonChainFromValues(*bones, *defaults, *values, index, identityMap, *chain, 3, -1); // bones 3, 0
    EXPECT_EQ(chain->m_X[0].q.y, 1.0f);
    EXPECT_EQ(chain->m_X[3].t.x, -3.0f);
    chain->m_X[2].t.x = 99.0f;
    SkeletonChainFromValues(*bones, *defaults, *values, index, identityMap, *chain, 2, 2); // the stop bone itself
    SkeletonChainFromValues(*bones, *defaults, *values, index, identityMap, *chain, -1, 0);
    EXPECT_EQ(chain->m_X[2].t.x, 99.0f);

    // A mapped chain writes pose bone b into the slots of its mapped bone.
    const int32_t swapMap[4] = {0, 2, 1, 3};
    pose->m_X[1].t.x = 55.0f;
    ValuesFromSkeletonChain(*bones, *pose, index, swapMap, *values, 1, 0);
    EXPECT_EQ(values->m_PositionValues[2].x, 55.0f);
}

} // namespace clipvaluestests
