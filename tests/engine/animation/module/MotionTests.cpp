#include <gtest/gtest.h>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Messages.h"
#include "tests/engine/animation/ClipTestSupport.h"

namespace MotionTests
{
using cliptest::DestroyClip;
using cliptest::MotionUserObject;
using cliptest::NewClip;

// A controller over a fixed clip list, standing in for the concrete controllers.
class ListController : public RuntimeAnimatorController
{
public:
    ListController() : RuntimeAnimatorController(kMemBaseObject) { UpdateTypeIndex(this); }
    const kinemo::ControllerConstant* GetControllerConstant() override { return nullptr; }
    AnimationSetBindings* GetAnimationSetBindings() override { return nullptr; }
    AnimationClipVector GetAnimationClips() const override { return GetDependentClips(); }
    const char* StringFromID(uint32_t) const override { return ""; }
    const dynamic_array<PPtr<Object>>* GetBehaviours() const override { return nullptr; }
    const void* GetBehaviourRanges() const override { return nullptr; }
    bool IsMultiThreadedStateMachine() const override { return false; }
    AnimationClipVector GetDependentClips() const override
    {
        AnimationClipVector copy(kMemTempAlloc);
        copy.assign(clips.begin(), clips.end());
        return copy;
    }
    AnimationClipVector clips;
};

TEST(RuntimeAnimatorController, DestroyingTellsEveryUserBeforeTheListsAreCleared)
{
    ListController controller;
    MotionUserObject users[3];
    for (MotionUserObject& user : users)
        user.users.Connect(controller.GetUsers());
    controller.CleanupBeforeDestroy();
    for (MotionUserObject& user : users)
    {
        ASSERT_EQ(user.received.size(), 1u);
        EXPECT_EQ(user.received[0], Messages::kOnDidModifyAnimatorController.messageID);
        EXPECT_EQ(user.users.size(), 0u);
    }
    EXPECT_EQ(controller.GetUsers().size(), 0u);
    EXPECT_EQ(controller.GetOverrideClips(), nullptr);
}

TEST(RuntimeAnimatorController, ClipDependenciesSkipMissingClipsAndKeepRepeats)
{
    AnimationClip* a = NewClip("A");
    AnimationClip* b = NewClip("B");
    AnimationClip* gone = NewClip("Gone");
    ListController controller;
    controller.clips.push_back(PPtr<AnimationClip>(a));
    controller.clips.push_back(PPtr<AnimationClip>(gone));
    controller.clips.push_back(PPtr<AnimationClip>(b));
    controller.clips.push_back(PPtr<AnimationClip>(a));
    DestroyClip(gone);
    controller.RegisterClipDependencies();
    EXPECT_EQ(controller.GetClipDependencies().size(), 3u);
    EXPECT_EQ(a->GetUsers().size(), 2u);
    EXPECT_EQ(b->GetUsers().size(), 1u);
    // Registering again replaces the links.
    controller.clips.resize_initialized(1, PPtr<AnimationClip>());
    controller.RegisterClipDependencies();
    EXPECT_EQ(a->GetUsers().size(), 1u);
    EXPECT_EQ(b->GetUsers().size(), 0u);
    controller.CleanupBeforeDestroy();
    EXPECT_EQ(a->GetUsers().size(), 0u);
    DestroyClip(b);
    DestroyClip(a);
}

TEST(Motion, ClassRecordsAndUserLinks)
{
    EXPECT_EQ(TypeStorage::Motion.GetPersistentTypeID(), 207);
    EXPECT_TRUE(TypeStorage::Motion.IsAbstract());
    EXPECT_EQ(TypeStorage::RuntimeAnimatorController.GetPersistentTypeID(), 93);
    EXPECT_TRUE(TypeStorage::RuntimeAnimatorController.IsAbstract());
    EXPECT_TRUE(TypeStorage::AnimationClip.IsDerivedFrom(&TypeStorage::Motion));
    EXPECT_NE(TypeStorage::AnimationClip.GetFactory(), nullptr);
    AnimationClip* clip = NewClip("Linked");
    MotionUserObject user;
    clip->AddObjectUser(user.users);
    clip->AddObjectUser(user.users);
    EXPECT_EQ(clip->GetUsers().size(), 2u);
    SendMessageToMotionUsers(*clip, Messages::kOnDidModifyMotion);
    EXPECT_EQ(user.received.size(), 2u);
    DestroyClip(clip);
    EXPECT_EQ(user.users.size(), 0u);
}
} // namespace MotionTests
