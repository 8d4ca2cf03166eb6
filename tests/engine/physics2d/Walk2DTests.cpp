// A game's use of the 2D physics surface walked against Box2D called directly (the same bodies
// stepped the same) and against hostile values a scene file or a script can carry.
#include <gtest/gtest.h>
#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_world.h>
#include <box2d/b2_world_callbacks.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/core/geometry/Polygon2D.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/CompositeCollider2D.h"
#include "engine/physics2d/Joints2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/PhysicsQuery2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "tests/engine/physics2d/Physics2DTestSupport.h"
#include "tests/support/SlowBuild.h"

namespace walk2dtests
{
namespace s = physics2dtestsupport;
const float kNaN2D = std::numeric_limits<float>::quiet_NaN();
using testsupport::kSlowBuild;
const float kInf2D = std::numeric_limits<float>::infinity();

class Walk2D : public ::testing::Test
{
protected:
    void SetUp() override { s::ClearLogged(); }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Step(1);
    }
    GameObject* Object(const char* name, const Vector3f& at)
    {
        GameObject* go = s::MakeObject(name, at);
        made.push_back(go);
        return go;
    }
    std::vector<GameObject*> made;
};

// Sizes a scene file can carry on each 2D primitive collider of a dynamic body, set before and
// after the body exists, with a neighbour resting on the ground: sizes are bounded (non-finite
// box and capsule sizes become 1, radii lie in [1e-4, 1e6]), so no value turns the body, the
// neighbour or a ray of the scene non-finite, and a step of them costs well under a second.
TEST_F(Walk2D, HostileSizesNeverReachTheNeighbourOrTheQueries)
{
    BoxCollider2D* ground = s::Add<BoxCollider2D>(*Object("Ground", Vector3f(0.0f, -0.5f, 0.0f)));
    ground->SetSize(Vector2f(40.0f, 1.0f));
    const float values[] = {kNaN2D, kInf2D, -kInf2D, 3e38f, 1e30f, 1e8f, -5.0f, 0.0f, 1e-30f};
    for (float v : values)
        for (int kind = 0; kind < 3; ++kind)
            for (bool after : {false, true})
            {
                GameObject* other = Object("Neighbour", Vector3f(0.3f, 0.5f, 0.0f));
                s::Add<CircleCollider2D>(*other)->SetRadius(0.5f);
                s::Add<Rigidbody2D>(*other);
                GameObject* go = Object("Hostile", Vector3f(0.0f, 3.0f, 0.0f));
                BoxCollider2D* box = kind == 0 ? s::Add<BoxCollider2D>(*go) : nullptr;
                CircleCollider2D* circle = kind == 1 ? s::Add<CircleCollider2D>(*go) : nullptr;
                CapsuleCollider2D* capsule = kind == 2 ? s::Add<CapsuleCollider2D>(*go) : nullptr;
                auto apply = [&]() {
                    if (box != nullptr)
                        box->SetSize(Vector2f(v, 1.0f));
                    else if (circle != nullptr)
                        circle->SetRadius(v);
                    else
                        capsule->SetSize(Vector2f(1.0f, v));
                };
                if (!after)
                    apply();
                s::Add<Rigidbody2D>(*go);
                if (after)
                    apply();
                s::Step(50);
                const std::string where = "value " + std::to_string(v) + " kind " + std::to_string(kind) + (after ? " after" : " before");
                const Vector3f np = other->GetTransform().GetPosition();
                const Vector3f hp = go->GetTransform().GetPosition();
                EXPECT_TRUE(std::isfinite(np.x) && std::isfinite(np.y)) << where;
                EXPECT_LT(std::fabs(np.x) + std::fabs(np.y), 100.0f) << where;
                EXPECT_TRUE(std::isfinite(hp.x) && std::isfinite(hp.y)) << where;
                ContactFilter2D filter;
                RaycastHit2D hits[4];
                const int n = Physics2DRaycast(Vector2f(15.0f, 10.0f), Vector2f(0.0f, -1.0f), 100.0f, filter, hits, 4);
                ASSERT_GE(n, 1) << where;
                EXPECT_EQ(hits[n - 1].collider, ground) << where;
                EXPECT_NEAR(hits[n - 1].point.y, 0.0f, 1e-2f) << where;
                s::Destroy(go);
                s::Destroy(other);
                made.pop_back();
                made.pop_back();
            }
}

// The reference: Box2D's own world with the engine's defaults (gravity -9.81, 8 velocity and 3
// position iterations, angular damping 0.05, mass 1 for a unit box of density 1).
struct Reference2D
{
    b2World world{b2Vec2(0.0f, -9.81f)};
    b2Body* Ground(float halfWidth)
    {
        b2BodyDef def;
        def.position.Set(0.0f, -0.5f);
        b2Body* body = world.CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(halfWidth, 0.5f);
        body->CreateFixture(&box, 0.0f)->SetFriction(0.4f);
        return body;
    }
    b2Body* Box(float x, float y)
    {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(x, y);
        def.angularDamping = 0.05f;
        b2Body* body = world.CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.5f);
        b2FixtureDef fixture;
        fixture.shape = &box;
        fixture.density = 1.0f;
        fixture.friction = 0.4f;
        body->CreateFixture(&fixture);
        return body;
    }
    void Step(int count)
    {
        for (int i = 0; i < count; ++i)
            world.Step(0.02f, 8, 3);
    }
};

