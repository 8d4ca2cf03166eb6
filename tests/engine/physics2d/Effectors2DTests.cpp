#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>
#include <cmath>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/Effectors2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "tests/engine/physics2d/Physics2DTestSupport.h"

namespace effectors2dtests
{
namespace s = physics2dtestsupport;

class Effectors2D : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Children before their parents (a parent takes its children with it).
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            s::Destroy(*it);
        made.clear();
        s::Step(1);
    }
    GameObject* Object(const char* name, const Vector3f& at)
    {
        GameObject* go = s::MakeObject(name, at);
        made.push_back(go);
        return go;
    }
    // An effector of type T on a static box collider of `size` used by it.
    template <typename T>
    T* Effector(const Vector3f& at, const Vector2f& size, bool trigger, BoxCollider2D** outBox = nullptr)
    {
        GameObject* go = Object("Effector", at);
        T* effector = s::Add<T>(*go);
        BoxCollider2D* box = s::Add<BoxCollider2D>(*go);
        box->SetUsedByEffector(true);
        box->SetIsTrigger(trigger);
        box->SetSize(size);
        if (outBox != nullptr)
            *outBox = box;
        return effector;
    }
    Rigidbody2D* Box(const Vector3f& at, const Vector2f& size = Vector2f(1.0f, 1.0f), float gravityScale = 1.0f)
    {
        GameObject* go = Object("Box", at);
        s::Add<BoxCollider2D>(*go)->SetSize(size);
        Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
        body->SetGravityScale(gravityScale);
        return body;
    }
    std::vector<GameObject*> made;
};

