#include <gtest/gtest.h>
#include <cstring>
#include "engine/animation/AnimationSetBindings.h"
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/animation/kinemo/KinemoMemory.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/animation/rorarur/AnimatorOverrideController.h"
#include "engine/animation/rorarur/Avatar.h"
#include "engine/animation/rorarur/AvatarMask.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Messages.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/kinemo/ControllerTestSupport.h"
#include "tests/engine/animation/kinemo/HumanTestSupport.h"
#include "tests/engine/animation/module/ModuleTestSupport.h"

namespace AnimatorAssetTests
{
using cliptest::DestroyClip;
using cliptest::NewClip;

template <typename T>
T* Make(const char* name)
{
    T* object = static_cast<T*>(Object::Produce(TypeOf<T>(), 0, kMemBaseObject, kCreateObjectDefault));
    object->SetName(name);
    return object;
}

void Destroy(Object* object)
{
    DestroyObjectFromInstanceID(object->GetInstanceID());
}

// A controller with the sample constant (clip ids 0 to 6) and seven clips.
struct ControllerFixture
{
    AnimationClip* clips[7] = {};
    AnimatorController* controller = nullptr;
    ControllerFixture()
    {
        controller = Make<AnimatorController>("Ctrl");
        for (int i = 0; i < 7; ++i)
        {
            char name[8] = {'C', char('0' + i), 0};
            clips[i] = NewClip(name);
            controller->GetClipList().push_back(PPtr<AnimationClip>(clips[i]));
        }
        kinemo::memory::KinemoAllocator allocator(kMemAnimation);
        kinemo::ControllerConstant* constant = ctrltest::MakeSampleController(allocator);
        controller->GetStore().CopyConstant(*constant);
        controller->GetNameTable()[7] = "Idle";
        controller->GetNameTable()[9] = "Speed";
        controller->GetBehaviourList().push_back(PPtr<Object>(321));
        controller->SetMultiThreadedStateMachine(false);
    }
    ~ControllerFixture()
    {
        Destroy(controller);
        for (AnimationClip* clip : clips)
            DestroyClip(clip);
    }
};

TEST(AnimatorController, RoundTripsItsStoredFormInEveryReader)
{
    ControllerFixture f;
    dynamic_array<uint8_t> bytes = moduletest::WriteObject(*f.controller);
    TypeTree tree;
    GenerateTypeTree(*f.controller, tree, 0);
    for (int reader = 0; reader < 2; ++reader)
    {
        AnimatorController* copy = Make<AnimatorController>("");
        const bool ok = reader == 0 ? moduletest::ReadObject(*copy, bytes)
                                    : moduletest::ReadObjectWithTree(*copy, tree, bytes);
        ASSERT_TRUE(ok) << reader;
        EXPECT_STREQ(copy->GetName(), "Ctrl");
        ASSERT_NE(copy->GetControllerConstant(), nullptr) << reader;
        EXPECT_EQ(copy->GetControllerConstant()->m_LayerCount, f.controller->GetControllerConstant()->m_LayerCount);
        EXPECT_EQ(copy->GetStore().GetControllerSize(), f.controller->GetStore().GetControllerSize());
        EXPECT_STREQ(copy->StringFromID(7), "Idle");
        EXPECT_STREQ(copy->StringFromID(9), "Speed");
        EXPECT_STREQ(copy->StringFromID(8), "");
        ASSERT_EQ(copy->GetAnimationClips().size(), 7u);
        EXPECT_EQ(copy->GetAnimationClips()[5].GetInstanceID(), f.clips[5]->GetInstanceID());
        ASSERT_EQ(copy->GetBehaviours()->size(), 1u);
        EXPECT_EQ((*copy->GetBehaviours())[0].GetInstanceID(), 321);
        EXPECT_FALSE(copy->IsMultiThreadedStateMachine());
        // Writing the copy gives the same bytes.
        EXPECT_TRUE(cliptest::SameBytes(moduletest::WriteObject(*copy), bytes)) << reader;

        // PostLoad links the clips and builds the animation set once.
        copy->PostLoad(0);
        AnimationSetBindings* set = copy->GetAnimationSetBindings();
        ASSERT_NE(set, nullptr);
        copy->PostLoad(0);
        EXPECT_EQ(copy->GetAnimationSetBindings(), set);
        EXPECT_EQ(copy->GetClipDependencies().size(), 7u);
        Destroy(copy);
    }
}

TEST(AnimatorController, NeverLoadedWritesAnEmptyConstantThatReadsBackValid)
{
    AnimatorController* empty = Make<AnimatorController>("Empty");
    dynamic_array<uint8_t> bytes = moduletest::WriteObject(*empty);
    AnimatorController* copy = Make<AnimatorController>("");
    ASSERT_TRUE(moduletest::ReadObject(*copy, bytes));
    ASSERT_NE(copy->GetControllerConstant(), nullptr);
    EXPECT_EQ(copy->GetControllerConstant()->m_LayerCount, 0u);
    EXPECT_TRUE(copy->IsMultiThreadedStateMachine());
    // No clips, no animation set problem: the set is built over nothing.
    copy->PostLoad(0);
    Destroy(copy);
    Destroy(empty);
}

TEST(AnimatorController, ClipIdsBeyondTheClipListDropTheConstant)
{
    ControllerFixture f;
    f.controller->GetClipList().resize(6); // the constant plays clip 6
    dynamic_array<uint8_t> bytes = moduletest::WriteObject(*f.controller);
    AnimatorController* copy = Make<AnimatorController>("");
    cliptest::LogCapture log;
    ASSERT_TRUE(moduletest::ReadObject(*copy, bytes));
    EXPECT_EQ(copy->GetControllerConstant(), nullptr);
    EXPECT_TRUE(log.ContainsPart("plays clip 6 of 6 clips"));
    copy->PostLoad(0);
    EXPECT_EQ(copy->GetAnimationSetBindings(), nullptr);
    Destroy(copy);
}

TEST(AnimatorController, CleanupResetsAndDependentClipsAreACopy)
{
    ControllerFixture f;
    AnimationClipVector dependent = f.controller->GetDependentClips();
    dependent.clear();
    EXPECT_EQ(f.controller->GetAnimationClips().size(), 7u);
    f.controller->CleanupBeforeDestroy();
    EXPECT_TRUE(f.controller->IsMultiThreadedStateMachine());
    EXPECT_TRUE(f.controller->GetAnimationClips().empty());
    EXPECT_TRUE(f.controller->GetBehaviours()->empty());
    EXPECT_EQ(f.controller->GetControllerConstant(), nullptr);
    EXPECT_STREQ(f.controller->StringFromID(7), "");
}

TEST(AnimatorOverrideController, EffectiveOriginalAndDependentClips)
{
    ControllerFixture f;
    // The base plays clip 0 twice.
    f.controller->GetClipList()[3] = PPtr<AnimationClip>(f.clips[0]);
    AnimationClip* replacement = NewClip("Replacement");
    AnimatorOverrideController* over = Make<AnimatorOverrideController>("Over");
    over->SetBaseController(f.controller);
    over->GetClips().push_back(AnimationClipOverride{PPtr<AnimationClip>(f.clips[0]), PPtr<AnimationClip>(replacement)});
    // Only the first pair of an original counts; an override id of 0 keeps the original.
    over->GetClips().push_back(AnimationClipOverride{PPtr<AnimationClip>(f.clips[0]), PPtr<AnimationClip>(f.clips[2])});
    over->GetClips().push_back(AnimationClipOverride{PPtr<AnimationClip>(f.clips[1]), PPtr<AnimationClip>()});

    const AnimationClipVector effective = over->GetAnimationClips();
    ASSERT_EQ(effective.size(), 7u);
    EXPECT_EQ(effective[0].GetInstanceID(), replacement->GetInstanceID());
    EXPECT_EQ(effective[3].GetInstanceID(), replacement->GetInstanceID());
    EXPECT_EQ(effective[1].GetInstanceID(), f.clips[1]->GetInstanceID());
    EXPECT_EQ(over->GetOriginalClips().size(), 6u);
    const AnimationClipVector dependent = over->GetDependentClips();
    ASSERT_EQ(dependent.size(), 6u);

    EXPECT_EQ(over->GetOverrideClipByName("C0", true), replacement->GetInstanceID());
    EXPECT_EQ(over->GetOverrideClipByName("C1", false), 0);
    EXPECT_EQ(over->GetOverrideClipByName("C1", true), f.clips[1]->GetInstanceID());
    EXPECT_EQ(over->GetOverrideClipByName("C4", false), f.clips[4]->GetInstanceID());
    EXPECT_EQ(over->GetOverrideClipByName("Nope", true), 0);
    EXPECT_EQ(over->GetOverrideClipByName("", true), 0);

    // Questions about states and names go to the base.
    EXPECT_EQ(over->GetControllerConstant(), f.controller->GetControllerConstant());
    EXPECT_STREQ(over->StringFromID(7), "Idle");
    EXPECT_FALSE(over->IsMultiThreadedStateMachine());
    ASSERT_NE(over->GetAnimationSetBindings(), nullptr);

    // Rebuilding without a base empties the pairs.
    over->SetBaseController(nullptr);
    EXPECT_EQ(over->GetControllerConstant(), nullptr);
    EXPECT_STREQ(over->StringFromID(7), "");
    EXPECT_TRUE(over->GetBehaviours()->empty());
    over->BuildAnimationSetBindings();
    EXPECT_TRUE(over->GetClips().empty());
    EXPECT_EQ(over->GetAnimationSetBindings(), nullptr);
    Destroy(over);
    DestroyClip(replacement);
}

TEST(AnimatorOverrideController, ChangesTravelThroughAChainOfOverrides)
{
    ControllerFixture f;
    AnimatorOverrideController* inner = Make<AnimatorOverrideController>("Inner");
    AnimatorOverrideController* outer = Make<AnimatorOverrideController>("Outer");
    inner->SetBaseController(f.controller);
    outer->SetBaseController(inner);
    cliptest::MotionUserObject user;
    outer->GetUsers().Connect(user.users);
    ASSERT_EQ(outer->GetAnimationClips().size(), 7u);
    ASSERT_NE(outer->GetControllerConstant(), nullptr);

    // The innermost controller changes: both overrides clear their lists, the outer's users hear.
    f.controller->NotifyControllerUsers(Messages::kOnDidModifyAnimatorController);
    ASSERT_EQ(user.received.size(), 1u);
    EXPECT_EQ(user.received[0], Messages::kOnDidModifyAnimatorController.messageID);

    // A clip change reaches the controller, which tells its users in turn.
    f.controller->PostLoad(0);
    user.received.clear();
    f.clips[2]->NotifyMotionUsers(Messages::kOnDidModifyMotion);
    EXPECT_EQ(user.received.size(), 1u);

    // Round trip of the stored form keeps the base and the pairs.
    outer->GetClips().push_back(AnimationClipOverride{PPtr<AnimationClip>(f.clips[0]), PPtr<AnimationClip>(f.clips[1])});
    dynamic_array<uint8_t> bytes = moduletest::WriteObject(*outer);
    AnimatorOverrideController* copy = Make<AnimatorOverrideController>("");
    ASSERT_TRUE(moduletest::ReadObject(*copy, bytes));
    EXPECT_EQ(copy->GetBaseController(), inner);
    ASSERT_EQ(copy->GetClips().size(), 1u);
    EXPECT_EQ(copy->GetClips()[0].m_OverrideClip.GetInstanceID(), f.clips[1]->GetInstanceID());
    Destroy(copy);
    Destroy(outer);
    Destroy(inner);
}

TEST(AnimatorOverrideController, AChainBackToItselfAnswersAsIfItHadNoBase)
{
    AnimatorOverrideController* a = Make<AnimatorOverrideController>("A");
    AnimatorOverrideController* b = Make<AnimatorOverrideController>("B");
    a->SetBaseController(b);
    b->SetBaseController(a);
    cliptest::MotionUserObject user;
    a->GetUsers().Connect(user.users);
    EXPECT_EQ(a->GetControllerConstant(), nullptr);
    EXPECT_TRUE(a->GetAnimationClips().empty());
    EXPECT_STREQ(a->StringFromID(1), "");
    EXPECT_FALSE(a->IsMultiThreadedStateMachine());
    EXPECT_EQ(a->GetOverrideClipByName("Clip", true), 0);
    // A change goes round the loop once and stops.
    a->PostLoad(0);
    EXPECT_GE(user.received.size(), 1u);
    EXPECT_LE(user.received.size(), 2u);
    EXPECT_EQ(a->GetAnimationSetBindings(), nullptr);
    Destroy(a);
    Destroy(b);
}

TEST(AvatarMask, HumanPoseMaskFollowsTheBodyParts)
{
    AvatarMask* mask = Make<AvatarMask>("Mask");
    kinemo::HumanPoseMask full = mask->ToHumanPoseMask();
    EXPECT_EQ(full.word0, 0xFFFFFFFFu);
    EXPECT_EQ(full.word1, 0xFFFFFFFFu);
    EXPECT_EQ(full.word2, 0x3Fu); // bits 64-69
    // Left leg off: bits 22-29 and 66.
    mask->GetMask()[3] = 0;
    kinemo::HumanPoseMask noLeftLeg = mask->ToHumanPoseMask();
    EXPECT_EQ(noLeftLeg.word0, 0xFFFFFFFFu & ~(0xFFu << 22));
    EXPECT_EQ(noLeftLeg.word2, 0x3Fu & ~(1u << 2));
    // A short stored list: the missing parts (goals, fingers) count as on.
    mask->GetMask().resize(3);
    kinemo::HumanPoseMask shortMask = mask->ToHumanPoseMask();
    EXPECT_EQ(shortMask.word1, 0xFFFFFFFFu);
    mask->Reset();
    EXPECT_EQ(mask->GetMask().size(), 13u);
    Destroy(mask);
}

TEST(AvatarMask, SkeletonMaskAndStoredForm)
{
    AvatarMask* mask = Make<AvatarMask>("Mask");
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    EXPECT_EQ(mask->ToSkeletonMask(allocator), nullptr);
    mask->GetElements().push_back(TransformMaskElement{core::string("Hips/Spine"), 0.5f});
    mask->GetElements().push_back(TransformMaskElement{core::string("Hips/Spine"), 1.0f});
    kinemo::skeleton::SkeletonMask* skeletonMask = mask->ToSkeletonMask(allocator);
    ASSERT_NE(skeletonMask, nullptr);
    ASSERT_EQ(skeletonMask->m_Count, 2u);
    const uint32_t hash = CRC32End(CRC32Update(CRC32Begin(), "Hips/Spine", 10));
    EXPECT_EQ(skeletonMask->m_Data.Get()[0].m_PathHash, hash);
    EXPECT_EQ(skeletonMask->m_Data.Get()[1].m_PathHash, hash);
    EXPECT_FLOAT_EQ(skeletonMask->m_Data.Get()[0].m_Weight, 0.5f);
    kinemo::skeleton::DestroySkeletonMask(skeletonMask, allocator);

    mask->GetMask()[5] = 0;
    dynamic_array<uint8_t> bytes = moduletest::WriteObject(*mask);
    AvatarMask* copy = Make<AvatarMask>("");
    ASSERT_TRUE(moduletest::ReadObject(*copy, bytes));
    ASSERT_EQ(copy->GetElements().size(), 2u);
    EXPECT_STREQ(copy->GetElements()[1].m_Path.c_str(), "Hips/Spine");
    EXPECT_EQ(copy->GetMask()[5], 0u);
    EXPECT_TRUE(cliptest::SameBytes(moduletest::WriteObject(*copy), bytes));
    Destroy(copy);
    Destroy(mask);
}

TEST(AvatarMask, OldFieldNamesReadIntoTheCurrentFields)
{
    AvatarMask* mask = Make<AvatarMask>("Old");
    mask->GetElements().push_back(TransformMaskElement{core::string("Root/Arm"), 0.75f});
    dynamic_array<uint8_t> bytes = moduletest::WriteObject(*mask);
    TypeTree tree;
    GenerateTypeTree(*mask, tree, 0);
    // The stored description of older data: "elements" of {"path", "weight"}.
    const char* renames[][2] = {{"m_Elements", "elements"}, {"m_Path", "path"}, {"m_Weight", "weight"}};
    for (const auto& rename : renames)
    {
        const int node = cliptest::FindNode(tree, rename[0]);
        ASSERT_GE(node, 0) << rename[0];
        tree.SetFieldName(TypeTreeIterator(&tree, size_t(node)), rename[1]);
    }
    ASSERT_LT(cliptest::FindNode(tree, "m_Elements"), 0);
    AvatarMask* copy = Make<AvatarMask>("");
    ASSERT_TRUE(moduletest::ReadObjectWithTree(*copy, tree, bytes));
    ASSERT_EQ(copy->GetElements().size(), 1u);
    EXPECT_STREQ(copy->GetElements()[0].m_Path.c_str(), "Root/Arm");
    EXPECT_FLOAT_EQ(copy->GetElements()[0].m_Weight, 0.75f);
    Destroy(copy);
    Destroy(mask);
}

TEST(Avatar, EmptyAvatarRoundTripsAndConsistencyLeavesGenericAvatarsAlone)
{
    Avatar* avatar = Make<Avatar>("Av");
    avatar->GetNameTable()[5] = "Hips";
    dynamic_array<uint8_t> bytes = moduletest::WriteObject(*avatar);
    Avatar* copy = Make<Avatar>("");
    cliptest::MotionUserObject user;
    copy->GetUsers().Connect(user.users);
    ASSERT_TRUE(moduletest::ReadObject(*copy, bytes));
    ASSERT_NE(copy->GetAsset(), nullptr);
    EXPECT_EQ(copy->GetAsset()->m_RootMotionBoneIndex, -1);
    EXPECT_STREQ(copy->StringFromID(5), "Hips");
    copy->CheckConsistency();
    EXPECT_EQ(copy->GetAsset()->m_HumanSkeletonIndexCount, 0u);
    copy->PostLoad(0);
    ASSERT_EQ(user.received.size(), 1u);
    EXPECT_EQ(user.received[0], Messages::kOnDidModifyAvatar.messageID);
    Destroy(copy);
    Destroy(avatar);
}
TEST(Avatar, ConsistencyRebuildsTheHumanSkeletonIndices)
{
    humantest::TestHumanoid rig;
    // The avatar skeleton is the human skeleton itself: every human node finds itself.
    kinemo::AvatarConstant* built = kinemo::CreateAvatarConstant(&rig.Skel(), rig.local, rig.local, &rig.human, nullptr,
                                                                 -1, kinemo::math::IdentityXform(), rig.allocator);
    ASSERT_NE(built, nullptr);
    Avatar* avatar = Make<Avatar>("Human");
    ASSERT_TRUE(avatar->GetStore().CopyConstant(*built));
    kinemo::DestroyAvatarConstant(built, rig.allocator);
    kinemo::AvatarConstant* stored = avatar->GetAsset();
    const uint32_t count = rig.Skel().m_Count;
    ASSERT_EQ(stored->m_HumanSkeletonIndexCount, count);
    const int32_t* before = stored->m_HumanSkeletonIndexArray.Get();
    avatar->CheckConsistency(); // the right length: left alone
    EXPECT_EQ(stored->m_HumanSkeletonIndexArray.Get(), before);

    // A missing array is rebuilt; a human node whose id is not in the avatar maps to -1.
    stored->m_HumanSkeletonIndexCount = 0;
    stored->m_HumanSkeletonIndexArray = nullptr;
    avatar->CheckConsistency();
    ASSERT_EQ(stored->m_HumanSkeletonIndexCount, count);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(stored->m_HumanSkeletonIndexArray.Get()[i], int32_t(i));
    kinemo::skeleton::Skeleton* humanSkeleton = stored->m_Human->m_Skeleton.Get();
    humanSkeleton->m_ID.Get()[count - 1] = 0xDEADBEEFu;
    stored->m_HumanSkeletonIndexCount = 1; // the wrong length
    avatar->CheckConsistency();
    ASSERT_EQ(stored->m_HumanSkeletonIndexCount, count);
    EXPECT_EQ(stored->m_HumanSkeletonIndexArray.Get()[count - 1], -1);
    EXPECT_EQ(stored->m_HumanSkeletonIndexArray.Get()[0], 0);
    Destroy(avatar);
}
} // namespace AnimatorAssetTests