// A level of 2000 boxes in 100 columns of 20 falling onto the ground and settling, stepped by
// the module and by Box2D directly: every box ends where Box2D puts it (the columns stand),
// moving as Box2D moves it, with as many touching contacts. Run first, the two agree to the bit;
// after other tests the world hands out reused proxies, the contacts of a column are solved in
// another order, and a stack of 20 drifts by up to about 5 mm (a skin lost per box would put the
// top 0.2 m off).
TEST_F(Walk2D, StackedBoxesSettleWhereBox2DPutsThem)
{
    const int columns = 100, rows = 20;
    BoxCollider2D* ground = s::Add<BoxCollider2D>(*Object("Ground", Vector3f(0.0f, -0.5f, 0.0f)));
    ground->SetSize(Vector2f(240.0f, 1.0f));
    Reference2D ref;
    ref.Ground(120.0f);
    std::vector<Rigidbody2D*> bodies;
    std::vector<b2Body*> expected;
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
        {
            const float x = -100.0f + 2.0f * float(c), y = 0.5f + 1.05f * float(r);
            GameObject* go = Object("Box", Vector3f(x, y, 0.0f));
            bodies.push_back(s::Add<Rigidbody2D>(*go));
            s::Add<BoxCollider2D>(*go)->SetSize(Vector2f(1.0f, 1.0f));
            expected.push_back(ref.Box(x, y));
        }
    ASSERT_FLOAT_EQ(bodies[0]->GetBody()->GetMass(), expected[0]->GetMass());
    ASSERT_FLOAT_EQ(bodies[0]->GetBody()->GetInertia(), expected[0]->GetInertia());
    const double start = testsupport::ProcessCpuSeconds();
    s::Step(150);
    const double engineMs = 1000.0 * (testsupport::ProcessCpuSeconds() - start);
    ref.Step(150);
    float worstPosition = 0.0f, worstVelocity = 0.0f;
    for (size_t i = 0; i < bodies.size(); ++i)
    {
        const Vector3f p = bodies[i]->GetGameObject().GetTransform().GetPosition();
        const b2Vec2 q = expected[i]->GetPosition();
        worstPosition = std::max(worstPosition, std::max(std::fabs(p.x - q.x), std::fabs(p.y - q.y)));
        const Vector2f v = bodies[i]->GetVelocity();
        const b2Vec2 w = expected[i]->GetLinearVelocity();
        worstVelocity = std::max(worstVelocity, std::max(std::fabs(v.x - w.x), std::fabs(v.y - w.y)));
    }
    EXPECT_LT(worstPosition, 0.02f);
    EXPECT_LT(worstVelocity, 0.05f);
    // The top box of each column rests on the column (Box2D's stack stands).
    for (int c = 0; c < columns; ++c)
        EXPECT_NEAR(bodies[size_t(c * rows + rows - 1)]->GetGameObject().GetTransform().GetPosition().y,
                    expected[size_t(c * rows + rows - 1)]->GetPosition().y, 0.02f) << "column " << c;
    auto touching = [](b2World& world) {
        int n = 0;
        for (b2Contact* contact = world.GetContactList(); contact != nullptr; contact = contact->GetNext())
            n += contact->IsTouching() ? 1 : 0;
        return n;
    };
    EXPECT_EQ(touching(*GetPhysicsManager2DPtr()->GetWorld()), touching(ref.world));
    EXPECT_LT(engineMs, 20000.0 * kSlowBuild);
    std::printf("2000 boxes, 150 steps: %.1f ms; worst position %.6f, velocity %.6f\n", engineMs, double(worstPosition),
                double(worstVelocity));
}

