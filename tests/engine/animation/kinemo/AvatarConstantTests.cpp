#include <gtest/gtest.h>
#include <cstring>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/AvatarConstantStore.h"
#include "engine/animation/kinemo/AvatarRuntime.h"
#include "engine/animation/kinemo/MotionOutput.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/kinemo/HumanTestSupport.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace AvatarConstantTests
{
using namespace kinemo;
using humantest::TestHumanoid;
using kinemotest::CountingAllocator;

// The human's skeleton with one more node (a prop, id 5000) and the last finger renamed
// (id 6000), so one human node has no avatar node and two avatar nodes no human node.
struct AvatarParts
{
    explicit AvatarParts(TestHumanoid& rig)
    {
        const skeleton::Skeleton& h = rig.Skel();
        const uint32_t n = h.m_Count + 1;
        avatar = skeleton::CreateSkeleton(n, h.m_AxesCount, allocator);
        for (uint32_t i = 0; i < h.m_Count; ++i)
        {
            avatar->m_Node[i] = h.m_Node[i];
            avatar->m_ID[i] = h.m_ID[i];
        }
        std::memcpy(static_cast<void*>(avatar->m_AxesArray.Get()), h.m_AxesArray.Get(),
                    sizeof(skeleton::Axes) * h.m_AxesCount);
        avatar->m_Node[n - 1].m_ParentId = 0;
        avatar->m_Node[n - 1].m_AxesId = -1;
        avatar->m_ID[n - 1] = 5000;
        avatar->m_ID[n - 2] = 6000;
        pose = skeleton::CreateSkeletonPose(*avatar, allocator);
        defaultPose = skeleton::CreateSkeletonPose(*avatar, allocator);
        skeleton::CopySkeletonPose(*rig.human.m_SkeletonPose, *pose);
        pose->m_X[n - 1].t = math::float3{0.5f, 0.5f, 0.5f, 0};
    }
    CountingAllocator allocator;
    skeleton::Skeleton* avatar = nullptr;
    skeleton::SkeletonPose* pose = nullptr;
    skeleton::SkeletonPose* defaultPose = nullptr;
};

TEST(AvatarConstant, EmptyConstantHasNoMapsAndIsGeneric)
{
    CountingAllocator allocator;
    AvatarConstant* c = CreateAvatarConstant(nullptr, nullptr, nullptr, nullptr, nullptr, -1, math::IdentityXform(),
                                             allocator);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(0u, c->m_HumanSkeletonIndexCount);
    EXPECT_EQ(0u, c->m_HumanSkeletonReverseIndexCount);
    EXPECT_EQ(0u, c->m_RootMotionSkeletonIndexCount);
    EXPECT_TRUE(c->m_AvatarSkeleton.IsNull());
    EXPECT_EQ(AvatarConstantCheck::kGeneric, ValidateAvatarConstant(*c));
    EXPECT_FALSE(AvatarConstantIsHuman(*c));
    DestroyAvatarConstant(c, allocator);
    DestroyAvatarConstant(nullptr, allocator);
}

TEST(AvatarConstant, HumanMapsFollowNodeIds)
{
    TestHumanoid rig;
    AvatarParts parts(rig);
    const math::xform boneX{math::float3{1, 2, 3, 0}, math::float4{0, 0, 0, 1}, math::float3{1, 1, 1, 1}};
    AvatarConstant* c = CreateAvatarConstant(parts.avatar, parts.pose, parts.defaultPose, &rig.human, parts.avatar, 2,
                                             boneX, parts.allocator);
    const uint32_t humanCount = rig.Skel().m_Count;
    ASSERT_EQ(humanCount, c->m_HumanSkeletonIndexCount);
    ASSERT_EQ(humanCount + 1, c->m_HumanSkeletonReverseIndexCount);
    for (uint32_t i = 0; i + 1 < humanCount; ++i)
    {
        EXPECT_EQ(int32_t(i), c->m_HumanSkeletonIndexArray[i]);
        EXPECT_EQ(int32_t(i), c->m_HumanSkeletonReverseIndexArray[i]);
    }
    EXPECT_EQ(-1, c->m_HumanSkeletonIndexArray[humanCount - 1]); // renamed in the avatar
    EXPECT_EQ(-1, c->m_HumanSkeletonReverseIndexArray[humanCount - 1]);
    EXPECT_EQ(-1, c->m_HumanSkeletonReverseIndexArray[humanCount]); // the prop
    // With a human the root-motion map stays empty; the bone and its transform are kept.
    EXPECT_EQ(0u, c->m_RootMotionSkeletonIndexCount);
    EXPECT_EQ(2, c->m_RootMotionBoneIndex);
    EXPECT_EQ(2.0f, c->m_RootMotionBoneX.t.y);
    EXPECT_EQ(AvatarConstantCheck::kHuman, ValidateAvatarConstant(*c));

    AvatarConstant* generic = CreateAvatarConstant(parts.avatar, parts.pose, parts.defaultPose, nullptr, &rig.Skel(),
                                                   2, boneX, parts.allocator);
    ASSERT_EQ(humanCount, generic->m_RootMotionSkeletonIndexCount);
    EXPECT_EQ(3, generic->m_RootMotionSkeletonIndexArray[3]);
    EXPECT_EQ(-1, generic->m_RootMotionSkeletonIndexArray[humanCount - 1]);
    EXPECT_EQ(AvatarConstantCheck::kGeneric, ValidateAvatarConstant(*generic));
}

TEST(AvatarConstant, ValidationRefusesIndicesOutsideTheirSkeletons)
{
    struct Case
    {
        const char* what;
        void (*damage)(AvatarConstant&);
        AvatarConstantCheck expected;
    };
    const Case cases[] = {
        {"intact", [](AvatarConstant&) {}, AvatarConstantCheck::kHuman},
        {"human map entry past the avatar", [](AvatarConstant& c) { c.m_HumanSkeletonIndexArray[4] = 1000; },
         AvatarConstantCheck::kInvalid},
        {"human map entry below -1", [](AvatarConstant& c) { c.m_HumanSkeletonIndexArray[4] = -2; },
         AvatarConstantCheck::kInvalid},
        {"reverse entry past the human", [](AvatarConstant& c) { c.m_HumanSkeletonReverseIndexArray[2] = 999; },
         AvatarConstantCheck::kInvalid},
        {"reverse count", [](AvatarConstant& c) { c.m_HumanSkeletonReverseIndexCount -= 1; },
         AvatarConstantCheck::kInvalid},
        {"human map count", [](AvatarConstant& c) { c.m_HumanSkeletonIndexCount += 1; },
         AvatarConstantCheck::kInvalid},
        {"root-motion bone", [](AvatarConstant& c) { c.m_RootMotionBoneIndex = int32_t(c.m_AvatarSkeleton->m_Count); },
         AvatarConstantCheck::kInvalid},
        {"name ids", [](AvatarConstant& c) { c.m_SkeletonNameIDCount = 3; }, AvatarConstantCheck::kInvalid},
        {"avatar parent order", [](AvatarConstant& c) { c.m_AvatarSkeleton->m_Node[2].m_ParentId = 5; },
         AvatarConstantCheck::kInvalid},
        {"default pose size", [](AvatarConstant& c) { c.m_DefaultPose->m_Count = 2; }, AvatarConstantCheck::kInvalid},
        {"root map entry", [](AvatarConstant& c)
         {
             c.m_RootMotionSkeleton.Set(c.m_AvatarSkeleton.Get());
             c.m_RootMotionSkeletonIndexCount = c.m_AvatarSkeleton->m_Count;
             c.m_RootMotionSkeletonIndexArray.Set(c.m_HumanSkeletonReverseIndexArray.Get());
             c.m_HumanSkeletonReverseIndexArray[0] = int32_t(c.m_AvatarSkeleton->m_Count);
         },
         AvatarConstantCheck::kInvalid},
        {"human root unmapped", [](AvatarConstant& c) { c.m_HumanSkeletonIndexArray[0] = -1; },
         AvatarConstantCheck::kGeneric},
        {"incomplete human", [](AvatarConstant& c) { c.m_Human->m_HumanBoneIndex[human::kLeftHand] = -1; },
         AvatarConstantCheck::kGeneric},
    };
    for (const Case& k : cases)
    {
        TestHumanoid rig;
        AvatarParts parts(rig);
        AvatarConstant* c = CreateAvatarConstant(parts.avatar, parts.pose, parts.defaultPose, &rig.human, nullptr, 1,
                                                 math::IdentityXform(), parts.allocator);
        k.damage(*c);
        EXPECT_EQ(k.expected, ValidateAvatarConstant(*c)) << k.what;
    }
}

// ---- stored form ----

struct Holder
{
    explicit Holder(const char* avatarName = "Hero") : store(kMemAnimation), name(avatarName) {}
    AvatarConstantStore store;
    const char* name;
    static const char* GetTypeString() { return "Avatar"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        store.Transfer(transfer, name, 0);
    }
};

struct StoredAvatar
{
    AvatarConstant* constant;
    uint32_t size;
    static const char* GetTypeString() { return "Avatar"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(size, "m_AvatarSize");
        transfer.Transfer(*constant, "m_Avatar");
    }
};

TEST(AvatarConstant, BinaryRoundTripThroughTheHolder)
{
    TestHumanoid rig;
    AvatarParts parts(rig);
    AvatarConstant* c = CreateAvatarConstant(parts.avatar, parts.pose, parts.defaultPose, &rig.human, nullptr, 1,
                                             math::IdentityXform(), parts.allocator);
    StoredAvatar writer{c, 8192};
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(writer, parts.allocator);
    Holder read;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, read, parts.allocator));
    const AvatarConstant* r = read.store.GetConstant();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(read.store.IsHuman());
    EXPECT_EQ(8192u, read.store.GetAvatarSize());
    ASSERT_EQ(c->m_HumanSkeletonIndexCount, r->m_HumanSkeletonIndexCount);
    EXPECT_EQ(0, std::memcmp(c->m_HumanSkeletonIndexArray.Get(), r->m_HumanSkeletonIndexArray.Get(),
                             4 * c->m_HumanSkeletonIndexCount));
    ASSERT_EQ(c->m_AvatarSkeleton->m_Count, r->m_AvatarSkeleton->m_Count);
    EXPECT_EQ(5000u, r->m_AvatarSkeleton->m_ID[r->m_AvatarSkeleton->m_Count - 1]);
    EXPECT_EQ(0.5f, r->m_AvatarSkeletonPose->m_X[r->m_AvatarSkeleton->m_Count - 1].t.x);
    EXPECT_EQ(rig.human.m_HumanBoneIndex[human::kHead], r->m_Human->m_HumanBoneIndex[human::kHead]);
    EXPECT_EQ(1, r->m_RootMotionBoneIndex);
}

