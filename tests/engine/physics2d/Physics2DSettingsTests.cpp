#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>
#include <cmath>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "tests/engine/physics2d/Physics2DTestSupport.h"

namespace physics2dsettingstests
{
namespace s = physics2dtestsupport;

class Settings2D : public ::testing::Test
{
protected:
    void SetUp() override { s::ClearLogged(); }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Settings().Reset();
        s::Settings().PostLoad(0);
    }
    std::vector<GameObject*> made;
};

TEST_F(Settings2D, DefaultsAndTheIgnoreQuery)
{
    Physics2DSettings& settings = s::Settings();
    EXPECT_EQ(settings.m_Gravity.x, 0.0f);
    EXPECT_FLOAT_EQ(settings.m_Gravity.y, -9.81f);
    EXPECT_EQ(settings.m_VelocityIterations, 8);
    EXPECT_EQ(settings.m_PositionIterations, 3);
    for (int i = 0; i < 32; ++i)
        EXPECT_FALSE(settings.GetIgnoreLayerCollision(i, 31 - i));
    // The loaded gravity reached the world.
    EXPECT_FLOAT_EQ(GetPhysicsManager2DPtr()->GetWorld()->GetGravity().y, -9.81f);

    const int bad[][2] = {{32, 0}, {0, -1}};
    for (const auto& pair : bad)
    {
        s::ClearLogged();
        EXPECT_FALSE(settings.GetIgnoreLayerCollision(pair[0], pair[1]));
        EXPECT_EQ(s::CountLogged("Failed GetIgnoreLayerCollision : layer numbers must be between 0 and 31"), 1);
    }
    // The matrix is not made symmetric: only the first layer's row is read.
    settings.m_LayerCollisionMatrix[3] &= ~(1u << 5);
    EXPECT_TRUE(settings.GetIgnoreLayerCollision(3, 5));
    EXPECT_FALSE(settings.GetIgnoreLayerCollision(5, 3));
    settings.m_LayerCollisionMatrix[3] |= 1u << 5;

    // The setter keeps both rows, so either order of a pair answers the same; no other pair moves.
    const int pairs[][2] = {{9, 0}, {0, 9}, {5, 5}, {31, 2}};
    for (const auto& pair : pairs)
    {
        const int a = pair[0], b = pair[1];
        settings.SetIgnoreLayerCollision(a, b, true);
        EXPECT_TRUE(settings.GetIgnoreLayerCollision(a, b)) << a << "," << b;
        EXPECT_TRUE(settings.GetIgnoreLayerCollision(b, a)) << a << "," << b;
        int others = 0;
        for (int i = 0; i < 32; ++i)
            for (int j = 0; j < 32; ++j)
                others += settings.GetIgnoreLayerCollision(i, j) && !((i == a && j == b) || (i == b && j == a)) ? 1 : 0;
        EXPECT_EQ(others, 0) << a << "," << b;
        settings.SetIgnoreLayerCollision(a, b, false);
        EXPECT_FALSE(settings.GetIgnoreLayerCollision(a, b)) << a << "," << b;
        EXPECT_FALSE(settings.GetIgnoreLayerCollision(b, a)) << a << "," << b;
    }
}

TEST_F(Settings2D, ConsistencyClampsAndTheTuningValues)
{
    Physics2DSettings& settings = s::Settings();
    settings.m_DefaultContactOffset = 5.0f;
    settings.m_PositionIterations = 0;
    settings.m_VelocityIterations = -4;
    settings.m_TimeToSleep = 0.0f;
    settings.m_MaxRotationSpeed = 5e7f;
    settings.m_BaumgarteScale = std::nanf("");
    settings.m_LayerCollisionMatrix.clear();
    settings.m_LayerCollisionMatrix.resize_initialized(7, 0u);
    settings.CheckConsistency();
    EXPECT_EQ(settings.m_DefaultContactOffset, 1.0f);
    EXPECT_EQ(settings.m_PositionIterations, 1);
    EXPECT_EQ(settings.m_VelocityIterations, 1);
    EXPECT_FLOAT_EQ(settings.m_TimeToSleep, 0.0001f);
    EXPECT_FLOAT_EQ(settings.m_MaxRotationSpeed, 1000000.0f);
    EXPECT_FLOAT_EQ(settings.m_BaumgarteScale, 0.0001f);
    ASSERT_EQ(settings.m_LayerCollisionMatrix.size(), 32u);
    EXPECT_TRUE(settings.GetIgnoreLayerCollision(2, 2));
    EXPECT_FALSE(settings.GetIgnoreLayerCollision(20, 2));
    settings.m_DefaultContactOffset = 0.0f;
    // A stored count in the millions (a fuzz input's 1.6e9) stalled every step: kept to 255.
    settings.m_VelocityIterations = 0x5f79425f;
    settings.m_PositionIterations = 256;
    settings.CheckConsistency();
    EXPECT_FLOAT_EQ(settings.m_DefaultContactOffset, 0.0001f);
    EXPECT_EQ(settings.m_VelocityIterations, 255);
    EXPECT_EQ(settings.m_PositionIterations, 255);

    settings.m_DefaultContactOffset = 0.02f;
    settings.m_MaxAngularCorrection = 10.0f;
    settings.ApplySolverSettings();
    EXPECT_FLOAT_EQ(GetPhysics2DTuning().linearSlop, 0.02f);
    EXPECT_NEAR(GetPhysics2DTuning().maxAngularCorrection, 0.17453292f, 1e-6f);
    // The contact offset is the polygon skin of new box fixtures.
    GameObject* go = s::MakeObject("Box", Vector3f(0.0f, 0.0f, 0.0f));
    made.push_back(go);
    BoxCollider2D* box = s::Add<BoxCollider2D>(*go);
    ASSERT_EQ(box->GetFixtures().size(), 1u);
    EXPECT_FLOAT_EQ(box->GetFixtures()[0]->GetShape()->m_radius, 0.02f);
}