// Rays from every side through a field of static boxes and circles, and points over it, asked of
// the module and of Box2D's own world: each ray meets the same colliders in the same order at
// the same points, normals and fractions, and each point lies in as many colliders.
TEST_F(Walk2D, RaysAndPointsMeetWhatBox2DMeets)
{
    Reference2D ref;
    ref.world.SetGravity(b2Vec2(0.0f, 0.0f));
    std::vector<Collider2D*> colliders;
    for (int i = 0; i < 60; ++i)
    {
        const float x = -20.0f + float((i * 7) % 41), y = -12.0f + float((i * 11) % 25);
        GameObject* go = Object("Shape", Vector3f(x, y, 0.0f));
        b2BodyDef def;
        def.position.Set(x, y);
        b2Body* body = ref.world.CreateBody(&def);
        b2FixtureDef fixture;
        fixture.userData.pointer = uintptr_t(i + 1);
        b2PolygonShape box;
        b2CircleShape circle;
        if (i % 3 == 0)
        {
            const float radius = 0.3f + 0.1f * float(i % 7);
            CircleCollider2D* c = s::Add<CircleCollider2D>(*go);
            c->SetRadius(radius);
            colliders.push_back(c);
            circle.m_radius = radius;
            fixture.shape = &circle;
        }
        else
        {
            const Vector2f size(0.5f + 0.25f * float(i % 5), 0.4f + 0.3f * float(i % 4));
            BoxCollider2D* b = s::Add<BoxCollider2D>(*go);
            b->SetSize(size);
            colliders.push_back(b);
            box.SetAsBox(size.x * 0.5f, size.y * 0.5f);
            fixture.shape = &box;
        }
        body->CreateFixture(&fixture);
    }
    s::Step(1);
    struct Hit
    {
        int index;
        b2Vec2 point, normal;
        float fraction;
    };
    struct Collect : b2RayCastCallback
    {
        std::vector<Hit> hits;
        float ReportFixture(b2Fixture* f, const b2Vec2& point, const b2Vec2& normal, float fraction) override
        {
            hits.push_back({int(f->GetUserData().pointer) - 1, point, normal, fraction});
            return 1.0f;
        }
    };
    ContactFilter2D filter;
    int rays = 0, hitsSeen = 0;
    for (int i = 0; i < 180; ++i)
    {
        const float a = float(i) * 0.0349066f;
        const Vector2f origin(35.0f * std::cos(a), 35.0f * std::sin(a));
        const Vector2f direction(-std::cos(a + 0.3f * std::sin(float(i))), -std::sin(a + 0.3f * std::sin(float(i))));
        const float distance = 70.0f;
        dynamic_array<RaycastHit2D> got(kMemTempAlloc);
        Physics2DRaycastAll(origin, direction, distance, filter, got);
        Collect want;
        ref.world.RayCast(&want, b2Vec2(origin.x, origin.y),
                          b2Vec2(origin.x + direction.x * distance, origin.y + direction.y * distance));
        std::sort(want.hits.begin(), want.hits.end(), [](const Hit& l, const Hit& r) { return l.fraction < r.fraction; });
        ++rays;
        ASSERT_EQ(got.size(), want.hits.size()) << "ray " << i;
        for (size_t h = 0; h < got.size(); ++h)
        {
            const Hit& w = want.hits[h];
            EXPECT_EQ(got[h].collider, colliders[size_t(w.index)]) << "ray " << i << " hit " << h;
            EXPECT_NEAR(got[h].point.x, w.point.x, 1e-3f) << "ray " << i << " hit " << h;
            EXPECT_NEAR(got[h].point.y, w.point.y, 1e-3f) << "ray " << i << " hit " << h;
            EXPECT_NEAR(got[h].normal.x, w.normal.x, 1e-3f) << "ray " << i << " hit " << h;
            EXPECT_NEAR(got[h].normal.y, w.normal.y, 1e-3f) << "ray " << i << " hit " << h;
            EXPECT_NEAR(got[h].fraction, w.fraction, 1e-5f) << "ray " << i << " hit " << h;
            EXPECT_NEAR(got[h].distance, w.fraction * distance, 1e-3f) << "ray " << i << " hit " << h;
            ++hitsSeen;
        }
    }
    EXPECT_GT(hitsSeen, rays);
    int inside = 0;
    for (float x = -22.0f; x < 22.0f; x += 0.37f)
        for (float y = -14.0f; y < 14.0f; y += 0.41f)
        {
            dynamic_array<Collider2D*> got(kMemTempAlloc);
            const int n = Physics2DOverlapPoint(Vector2f(x, y), filter, got);
            int want = 0;
            for (b2Body* b = ref.world.GetBodyList(); b != nullptr; b = b->GetNext())
                for (b2Fixture* f = b->GetFixtureList(); f != nullptr; f = f->GetNext())
                    want += f->TestPoint(b2Vec2(x, y)) ? 1 : 0;
            EXPECT_EQ(n, want) << x << ", " << y;
            inside += want;
        }
    EXPECT_GT(inside, 100);
}

