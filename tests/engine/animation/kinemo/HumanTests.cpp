#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/kinemo/Human.h"
#include "engine/animation/kinemo/HumanCurveNames.h"
#include "engine/animation/kinemo/HumanPoseOps.h"
#include "engine/animation/kinemo/RuntimeMemory.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/ClassTypes.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/kinemo/HumanTestSupport.h"

namespace HumanTests
{
using namespace kinemo;
using namespace kinemo::human;
using kinemotest::CountingAllocator;

uint32_t Crc(const char* text)
{
    return CRC32End(CRC32Update(CRC32Begin(), text, std::strlen(text)));
}

// The first stored form: 24 body bones and no version above 1.
struct HumanV1
{
    int32_t m_HumanBoneIndex[24];
    static const char* GetTypeString() { return "Human"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        TransferStaticVector(transfer, m_HumanBoneIndex, "m_HumanBoneIndex");
    }
};

struct HumanV1Full
{
    int32_t m_HumanBoneIndex[25];
    static const char* GetTypeString() { return "Human"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        TransferStaticVector(transfer, m_HumanBoneIndex, "m_HumanBoneIndex");
    }
};

// A current human whose stored form lacks the left hand.
struct HumanWithoutLeftHand
{
    OffsetPtr<Hand> m_RightHand;
    float m_Scale = 2.0f;
    static const char* GetTypeString() { return "Human"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        TRANSFER(m_RightHand);
        TRANSFER(m_Scale);
    }
};

TEST(HumanRecords, DefaultsOfANewHumanHandAndMask)
{
    Human human;
    EXPECT_FLOAT_EQ(human.m_HumanBoneMass[0], 12.0f / 82.5f);
    float sum = 0.0f;
    for (float m : human.m_HumanBoneMass)
        sum += m;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    for (int i = 0; i < kHumanBoneCount; ++i)
    {
        EXPECT_EQ(human.m_HumanBoneIndex[i], -1);
        EXPECT_EQ(human.m_ColliderIndex[i], -1);
    }
    EXPECT_TRUE(human.m_Skeleton.IsNull());
    EXPECT_TRUE(human.m_LeftHand.IsNull());
    EXPECT_EQ(human.m_HandlesCount, 0u);
    EXPECT_EQ(human.m_Scale, 1.0f);
    EXPECT_EQ(human.m_ArmTwist, 0.5f);
    EXPECT_EQ(human.m_LegTwist, 0.5f);
    EXPECT_EQ(human.m_ArmStretch, 0.05f);
    EXPECT_EQ(human.m_LegStretch, 0.05f);
    EXPECT_FALSE(human.m_HasTDoF);
    EXPECT_EQ(human.m_RootX.q.w, 1.0f);
    EXPECT_EQ(human.m_RootX.s.w, 1.0f);

    Hand hand;
    for (int32_t index : hand.m_HandBoneIndex)
        EXPECT_EQ(index, -1);
    Handle handle;
    EXPECT_EQ(handle.m_ParentHumanIndex, 0xFFFFFFFFu);
    EXPECT_EQ(handle.m_ID, 0xFFFFFFFFu);
    Collider collider;
    EXPECT_EQ(collider.m_Type, 1u);
    EXPECT_EQ(collider.m_X.q.w, 1.0f);

    HumanPose pose;
    pose.m_DoFArray[3] = 5.0f;
    pose.m_RootX.t.x = 2.0f;
    pose.m_GoalArray[2].m_WeightT = 1.0f;
    InitHumanPose(pose);
    EXPECT_EQ(pose.m_DoFArray[3], 0.0f);
    EXPECT_EQ(pose.m_RootX.t.x, 0.0f);
    EXPECT_EQ(pose.m_GoalArray[2].m_WeightT, 0.0f);
    EXPECT_EQ(pose.m_GoalArray[2].m_X.q.w, 1.0f);
    EXPECT_EQ(pose.m_RightHandPose.m_GrabX.s.y, 1.0f);

    const HumanPoseMask full = HumanPoseMaskFull();
    EXPECT_EQ(full.word0, 0xFFFFFFFFu);
    EXPECT_EQ(full.word1, 0xFFFFFFFFu);
    EXPECT_EQ(full.word2, 63u);
    EXPECT_TRUE(HumanPoseMaskHasLeftFootGoal(full));
    EXPECT_TRUE(HumanPoseMaskHasRightFootGoal(full));
    HumanPoseMask only;
    HumanPoseMaskSet(only, 57);
    EXPECT_FALSE(HumanPoseMaskHasLeftFootGoal(only));
    EXPECT_TRUE(HumanPoseMaskHasRightFootGoal(only));
}

TEST(HumanRecords, NameTablesAndTranslationBones)
{
    EXPECT_STREQ(FingerName(0), "Thumb");
    EXPECT_STREQ(FingerName(4), "Little");
    EXPECT_STREQ(PhalanxName(1), "Intermediate");
    EXPECT_STREQ(FingerMuscleName(1), "Spread");
    EXPECT_STREQ(FingerMuscleName(3), "3 Stretched");
    EXPECT_STREQ(HumanBoneName(0), "Hips");
    EXPECT_STREQ(HumanBoneName(9), "UpperChest");
    EXPECT_STREQ(HumanBoneName(24), "Jaw");
    EXPECT_STREQ(BodyMuscleName(0), "Spine Front-Back");
    EXPECT_STREQ(BodyMuscleName(19), "Jaw Close");
    EXPECT_STREQ(BodyMuscleName(54), "Right Hand In-Out");
    EXPECT_STREQ(HumanNameTable()[kHumanNameCount - 1], "Right Hand In-Out");
    EXPECT_EQ(kHumanNameCount, 92);

    const int32_t expected[8] = {7, 8, 9, 10, 1, 2, 12, 13};
    for (int32_t k = 0; k < 8; ++k)
        EXPECT_EQ(TDoFBoneIndex(k), expected[k]);
    EXPECT_EQ(TDoFBoneIndex(8), -1);
    EXPECT_EQ(TDoFBoneIndex(-1), -1);
}

TEST(HumanRecords, StreamRoundTripAndNullHands)
{
    CountingAllocator allocator;
    humantest::TestHumanoid rig;
    Human& human = rig.human;
    human.m_LeftHand.Set(nullptr);
    human.m_RightHand.Set(nullptr);
    human.m_HumanBoneMass[3] = 0.25f;
    human.m_ColliderIndex[2] = 0;
    human.m_Scale = 1.5f;
    human.m_FeetSpacing = 0.125f;
    human.m_HasLeftHand = true;
    human.m_HasRightHand = false;
    human.m_HasTDoF = true;
    Collider* colliders = NewBlobElements<Collider>(&allocator, 1);
    colliders[0].m_MaxLimitZ = 0.75f;
    human.m_ColliderArray.Set(colliders);
    human.m_ColliderCount = 1;
    Handle* handles = NewBlobElements<Handle>(&allocator, 2);
    handles[1].m_ID = 7;
    human.m_Handles.Set(handles);
    human.m_HandlesCount = 2;

    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(human, rig.allocator);
    // Writing made the null hands: 15 entries of -1 each, and the human points at them.
    ASSERT_FALSE(human.m_LeftHand.IsNull());
    ASSERT_FALSE(human.m_RightHand.IsNull());
    for (int32_t index : human.m_RightHand->m_HandBoneIndex)
        EXPECT_EQ(index, -1);
    // The stream ends with the three flags and one zero byte of alignment.
    ASSERT_EQ(bytes.size() % 4, 0u);
    const size_t n = bytes.size();
    EXPECT_EQ(bytes[n - 4], 1);
    EXPECT_EQ(bytes[n - 3], 0);
    EXPECT_EQ(bytes[n - 2], 1);
    EXPECT_EQ(bytes[n - 1], 0);

    Human read;
    size_t consumed = 0;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, read, allocator, &consumed));
    EXPECT_EQ(consumed, bytes.size());
    ASSERT_FALSE(read.m_Skeleton.IsNull());
    EXPECT_EQ(read.m_Skeleton->m_Count, rig.Skel().m_Count);
    EXPECT_EQ(read.m_SkeletonPose->m_Count, rig.Skel().m_Count);
    for (int i = 0; i < kHumanBoneCount; ++i)
        EXPECT_EQ(read.m_HumanBoneIndex[i], human.m_HumanBoneIndex[i]);
    EXPECT_EQ(read.m_HumanBoneMass[3], 0.25f);
    EXPECT_EQ(read.m_ColliderIndex[2], 0);
    EXPECT_EQ(read.m_Scale, 1.5f);
    EXPECT_EQ(read.m_FeetSpacing, 0.125f);
    EXPECT_TRUE(read.m_HasLeftHand);
    EXPECT_FALSE(read.m_HasRightHand);
    EXPECT_TRUE(read.m_HasTDoF);
    ASSERT_EQ(read.m_ColliderCount, 1u);
    EXPECT_EQ(read.m_ColliderArray[0].m_MaxLimitZ, 0.75f);
    ASSERT_EQ(read.m_HandlesCount, 2u);
    EXPECT_EQ(read.m_Handles[1].m_ID, 7u);
    EXPECT_EQ(read.m_LeftHand->m_HandBoneIndex[14], -1);
    EXPECT_TRUE(IsCompleteHuman(read));

    // The same through the type tree of the current form.
    TypeTree tree;
    Human shape;
    kinemotest::BuildRecordTree(shape, tree);
    Human viaTree;
    ASSERT_TRUE(kinemotest::ReadRecordWithTree(tree, bytes, viaTree, allocator));
    for (int i = 0; i < kHumanBoneCount; ++i)
        EXPECT_EQ(viaTree.m_HumanBoneIndex[i], human.m_HumanBoneIndex[i]);
    EXPECT_EQ(viaTree.m_Scale, 1.5f);
    EXPECT_EQ(viaTree.m_Handles[1].m_ID, 7u);

    // A stream cut short is refused rather than read past its end.
    dynamic_array<uint8_t> cut(kMemTempAlloc);
    cut.assign(bytes.begin(), bytes.begin() + 60);
    Human damaged;
    EXPECT_FALSE(kinemotest::ReadRecord<BinaryReadTransfer>(cut, damaged, allocator));
}