TEST(AvatarConstant, HolderDropsDamagedConstantsAndIncompleteHumans)
{
    TestHumanoid rig;
    AvatarParts parts(rig);
    AvatarConstant* c = CreateAvatarConstant(parts.avatar, parts.pose, parts.defaultPose, &rig.human, nullptr, -1,
                                             math::IdentityXform(), parts.allocator);
    c->m_HumanSkeletonReverseIndexArray[3] = 77777;
    StoredAvatar writer{c, 100};
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(writer, parts.allocator);
    {
        Holder damaged("Knight");
        cliptest::LogCapture log;
        ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, damaged, parts.allocator));
        EXPECT_EQ(nullptr, damaged.store.GetConstant());
        EXPECT_EQ(1, log.Count("Avatar 'Knight' has a damaged avatar constant; it is not used"));
        // Saving the dropped avatar writes an empty record and does not bring a constant back.
        kinemotest::WriteRecord<BinaryWriteTransfer>(damaged, parts.allocator);
        EXPECT_EQ(nullptr, damaged.store.GetConstant());
        EXPECT_FALSE(damaged.store.IsHuman());
    }
    c->m_HumanSkeletonReverseIndexArray[3] = 3;
    rig.human.m_HumanBoneIndex[human::kRightFoot] = -1;
    bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(writer, parts.allocator);
    {
        Holder generic("Squire");
        cliptest::LogCapture log;
        ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, generic, parts.allocator));
        ASSERT_NE(nullptr, generic.store.GetConstant());
        EXPECT_FALSE(generic.store.IsHuman());
        EXPECT_TRUE(generic.store.GetConstant()->m_Human.IsNull());
        EXPECT_EQ(0u, generic.store.GetConstant()->m_HumanSkeletonIndexCount);
        EXPECT_EQ(1, log.Count("Avatar 'Squire' has an incomplete human description; it is used as a generic avatar"));
        // Runtime records then take the generic road.
        AvatarEvalOutput* out = CreateAvatarEvalOutput(generic.store.GetConstant(), parts.allocator);
        EXPECT_EQ(nullptr, out->localPose);
        DestroyAvatarEvalOutput(out, parts.allocator);
    }
}