// Non-finite values a scene file or a script hands a body in a stack (gravity, gravity scale,
// mass, forces, torques, rotation): the hostile body stays finite and a NaN does not fling it,
// and the body it rests on and a body beside it keep their places (a NaN reaching the solver
// would spread to the bodies in contact, which the write-back would then reset to the origin).
TEST_F(Walk2D, NonFiniteBodyValuesNeverReachTheNeighbours)
{
    BoxCollider2D* ground = s::Add<BoxCollider2D>(*Object("Ground", Vector3f(0.0f, -0.5f, 0.0f)));
    ground->SetSize(Vector2f(40.0f, 1.0f));
    struct Row
    {
        const char* what;
        void (*apply)(Rigidbody2D&, float);
    };
    const Row rows[] = {
        {"gravity scale", [](Rigidbody2D& b, float v) { b.SetGravityScale(v); }},
        {"mass", [](Rigidbody2D& b, float v) { b.SetMass(v); }},
        {"force x", [](Rigidbody2D& b, float v) { b.AddForce(Vector2f(v, 0.0f), false); }},
        {"impulse y", [](Rigidbody2D& b, float v) { b.AddForce(Vector2f(0.0f, v), true); }},
        {"relative force", [](Rigidbody2D& b, float v) { b.AddRelativeForce(Vector2f(v, 1.0f), false); }},
        {"torque", [](Rigidbody2D& b, float v) { b.AddTorque(v, false); }},
        {"angular impulse", [](Rigidbody2D& b, float v) { b.AddTorque(v, true); }},
        {"rotation", [](Rigidbody2D& b, float v) { b.MoveRotation(v); }},
        {"world gravity", [](Rigidbody2D&, float v) { s::Settings().SetGravity(Vector2f(v, -9.81f)); }},
        {"stored world gravity",
         [](Rigidbody2D&, float v) {
             s::Settings().m_Gravity = Vector2f(0.0f, v);
             s::Settings().CheckConsistency();
             s::Settings().ApplyGravity();
         }},
    };
    for (const Row& row : rows)
        for (float v : {kNaN2D, kInf2D, -kInf2D})
        {
            GameObject* below = Object("Below", Vector3f(5.0f, 0.5f, 0.0f));
            s::Add<Rigidbody2D>(*below);
            s::Add<BoxCollider2D>(*below);
            GameObject* beside = Object("Beside", Vector3f(6.0f, 0.5f, 0.0f));
            s::Add<Rigidbody2D>(*beside);
            s::Add<BoxCollider2D>(*beside);
            GameObject* go = Object("Hostile", Vector3f(5.0f, 1.5f, 0.0f));
            Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
            s::Add<BoxCollider2D>(*go);
            s::Step(10);
            row.apply(*body, v);
            s::Step(1);
            row.apply(*body, v);
            s::Step(20);
            const std::string where = std::string(row.what) + " " + std::to_string(v);
            const Vector3f bp = below->GetTransform().GetPosition(), sp = beside->GetTransform().GetPosition();
            const Vector3f hp = go->GetTransform().GetPosition();
            EXPECT_NEAR(bp.x, 5.0f, 0.1f) << where;
            EXPECT_NEAR(bp.y, 0.5f, 0.1f) << where;
            EXPECT_NEAR(sp.x, 6.0f, 0.1f) << where;
            EXPECT_NEAR(sp.y, 0.5f, 0.1f) << where;
            EXPECT_TRUE(std::isfinite(hp.x) && std::isfinite(hp.y)) << where;
            if (std::isnan(v))
            {
                EXPECT_LT(std::fabs(hp.x - 5.0f) + std::fabs(hp.y - 1.5f), 1.0f) << where;
            }
            const Vector2f g = s::Settings().m_Gravity;
            EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y)) << where;
            s::Settings().SetGravity(Vector2f(0.0f, -9.81f));
            for (int i = 0; i < 3; ++i)
            {
                s::Destroy(made.back());
                made.pop_back();
            }
            s::Step(1);
        }
}

// A chain of 40 links (boxes 1 x 0.2 of mass 1) hinged end to end, its first link hinged to the
// world, falling from level under gravity: stepped by the module and by Box2D directly with
// revolute joints on the same anchors, every link swings where Box2D swings it.
TEST_F(Walk2D, AHingeChainSwingsWhereBox2DSwingsIt)
{
    const int links = 40;
    Reference2D ref;
    std::vector<Rigidbody2D*> bodies;
    std::vector<b2Body*> expected;
    b2BodyDef anchorDef;
    b2Body* world = ref.world.CreateBody(&anchorDef);
    for (int i = 0; i < links; ++i)
    {
        const float x = 100.0f + float(i), y = 20.0f;
        GameObject* go = Object("Link", Vector3f(x, y, 0.0f));
        Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
        s::Add<BoxCollider2D>(*go)->SetSize(Vector2f(1.0f, 0.2f));
        HingeJoint2D* hinge = s::Add<HingeJoint2D>(*go);
        hinge->SetConnectedRigidbodyID(i == 0 ? 0 : bodies.back()->GetInstanceID());
        hinge->SetAnchor(Vector2f(-0.5f, 0.0f));
        hinge->ReCreate(true);
        ASSERT_NE(hinge->GetLibraryJoint(), nullptr);
        bodies.push_back(body);

        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(x, y);
        def.angularDamping = 0.05f;
        b2Body* link = ref.world.CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.1f);
        b2FixtureDef fixture;
        fixture.shape = &box;
        fixture.density = 5.0f;
        fixture.friction = 0.4f;
        link->CreateFixture(&fixture);
        b2RevoluteJointDef joint;
        joint.Initialize(i == 0 ? world : expected.back(), link, b2Vec2(x - 0.5f, y));
        ref.world.CreateJoint(&joint);
        expected.push_back(link);
    }
    ASSERT_FLOAT_EQ(bodies[0]->GetBody()->GetInertia(), expected[0]->GetInertia());
    float worst = 0.0f;
    for (int step = 0; step < 60; ++step)
    {
        s::Step(1);
        ref.Step(1);
        for (size_t i = 0; i < bodies.size(); ++i)
        {
            const Vector3f p = bodies[i]->GetGameObject().GetTransform().GetPosition();
            const b2Vec2 q = expected[i]->GetPosition();
            worst = std::max(worst, std::max(std::fabs(p.x - q.x), std::fabs(p.y - q.y)));
        }
    }
    EXPECT_LT(worst, 0.01f);
    // It did swing: the last link fell well below its start.
    EXPECT_LT(expected.back()->GetPosition().y, 15.0f);
    std::printf("40-link chain, 60 steps: worst position %.6f\n", double(worst));
}

