#include <gtest/gtest.h>
#include <cstring>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/ChainedAllocator.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace ClipMuscleTests
{
using namespace kinemo;
using cliptest::FindNode;
using cliptest::U32At;
using kinemotest::CountingAllocator;

ClipMuscleConstant* NewConstant(memory::Allocator& allocator)
{
    return new (allocator.Allocate(sizeof(ClipMuscleConstant), 16)) ClipMuscleConstant();
}

// A constant with a clip: `streamed` streamed curves keyed once at 0, two dense curves over
// two frames, one constant, and a binding value per curve.
ClipMuscleConstant* MakeConstant(memory::Allocator& allocator, uint32_t streamed = 1)
{
    ClipMuscleConstant* c = NewConstant(allocator);
    Clip* clip = NewBlobElements<Clip>(&allocator, 1);
    c->m_Clip.Set(clip);
    const uint32_t words = 2 + 5 * streamed;
    uint32_t* data = NewBlobElements<uint32_t>(&allocator, words);
    data[0] = 0; // time 0.0f
    data[1] = streamed;
    for (uint32_t i = 0; i < streamed; ++i)
    {
        data[2 + 5 * i] = i;
        const float coeff[4] = {0, 0, 1, float(i)};
        std::memcpy(data + 3 + 5 * i, coeff, 16);
    }
    clip->m_StreamedClip.data.Set(data);
    clip->m_StreamedClip.dataSize = words;
    clip->m_StreamedClip.curveCount = streamed;
    clip->m_DenseClip.m_FrameCount = 2;
    clip->m_DenseClip.m_CurveCount = 2;
    clip->m_DenseClip.m_SampleRate = 30;
    float* samples = NewBlobElements<float>(&allocator, 4);
    for (int i = 0; i < 4; ++i)
        samples[i] = float(i);
    clip->m_DenseClip.m_SampleArray.Set(samples);
    clip->m_DenseClip.m_SampleArraySize = 4;
    float* constants = NewBlobElements<float>(&allocator, 1);
    constants[0] = 7;
    clip->m_ConstantClip.data.Set(constants);
    clip->m_ConstantClip.dataSize = 1;
    ValueArrayConstant* binding = NewBlobElements<ValueArrayConstant>(&allocator, 1);
    const uint32_t values = streamed + 3;
    ValueConstant* v = NewBlobElements<ValueConstant>(&allocator, values);
    for (uint32_t i = 0; i < values; ++i)
        v[i] = ValueConstant{1000 + i, kFloatType, i};
    binding->m_ValueArray.Set(v);
    binding->m_Count = values;
    clip->m_Binding.Set(binding);
    ValueDelta* deltas = NewBlobElements<ValueDelta>(&allocator, values);
    c->m_ValueArrayDelta.Set(deltas);
    c->m_ValueArrayDeltaCount = values;
    c->m_StartTime = 0.2f;
    c->m_StopTime = 1.5f;
    c->m_IndexArray[20] = 1;
    return c;
}

TEST(ClipMuscleConstant, DefaultsOfANewConstant)
{
    ClipMuscleConstant c;
    EXPECT_EQ(c.m_StartTime, 0.0f);
    EXPECT_EQ(c.m_StopTime, 1.0f);
    EXPECT_TRUE(c.m_Clip.IsNull());
    for (int32_t index : c.m_IndexArray)
        EXPECT_EQ(index, -1);
    EXPECT_TRUE(c.m_StartAtOrigin);
    EXPECT_TRUE(c.m_KeepOriginalPositionY);
    EXPECT_FALSE(c.m_LoopTime);
    EXPECT_FALSE(c.m_KeepOriginalPositionXZ);
    EXPECT_EQ(c.m_StartX.q.w, 1.0f);
    EXPECT_EQ(c.m_DeltaPose.m_GoalArray[3].m_X.s.y, 1.0f);
    EXPECT_TRUE(ValidateMuscleClip(c));
    EXPECT_FALSE(AnyHumanCurve(c));
}

TEST(ClipMuscleConstant, WrittenStaticVectorsCarryTheirFullCountsAndReadBack)
{
    CountingAllocator allocator;
    ClipMuscleConstant* in = MakeConstant(allocator);
    in->m_DeltaPose.m_DoFArray[54] = 3.5f;
    in->m_LoopBlend = true;
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(*in, allocator);
    // The pose: root xform, look-at position and weight, then the goal count.
    const size_t goalCount = 40 + 12 + 16;
    EXPECT_EQ(U32At(bytes, goalCount), 4u);
    const size_t leftHand = goalCount + 4 + 4 * 64;
    EXPECT_EQ(U32At(bytes, leftHand + 40), 20u);
    const size_t dof = leftHand + 2 * (40 + 4 + 80 + 16);
    EXPECT_EQ(U32At(bytes, dof), 55u);
    EXPECT_EQ(U32At(bytes, dof + 4 + 55 * 4), 8u);
    EXPECT_EQ(bytes.size() % 4, 0u);

    ClipMuscleConstant* out = NewConstant(allocator);
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, *out, allocator));
    EXPECT_EQ(out->m_DeltaPose.m_DoFArray[54], 3.5f);
    EXPECT_EQ(out->m_StopTime, 1.5f);
    EXPECT_EQ(out->m_IndexArray[20], 1);
    EXPECT_TRUE(out->m_LoopBlend);
    EXPECT_FALSE(out->m_LoopTime);
    ASSERT_FALSE(out->m_Clip.IsNull());
    EXPECT_EQ(out->m_Clip->m_DenseClip.m_SampleArray[3], 3.0f);
    EXPECT_EQ(out->m_Clip->m_Binding->m_ValueArray[2].m_ID, 1002u);
    EXPECT_EQ(out->m_ValueArrayReferencePoseCount, 0u);
    EXPECT_TRUE(out->m_ValueArrayReferencePose.IsNull());
    EXPECT_TRUE(ValidateMuscleClip(*out));
    EXPECT_TRUE(AnyHumanCurve(*out));
    EXPECT_EQ(ClipValueCount(*out), 4u);
}