// The generator's first draws from seed 0, worked out by hand from its definition.
TEST_F(Effectors2D, EffectorRandomDrawsFromItsSeed)
{
    EffectorRandom random;
    EXPECT_EQ(random.x, 0u);
    EXPECT_EQ(random.y, 1u);
    EXPECT_EQ(random.z, 1812433254u);
    EXPECT_FLOAT_EQ(random.Draw(), float(4900118) * 1.192093e-07f);
    EXPECT_FLOAT_EQ(random.Draw(), float(4899638) * 1.192093e-07f);
    EXPECT_FLOAT_EQ(random.Draw(), float(5650624) * 1.192093e-07f);
    for (int i = 0; i < 1000; ++i)
    {
        const float v = random.Draw();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

TEST_F(Effectors2D, StoredValuesAreClamped)
{
    GameObject* go = Object("Clamps", Vector3f(0, 0, 0));
    PointEffector2D* point = s::Add<PointEffector2D>(*go);
    point->m_ForceTarget = 7;
    point->m_ForceSource = -1;
    point->m_ForceMode = 5;
    point->m_DistanceScale = 0.0f;
    point->m_Drag = -3.0f;
    point->CheckConsistency();
    EXPECT_EQ(point->m_ForceTarget, 0);
    EXPECT_EQ(point->m_ForceSource, -1); // a signed comparison leaves negatives alone
    EXPECT_EQ(point->m_ForceMode, 2);
    EXPECT_FLOAT_EQ(point->m_DistanceScale, 0.0001f);
    EXPECT_FLOAT_EQ(point->m_Drag, 0.0f);

    GameObject* go2 = Object("Clamps2", Vector3f(0, 0, 0));
    PlatformEffector2D* platform = s::Add<PlatformEffector2D>(*go2);
    platform->m_RotationalOffset = NAN;
    platform->m_SurfaceArc = 400.0f;
    platform->m_SideArc = -1.0f;
    platform->CheckConsistency();
    EXPECT_FLOAT_EQ(platform->m_RotationalOffset, 0.0f);
    EXPECT_FLOAT_EQ(platform->m_SurfaceArc, 360.0f);
    EXPECT_FLOAT_EQ(platform->m_SideArc, 0.0f);

    GameObject* go3 = Object("Clamps3", Vector3f(0, 0, 0));
    SurfaceEffector2D* surface = s::Add<SurfaceEffector2D>(*go3);
    surface->m_ForceScale = 3.0f;
    surface->CheckConsistency();
    EXPECT_FLOAT_EQ(surface->m_ForceScale, 1.0f);
}

// A unit box of density 1 in a fluid of density 2 settles half submerged.
TEST_F(Effectors2D, BuoyancySettlesAUnitBoxHalfSubmerged)
{
    // The fluid fills y in [-10, 0]: its object sits at -5 and the surface 5 above it.
    BuoyancyEffector2D* fluid = Effector<BuoyancyEffector2D>(Vector3f(0, -5, 0), Vector2f(20, 10), true);
    fluid->m_SurfaceLevel = 5.0f;
    fluid->m_Density = 2.0f;
    EXPECT_FLOAT_EQ(fluid->SurfaceHeight(), 0.0f);
    Rigidbody2D* box = Box(Vector3f(0, 1.5f, 0));
    ASSERT_FLOAT_EQ(box->GetMass(), 1.0f);
    s::Step(600);
    EXPECT_NEAR(box->GetBody()->GetPosition().y, 0.0f, 0.02f);
    EXPECT_NEAR(box->GetBody()->GetLinearVelocity().Length(), 0.0f, 0.02f);

    // Twice the scale in y doubles the surface's height above the object's origin.
    fluid->GetGameObject().GetTransform().SetLocalScale(Vector3f(1, 2, 1));
    EXPECT_FLOAT_EQ(fluid->SurfaceHeight(), 5.0f);
}

TEST_F(Effectors2D, SubmergedAreaOfPolygons)
{
    const b2Vec2 square[4] = {b2Vec2(-0.5f, -0.5f), b2Vec2(0.5f, -0.5f), b2Vec2(0.5f, 0.5f), b2Vec2(-0.5f, 0.5f)};
    b2Transform xf;
    xf.SetIdentity();
    b2Vec2 c;
    // Half under the surface at y = 0: area 0.5, centroid a quarter below the centre.
    EXPECT_NEAR(ComputeSubmergedArea2D(0.0f, xf, square, 4, 1.0f, b2Vec2(0, 0), c), 0.5f, 1e-5f);
    EXPECT_NEAR(c.x, 0.0f, 1e-5f);
    EXPECT_NEAR(c.y, -0.25f, 1e-5f);
    // Entirely under: the stored area and centre.
    EXPECT_FLOAT_EQ(ComputeSubmergedArea2D(2.0f, xf, square, 4, 1.0f, b2Vec2(3, 4), c), 1.0f);
    EXPECT_FLOAT_EQ(c.y, 4.0f);
    // Entirely above: nothing.
    EXPECT_FLOAT_EQ(ComputeSubmergedArea2D(-2.0f, xf, square, 4, 1.0f, b2Vec2(0, 0), c), 0.0f);
    // Turned by 45 degrees about (0, 1) with the surface through its centre: half the area.
    xf.Set(b2Vec2(0.0f, 1.0f), 0.78539816f);
    EXPECT_NEAR(ComputeSubmergedArea2D(1.0f, xf, square, 4, 1.0f, b2Vec2(0, 1), c), 0.5f, 1e-4f);
    EXPECT_LT(c.y, 1.0f);
}

// A circle exactly half below the surface pushes up with density x gravity x pi r^2 / 2, at its
// centroid 4r/(3 pi) below its centre (no torque, the force passes the centre in x).
TEST_F(Effectors2D, BuoyancyOfAHalfSubmergedCircle)
{
    BuoyancyEffector2D* fluid = Effector<BuoyancyEffector2D>(Vector3f(0, -5, 0), Vector2f(20, 10), true);
    fluid->m_SurfaceLevel = 5.0f;
    fluid->m_LinearDrag = 0.0f;
    fluid->m_AngularDrag = 0.0f;
    GameObject* go = Object("Ball", Vector3f(0, 0, 0));
    s::Add<CircleCollider2D>(*go)->SetRadius(0.5f);
    Rigidbody2D* ball = s::Add<Rigidbody2D>(*go);
    ball->SetGravityScale(0.0f);
    s::Step(1); // contacts begin
    b2Body* body = ball->GetBody();
    body->SetTransform(b2Vec2(0, 0), 0.0f);
    body->SetLinearVelocity(b2Vec2(0, 0));
    GetPhysicsManager2DPtr()->GetWorld()->ClearForces();
    ball->SetGravityScale(1.0f);
    fluid->Step(0.02f);
    // The force sits in the accumulator until the next world step (run here without gravity).
    const float expected = 2.0f * 9.81f * b2_pi * 0.25f * 0.5f;
    const b2Vec2 before = body->GetLinearVelocity();
    GetPhysicsManager2DPtr()->GetWorld()->SetGravity(b2Vec2(0, 0));
    GetPhysicsManager2DPtr()->GetWorld()->Step(0.02f, 8, 3);
    GetPhysicsManager2DPtr()->GetWorld()->SetGravity(b2Vec2(0, -9.81f));
    const b2Vec2 after = body->GetLinearVelocity();
    EXPECT_NEAR((after.y - before.y) / 0.02f, expected, expected * 0.01f);
    EXPECT_NEAR(body->GetAngularVelocity(), 0.0f, 1e-4f);
}

// With flow 3 along +x a floating body is pushed along x by 3 x its submerged area.
TEST_F(Effectors2D, BuoyancyFlowPushesAlongItsAngle)
{
    BuoyancyEffector2D* fluid = Effector<BuoyancyEffector2D>(Vector3f(0, -5, 0), Vector2f(20, 10), true);
    fluid->m_SurfaceLevel = 5.0f;
    fluid->m_LinearDrag = 0.0f;
    fluid->m_FlowMagnitude = 3.0f;
    Rigidbody2D* box = Box(Vector3f(0, 0, 0), Vector2f(1, 1), 0.0f);
    s::Step(1);
    b2Body* body = box->GetBody();
    body->SetTransform(b2Vec2(0, 0), 0.0f);
    body->SetLinearVelocity(b2Vec2(0, 0));
    GetPhysicsManager2DPtr()->GetWorld()->ClearForces();
    s::Step(1); // the effector adds its force after this step's world step
    s::Step(1); // which acts during this one
    // Half submerged: area 0.5, so 1.5 units of force on a mass of 1 for 0.02 s.
    EXPECT_NEAR(body->GetLinearVelocity().x, 1.5f * 0.02f, 1e-3f);
}

// A body jumps up through a one-way platform and lands on it from above.
TEST_F(Effectors2D, OneWayPlatformLetsBodiesUpAndCatchesThemFromAbove)
{
    PlatformEffector2D* platform = Effector<PlatformEffector2D>(Vector3f(0, 0, 0), Vector2f(6, 0.2f), false);
    (void)platform;
    Rigidbody2D* box = Box(Vector3f(0, -1.0f, 0));
    s::Step(1);
    box->GetBody()->SetLinearVelocity(b2Vec2(0, 9.0f));
    float highest = -10.0f;
    for (int i = 0; i < 250; ++i)
    {
        s::Step(1);
        highest = std::max(highest, box->GetBody()->GetPosition().y);
    }
    EXPECT_GT(highest, 1.0f); // it came through
    // Resting on top: the platform's top at 0.1, the box's half height 0.5 (and the skins).
    EXPECT_NEAR(box->GetBody()->GetPosition().y, 0.6f, 0.05f);
}

// Surface arc 0 with one-way on disables every contact: bodies fall through.
TEST_F(Effectors2D, PlatformWithoutSurfaceArcDisablesEveryContact)
{
    PlatformEffector2D* platform = Effector<PlatformEffector2D>(Vector3f(0, 0, 0), Vector2f(6, 0.2f), false);
    platform->m_SurfaceArc = 0.0f;
    Rigidbody2D* box = Box(Vector3f(0, 2.0f, 0));
    s::Step(120);
    EXPECT_LT(box->GetBody()->GetPosition().y, -2.0f);
}

// Changing a platform's settings while a body rests on it applies at once through Refresh: the
// live contact is discarded and judged again.
TEST_F(Effectors2D, PlatformRefreshJudgesLiveContactsAgain)
{
    PlatformEffector2D* platform = Effector<PlatformEffector2D>(Vector3f(0, 0, 0), Vector2f(6, 0.2f), false);
    Rigidbody2D* box = Box(Vector3f(0, 1.0f, 0));
    s::Step(100);
    ASSERT_NEAR(box->GetBody()->GetPosition().y, 0.6f, 0.05f);
    platform->m_SurfaceArc = 0.0f;
    platform->Refresh();
    s::Step(60);
    EXPECT_LT(box->GetBody()->GetPosition().y, -1.0f);
}

// Grouping: a body passing through one tile passes through the neighbouring tile it touches
// during that passage; without grouping the neighbour's side stops it.
TEST_F(Effectors2D, PlatformGroupingLetsABodyThroughNeighbouringTiles)
{
    for (bool grouping : {true, false})
    {
        GameObject* go = Object("Tiles", Vector3f(0, 0, 0));
        PlatformEffector2D* platform = s::Add<PlatformEffector2D>(*go);
        platform->m_UseOneWayGrouping = grouping;
        for (float offset : {-0.5f, 0.5f})
        {
            BoxCollider2D* tile = s::Add<BoxCollider2D>(*go);
            tile->SetUsedByEffector(true);
            tile->SetSize(Vector2f(1, 0.2f));
            tile->SetOffset(Vector2f(offset, 0));
        }
        // The body starts inside the left tile, below its middle (disabled), and moves right.
        Rigidbody2D* box = Box(Vector3f(-0.5f, -0.05f, 0), Vector2f(0.4f, 0.4f), 0.0f);
        s::Step(1);
        box->GetBody()->SetLinearVelocity(b2Vec2(3.0f, 0.0f));
        s::Step(30);
        if (grouping)
        {
            EXPECT_GT(box->GetBody()->GetPosition().x, 0.5f);
            EXPECT_NEAR(box->GetBody()->GetLinearVelocity().x, 3.0f, 1e-3f);
        }
        else
            EXPECT_LT(box->GetBody()->GetPosition().x, 0.0f);
        TearDown();
    }
}

// Side friction off: a body pressed against the platform's vertical side slides without friction.
TEST_F(Effectors2D, PlatformSideContactsLoseFriction)
{
    PlatformEffector2D* platform = Effector<PlatformEffector2D>(Vector3f(0, 0, 0), Vector2f(1, 10), false);
    platform->m_UseOneWay = false;
    Rigidbody2D* box = Box(Vector3f(1.0f, 0, 0), Vector2f(1, 1));
    s::Step(1);
    for (int i = 0; i < 50; ++i)
    {
        box->AddForce(Vector2f(-50.0f, 0.0f), false); // pressed against the side
        s::Step(1);
    }
    // Free fall for 1 s (51 steps) is about -4.9: friction would hold it up.
    EXPECT_LT(box->GetBody()->GetLinearVelocity().y, -9.0f);
}

// A conveyor of speed 2 carries a resting box at 2 units/s; a positive speed on an upward normal
// drives along +x.
TEST_F(Effectors2D, SurfaceEffectorCarriesARestingBox)
{
    SurfaceEffector2D* conveyor = Effector<SurfaceEffector2D>(Vector3f(0, -0.5f, 0), Vector2f(400, 1), false);
    conveyor->m_Speed = 2.0f;
    conveyor->m_ForceScale = 1.0f;
    Rigidbody2D* box = Box(Vector3f(0, 0.52f, 0));
    s::Step(20);
    const float x0 = box->GetBody()->GetPosition().x;
    s::Step(50);
    const float x1 = box->GetBody()->GetPosition().x;
    EXPECT_NEAR((x1 - x0) / 1.0f, 2.0f, 0.05f);
    EXPECT_NEAR(box->GetBody()->GetLinearVelocity().x, 2.0f, 0.02f);
}

// With force scale 0.1 each step closes 10% of the difference along the tangent.
TEST_F(Effectors2D, SurfaceEffectorForceScaleClosesAFraction)
{
    SurfaceEffector2D* conveyor = Effector<SurfaceEffector2D>(Vector3f(0, -0.5f, 0), Vector2f(400, 1), false);
    conveyor->m_Speed = 2.0f;
    conveyor->m_ForceScale = 0.1f;
    conveyor->m_UseFriction = false;
    Rigidbody2D* box = Box(Vector3f(0, 0.52f, 0));
    s::Step(3);
    ASSERT_EQ(conveyor->GetContacts().size(), 1u);
    box->GetBody()->SetLinearVelocity(b2Vec2(0, 0));
    conveyor->Step(0.02f);
    EXPECT_NEAR(box->GetBody()->GetLinearVelocity().x, 0.2f, 1e-5f);
    conveyor->Step(0.02f);
    EXPECT_NEAR(box->GetBody()->GetLinearVelocity().x, 0.38f, 1e-5f);
}

// Bounce off: a bouncy ball stops bouncing on the surface.
TEST_F(Effectors2D, SurfaceEffectorWithoutBounce)
{
    SurfaceEffector2D* surface = Effector<SurfaceEffector2D>(Vector3f(0, -0.5f, 0), Vector2f(40, 1), false);
    surface->m_Speed = 0.0f;
    surface->m_UseBounce = false;
    GameObject* go = Object("Ball", Vector3f(0, 3, 0));
    CircleCollider2D* circle = s::Add<CircleCollider2D>(*go);
    Rigidbody2D* ball = s::Add<Rigidbody2D>(*go);
    for (b2Fixture* f : circle->GetFixtures())
        f->SetRestitution(1.0f);
    float highestAfterLanding = 0.0f;
    bool landed = false;
    for (int i = 0; i < 200; ++i)
    {
        s::Step(1);
        const float y = ball->GetBody()->GetPosition().y;
        if (y < 0.6f)
            landed = true;
        if (landed)
            highestAfterLanding = std::max(highestAfterLanding, y);
    }
    EXPECT_TRUE(landed);
    EXPECT_LT(highestAfterLanding, 0.7f);
}

// An area effector of magnitude 10 at angle 0 on an object turned 90 degrees pushes along +y; a
// body touching it with three fixtures gets one force per step; drag 1 scales by 1 / 1.02.
TEST_F(Effectors2D, AreaEffectorPushesOncePerBodyAlongItsObjectAngle)
{
    AreaEffector2D* area = Effector<AreaEffector2D>(Vector3f(0, 0, 0), Vector2f(10, 10), true);
    area->GetGameObject().GetTransform().SetRotation(Quaternionf(0, 0, std::sin(0.785398163f), std::cos(0.785398163f)));
    GameObject* go = Object("Three", Vector3f(0, 0, 0));
    for (int i = 0; i < 3; ++i)
    {
        BoxCollider2D* b = s::Add<BoxCollider2D>(*go);
        b->SetSize(Vector2f(0.5f, 0.5f));
        b->SetOffset(Vector2f(float(i) * 0.6f - 0.6f, 0));
    }
    Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
    body->SetGravityScale(0.0f);
    s::Step(1);
    ASSERT_EQ(area->GetContacts().size(), 3u);
    s::Step(1);
    const b2Vec2 v1 = body->GetBody()->GetLinearVelocity();
    s::Step(1);
    const b2Vec2 v2 = body->GetBody()->GetLinearVelocity();
    EXPECT_NEAR(v2.y - v1.y, 10.0f * 0.02f, 1e-4f);
    EXPECT_NEAR(v2.x - v1.x, 0.0f, 1e-4f);

    area->m_ForceMagnitude = 0.0f;
    area->m_Drag = 1.0f;
    body->GetBody()->SetLinearVelocity(b2Vec2(0, 1));
    area->Step(0.02f);
    EXPECT_NEAR(body->GetBody()->GetLinearVelocity().y, 1.0f / 1.02f, 1e-6f);
    area->m_AngularDrag = 1.0f;
    body->GetBody()->SetFixedRotation(true);
    body->GetBody()->SetAngularVelocity(1.0f);
    area->Step(0.02f);
    EXPECT_FLOAT_EQ(body->GetBody()->GetAngularVelocity(), 1.0f); // left untouched
}

TEST_F(Effectors2D, AreaEffectorVariationStaysInItsRange)
{
    AreaEffector2D* area = Effector<AreaEffector2D>(Vector3f(0, 0, 0), Vector2f(10, 10), true);
    area->m_UseGlobalAngle = true;
    area->m_ForceVariation = 5.0f;
    Rigidbody2D* body = Box(Vector3f(0, 0, 0), Vector2f(1, 1), 0.0f);
    s::Step(2);
    float previous = -1.0f;
    bool changed = false;
    for (int i = 0; i < 10; ++i)
    {
        const float before = body->GetBody()->GetLinearVelocity().x;
        s::Step(1);
        const float magnitude = (body->GetBody()->GetLinearVelocity().x - before) / 0.02f;
        EXPECT_GE(magnitude, 10.0f - 1e-2f);
        EXPECT_LE(magnitude, 15.0f + 1e-2f);
        changed = changed || (previous >= 0.0f && std::fabs(magnitude - previous) > 1e-3f);
        previous = magnitude;
    }
    EXPECT_TRUE(changed);
}

// Inverse-squared pull of magnitude -10: force 2.5 at distance 2, 10 at 0.5 (never below 1).
TEST_F(Effectors2D, PointEffectorFalloff)
{
    struct Case
    {
        int mode;
        float distance;
        float expected; // pull toward the source
    } cases[] = {{2, 2.0f, 2.5f}, {2, 0.5f, 10.0f}, {1, 2.0f, 5.0f}, {0, 2.0f, 10.0f}};
    for (const Case& c : cases)
    {
        PointEffector2D* point = Effector<PointEffector2D>(Vector3f(0, 0, 0), Vector2f(10, 10), true);
        point->m_ForceMode = c.mode;
        Rigidbody2D* body = Box(Vector3f(c.distance, 0, 0), Vector2f(0.2f, 0.2f), 0.0f);
        s::Step(1);
        b2Body* b = body->GetBody();
        b->SetLinearVelocity(b2Vec2(0, 0));
        b->SetTransform(b2Vec2(c.distance, 0), 0.0f);
        GetPhysicsManager2DPtr()->GetWorld()->ClearForces();
        point->Step(0.02f);
        GetPhysicsManager2DPtr()->GetWorld()->Step(0.02f, 8, 3);
        EXPECT_NEAR(b->GetLinearVelocity().x / 0.02f, -c.expected, 1e-3f) << "mode " << c.mode << " at " << c.distance;
        TearDown();
    }
}

// No force at zero distance between source and target.
TEST_F(Effectors2D, PointEffectorAtItsSourceGivesNoForce)
{
    PointEffector2D* point = Effector<PointEffector2D>(Vector3f(0, 0, 0), Vector2f(10, 10), true);
    point->m_ForceMode = 2;
    Rigidbody2D* body = Box(Vector3f(0, 0, 0), Vector2f(0.2f, 0.2f), 0.0f);
    s::Step(3);
    EXPECT_NEAR(body->GetBody()->GetLinearVelocity().Length(), 0.0f, 1e-6f);
}

// The collider mask replaces the layer matrix: a body on a masked-out layer passes through the
// effector's (solid) collider; with the mask off the layer matrix decides again.
TEST_F(Effectors2D, ColliderMaskReplacesTheLayerMatrix)
{
    AreaEffector2D* area = Effector<AreaEffector2D>(Vector3f(0, 0, 0), Vector2f(10, 1), false);
    area->m_ForceMagnitude = 0.0f;
    area->SetColliderMask(~(1u << 8));
    Rigidbody2D* body = Box(Vector3f(0, 2, 0));
    body->GetGameObject().SetLayer(8);
    s::Step(100);
    EXPECT_LT(body->GetBody()->GetPosition().y, -1.0f);
    EXPECT_TRUE(area->GetContacts().empty());

    TearDown();
    area = Effector<AreaEffector2D>(Vector3f(0, 0, 0), Vector2f(10, 1), false);
    area->m_ForceMagnitude = 0.0f;
    area->SetColliderMask(~(1u << 8));
    area->SetUseColliderMask(false);
    body = Box(Vector3f(0, 2, 0));
    body->GetGameObject().SetLayer(8);
    s::Step(100);
    EXPECT_NEAR(body->GetBody()->GetPosition().y, 1.0f, 0.05f);
}

// A disabled effector keeps its records but is not stepped.
TEST_F(Effectors2D, DisabledEffectorKeepsRecordsAndDoesNotAct)
{
    AreaEffector2D* area = Effector<AreaEffector2D>(Vector3f(0, 0, 0), Vector2f(10, 10), true);
    Rigidbody2D* body = Box(Vector3f(0, 0, 0), Vector2f(1, 1), 0.0f);
    s::Step(1);
    area->SetEnabled(false);
    s::Step(1); // the force added before it was disabled still acts once
    const float v = body->GetBody()->GetLinearVelocity().x;
    s::Step(5);
    EXPECT_EQ(area->GetContacts().size(), 1u);
    EXPECT_FLOAT_EQ(body->GetBody()->GetLinearVelocity().x, v);
}
// A world that goes takes its contacts without end-contact calls: effectors forget their records
// (enabled or not) and are not stepped on contacts that no longer exist.
TEST_F(Effectors2D, WorldDestructionForgetsTheRecords)
{
    AreaEffector2D* area = Effector<AreaEffector2D>(Vector3f(0, 0, 0), Vector2f(10, 10), true);
    PointEffector2D* point = Effector<PointEffector2D>(Vector3f(0, 0, 0), Vector2f(10, 10), true);
    Box(Vector3f(0, 0, 0), Vector2f(1, 1), 0.0f);
    s::Step(1);
    point->SetEnabled(false);
    ASSERT_FALSE(area->GetContacts().empty());
    ASSERT_FALSE(point->GetContacts().empty());
    PhysicsManager2D& manager = *GetPhysicsManager2DPtr();
    manager.DestroyWorld();
    EXPECT_TRUE(area->GetContacts().empty());
    EXPECT_TRUE(point->GetContacts().empty());
    manager.CreateWorld(s::Settings().m_Gravity);
    s::Step(2);
}
} // namespace effectors2dtests