// Hinge values a scene file or a script can carry: a NaN motor speed or NaN limits take the
// neutral 0 rather than the range's low end (a motor driven at -1e6 degrees a second), and
// inverted limits act swapped. The hinged rod hangs still with its motor at 0 or its limits
// closed at 0.
TEST_F(Walk2D, HostileHingeValuesNeverDriveTheBody)
{
    struct Row
    {
        const char* what;
        bool motor, limits, stored;
        float speed, lower, upper;
    };
    const Row rows[] = {
        {"stored NaN motor speed", true, false, true, kNaN2D, 0.0f, 0.0f},
        {"set NaN motor speed", true, false, false, kNaN2D, 0.0f, 0.0f},
        {"stored NaN limits", false, true, true, 0.0f, kNaN2D, kNaN2D},
        {"set NaN limits", false, true, false, 0.0f, kNaN2D, kNaN2D},
        {"set NaN lower limit, upper 0", false, true, false, 0.0f, kNaN2D, 0.0f},
        {"inverted limits 10 to -10", false, true, false, 0.0f, 10.0f, -10.0f},
    };
    for (const Row& row : rows)
    {
        GameObject* go = Object("Rod", Vector3f(200.0f, 20.0f, 0.0f));
        Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
        s::Add<BoxCollider2D>(*go)->SetSize(Vector2f(2.0f, 0.2f));
        body->SetGravityScale(0.0f);
        HingeJoint2D* hinge = s::Add<HingeJoint2D>(*go);
        hinge->SetAnchor(Vector2f(-1.0f, 0.0f));
        JointMotor2D motor;
        motor.m_MotorSpeed = row.speed;
        JointAngleLimits2D limits;
        limits.m_LowerAngle = row.lower;
        limits.m_UpperAngle = row.upper;
        if (row.stored)
        {
            hinge->m_UseMotor = row.motor;
            hinge->m_Motor = motor;
            hinge->m_UseLimits = row.limits;
            hinge->m_AngleLimits = limits;
            hinge->CheckConsistency();
            hinge->ReCreate(true);
        }
        else
        {
            hinge->ReCreate(true);
            if (row.motor)
                hinge->SetMotor(motor);
            if (row.limits)
                hinge->SetLimits(limits);
        }
        // A push that turns the rod: the motor at 0 or the closed limits hold it.
        body->AddTorque(row.limits && row.lower == 10.0f ? 0.0f : 5.0f, true);
        s::Step(30);
        const float degrees = body->GetBody()->GetAngle() * 57.29578f;
        EXPECT_TRUE(std::isfinite(degrees)) << row.what;
        EXPECT_LT(std::fabs(body->GetAngularVelocity()), 30.0f) << row.what;
        EXPECT_LT(std::fabs(degrees), 11.0f) << row.what;
        s::Destroy(go);
        made.pop_back();
        s::Step(1);
    }
}

