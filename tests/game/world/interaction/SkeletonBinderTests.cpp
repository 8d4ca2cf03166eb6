// Skeleton binding on real skinned mesh renderers: the bone map's first-name rule with its
// error, rebinding a part's bones by name (empty and unmapped slots warned and left empty), the
// root bone order, attachments handed to their follower, the root bone swap, and the snapshot
// that records once and restores the part's own bones.
#include <gtest/gtest.h>
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Transform.h"
#include "game/world/TransformFollowers.h"
#include "game/world/WorldCalls.h"
#include "game/world/interaction/InteractionCalls.h"
#include "game/world/interaction/SkeletonBinder.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"

namespace skeletonbindertests
{
using VelmoraGame::InteractionCalls::Bones;
using VelmoraGame::InteractionCalls::RootBone;

// Script log modes: Debug.LogError and Debug.LogWarning.
constexpr int32_t kError = 0x100;
constexpr int32_t kWarning = 0x200;

class SkeletonBinderTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    SkeletonBinderTest() { behaviourtest::Logged().clear(); }
    static managed::Ref<QuarnEngine::Transform> T(GameObject* go)
    {
        return VelmoraGame::WorldCalls::GameObjectTransform(
            static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(go)));
    }
    static QuarnEngine::Object* W(GameObject* go)
    {
        return static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(go));
    }
    // A skinned mesh renderer on the object whose bones are the given transforms (null: empty).
    static QuarnEngine::Component* Skinned(GameObject* go, const std::vector<GameObject*>& bones)
    {
        ::SkinnedMeshRenderer* r = static_cast<::SkinnedMeshRenderer*>(
            Object::Produce(&TypeStorage::SkinnedMeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
        r->Reset();
        go->AddComponentInternal(r);
        QuarnEngine::Component* c = static_cast<QuarnEngine::Component*>(GetScriptingWrapperForObject(r));
        managed::Ref<managed::Array> array = VelmoraGame::InteractionCalls::NewTransformArray(bones.size());
        for (size_t i = 0; i < bones.size(); ++i)
            if (bones[i] != nullptr)
                array->SetRef(int64_t(i), T(bones[i]).Get());
        VelmoraGame::InteractionCalls::SetBones(c, array.Get());
        return c;
    }
    static std::string BoneName(QuarnEngine::Component* skinned, int64_t i)
    {
        managed::Ref<managed::Array> bones = Bones(skinned);
        managed::Object* b = bones->GetRef(i);
        return b == nullptr ? std::string("<none>")
                            : VelmoraGame::InteractionCalls::Name(static_cast<QuarnEngine::Object*>(b));
    }
    static int Count(const std::string& text, int32_t mode)
    {
        int n = 0;
        for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
            if (e.message.find(text) != std::string::npos && (e.mode & 0x700) == mode)
                ++n;
        return n;
    }
};
} // namespace skeletonbindertests

using skeletonbindertests::SkeletonBinderTest;
using skeletonbindertests::kError;
using skeletonbindertests::kWarning;
using VelmoraGame::InteractionCalls::Bones;
using VelmoraGame::InteractionCalls::RootBone;

TEST_F(SkeletonBinderTest, FirstBoneOfANameIsMappedAndTheDuplicateSubtreeIsLeftOutWithAnError)
{
    GameObject* root = Make("root");
    GameObject* hipA = Make("hip", Vector3f(0, 0, 0), root);
    Make("thighA", Vector3f(0, 0, 0), hipA);
    GameObject* hipB = Make("hip", Vector3f(0, 0, 0), root);
    Make("thighB", Vector3f(0, 0, 0), hipB);
    VelmoraGame::SkeletonBinder* binder = Add<VelmoraGame::SkeletonBinder>(root);
    Frame(0.02);
    EXPECT_EQ(3u, binder->boneMap.size()); // root, hip, thighA
    ASSERT_EQ(1u, binder->boneMap.count("hip"));
    EXPECT_EQ(T(hipA).Get(), binder->boneMap["hip"].Get());
    EXPECT_EQ(1u, binder->boneMap.count("thighA"));
    EXPECT_EQ(0u, binder->boneMap.count("thighB"));
    EXPECT_EQ(1, Count("bone name hip", kError));
}

TEST_F(SkeletonBinderTest, BindRebindsBonesByNameAndLeavesEmptyAndUnmappedSlotsEmpty)
{
    GameObject* skeleton = Make("skel");
    GameObject* spine = Make("spine", Vector3f(0, 0, 0), skeleton);
    GameObject* head = Make("head", Vector3f(0, 0, 0), spine);
    VelmoraGame::SkeletonBinder* binder = Add<VelmoraGame::SkeletonBinder>(skeleton);
    Frame(0.02);

    GameObject* part = Make("part");
    GameObject* ownSpine = Make("spine", Vector3f(0, 0, 0), part);
    GameObject* ownHead = Make("head", Vector3f(0, 0, 0), ownSpine);
    GameObject* tail = Make("tail", Vector3f(0, 0, 0), part);
    GameObject* meshGo = Make("mesh", Vector3f(0, 0, 0), part);
    QuarnEngine::Component* mesh = Skinned(meshGo, {ownHead, nullptr, tail, ownSpine});
    behaviourtest::Logged().clear();
    binder->Bind(W(part));
    EXPECT_EQ("head", BoneName(mesh, 0));
    EXPECT_EQ(T(head).Get(), Bones(mesh)->GetRef(0));
    EXPECT_EQ("<none>", BoneName(mesh, 1));
    EXPECT_EQ("<none>", BoneName(mesh, 2));
    EXPECT_EQ(T(spine).Get(), Bones(mesh)->GetRef(3));
    EXPECT_EQ(1, Count("bone slot 1 is empty", kWarning));
    EXPECT_EQ(1, Count("bone tail is not in the skeleton", kWarning));
    // No part root and no root bone: the skeleton root.
    EXPECT_EQ(T(skeleton).Get(), RootBone(mesh).Get());
}