// Stored versions 1 and 2: the loop-time switch and the human slot move.
TEST(ClipMuscleConstant, OlderStoredVersionsAreConverted)
{
    CountingAllocator allocator;
    ClipMuscleConstant* in = NewConstant(allocator);
    for (int i = 0; i < kHumanCurveSlotCount; ++i)
        in->m_IndexArray[i] = i <= 157 ? i : -1;
    in->m_LoopBlend = true;
    in->m_LoopTime = false;
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(*in, allocator);
    TypeTree tree;
    kinemotest::BuildRecordTree(*in, tree);
    ASSERT_EQ(tree.GetNodes()[0].m_Version, 3);

    for (int version = 1; version <= 3; ++version)
    {
        tree.GetMutableNode(0).m_Version = uint16_t(version);
        ClipMuscleConstant* out = NewConstant(allocator);
        ASSERT_TRUE(kinemotest::ReadRecordWithTree(tree, bytes, *out, allocator)) << version;
        EXPECT_EQ(out->m_LoopTime, version == 1) << version;
        EXPECT_TRUE(out->m_LoopBlend);
        if (version <= 2)
        {
            EXPECT_EQ(out->m_IndexArray[47], 47);
            // The inserted slots have no curve in an older clip (not the moved slots' indices).
            EXPECT_EQ(out->m_IndexArray[48], -1);
            EXPECT_EQ(out->m_IndexArray[49], -1);
            EXPECT_EQ(out->m_IndexArray[50], -1);
            EXPECT_EQ(out->m_IndexArray[51], 48);
            EXPECT_EQ(out->m_IndexArray[160], 157);
        }
        else
        {
            EXPECT_EQ(out->m_IndexArray[51], 51);
            EXPECT_EQ(out->m_IndexArray[160], -1);
        }
    }
}

TEST(ClipMuscleConstant, ValidationRefusesIndicesSamplingWouldTrust)
{
    struct Case
    {
        const char* what;
        void (*damage)(ClipMuscleConstant&);
    };
    const Case cases[] = {
        {"index array past the curves", [](ClipMuscleConstant& c) { c.m_IndexArray[30] = 4; }},
        {"index array below -1", [](ClipMuscleConstant& c) { c.m_IndexArray[3] = -2; }},
        {"binding index past the curves", [](ClipMuscleConstant& c) { c.m_Clip->m_Binding->m_ValueArray[0].m_Index = 9; }},
        {"streamed curve index", [](ClipMuscleConstant& c) { c.m_Clip->m_StreamedClip.data[2] = 5; }},
        {"streamed entry count past the data", [](ClipMuscleConstant& c) { c.m_Clip->m_StreamedClip.data[1] = 100; }},
        {"streamed zero entries", [](ClipMuscleConstant& c) { c.m_Clip->m_StreamedClip.data[1] = 0; }},
        {"streamed key cut short", [](ClipMuscleConstant& c) { c.m_Clip->m_StreamedClip.dataSize = 5; }},
        {"dense samples short", [](ClipMuscleConstant& c) { c.m_Clip->m_DenseClip.m_FrameCount = 3; }},
        {"dense negative frames", [](ClipMuscleConstant& c) { c.m_Clip->m_DenseClip.m_FrameCount = -1; }},
        {"dense curves without frames", [](ClipMuscleConstant& c) { c.m_Clip->m_DenseClip.m_FrameCount = 0; }},
        {"more deltas than curves", [](ClipMuscleConstant& c) { c.m_ValueArrayDeltaCount = 5; }},
    };
    for (const Case& c : cases)
    {
        CountingAllocator allocator;
        ClipMuscleConstant* constant = MakeConstant(allocator);
        ASSERT_TRUE(ValidateMuscleClip(*constant));
        c.damage(*constant);
        EXPECT_FALSE(ValidateMuscleClip(*constant)) << c.what;
    }
}

TEST(ClipMuscleConstant, StaticVectorCountsAboveCapacityAreClamped)
{
    CountingAllocator allocator;
    ClipMuscleConstant* in = NewConstant(allocator);
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(*in, allocator);
    // Raise the stored goal count from 4 to 5 and add a fifth goal's 16 floats.
    const size_t goalCount = 40 + 12 + 16;
    const uint32_t five = 5;
    std::memcpy(bytes.data() + goalCount, &five, 4);
    const size_t afterGoals = goalCount + 4 + 4 * 64;
    dynamic_array<uint8_t> extra(64, uint8_t(0x41), kMemTempAlloc);
    bytes.insert(bytes.begin() + afterGoals, extra.begin(), extra.end());
    ClipMuscleConstant* out = NewConstant(allocator);
    size_t consumed = 0;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, *out, allocator, &consumed));
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(out->m_DeltaPose.m_LeftHandPose.m_GrabX.q.w, 1.0f);
}
} // namespace ClipMuscleTests