// Polygon outlines a scene file can carry: thousands of points (a round outline, a saw edge, a
// spiral comb), self-intersecting ones, degenerate ones (collinear, one repeated point, NaN
// points). Each builds in bounded time into convex pieces of at most 8 corners whose area is the
// outline's (even-odd for the crossing ones), and a body built on it rests on the ground.
TEST_F(Walk2D, LargeAndDegenerateOutlinesBuildBoundedPieces)
{
    BoxCollider2D* ground = s::Add<BoxCollider2D>(*Object("Ground", Vector3f(0.0f, -0.5f, 0.0f)));
    ground->SetSize(Vector2f(400.0f, 1.0f));
    struct Row
    {
        const char* what;
        int count;
        int shape; // 0 circle, 1 saw, 2 bow tie, 3 collinear, 4 one point, 5 NaN points in a square
        float area; // expected area; negative: no pieces at all
    };
    const float pi = 3.14159265f;
    const Row rows[] = {
        {"circle of 5000 points", 5000, 0, pi * 25.0f},
        {"circle of 20000 points", 20000, 0, pi * 25.0f},
        {"saw of 4000 teeth", 8000, 1, 0.0f},
        {"bow tie", 4, 2, 4.0f},
        {"collinear 3000 points", 3000, 3, -1.0f},
        {"one point 1000 times", 1000, 4, -1.0f},
        // Non-finite points are zeroed: two notches reach in to the centre.
        {"square with NaN points", 4, 5, 2.0f},
    };
    for (const Row& row : rows)
    {
        Polygon2DPath path(kMemTempAlloc);
        for (int i = 0; i < row.count; ++i)
        {
            const float t = float(i) / float(row.count);
            switch (row.shape)
            {
            case 0: path.push_back(Vector2f(5.0f * std::cos(2.0f * pi * t), 5.0f * std::sin(2.0f * pi * t))); break;
            case 1:
                // Teeth 0.01 wide and 0.5 high on a base 40 long and 1 high, closed under the base.
                path.push_back(Vector2f(-20.0f + 40.0f * t, i % 2 == 0 ? 1.0f : 1.5f));
                break;
            case 3: path.push_back(Vector2f(-5.0f + 10.0f * t, 0.0f)); break;
            case 4: path.push_back(Vector2f(1.0f, 1.0f)); break;
            default: break;
            }
        }
        if (row.shape == 1)
        {
            path.push_back(Vector2f(20.0f, 0.0f));
            path.push_back(Vector2f(-20.0f, 0.0f));
        }
        if (row.shape == 2)
        {
            const Vector2f tie[] = {{-2.0f, -1.0f}, {2.0f, 1.0f}, {2.0f, -1.0f}, {-2.0f, 1.0f}};
            for (const Vector2f& p : tie)
                path.push_back(p);
        }
        if (row.shape == 5)
        {
            const Vector2f square[] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {kNaN2D, 0.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}, {0.0f, kInf2D}};
            for (const Vector2f& p : square)
                path.push_back(p);
        }
        Polygon2DPathList paths(kMemTempAlloc);
        paths.push_back(path);
        GameObject* go = Object("Outline", Vector3f(0.0f, 10.0f, 0.0f));
        Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
        PolygonCollider2D* polygon = s::Add<PolygonCollider2D>(*go);
        const double start = testsupport::ProcessCpuSeconds();
        polygon->SetPaths(paths);
        const double ms = 1000.0 * (testsupport::ProcessCpuSeconds() - start);
        float area = 0.0f;
        for (b2Fixture* f : polygon->GetFixtures())
        {
            ASSERT_EQ(f->GetShape()->GetType(), b2Shape::e_polygon) << row.what;
            const b2PolygonShape* shape = static_cast<const b2PolygonShape*>(f->GetShape());
            EXPECT_LE(shape->m_count, 8) << row.what;
            b2MassData mass;
            shape->ComputeMass(&mass, 1.0f);
            area += mass.mass;
        }
        const float expectedArea = row.shape == 1 ? 40.0f + 0.5f * 40.0f * 0.5f : row.area;
        if (expectedArea < 0.0f)
        {
            EXPECT_TRUE(polygon->GetFixtures().empty()) << row.what;
        }
        else
        {
            // The pieces keep a skin of the contact offset, so the area is close, not exact.
            EXPECT_NEAR(area, expectedArea, 0.02f * expectedArea) << row.what;
        }
        EXPECT_LT(ms, 2000.0 * kSlowBuild) << row.what;
        s::Step(40);
        const Vector3f p = go->GetTransform().GetPosition();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << row.what;
        if (!polygon->GetFixtures().empty())
        {
            EXPECT_GT(p.y, -0.1f) << row.what;
        }
        std::printf("%s: %zu pieces in %.1f ms\n", row.what, polygon->GetFixtures().size(), ms);
        (void)body;
        s::Destroy(go);
        made.pop_back();
        s::Step(1);
    }
}

// A tilemap-like floor: 2000 unit boxes in 200 columns of 10 rows, each added to a static body's
// composite as a level script adds them, in both geometry kinds. The union is the floor's one
// rectangle; a box sliding along it moves as Box2D moves it on a single box of the same extent
// (no snag at the seams), and rays down meet the top at y = 0 everywhere.
TEST_F(Walk2D, ATilemapCompositeIsOneFloorAsBox2DSeesIt)
{
    for (int geometry : {0, 1})
    {
        GameObject* floor = Object("Floor", Vector3f(0.0f, 0.0f, 0.0f));
        s::Add<Rigidbody2D>(*floor)->SetBodyType(kRigidbodyStatic);
        CompositeCollider2D* composite = s::Add<CompositeCollider2D>(*floor);
        composite->SetGeometryType(geometry);
        const double start = testsupport::ProcessCpuSeconds();
        for (int c = 0; c < 200; ++c)
            for (int r = 0; r < 10; ++r)
            {
                BoxCollider2D* tile = s::Add<BoxCollider2D>(*floor);
                tile->SetOffset(Vector2f(-100.0f + 0.5f + float(c), -0.5f - float(r)));
                tile->SetUsedByComposite(true);
            }
        const double ms = 1000.0 * (testsupport::ProcessCpuSeconds() - start);
        const std::string where = "geometry " + std::to_string(geometry);
        ASSERT_EQ(composite->GetCompositePaths().GetPathCount(), 1) << where;
        EXPECT_EQ(composite->GetCompositePaths().GetPath(0).size(), 4u) << where;
        EXPECT_LT(ms, 2000.0 * kSlowBuild) << where;

        Reference2D ref;
        b2BodyDef groundDef;
        groundDef.position.Set(0.0f, -5.0f);
        b2PolygonShape slab;
        slab.SetAsBox(100.0f, 5.0f);
        ref.world.CreateBody(&groundDef)->CreateFixture(&slab, 0.0f)->SetFriction(0.4f);
        b2Body* expected = ref.Box(-90.0f, 0.5f);
        GameObject* go = Object("Slider", Vector3f(-90.0f, 0.5f, 0.0f));
        Rigidbody2D* slider = s::Add<Rigidbody2D>(*go);
        s::Add<BoxCollider2D>(*go);
        s::Step(5);
        ref.Step(5);
        slider->AddForce(Vector2f(12.0f, 0.0f), true);
        expected->ApplyLinearImpulseToCenter(b2Vec2(12.0f, 0.0f), true);
        float lowest = 1.0f;
        for (int i = 0; i < 100; ++i)
        {
            s::Step(1);
            ref.Step(1);
            lowest = std::min(lowest, go->GetTransform().GetPosition().y);
        }
        const Vector3f p = go->GetTransform().GetPosition();
        EXPECT_NEAR(p.x, expected->GetPosition().x, 0.05f) << where;
        EXPECT_NEAR(p.y, expected->GetPosition().y, 0.02f) << where;
        EXPECT_NEAR(slider->GetVelocity().x, expected->GetLinearVelocity().x, 0.05f) << where;
        EXPECT_GT(lowest, 0.45f) << where;
        EXPECT_GT(p.x, -85.0f) << where;
        ContactFilter2D filter;
        for (float x = -99.3f; x < 99.0f; x += 7.1f)
        {
            RaycastHit2D hit[2];
            ASSERT_GE(Physics2DRaycast(Vector2f(x, 5.0f), Vector2f(0.0f, -1.0f), 20.0f, filter, hit, 2), 1) << where << " x " << x;
            if (std::fabs(x - p.x) > 1.0f)
            {
                EXPECT_EQ(hit[0].collider, composite) << where << " x " << x;
                EXPECT_NEAR(hit[0].point.y, 0.0f, 1e-3f) << where << " x " << x;
            }
        }
        std::printf("tilemap of 2000 tiles, geometry %d: built in %.1f ms, %zu fixtures; slid to %.3f (Box2D %.3f)\n",
                    geometry, ms, composite->GetFixtures().size(), double(p.x), double(expected->GetPosition().x));
        s::Destroy(go);
        made.pop_back();
        s::Destroy(floor);
        made.pop_back();
        s::Step(1);
    }
}