TEST(HumanRecords, BlobImageKeepsTheLayoutAndTheRig)
{
    humantest::TestHumanoid rig;
    Human shape;
    EXPECT_EQ(BlobBlockSize(shape), sizeof(Human));
    EXPECT_EQ(BlobBlockSize(*rig.human.m_LeftHand), sizeof(Hand));
    Handle handle;
    EXPECT_EQ(BlobBlockSize(handle), sizeof(Handle));
    Collider collider;
    EXPECT_EQ(BlobBlockSize(collider), sizeof(Collider));

    // A copied image is a whole human on its own: the rig poses from it alone.
    size_t length = 0;
    Human* copy = CopyBlob(rig.human, rig.allocator, length);
    ASSERT_NE(copy, nullptr);
    EXPECT_GT(length, sizeof(Human));
    EXPECT_NE(copy->m_Skeleton.Get(), rig.human.m_Skeleton.Get());
    EXPECT_EQ(copy->m_Skeleton->m_Count, rig.Skel().m_Count);
    EXPECT_EQ(copy->m_RightHand->m_HandBoneIndex[14], rig.human.m_RightHand->m_HandBoneIndex[14]);
    for (int i = 0; i < kHumanBoneCount; ++i)
        EXPECT_EQ(copy->m_HumanBoneIndex[i], rig.human.m_HumanBoneIndex[i]);
    EXPECT_TRUE(IsCompleteHuman(*copy));
    EXPECT_TRUE(skeleton::ValidateSkeleton(*copy->m_Skeleton, copy->m_SkeletonPose.Get()));
    EXPECT_EQ(copy->m_Skeleton->m_ID[3], rig.Skel().m_ID[3]);
    const int32_t lastNode = int32_t(rig.Skel().m_Count) - 1;
    EXPECT_EQ(copy->m_Skeleton->m_Node[lastNode].m_ParentId, rig.Skel().m_Node[lastNode].m_ParentId);
    EXPECT_EQ(copy->m_Skeleton->m_AxesArray[5].m_Length, rig.Skel().m_AxesArray[5].m_Length);
}

