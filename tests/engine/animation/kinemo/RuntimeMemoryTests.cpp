#include <gtest/gtest.h>
#include "engine/animation/kinemo/RuntimeMemory.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace RuntimeMemoryTests
{
using namespace kinemo;
using kinemotest::CountingAllocator;
using kinemotest::ReadI64;
using kinemotest::ReadU32;

// Every nonzero 8-byte offset slot at `slots`, added to its own position, lands inside the image.
void ExpectSlotsInside(const dynamic_array<uint8_t>& image, std::initializer_list<size_t> slots)
{
    for (size_t s : slots)
    {
        int64_t v = ReadI64(image, s);
        ASSERT_NE(v, 0) << s;
        int64_t target = int64_t(s) + v;
        EXPECT_GE(target, 0);
        EXPECT_LT(target, int64_t(image.size())) << s;
    }
}

TEST(RuntimeMemory, SizePassGivesTheBlockSizes)
{
    AvatarMemory avatar;
    ControllerMemory controller;
    StateMachineMemory machine;
    ValueArray values;
    EXPECT_EQ(BlobBlockSize(avatar), 176u);
    EXPECT_EQ(BlobBlockSize(controller), 48u);
    EXPECT_EQ(BlobBlockSize(machine), 120u);
    EXPECT_EQ(BlobBlockSize(values), 96u);
}

TEST(RuntimeMemory, AvatarImageIsTheBlockWithZeroPadding)
{
    AvatarMemory avatar;
    avatar.m_Pivot = math::float3{1, 2, 3, 4};
    avatar.m_PivotWeight = 0.5f;
    avatar.m_FirstEval = true;
    avatar.m_SkeletonPoseOutputReady = true;
    dynamic_array<uint8_t> image;
    WriteBlobImage(avatar, image);
    ASSERT_EQ(image.size(), 176u);
    // Same bytes as the record itself up to the padding, which is zero.
    AvatarMemory expected;
    memset(static_cast<void*>(&expected), 0, sizeof(expected));
    expected.m_AvatarX = avatar.m_AvatarX;
    expected.m_LeftFootX = avatar.m_LeftFootX;
    expected.m_RightFootX = avatar.m_RightFootX;
    expected.m_Pivot = avatar.m_Pivot;
    expected.m_PivotWeight = 0.5f;
    expected.m_FirstEval = true;
    expected.m_SkeletonPoseOutputReady = true;
    EXPECT_EQ(memcmp(image.data(), &expected, 176), 0);
    float pivotW;
    memcpy(&pivotW, image.data() + 156, 4);
    EXPECT_EQ(pivotW, 4.0f); // fourth lane copied unchanged
    EXPECT_EQ(image[164], 1);
    EXPECT_EQ(image[165], 1);
}

TEST(RuntimeMemory, OtherOrderImageReversesValuesButNotBools)
{
    ControllerMemory controller;
    controller.m_FirstEval = 0x01020304;
    controller.m_InPlayback = true;
    dynamic_array<uint8_t> image;
    WriteBlobImage(controller, image, kSwapEndianess, -2);
    ASSERT_EQ(image.size(), 48u);
    EXPECT_EQ(ReadU32(image, 40), 0x04030201u);
    EXPECT_EQ(image[44], 1);
}

TEST(RuntimeMemory, EmptyControllerIsOneBlockWithZeroSlots)
{
    ControllerMemory controller;
    dynamic_array<uint8_t> image;
    WriteBlobImage(controller, image);
    ASSERT_EQ(image.size(), 48u);
    EXPECT_EQ(ReadI64(image, 8), 0);
    EXPECT_EQ(ReadI64(image, 24), 0);
    EXPECT_EQ(ReadI64(image, 32), 0);
    EXPECT_EQ(ReadU32(image, 40), 1u);
}

// Two state machines (one with motion sets), two layers, and a value array of positions, a
// float and two bools.
struct ControllerFixture
{
    CountingAllocator allocator;
    ControllerMemory* controller;
    StateMachineMemory* machines[2];
    ControllerFixture()
    {
        controller = new (allocator.Allocate(sizeof(ControllerMemory), 8)) ControllerMemory();
        auto* slots = NewBlobElements<OffsetPtr<StateMachineMemory>>(&allocator, 2);
        for (int i = 0; i < 2; ++i)
        {
            machines[i] = new (allocator.Allocate(sizeof(StateMachineMemory), 8)) StateMachineMemory();
            machines[i]->m_CurrentStateIndex = uint32_t(10 + i);
            machines[i]->m_ResetPlayableGraph = true;
            slots[i].Set(machines[i]);
        }
        float* autoWeights = NewBlobElements<float>(&allocator, 3);
        autoWeights[2] = 0.75f;
        machines[0]->m_MotionSetCount = 3;
        machines[0]->m_MotionSetAutoWeightArray.Set(autoWeights);
        controller->m_StateMachineCount = 2;
        controller->m_StateMachineMemory.Set(slots);
        float* layers = NewBlobElements<float>(&allocator, 2);
        layers[1] = 0.25f;
        controller->m_LayerCount = 2;
        controller->m_LayerWeights.Set(layers);
        ValueArrayConstant* constant = CreateValueArrayConstant(kBoolType, 4, allocator);
        constant->m_ValueArray[0] = ValueConstant{1, kPositionType, 0};
        constant->m_ValueArray[1] = ValueConstant{2, kFloatType, 0};
        constant->m_ValueArray[3].m_Index = 1;
        ValueArray* values = CreateValueArray(constant, allocator);
        values->m_FloatValues[0] = 3.5f;
        values->m_BoolValues[1] = true;
        controller->m_Values.Set(values);
    }
};

TEST(RuntimeMemory, ControllerImageFollowsFieldOrder)
{
    ControllerFixture f;
    dynamic_array<uint8_t> image;
    WriteBlobImage(*f.controller, image);
    // 0 controller (48); 48 two slots (16); 64 machine 0 (120); 184 its floats (12); 200 machine 1
    // (120, motion sets none); 320 layer weights (8); 328 value array (96); 432 one position
    // (16, 16-aligned); 448 a float; 452 two bools; end 454.
    ASSERT_EQ(image.size(), 454u);
    EXPECT_EQ(ReadU32(image, 0), 2u);
    EXPECT_EQ(8 + ReadI64(image, 8), 48);
    EXPECT_EQ(48 + ReadI64(image, 48), 64);
    EXPECT_EQ(ReadU32(image, 64 + 16), 10u);
    EXPECT_EQ(64 + 8 + ReadI64(image, 72), 184);
    float w;
    memcpy(&w, image.data() + 192, 4);
    EXPECT_EQ(w, 0.75f);
    EXPECT_EQ(56 + ReadI64(image, 56), 200);
    EXPECT_EQ(ReadI64(image, 200 + 8), 0);
    EXPECT_EQ(image[200 + 118], 1);
    EXPECT_EQ(24 + ReadI64(image, 24), 320);
    EXPECT_EQ(32 + ReadI64(image, 32), 328);
    EXPECT_EQ(328 + 8 + ReadI64(image, 336), 432);
    EXPECT_EQ(328 + 56 + ReadI64(image, 384), 448);
    EXPECT_EQ(328 + 88 + ReadI64(image, 416), 452);
    EXPECT_EQ(image[453], 1);
    ExpectSlotsInside(image, {8, 24, 32, 48, 56, 72, 336, 384, 416});

    dynamic_array<uint8_t> again;
    WriteBlobImage(*f.controller, again);
    ASSERT_EQ(again.size(), image.size());
    EXPECT_EQ(memcmp(again.data(), image.data(), image.size()), 0);
}

TEST(RuntimeMemory, CopiedImageIsAnIndependentTree)
{
    ControllerFixture f;
    CountingAllocator target;
    size_t length = 0;
    ControllerMemory* copy = CopyBlob(*f.controller, target, length);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(length, 454u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u);
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(copy);
    StateMachineMemory* m1 = copy->m_StateMachineMemory[1].Get();
    EXPECT_GT(reinterpret_cast<const uint8_t*>(m1), begin);
    EXPECT_LT(reinterpret_cast<const uint8_t*>(m1), begin + length);
    EXPECT_EQ(m1->m_CurrentStateIndex, 11u);
    EXPECT_EQ(copy->m_StateMachineMemory[0]->m_MotionSetAutoWeightArray[2], 0.75f);
    EXPECT_EQ(copy->m_LayerWeights[1], 0.25f);
    EXPECT_EQ(copy->m_Values->m_FloatValues[0], 3.5f);
    EXPECT_TRUE(copy->m_Values->m_BoolValues[1]);
    // Changing the copy leaves the original alone.
    copy->m_Values->m_FloatValues[0] = 1.0f;
    EXPECT_EQ(f.controller->m_Values->m_FloatValues[0], 3.5f);
}

TEST(RuntimeMemory, ValueArrayWithOnlyBoolsPacksThemAfterTheHeader)
{
    CountingAllocator allocator;
    ValueArrayConstant* constant = CreateValueArrayConstant(kBoolType, 3, allocator);
    ValueArray* values = CreateValueArray(constant, allocator);
    values->m_BoolValues[2] = true;
    dynamic_array<uint8_t> image;
    WriteBlobImage(*values, image);
    ASSERT_EQ(image.size(), 99u);
    EXPECT_EQ(88 + ReadI64(image, 88), 96);
    EXPECT_EQ(image[98], 1);
}

TEST(RuntimeMemory, DuplicateSharingFoldsEqualTargets)
{
    CountingAllocator allocator;
    StateMachineMemory machine;
    ControllerMemory controller;
    auto* slots = NewBlobElements<OffsetPtr<StateMachineMemory>>(&allocator, 2);
    slots[0].Set(&machine);
    slots[1].Set(&machine);
    controller.m_StateMachineCount = 2;
    controller.m_StateMachineMemory.Set(slots);
    dynamic_array<uint8_t> shared;
    WriteBlobImage(controller, shared, 0, -2, true);
    EXPECT_EQ(shared.size(), 48u + 16 + 120);
    EXPECT_EQ(48 + ReadI64(shared, 48), 64);
    EXPECT_EQ(56 + ReadI64(shared, 56), 64);
    dynamic_array<uint8_t> plain;
    WriteBlobImage(controller, plain);
    EXPECT_EQ(plain.size(), 48u + 16 + 240);
}

} // namespace RuntimeMemoryTests
