#include <gtest/gtest.h>
#include <cmath>
#include "engine/core/math/Quaternionf.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Transform.h"
#include "platform/managed/Class.h"
#include "tests/engine/scripting/api/spatial/SpatialTestSupport.h"

namespace transformoperationtests
{
using QuarnEngine::Quaternion;
using QuarnEngine::Vector3;

class TransformOperationTest : public spatialtest::SpatialTest
{
protected:
    static Quaternion YRotation(float degrees)
    {
        float h = degrees * 0.017453292f * 0.5f;
        return Quaternion(0, std::sin(h), 0, std::cos(h));
    }
    static void ExpectSameRotation(const Quaternion& a, const Quaternion& b)
    {
        EXPECT_GT(std::fabs(Quaternion::Dot(a, b)), 0.99999f)
            << a.x << " " << a.y << " " << a.z << " " << a.w << " vs " << b.x << " " << b.y << " " << b.z << " " << b.w;
    }
};

TEST_F(TransformOperationTest, AxesFollowTheRotation)
{
    QuarnEngine::Transform* t = Wrap(MakeTransform("axes"));
    t->set_rotation(YRotation(90));
    spatialtest::ExpectVec3Near(t->GetRight(), Vector3(0, 0, -1));
    spatialtest::ExpectVec3Near(t->GetForward(), Vector3(1, 0, 0));
    spatialtest::ExpectVec3Near(t->GetUp(), Vector3(0, 1, 0));
    t->SetUp(Vector3(1, 0, 0));
    spatialtest::ExpectVec3Near(t->GetUp(), Vector3(1, 0, 0));
    t->SetRight(Vector3(0, 1, 0));
    spatialtest::ExpectVec3Near(t->GetRight(), Vector3(0, 1, 0));
}

TEST_F(TransformOperationTest, TranslateWorldSelfAndOtherSpaceValues)
{
    QuarnEngine::Transform* t = Wrap(MakeTransform("mover"));
    t->set_rotation(YRotation(90));
    t->Translate(Vector3(1, 0, 0), QuarnEngine::kTransformSpaceWorld);
    spatialtest::ExpectVec3Near(t->get_position(), Vector3(1, 0, 0));
    t->Translate(Vector3(1, 0, 0), QuarnEngine::kTransformSpaceSelf);
    spatialtest::ExpectVec3Near(t->get_position(), Vector3(1, 0, -1));
    // Any space value other than 0 is Self.
    t->Translate(1, 0, 0, 7);
    spatialtest::ExpectVec3Near(t->get_position(), Vector3(1, 0, -2));
    t->Translate(0, 2, 0);
    spatialtest::ExpectVec3Near(t->get_position(), Vector3(1, 2, -2));
}

TEST_F(TransformOperationTest, TranslateRelativeToUsesTheOtherAxesOrWorldWhenDead)
{
    QuarnEngine::Transform* t = Wrap(MakeTransform("mover"));
    QuarnEngine::Transform* other = Wrap(MakeTransform("frame"));
    other->set_rotation(YRotation(90));
    t->TranslateRelativeTo(Vector3(0, 0, 1), other);
    spatialtest::ExpectVec3Near(t->get_position(), Vector3(1, 0, 0));
    t->TranslateRelativeTo(0, 0, 1, nullptr);
    spatialtest::ExpectVec3Near(t->get_position(), Vector3(1, 0, 1));
    void* native = other->m_CachedPtr;
    other->m_CachedPtr = nullptr; // destroyed: world axes
    t->TranslateRelativeTo(Vector3(0, 0, 1), other);
    other->m_CachedPtr = native;
    spatialtest::ExpectVec3Near(t->get_position(), Vector3(1, 0, 2));
}

TEST_F(TransformOperationTest, RotateSelfWorldAndOtherSpaceValues)
{
    ::Transform* parentNative = MakeTransform("parent");
    QuarnEngine::Transform* parent = Wrap(parentNative);
    parent->set_rotation(Quaternion(0.70710677f, 0, 0, 0.70710677f)); // 90 degrees about x
    QuarnEngine::Transform* t = Wrap(MakeTransform("child", parentNative));
    Quaternion before = t->get_rotation();

    spatialtest::GetFakes().rotationReads = 0;
    t->Rotate(Vector3(0, 90, 0), QuarnEngine::kTransformSpaceWorld);
    // The world form reads the world rotation three times (and nothing else reads it).
    EXPECT_EQ(spatialtest::GetFakes().rotationReads, 3);
    ExpectSameRotation(t->get_rotation(), Quaternion::Multiply(YRotation(90), before));

    // Any value other than 1 is World.
    t->set_rotation(before);
    t->Rotate(0, 90, 0, 7);
    ExpectSameRotation(t->get_rotation(), Quaternion::Multiply(YRotation(90), before));

    // Self: the local rotation times the Euler rotation.
    t->set_localRotation(Quaternion(0, 0, 0, 1));
    t->Rotate(0, 90, 0);
    ExpectSameRotation(t->get_localRotation(), YRotation(90));
}

TEST_F(TransformOperationTest, RotateAxisAngleAndRotateAround)
{
    QuarnEngine::Transform* t = Wrap(MakeTransform("spinner"));
    t->set_rotation(YRotation(90));
    // Self: the axis is the transform's own x (world -z after the turn).
    t->RotateAxisAngle(Vector3(1, 0, 0), 90, QuarnEngine::kTransformSpaceSelf);
    spatialtest::ExpectVec3Near(t->GetForward(), Vector3(0, -1, 0));
    t->set_rotation(Quaternion(0, 0, 0, 1));
    t->RotateAxisAngle(Vector3(0, 1, 0), 90, 5); // World
    spatialtest::ExpectVec3Near(t->GetForward(), Vector3(1, 0, 0));

    t->set_rotation(Quaternion(0, 0, 0, 1));
    t->set_position(Vector3(2, 0, 0));
    spatialtest::GetFakes().calls.clear();
    t->RotateAround(Vector3(1, 0, 0), Vector3(0, 1, 0), 90);
    spatialtest::ExpectVec3Near(t->get_position(), Vector3(1, 0, -1));
    spatialtest::ExpectVec3Near(t->GetForward(), Vector3(1, 0, 0));
    EXPECT_EQ(spatialtest::GetFakes().calls, std::vector<std::string>({"RotateAroundInternal"}));

    Quaternion r = t->get_rotation();
    t->RotateAround(Vector3(5, 5, 5), Vector3(0, 0, 1), 0);
    spatialtest::ExpectVec3Near(t->get_position(), Vector3(1, 0, -1));
    ExpectSameRotation(t->get_rotation(), r);
}

TEST_F(TransformOperationTest, LookAtAimsAndIgnoresDeadTargets)
{
    QuarnEngine::Transform* t = Wrap(MakeTransform("eye"));
    QuarnEngine::Transform* target = Wrap(MakeTransform("target"));
    target->set_position(Vector3(10, 0, 0));
    t->LookAt(target);
    spatialtest::ExpectVec3Near(t->GetForward(), Vector3(1, 0, 0));
    Quaternion aimed = t->get_rotation();
    target->set_position(Vector3(0, 0, -10));
    target->m_CachedPtr = nullptr;
    t->LookAt(target);
    t->LookAt(nullptr, Vector3(0, 0, 1));
    ExpectSameRotation(t->get_rotation(), aimed);
}

TEST_F(TransformOperationTest, NullReceiverRaisesNullReference)
{
    // Through the registered method, as scripts call it.
    managed::Method* translate = managed::FindMethod(QuarnEngine::Transform::StaticClass(), "Translate", 1);
    ASSERT_NE(translate, nullptr);
    Vector3 by(1, 0, 0);
    void* args[1] = {&by};
    managed::Ref<managed::Exception> error;
    translate->Invoke(nullptr, args, error);
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->GetClass()->name, "NullReferenceException");
    QuarnEngine::TransformChildEnumerator e;
    e.currentIndex = 4;
    e.Reset();
    EXPECT_EQ(e.currentIndex, -1);
}
} // namespace transformoperationtests