TEST_F(SkeletonBinderTest, RootBoneFallsBackFromPartRootToRootBoneToTheSkeletonRoot)
{
    GameObject* skeleton = Make("skel");
    GameObject* pelvis = Make("pelvis", Vector3f(0, 0, 0), skeleton);
    GameObject* chest = Make("chest", Vector3f(0, 0, 0), skeleton);
    VelmoraGame::SkeletonBinder* binder = Add<VelmoraGame::SkeletonBinder>(skeleton);
    Frame(0.02);
    GameObject* part = Make("part");
    QuarnEngine::Component* mesh = Skinned(part, {});

    binder->instantiatePart = true; // set, but without a part root bone
    binder->rootBone = T(pelvis);
    binder->Bind(W(part));
    EXPECT_EQ(T(pelvis).Get(), RootBone(mesh).Get());
    binder->partRootBone = T(chest);
    binder->Bind(W(part));
    EXPECT_EQ(T(chest).Get(), RootBone(mesh).Get());
    binder->instantiatePart = false; // the part root is only for an instantiated part
    binder->Bind(W(part));
    EXPECT_EQ(T(pelvis).Get(), RootBone(mesh).Get());

    // The swap reaches the attached part's meshes; reset goes back to the skeleton root.
    binder->SetRootBone(T(chest).Get()); // nothing attached yet
    EXPECT_EQ(T(pelvis).Get(), RootBone(mesh).Get());
    binder->Attach(W(part));
    binder->SetRootBone(T(chest).Get());
    EXPECT_EQ(T(chest).Get(), RootBone(mesh).Get());
    binder->ResetRootBone();
    EXPECT_EQ(T(skeleton).Get(), RootBone(mesh).Get());
}

TEST_F(SkeletonBinderTest, AttachmentsFollowTheMappedBoneAndAnUnmappedParentStopsTheRest)
{
    GameObject* skeleton = Make("skel");
    GameObject* hand = Make("hand", Vector3f(0, 0, 0), skeleton);
    VelmoraGame::SkeletonBinder* binder = Add<VelmoraGame::SkeletonBinder>(skeleton);
    Frame(0.02);
    GameObject* part = Make("part");
    GameObject* ownHand = Make("hand", Vector3f(0, 0, 0), part);
    GameObject* sword = Make("sword", Vector3f(0, 0, 0), ownHand);
    Add<VelmoraGame::BoneAttachment>(sword);
    GameObject* wing = Make("wing", Vector3f(0, 0, 0), part); // "part" is not a bone
    GameObject* feather = Make("feather", Vector3f(0, 0, 0), wing);
    Add<VelmoraGame::BoneAttachment>(wing);
    Add<VelmoraGame::BoneAttachment>(feather);
    behaviourtest::Logged().clear();
    binder->Bind(W(part));
    managed::Ref<managed::Object> follower =
        VelmoraGame::InteractionCalls::GetComponent(W(sword), VelmoraGame::OffsetFollower::StaticClass());
    ASSERT_TRUE(follower);
    EXPECT_EQ(T(hand).Get(), static_cast<VelmoraGame::OffsetFollower*>(follower.Get())->target.Get());
    EXPECT_EQ(1, Count("bone name part", kError));
    // The attachments after the failed one are not processed.
    EXPECT_FALSE(VelmoraGame::InteractionCalls::GetComponent(W(feather), VelmoraGame::OffsetFollower::StaticClass()));
}

TEST_F(SkeletonBinderTest, SnapshotRecordsOnceAndRestoresThePartsOwnBones)
{
    GameObject* skeleton = Make("skel");
    Make("arm", Vector3f(0, 0, 0), skeleton);
    VelmoraGame::SkeletonBinder* binder = Add<VelmoraGame::SkeletonBinder>(skeleton);
    GameObject* part = Make("part");
    GameObject* ownArm = Make("arm", Vector3f(0, 0, 0), part);
    QuarnEngine::Component* mesh = Skinned(part, {ownArm});
    VelmoraGame::InteractionCalls::SetRootBone(mesh, T(ownArm).Get());
    VelmoraGame::BoneBindingSnapshot* snapshot = Add<VelmoraGame::BoneBindingSnapshot>(part);
    EXPECT_THROW(snapshot->Restore(), managed::ManagedExceptionThrow);
    Frame(0.02); // starts: the snapshot records
    binder->Bind(W(part));
    EXPECT_NE(T(ownArm).Get(), Bones(mesh)->GetRef(0));
    snapshot->Record(); // a second recording keeps the first
    VelmoraGame::SkeletonBinder::RestoreBindings(W(part));
    EXPECT_EQ(T(ownArm).Get(), Bones(mesh)->GetRef(0));
    EXPECT_EQ(T(ownArm).Get(), RootBone(mesh).Get());
}
