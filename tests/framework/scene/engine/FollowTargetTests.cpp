// The follow target on the behaviour tests' world with the real transform bindings: the follower
// takes the target's frame with its offsets every frame, and stays put without a target.
#include <gtest/gtest.h>
#include <cmath>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "framework/scene/FollowTarget.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

namespace followtarget_tests
{
using VelmoraRuntime::FollowTarget;

class FollowTargetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bindingstest::EnsureBindings();
        static bool loaded = [] {
            VelmoraRuntime::RegisterFollowTargetClass();
            ScriptingAddLoadedImage(managed::GetOrCreateImage("VelmoraRuntime.dll"));
            return true;
        }();
        (void)loaded;
    }
    GameObject* Make(const char* name)
    {
        GameObject* go = world.MakeGameObject(name, true);
        go->Activate();
        return go;
    }
    static void ExpectAt(GameObject* go, const Vector3f& want)
    {
        const Vector3f p = go->GetTransform().GetPosition();
        EXPECT_NEAR(p.x, want.x, 1e-4f);
        EXPECT_NEAR(p.y, want.y, 1e-4f);
        EXPECT_NEAR(p.z, want.z, 1e-4f);
    }
    behaviourtest::World world;
};

TEST_F(FollowTargetTest, TakesTheTargetsFrameWithItsOffsetsEveryFrame)
{
    GameObject* target = Make("target");
    const float s = std::sqrt(0.5f);
    // A quarter turn about +y: the offset +z becomes +x.
    target->GetTransform().SetPositionAndRotation(Vector3f(1, 2, 3), Quaternionf(0, s, 0, s));
    GameObject* follower = Make("follower");
    FollowTarget* follow = static_cast<FollowTarget*>(world.AddScript(*follower, FollowTarget::StaticClass())->GetInstance());
    ASSERT_NE(follow, nullptr);
    follow->target = dynamic_cast<QuarnEngine::Transform*>(bindingstest::WrapperOf(&target->GetTransform()));
    ASSERT_TRUE(follow->target);
    follow->positionOffset = QuarnEngine::Vector3(0, 0, 1);
    follow->rotationOffset = QuarnEngine::Vector3(0, 90, 0);
    world.Frame();
    ExpectAt(follower, Vector3f(2, 2, 3));
    // Target rotation times the offset's: a half turn about +y.
    const Quaternionf r = follower->GetTransform().GetRotation();
    EXPECT_NEAR(std::fabs(r.y), 1.0f, 1e-4f);
    EXPECT_NEAR(r.w, 0.0f, 1e-4f);

    target->GetTransform().SetPositionAndRotation(Vector3f(-1, 0, 0), Quaternionf(0, 0, 0, 1));
    world.Frame();
    ExpectAt(follower, Vector3f(-1, 0, 1));

    // Without a target the follower stays where it is.
    follow->target = managed::Ref<QuarnEngine::Transform>();
    target->GetTransform().SetPosition(Vector3f(10, 10, 10));
    world.Frame();
    ExpectAt(follower, Vector3f(-1, 0, 1));
}
} // namespace followtarget_tests