// Laid out like a human goal: a vector slot after two floats, a float after it, 96 bytes.
struct GoalLike
{
    math::xform m_X = math::IdentityXform();
    float m_WeightT = 0.0f;
    float m_WeightR = 0.0f;
    math::float3 m_HintT = {0, 0, 0, 0};
    float m_HintWeightT = 0.0f;
    static const char* GetTypeString() { return "GoalLike"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_X);
        TRANSFER(m_WeightT);
        TRANSFER(m_WeightR);
        TRANSFER(m_HintT);
        TRANSFER(m_HintWeightT);
    }
};

struct GoalsLike
{
    GoalLike m_Goals[3];
    uint32_t m_Count = 0;
    OffsetPtr<GoalLike> m_More;
    static const char* GetTypeString() { return "GoalsLike"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferStaticVector(transfer, m_Goals, "m_Goals");
        TransferBlobArray(transfer, m_More, m_Count, "m_More");
    }
};

TEST(HumanRecords, BlobImagesKeepSixteenByteFieldsInPlace)
{
    CountingAllocator allocator;
    GoalsLike goals;
    GoalLike* more = NewBlobElements<GoalLike>(&allocator, 2);
    goals.m_More.Set(more);
    goals.m_Count = 2;
    for (int i = 0; i < 3; ++i)
    {
        goals.m_Goals[i].m_WeightR = 0.5f + float(i);
        goals.m_Goals[i].m_HintT = math::float3{1, 2, 3.0f + float(i), 0};
        goals.m_Goals[i].m_X.t.y = 7.0f + float(i);
    }
    more[1].m_HintT.z = 9.0f;
    more[1].m_HintWeightT = 0.25f;
    size_t length = 0;
    GoalsLike* copy = CopyBlob(goals, allocator, length);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(BlobBlockSize(goals), sizeof(GoalsLike));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(copy->m_Goals[i].m_WeightR, 0.5f + float(i));
        EXPECT_EQ(copy->m_Goals[i].m_HintT.z, 3.0f + float(i));
        EXPECT_EQ(copy->m_Goals[i].m_X.t.y, 7.0f + float(i));
    }
    ASSERT_EQ(copy->m_Count, 2u);
    EXPECT_EQ(copy->m_More[1].m_HintT.z, 9.0f);
    EXPECT_EQ(copy->m_More[1].m_HintWeightT, 0.25f);
}