// A constant written with an older version number, as older data stored it.
struct OldAvatar
{
    AvatarConstant* constant = nullptr;
    int version = 1;
    static const char* GetTypeString() { return "AvatarConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        constant->Transfer(transfer);
        transfer.SetVersion(version);
    }
};

TEST(AvatarConstant, TypeTreeReaderRebuildsWhatOlderDataLacks)
{
    TestHumanoid rig;
    AvatarParts parts(rig);
    struct Case
    {
        int version;
        int32_t rootBone;
        bool rootSkeleton; // rebuilt as a copy of the avatar skeleton
        bool reverse;      // rebuilt from the human map
    };
    const Case cases[] = {{1, 2, true, true}, {1, -1, false, true}, {2, 2, false, true}, {3, 2, false, false}};
    for (const Case& k : cases)
    {
        AvatarConstant* c = CreateAvatarConstant(parts.avatar, parts.pose, parts.defaultPose, &rig.human, nullptr,
                                                 k.rootBone, math::IdentityXform(), parts.allocator);
        c->m_HumanSkeletonReverseIndexCount = 0; // as data before the reverse map stored it
        OldAvatar old;
        old.constant = c;
        old.version = k.version;
        dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(old, parts.allocator);
        TypeTree stored;
        kinemotest::BuildRecordTree(old, stored);
        ASSERT_EQ(k.version, stored.GetNodes()[0].m_Version);
        AvatarConstant read;
        ASSERT_TRUE(kinemotest::ReadRecordWithTree(stored, bytes, read, parts.allocator)) << k.version;
        const uint32_t n = parts.avatar->m_Count;
        if (k.rootSkeleton)
        {
            ASSERT_FALSE(read.m_RootMotionSkeleton.IsNull());
            EXPECT_EQ(n, read.m_RootMotionSkeleton->m_Count);
            EXPECT_EQ(5000u, read.m_RootMotionSkeleton->m_ID[n - 1]);
            ASSERT_EQ(n, read.m_RootMotionSkeletonPose->m_Count);
            EXPECT_EQ(0.5f, read.m_RootMotionSkeletonPose->m_X[n - 1].t.x);
            ASSERT_EQ(n, read.m_RootMotionSkeletonIndexCount);
            for (uint32_t i = 0; i < n; ++i)
                EXPECT_EQ(int32_t(i), read.m_RootMotionSkeletonIndexArray[i]);
        }
        else
        {
            EXPECT_EQ(0u, read.m_RootMotionSkeletonIndexCount) << k.version;
            EXPECT_TRUE(read.m_RootMotionSkeleton.IsNull() || read.m_RootMotionSkeleton->m_Count == 0) << k.version;
        }
        if (k.reverse)
        {
            ASSERT_EQ(n, read.m_HumanSkeletonReverseIndexCount) << k.version;
            EXPECT_EQ(5, read.m_HumanSkeletonReverseIndexArray[5]);
            EXPECT_EQ(-1, read.m_HumanSkeletonReverseIndexArray[n - 1]);
            EXPECT_EQ(-1, read.m_HumanSkeletonReverseIndexArray[n - 2]);
        }
        else
            EXPECT_EQ(0u, read.m_HumanSkeletonReverseIndexCount);
    }
}