// Tiles added one by one around a hole, then one taken out and put back, moved away and back,
// and the composite disabled and enabled: the outline is always what uniting every tile at once
// gives (a 12 x 12 ring round a 4 x 4 hole: two loops of 4 corners; with a tile out, a notch).
TEST_F(Walk2D, ATilemapCompositeFollowsTilesLeavingAndMoving)
{
    GameObject* floor = Object("Ring", Vector3f(0.0f, 0.0f, 0.0f));
    s::Add<Rigidbody2D>(*floor)->SetBodyType(kRigidbodyStatic);
    CompositeCollider2D* composite = s::Add<CompositeCollider2D>(*floor);
    std::vector<BoxCollider2D*> tiles;
    for (int c = 0; c < 12; ++c)
        for (int r = 0; r < 12; ++r)
        {
            if (c >= 4 && c < 8 && r >= 4 && r < 8)
                continue;
            BoxCollider2D* tile = s::Add<BoxCollider2D>(*floor);
            tile->SetOffset(Vector2f(0.5f + float(c), 0.5f + float(r)));
            tile->SetUsedByComposite(true);
            tiles.push_back(tile);
        }
    auto corners = [&]() {
        std::vector<size_t> sizes;
        for (int i = 0; i < composite->GetCompositePaths().GetPathCount(); ++i)
            sizes.push_back(composite->GetCompositePaths().GetPath(i).size());
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    };
    auto rayMeets = [](float x, float y) {
        ContactFilter2D filter;
        RaycastHit2D hit[1];
        return Physics2DRaycast(Vector2f(x, y), Vector2f(1.0f, 0.0f), 0.3f, filter, hit, 1) == 1;
    };
    EXPECT_EQ(corners(), (std::vector<size_t>{4, 4}));
    // The tile at column 0, row 0 leaves: the outer loop gains a notch (6 corners).
    BoxCollider2D* corner = tiles.front();
    corner->SetUsedByComposite(false);
    corner->SetEnabled(false);
    EXPECT_EQ(corners(), (std::vector<size_t>{4, 6}));
    corner->SetEnabled(true);
    corner->SetUsedByComposite(true);
    EXPECT_EQ(corners(), (std::vector<size_t>{4, 4}));
    // The corner tile moves to the left side: a notch at the corner and a bump on the side
    // (10 corners).
    corner->SetOffset(Vector2f(-0.5f, 5.5f));
    EXPECT_EQ(corners(), (std::vector<size_t>{4, 10}));
    EXPECT_TRUE(rayMeets(-1.2f, 5.5f));
    EXPECT_FALSE(rayMeets(-1.2f, 6.5f));
    composite->SetEnabled(false);
    composite->SetEnabled(true);
    EXPECT_EQ(corners(), (std::vector<size_t>{4, 10}));
    corner->SetOffset(Vector2f(0.5f, 0.5f));
    EXPECT_EQ(corners(), (std::vector<size_t>{4, 4}));
    EXPECT_FALSE(rayMeets(-1.2f, 5.5f));
}