TEST(HumanRecords, VersionOneInsertsTheUpperChestSlot)
{
    CountingAllocator allocator;
    struct Case
    {
        bool full;
        int32_t at9;
        int32_t at10;
        int32_t at24;
    };
    // 24 stored bones move up from slot 9; 25 stored bones stay.
    const Case cases[] = {{false, -1, 109, 123}, {true, 109, 110, 124}};
    for (const Case& c : cases)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        TypeTree tree;
        if (c.full)
        {
            HumanV1Full old;
            for (int i = 0; i < 25; ++i)
                old.m_HumanBoneIndex[i] = 100 + i;
            bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(old, allocator);
            kinemotest::BuildRecordTree(old, tree);
        }
        else
        {
            HumanV1 old;
            for (int i = 0; i < 24; ++i)
                old.m_HumanBoneIndex[i] = 100 + i;
            bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(old, allocator);
            kinemotest::BuildRecordTree(old, tree);
        }
        Human read;
        ASSERT_TRUE(kinemotest::ReadRecordWithTree(tree, bytes, read, allocator));
        EXPECT_EQ(read.m_HumanBoneIndex[8], 108);
        EXPECT_EQ(read.m_HumanBoneIndex[9], c.at9);
        EXPECT_EQ(read.m_HumanBoneIndex[10], c.at10);
        EXPECT_EQ(read.m_HumanBoneIndex[24], c.at24);
    }
}