TEST(AvatarConstant, WritingWithoutAHumanWritesADefaultOne)
{
    TestHumanoid rig;
    AvatarParts parts(rig);
    AvatarConstant* c = CreateAvatarConstant(parts.avatar, parts.pose, parts.defaultPose, nullptr, nullptr, -1,
                                             math::IdentityXform(), parts.allocator);
    ASSERT_TRUE(c->m_Human.IsNull());
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(*c, parts.allocator);
    ASSERT_FALSE(c->m_Human.IsNull());
    EXPECT_EQ(1.0f, c->m_Human->m_Scale);
    AvatarConstant read;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, read, parts.allocator));
    ASSERT_FALSE(read.m_Human.IsNull());
    EXPECT_EQ(0u, read.m_Human->m_Skeleton->m_Count);
    EXPECT_EQ(AvatarConstantCheck::kGeneric, ValidateAvatarConstant(read));

    // Version 2 with an empty human skeleton: the reverse map stays as read.
    c->m_HumanSkeletonReverseIndexCount = 0;
    OldAvatar old;
    old.constant = c;
    old.version = 2;
    bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(old, parts.allocator);
    TypeTree stored;
    kinemotest::BuildRecordTree(old, stored);
    AvatarConstant readOld;
    ASSERT_TRUE(kinemotest::ReadRecordWithTree(stored, bytes, readOld, parts.allocator));
    EXPECT_EQ(0u, readOld.m_HumanSkeletonReverseIndexCount);
}