// Each body type with each sleep mode, set after the body exists as a script sets them, for a
// box resting on the ground and one falling onto it from 3 m: positions, velocities, awake states
// and touching contacts after 30 and after 120 steps are Box2D's with the same body settings.
TEST_F(Walk2D, BodyTypesAndSleepModesStepAsBox2DSteps)
{
    BoxCollider2D* ground = s::Add<BoxCollider2D>(*Object("Ground", Vector3f(0.0f, -0.5f, 0.0f)));
    ground->SetSize(Vector2f(40.0f, 1.0f));
    const b2BodyType libraryTypes[] = {b2_dynamicBody, b2_kinematicBody, b2_staticBody};
    for (int type = 0; type < 3; ++type)
        for (int sleep = 0; sleep < 3; ++sleep)
        {
            Reference2D ref;
            ref.Ground(20.0f);
            std::vector<Rigidbody2D*> bodies;
            std::vector<b2Body*> expected;
            const float heights[] = {0.5f, 3.0f};
            for (float y : heights)
            {
                GameObject* go = Object("Box", Vector3f(1.0f, y, 0.0f));
                Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
                s::Add<BoxCollider2D>(*go);
                body->SetBodyType(type);
                body->SetSleepMode(sleep);
                bodies.push_back(body);
                b2Body* b = ref.Box(1.0f, y);
                b->SetType(libraryTypes[type]);
                b->SetSleepingAllowed(sleep != 0);
                if (sleep == 2)
                    b->SetAwake(false);
                expected.push_back(b);
            }
            auto touching = [](b2World& world) {
                int n = 0;
                for (b2Contact* contact = world.GetContactList(); contact != nullptr; contact = contact->GetNext())
                    n += contact->IsTouching() ? 1 : 0;
                return n;
            };
            for (int steps : {30, 90})
            {
                s::Step(steps);
                ref.Step(steps);
                const std::string where = "type " + std::to_string(type) + " sleep " + std::to_string(sleep) + " after " + std::to_string(steps);
                for (size_t i = 0; i < bodies.size(); ++i)
                {
                    const Vector3f p = bodies[i]->GetGameObject().GetTransform().GetPosition();
                    EXPECT_NEAR(p.x, expected[i]->GetPosition().x, 1e-3f) << where << " body " << i;
                    EXPECT_NEAR(p.y, expected[i]->GetPosition().y, 1e-3f) << where << " body " << i;
                    EXPECT_NEAR(bodies[i]->GetVelocity().y, expected[i]->GetLinearVelocity().y, 1e-3f) << where << " body " << i;
                    EXPECT_EQ(bodies[i]->GetBody()->IsAwake(), expected[i]->IsAwake()) << where << " body " << i;
                    EXPECT_EQ(bodies[i]->GetBody()->GetType(), expected[i]->GetType()) << where << " body " << i;
                }
                EXPECT_EQ(touching(*GetPhysicsManager2DPtr()->GetWorld()), touching(ref.world)) << where;
            }
            for (int i = 0; i < 2; ++i)
            {
                s::Destroy(made.back());
                made.pop_back();
            }
            s::Step(1);
        }
}

// Contacts beginning and ending: 200 boxes on the ground, the even ones thrown up twice, each to
// its own height, landing again. After every step the module's pairs (what the collision
// messages are sent from) are Box2D's touching contacts, and the boxes are where Box2D puts them.
// Each box is its own island: boxes landing on each other would make the result hang on the
// order the two worlds keep their contacts in, which differs once earlier tests reused proxies.
TEST_F(Walk2D, ContactPairsBeginAndEndAsBox2DContactsDo)
{
    BoxCollider2D* ground = s::Add<BoxCollider2D>(*Object("Ground", Vector3f(0.0f, -0.5f, 0.0f)));
    ground->SetSize(Vector2f(400.0f, 1.0f));
    Reference2D ref;
    ref.Ground(200.0f);
    std::vector<Rigidbody2D*> bodies;
    std::vector<b2Body*> expected;
    for (int i = 0; i < 200; ++i)
    {
        const float x = -150.0f + 1.5f * float(i);
        GameObject* go = Object("Box", Vector3f(x, 0.5f, 0.0f));
        bodies.push_back(s::Add<Rigidbody2D>(*go));
        s::Add<BoxCollider2D>(*go);
        expected.push_back(ref.Box(x, 0.5f));
    }
    auto touching = [](b2World& world) {
        int n = 0;
        for (b2Contact* contact = world.GetContactList(); contact != nullptr; contact = contact->GetNext())
            n += contact->IsTouching() ? 1 : 0;
        return n;
    };
    int changes = 0, previous = -1;
    float worst = 0.0f;
    for (int step = 0; step < 150; ++step)
    {
        if (step == 5 || step == 80)
            for (size_t i = 0; i < bodies.size(); i += 2)
            {
                const Vector2f impulse(0.0f, 2.0f + float(i % 13));
                bodies[i]->AddForce(impulse, true);
                expected[i]->ApplyLinearImpulseToCenter(b2Vec2(impulse.x, impulse.y), true);
            }
        s::Step(1);
        ref.Step(1);
        const int want = touching(ref.world);
        ASSERT_EQ(int(GetPhysicsManager2DPtr()->GetContactPairCount()), want) << "step " << step;
        changes += previous >= 0 && previous != want ? 1 : 0;
        previous = want;
        for (size_t i = 0; i < bodies.size(); ++i)
        {
            const Vector3f p = bodies[i]->GetGameObject().GetTransform().GetPosition();
            worst = std::max(worst, std::max(std::fabs(p.x - expected[i]->GetPosition().x), std::fabs(p.y - expected[i]->GetPosition().y)));
        }
    }
    EXPECT_GT(changes, 10);
    EXPECT_LT(worst, 1e-3f);
}
} // namespace walk2dtests