TEST(HumanRecords, MissingLeftHandFieldKeepsThePointer)
{
    CountingAllocator allocator;
    HumanWithoutLeftHand stored;
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(stored, allocator);
    TypeTree tree;
    kinemotest::BuildRecordTree(stored, tree);
    Human read;
    Hand* before = NewBlobElements<Hand>(&allocator, 1);
    before->m_HandBoneIndex[0] = 42;
    read.m_LeftHand.Set(before);
    ASSERT_TRUE(kinemotest::ReadRecordWithTree(tree, bytes, read, allocator));
    EXPECT_EQ(read.m_LeftHand.Get(), before);
    EXPECT_EQ(read.m_LeftHand->m_HandBoneIndex[0], 42);
    EXPECT_EQ(read.m_Scale, 2.0f);
    ASSERT_FALSE(read.m_RightHand.IsNull());
}

TEST(HumanCurveNames, SlotsOfNamesAndUnknownIds)
{
    BuildHumanCurveNames();
    const dynamic_array<core::string>& names = GetHumanCurveNames();
    ASSERT_EQ(names.size(), 161u);
    struct Case
    {
        const char* name;
        int32_t slot;
    };
    const Case cases[] = {{"MotionT.x", 0},
                          {"MotionQ.w", 6},
                          {"RootT.x", 7},
                          {"RootQ.w", 13},
                          {"LeftFootT.x", 14},
                          {"LeftFootQ.w", 20},
                          {"RightHandQ.w", 41},
                          {"Spine Front-Back", 42},
                          {"Right Hand In-Out", 96},
                          {"LeftHand.Thumb.1 Stretched", 97},
                          {"LeftHand.Index.Spread", 102},
                          {"LeftHand.Little.3 Stretched", 116},
                          {"RightHand.Thumb.1 Stretched", 117},
                          {"SpineTDOF.x", 137},
                          {"LeftUpperLegTDOF.y", 150},
                          {"RightShoulderTDOF.z", 160},
                          {"Hips", -1},
                          {"RootT.w", -1},
                          {"", -1}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(FindHumanCurve(Crc(c.name)), c.slot) << c.name;
        if (c.slot >= 0)
        {
            EXPECT_STREQ(names[size_t(c.slot)].c_str(), c.name);
        }
    }
    // Every slot is found back from its own name's id, including ids with the top bit set.
    int highIds = 0;
    for (int32_t slot = 0; slot < kHumanCurveNameCount; ++slot)
    {
        const uint32_t id =
            CRC32End(CRC32Update(CRC32Begin(), names[size_t(slot)].c_str(), names[size_t(slot)].size()));
        highIds += (id & 0x80000000u) != 0;
        EXPECT_EQ(FindHumanCurve(id), slot);
    }
    EXPECT_GT(highIds, 0);
    ReleaseHumanCurveNames();
    EXPECT_EQ(GetHumanCurveNames().size(), 0u);
    EXPECT_EQ(FindHumanCurve(Crc("MotionT.x")), -1);
}

TEST(HumanCurveNames, ClipsTellHumanMusclesFromRootCurves)
{
    BuildHumanCurveNames();
    SetFindHumanCurveFunction(&FindHumanCurve);
    AnimationClip* clip = cliptest::NewClip("Humanoid");
    ASSERT_NE(clip, nullptr);
    FloatCurve root;
    root.attribute = "RootQ.w";
    root.classID = &TypeStorage::Animator;
    clip->GetFloatCurves().push_back(root);
    EXPECT_FALSE(clip->IsHumanMotion());
    FloatCurve muscle;
    muscle.attribute = "Left Arm Down-Up";
    muscle.classID = &TypeStorage::Animator;
    clip->GetFloatCurves().push_back(muscle);
    EXPECT_TRUE(clip->IsHumanMotion());
    cliptest::DestroyClip(clip);
    SetFindHumanCurveFunction(nullptr);
    ReleaseHumanCurveNames();
}