TEST(AvatarConstant, OlderFieldNamesAreFound)
{
    RegisterAvatarConstantRenames();
    TestHumanoid rig;
    AvatarParts parts(rig);
    AvatarConstant* c = CreateAvatarConstant(parts.avatar, parts.pose, parts.defaultPose, nullptr, nullptr, -1,
                                             math::IdentityXform(), parts.allocator);
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(*c, parts.allocator);
    TypeTree stored;
    kinemotest::BuildRecordTree(*c, stored);
    // Rename the two fields in the stored tree as older data had them.
    const TypeTreeIterator skeletonField = stored.Root().FindChild("m_AvatarSkeleton");
    const TypeTreeIterator poseField = stored.Root().FindChild("m_AvatarSkeletonPose");
    ASSERT_FALSE(skeletonField.IsNull());
    ASSERT_FALSE(poseField.IsNull());
    stored.SetFieldName(skeletonField, "m_Skeleton");
    stored.SetFieldName(poseField, "m_SkeletonPose");
    AvatarConstant read;
    ASSERT_TRUE(kinemotest::ReadRecordWithTree(stored, bytes, read, parts.allocator));
    ASSERT_FALSE(read.m_AvatarSkeleton.IsNull());
    EXPECT_EQ(parts.avatar->m_Count, read.m_AvatarSkeleton->m_Count);
    ASSERT_FALSE(read.m_AvatarSkeletonPose.IsNull());
    ASSERT_EQ(parts.avatar->m_Count, read.m_AvatarSkeletonPose->m_Count);
    EXPECT_EQ(0.5f, read.m_AvatarSkeletonPose->m_X[parts.avatar->m_Count - 1].t.x);
}