TEST_F(Settings2D, GravityChangesWakeDynamicBodiesOnlyWhenNotZero)
{
    GameObject* go = s::MakeObject("Sleeper", Vector3f(0.0f, 0.0f, 0.0f));
    made.push_back(go);
    s::Add<BoxCollider2D>(*go);
    Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
    body->SetSleeping(true);
    ASSERT_TRUE(body->IsSleeping());
    s::Settings().SetGravity(Vector2f(0.0f, 0.0f));
    EXPECT_TRUE(body->IsSleeping());
    s::Settings().SetGravity(Vector2f(0.0f, -1.0f));
    EXPECT_FALSE(body->IsSleeping());
    body->SetGravityScale(0.0f);
    body->SetSleeping(true);
    s::Settings().SetGravity(Vector2f(0.0f, -2.0f));
    EXPECT_TRUE(body->IsSleeping());
}

TEST_F(Settings2D, MaterialsClampAndMixAndAreChosenCollidersFirst)
{
    PhysicsMaterial2D* a = static_cast<PhysicsMaterial2D*>(
        Object::Produce(&TypeStorage::PhysicsMaterial2D, 0, kMemBaseObject, kCreateObjectDefault));
    a->Reset();
    EXPECT_FLOAT_EQ(a->GetFriction(), 0.4f);
    EXPECT_FLOAT_EQ(a->GetBounciness(), 0.0f);
    a->SetFriction(-1.0f);
    a->SetBounciness(1e9f);
    a->CheckConsistency();
    EXPECT_EQ(a->GetFriction(), 0.0f);
    EXPECT_EQ(a->GetBounciness(), 100000.0f);
    EXPECT_NEAR(MixFriction2D(0.4f, 0.9f), 0.6f, 1e-6f);
    EXPECT_FLOAT_EQ(MixBounciness2D(0.2f, 0.5f), 0.5f);

    a->SetFriction(0.9f);
    a->SetBounciness(0.3f);
    PhysicsMaterial2D* fallback = static_cast<PhysicsMaterial2D*>(
        Object::Produce(&TypeStorage::PhysicsMaterial2D, 0, kMemBaseObject, kCreateObjectDefault));
    fallback->Reset();
    fallback->SetFriction(0.1f);

    GameObject* go = s::MakeObject("Body", Vector3f(0.0f, 0.0f, 0.0f));
    made.push_back(go);
    BoxCollider2D* box = s::Add<BoxCollider2D>(*go);
    ASSERT_EQ(box->GetFixtures().size(), 1u);
    // Nothing anywhere: 0.4 and 0.
    EXPECT_FLOAT_EQ(box->GetFixtures()[0]->GetFriction(), 0.4f);
    s::Settings().m_DefaultMaterial = fallback->GetInstanceID();
    box->UpdateMaterial();
    EXPECT_FLOAT_EQ(box->GetFixtures()[0]->GetFriction(), 0.1f);
    Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
    body->SetMaterial(a->GetInstanceID());
    ASSERT_EQ(box->GetFixtures().size(), 1u);
    EXPECT_FLOAT_EQ(box->GetFixtures()[0]->GetFriction(), 0.9f);
    EXPECT_FLOAT_EQ(box->GetFixtures()[0]->GetRestitution(), 0.3f);
    box->SetMaterial(fallback->GetInstanceID());
    EXPECT_FLOAT_EQ(box->GetFixtures()[0]->GetFriction(), 0.1f);
    s::Settings().m_DefaultMaterial = 0;
    s::Destroy(go);
    made.clear();
    DestroyObjectImmediate(a, true);
    DestroyObjectImmediate(fallback, true);
}
} // namespace physics2dsettingstests