TEST(HumanRecords, CompleteHumanCheck)
{
    struct Case
    {
        const char* what;
        void (*change)(humantest::TestHumanoid&);
        bool complete;
    };
    const Case cases[] = {
        {"the test humanoid", [](humantest::TestHumanoid&) {}, true},
        {"no neck, chest or shoulders",
         [](humantest::TestHumanoid& r)
         {
             for (int slot : {kNeck, kChest, kUpperChest, kLeftShoulder, kRightShoulder, kJaw, kLeftToes})
                 r.human.m_HumanBoneIndex[slot] = -1;
         },
         true},
        {"no hips", [](humantest::TestHumanoid& r) { r.human.m_HumanBoneIndex[kHips] = -1; }, false},
        {"no spine", [](humantest::TestHumanoid& r) { r.human.m_HumanBoneIndex[kSpine] = -1; }, false},
        {"no head", [](humantest::TestHumanoid& r) { r.human.m_HumanBoneIndex[kHead] = -1; }, false},
        {"no right upper arm", [](humantest::TestHumanoid& r) { r.human.m_HumanBoneIndex[kRightUpperArm] = -1; },
         false},
        {"no left foot", [](humantest::TestHumanoid& r) { r.human.m_HumanBoneIndex[kLeftFoot] = -1; }, false},
        {"bone past the skeleton",
         [](humantest::TestHumanoid& r) { r.human.m_HumanBoneIndex[kJaw] = int32_t(r.Skel().m_Count); }, false},
        {"bone index -2", [](humantest::TestHumanoid& r) { r.human.m_HumanBoneIndex[kLeftEye] = -2; }, false},
        {"finger past the skeleton",
         [](humantest::TestHumanoid& r) { r.human.m_RightHand->m_HandBoneIndex[7] = 100000; }, false},
        {"left hand declared but missing", [](humantest::TestHumanoid& r) { r.human.m_LeftHand.Set(nullptr); }, false},
        {"hips not under node 0", [](humantest::TestHumanoid& r) { r.human.m_HumanBoneIndex[kHips] = r.Node(kSpine); },
         false},
        {"hips at node 0", [](humantest::TestHumanoid& r) { r.human.m_HumanBoneIndex[kHips] = 0; }, false},
        {"lower leg without axes",
         [](humantest::TestHumanoid& r) { r.Skel().m_Node[r.Node(kLeftLowerLeg)].m_AxesId = -1; }, false},
        {"eye without axes", [](humantest::TestHumanoid& r) { r.Skel().m_Node[r.Node(kRightEye)].m_AxesId = -1; },
         false},
        {"translation reference without axes",
         [](humantest::TestHumanoid& r)
         {
             r.human.m_HasTDoF = true;
             r.Skel().m_Node[r.Node(kHips)].m_AxesId = -1;
         },
         false},
        {"hips without axes and no translation values",
         [](humantest::TestHumanoid& r) { r.Skel().m_Node[r.Node(kHips)].m_AxesId = -1; }, true},
        {"present masses sum to 0",
         [](humantest::TestHumanoid& r)
         {
             for (float& m : r.human.m_HumanBoneMass)
                 m = 0.0f;
         },
         false},
        {"no skeleton", [](humantest::TestHumanoid& r) { r.human.m_Skeleton.Set(nullptr); }, false},
        {"pose of another size", [](humantest::TestHumanoid& r) { r.human.m_SkeletonPose->m_Count -= 1; }, false},
    };
    for (const Case& c : cases)
    {
        humantest::TestHumanoid rig;
        c.change(rig);
        EXPECT_EQ(IsCompleteHuman(rig.human), c.complete) << c.what;
    }
}

TEST(HumanRecords, FootBottomHeight)
{
    humantest::TestHumanoid rig;
    EXPECT_EQ(GetFootBottomHeight(rig.human, 1), rig.AxesOf(rig.Node(kLeftFoot)).m_Length);
    EXPECT_EQ(GetFootBottomHeight(rig.human, 0), rig.AxesOf(rig.Node(kRightFoot)).m_Length);
    EXPECT_NE(GetFootBottomHeight(rig.human, 1), GetFootBottomHeight(rig.human, 0));
    rig.human.m_HumanBoneIndex[kLeftFoot] = -1;
    EXPECT_EQ(GetFootBottomHeight(rig.human, 1), 0.0f);
}

} // namespace HumanTests