// ---- runtime records ----

TEST(AvatarRuntime, CreationValues)
{
    TestHumanoid rig;
    AvatarParts parts(rig);
    CountingAllocator& a = parts.allocator;
    AvatarConstant* human = CreateAvatarConstant(parts.avatar, parts.pose, parts.defaultPose, &rig.human, nullptr, -1,
                                                 math::IdentityXform(), a);
    AvatarConstant* generic = CreateAvatarConstant(parts.avatar, parts.pose, parts.defaultPose, nullptr, nullptr, -1,
                                                   math::IdentityXform(), a);

    AvatarFrameInput* input = CreateAvatarFrameInput(human, a);
    EXPECT_EQ(0.0f, input->deltaTime);
    EXPECT_EQ(-1, input->animatorIndex);
    EXPECT_EQ(1.0f, input->pivotCorrectionWeight);
    EXPECT_EQ(0, input->stabilizeFeet);
    DestroyAvatarFrameInput(input, a);

    AvatarMemory* memory = CreateAvatarMemory(human, a);
    EXPECT_EQ(0.5f, memory->m_PivotWeight);
    EXPECT_TRUE(memory->m_FirstEval);
    UpdateFirstEvaluation(*memory, 0.0f);
    EXPECT_TRUE(memory->m_FirstEval);
    UpdateFirstEvaluation(*memory, -0.1f);
    EXPECT_FALSE(memory->m_FirstEval);
    UpdateFirstEvaluation(*memory, 0.0f);
    EXPECT_FALSE(memory->m_FirstEval);
    DestroyAvatarMemory(memory, a);

    AvatarEvalOutput* out = CreateAvatarEvalOutput(human, a);
    ASSERT_NE(nullptr, out->localPose);
    EXPECT_EQ(rig.Skel().m_Count, out->workPose->m_Count);
    EXPECT_EQ(rig.Skel().m_Count, out->scratchPose->m_Count);
    DestroyAvatarEvalOutput(out, a);
    out = CreateAvatarEvalOutput(generic, a);
    EXPECT_EQ(nullptr, out->localPose);
    EXPECT_EQ(nullptr, out->workPose);
    EXPECT_EQ(nullptr, out->scratchPose);
    EXPECT_EQ(1.0f, out->rootX.q.w);
    EXPECT_EQ(1.0f, out->rootX.s.x);
    DestroyAvatarEvalOutput(out, a);
    DestroyAvatarEvalOutput(nullptr, a);

    AvatarScratch* s = CreateAvatarScratch(human, true, a);
    EXPECT_NE(nullptr, s->skeletonPose);
    EXPECT_EQ(nullptr, s->skeletonMatrixPose);
    EXPECT_NE(nullptr, s->humanPose);
    EXPECT_NE(nullptr, s->retargetPose);
    DestroyAvatarScratch(s, a);
    s = CreateAvatarScratch(generic, false, a);
    EXPECT_EQ(parts.avatar->m_Count, s->skeletonPose->m_Count);
    EXPECT_NE(nullptr, s->skeletonMatrixPose);
    EXPECT_EQ(nullptr, s->humanPose);
    s->motion = nullptr;
    CreateAvatarScratchValues(*s, true, nullptr, a);
    ASSERT_NE(nullptr, s->motion);
    EXPECT_EQ(1.0f, s->motion->deltaX.q.w);
    DestroyAvatarScratchValues(*s, a);
    EXPECT_EQ(nullptr, s->motion);
    EXPECT_EQ(nullptr, s->values);
    DestroyAvatarScratch(s, a);
    s = CreateAvatarScratch(generic, true, a);
    EXPECT_EQ(nullptr, s->skeletonPose);
    DestroyAvatarScratch(s, a);
    DestroyAvatarScratch(nullptr, a);
}

} // namespace AvatarConstantTests
