#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>
#include <cmath>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/Physics2DHooks.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "engine/physics2d/box2d/CapsuleShape2D.h"
#include "tests/engine/physics2d/Physics2DTestSupport.h"

namespace colliders2dtests
{
namespace s = physics2dtestsupport;

class Colliders2D : public ::testing::Test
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
    // A static box whose top face lies at y = 0.
    BoxCollider2D* Ground()
    {
        BoxCollider2D* box = s::Add<BoxCollider2D>(*Object("Ground", Vector3f(0.0f, -0.5f, 0.0f)));
        box->SetSize(Vector2f(40.0f, 1.0f));
        return box;
    }
    Rigidbody2D* Capsule(const Vector3f& at, int direction = 0)
    {
        GameObject* go = Object("Capsule", at);
        CapsuleCollider2D* capsule = s::Add<CapsuleCollider2D>(*go);
        capsule->SetDirection(direction);
        return s::Add<Rigidbody2D>(*go);
    }
    std::vector<GameObject*> made;
};

// A capsule comes to rest on a box, a circle, an edge and another capsule, with the library's
// polygon routines evaluating it (an assertion of the library would end the program here).
TEST_F(Colliders2D, ACapsuleRestsOnABoxACircleAnEdgeAndAnotherCapsule)
{
    struct Case
    {
        const char* name;
        float restingCentreY; // the falling capsule's centre when it rests (radius 0.25, height 1)
    } cases[] = {{"box", 0.5f}, {"circle", 1.0f}, {"edge", 0.5f}, {"capsule", 1.0f}};
    for (const Case& c : cases)
    {
        GameObject* support = Object("Support", Vector3f(0.0f, 0.0f, 0.0f));
        std::string name = c.name;
        if (name == "box")
        {
            support->GetTransform().SetPosition(Vector3f(0.0f, -0.5f, 0.0f));
            s::Add<BoxCollider2D>(*support)->SetSize(Vector2f(10.0f, 1.0f));
        }
        else if (name == "circle")
        {
            // Top of the circle at y = 0.5.
            support->GetTransform().SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
            s::Add<CircleCollider2D>(*support)->SetRadius(0.5f);
        }
        else if (name == "edge")
        {
            const Vector2f points[] = {Vector2f(-5.0f, 0.0f), Vector2f(5.0f, 0.0f)};
            s::Add<EdgeCollider2D>(*support)->SetPoints(points, 2);
        }
        else
        {
            // A static lying capsule (radius 0.25) whose top lies at y = 0.5. Tip on tip, two
            // collinear capsules have no face normal to separate them along.
            support->GetTransform().SetPosition(Vector3f(0.0f, 0.25f, 0.0f));
            CapsuleCollider2D* lying = s::Add<CapsuleCollider2D>(*support);
            lying->SetDirection(1);
            lying->SetSize(Vector2f(3.0f, 0.5f));
        }
        Rigidbody2D* capsule = Capsule(Vector3f(0.0f, 3.0f, 0.0f));
        // Upright on a round support it would roll off: lock the rotation and the sideways drift.
        capsule->SetConstraints(5);
        s::Step(150);
        const Vector3f p = capsule->GetGameObject().GetTransform().GetPosition();
        EXPECT_NEAR(p.y, c.restingCentreY, 0.03f) << c.name;
        EXPECT_NEAR(capsule->GetVelocity().y, 0.0f, 0.05f) << c.name;
        s::Destroy(support);
        s::Destroy(&capsule->GetGameObject());
        made.clear();
        s::Step(1);
    }
}

TEST_F(Colliders2D, ALyingCapsuleRestsOnItsSide)
{
    Ground();
    Rigidbody2D* lying = Capsule(Vector3f(0.0f, 2.0f, 0.0f), 1);
    s::Step(120);
    // A horizontal capsule of size (0.5, 1) has radius 0.5 (half its height).
    EXPECT_NEAR(lying->GetGameObject().GetTransform().GetPosition().y, 0.5f, 0.03f);
    EXPECT_NEAR(lying->GetBody()->GetAngle(), 0.0f, 0.01f);
}

TEST_F(Colliders2D, AnEdgeStopsBodiesFromBothSides)
{
    GameObject* edgeObject = Object("Edge", Vector3f(0.0f, 0.0f, 0.0f));
    const Vector2f points[] = {Vector2f(-5.0f, 0.0f), Vector2f(0.0f, 0.0f), Vector2f(5.0f, 0.0f)};
    EdgeCollider2D* edge = s::Add<EdgeCollider2D>(*edgeObject);
    ASSERT_TRUE(edge->SetPoints(points, 3));
    EXPECT_EQ(edge->GetFixtures().size(), 2u);
    GameObject* above = Object("Above", Vector3f(1.0f, 2.0f, 0.0f));
    s::Add<BoxCollider2D>(*above);
    Rigidbody2D* fromAbove = s::Add<Rigidbody2D>(*above);
    GameObject* below = Object("Below", Vector3f(-1.0f, -2.0f, 0.0f));
    s::Add<CircleCollider2D>(*below);
    Rigidbody2D* fromBelow = s::Add<Rigidbody2D>(*below);
    fromBelow->SetGravityScale(-1.0f);
    s::Step(100);
    EXPECT_NEAR(fromAbove->GetGameObject().GetTransform().GetPosition().y, 0.5f, 0.05f);
    EXPECT_NEAR(fromBelow->GetGameObject().GetTransform().GetPosition().y, -0.5f, 0.05f);
    // Fewer than two points are refused.
    EXPECT_FALSE(edge->SetPoints(points, 1));
    EXPECT_EQ(edge->GetPoints().size(), 3u);
}

TEST_F(Colliders2D, GeneratorsFollowTheirGeometryRules)
{
    // A vertical capsule of size (1, 0.5): radius 0.5 and a segment 1e-4 long.
    GameObject* go = Object("Shapes", Vector3f(0.0f, 0.0f, 0.0f));
    CapsuleCollider2D* capsule = s::Add<CapsuleCollider2D>(*go);
    capsule->SetSize(Vector2f(1.0f, 0.5f));
    ASSERT_EQ(capsule->GetFixtures().size(), 1u);
    const b2PolygonShape* shape = static_cast<const b2PolygonShape*>(capsule->GetFixtures()[0]->GetShape());
    EXPECT_EQ(shape->m_count, 2);
    EXPECT_FLOAT_EQ(shape->m_radius, 0.5f);
    EXPECT_NEAR((shape->m_vertices[1] - shape->m_vertices[0]).Length(), 1e-4f, 1e-6f);
    EXPECT_EQ(capsule->GetFixtures()[0]->GetDensity(), 0.0f);

    // A circle on a transform scaled (2, -3) gets three times its radius.
    GameObject* scaled = Object("Scaled", Vector3f(0.0f, 0.0f, 0.0f));
    scaled->GetTransform().SetLocalScale(Vector3f(2.0f, -3.0f, 1.0f));
    CircleCollider2D* circle = s::Add<CircleCollider2D>(*scaled);
    ASSERT_EQ(circle->GetFixtures().size(), 1u);
    EXPECT_FLOAT_EQ(circle->GetFixtures()[0]->GetShape()->m_radius, 1.5f);

    // An edge whose points all lie within the weld distance of the first makes no shape.
    EdgeCollider2D* edge = s::Add<EdgeCollider2D>(*Object("Edge", Vector3f(0.0f, 0.0f, 0.0f)));
    const Vector2f close[] = {Vector2f(0.0f, 0.0f), Vector2f(0.001f, 0.0f), Vector2f(0.0f, 0.002f)};
    edge->SetPoints(close, 3);
    EXPECT_TRUE(edge->GetFixtures().empty());

    // A box whose transform has zero scale collapses: no shape.
    GameObject* flat = Object("Flat", Vector3f(0.0f, 0.0f, 0.0f));
    flat->GetTransform().SetLocalScale(Vector3f(0.0f, 1.0f, 1.0f));
    BoxCollider2D* box = s::Add<BoxCollider2D>(*flat);
    EXPECT_TRUE(box->GetFixtures().empty());
    box->SetSize(Vector2f(0.0f, -2.0f));
    EXPECT_FLOAT_EQ(box->GetSize().x, 1e-4f);
    EXPECT_FLOAT_EQ(box->GetSize().y, 1e-4f);
}

TEST_F(Colliders2D, PolygonsDecomposeIntoConvexPiecesOfAtMostEightCorners)
{
    // A comb of 20 points: concave, so it needs several pieces.
    Polygon2DPathList paths(kMemTempAlloc);
    Polygon2DPath comb(kMemTempAlloc);
    comb.push_back(Vector2f(0.0f, 0.0f));
    comb.push_back(Vector2f(8.0f, 0.0f));
    for (int i = 0; i < 9; ++i)
    {
        const float x = 8.0f - float(i);
        comb.push_back(Vector2f(x, i % 2 == 0 ? 3.0f : 1.0f));
        comb.push_back(Vector2f(x - 0.5f, i % 2 == 0 ? 3.0f : 1.0f));
    }
    ASSERT_EQ(comb.size(), 20u);
    paths.push_back(comb);
    PolygonCollider2D* polygon = s::Add<PolygonCollider2D>(*Object("Comb", Vector3f(0.0f, 0.0f, 0.0f)));
    polygon->SetPaths(paths);
    ASSERT_GT(polygon->GetFixtures().size(), 1u);
    float area = 0.0f;
    for (size_t i = 0; i < polygon->GetFixtures().size(); ++i)
    {
        const b2PolygonShape* piece = static_cast<const b2PolygonShape*>(polygon->GetFixtures()[i]->GetShape());
        EXPECT_LE(piece->m_count, 8);
        area += polygon->GetFixtureRecord(i)->area;
    }
    // The pieces cover the comb once (areas add up, give or take the skin).
    float expected = 0.0f;
    for (size_t i = 0; i < comb.size(); ++i)
    {
        const Vector2f& a = comb[i];
        const Vector2f& b = comb[(i + 1) % comb.size()];
        expected += 0.5f * (a.x * b.y - a.y * b.x);
    }
    EXPECT_NEAR(area, std::fabs(expected), 0.05f * std::fabs(expected));

    // A coordinate beyond 1e6 units drops the whole path.
    Polygon2DPathList far(kMemTempAlloc);
    Polygon2DPath square(kMemTempAlloc);
    square.push_back(Vector2f(0.0f, 0.0f));
    square.push_back(Vector2f(2e6f, 0.0f));
    square.push_back(Vector2f(2e6f, 1.0f));
    far.push_back(square);
    polygon->SetPaths(far);
    EXPECT_TRUE(polygon->GetFixtures().empty());
    // Non-finite points are stored as (0, 0).
    far[0][1] = Vector2f(std::nanf(""), 1.0f);
    polygon->SetPaths(far);
    EXPECT_EQ(polygon->GetPoints().GetPath(0)[1].x, 0.0f);
}

TEST_F(Colliders2D, ThePolygonCheckRefusesDegenerateShapes)
{
    const Vector2f square[] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)};
    EXPECT_TRUE(CheckPolygon2D(square, 4, 6.25e-6f));
    const Vector2f line[] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(2, 0)};
    EXPECT_FALSE(CheckPolygon2D(line, 3, 6.25e-6f));
    const Vector2f welded[] = {Vector2f(0, 0), Vector2f(0.001f, 0), Vector2f(0, 0.001f)};
    EXPECT_FALSE(CheckPolygon2D(welded, 3, 6.25e-6f));
    EXPECT_FALSE(CheckPolygon2D(square, 2, 6.25e-6f));
    Vector2f nine[9];
    for (int i = 0; i < 9; ++i)
        nine[i] = Vector2f(std::cos(float(i) * 0.698f), std::sin(float(i) * 0.698f));
    EXPECT_FALSE(CheckPolygon2D(nine, 9, 6.25e-6f));
    // A long thin triangle far from the origin (a fuzzed composite's piece): its area measured
    // from the centre was positive, the library's, from its first corner, was not, and the
    // library stopped the process. Refused now, whatever the caller's weld distance.
    const Vector2f thin[] = {Vector2f(1.5f, 879610.312f), Vector2f(1.0081166f, 11435.0098f),
                             Vector2f(1.00930905f, 13539.5986f)};
    EXPECT_FALSE(CheckPolygon2D(thin, 3, 1e-8f));
    // The caller's weld distance is never below the library's own.
    const Vector2f close[] = {Vector2f(0, 0), Vector2f(0.002f, 0), Vector2f(1, 1)};
    EXPECT_FALSE(CheckPolygon2D(close, 3, 1e-8f));
}

TEST_F(Colliders2D, CapsuleShapeQueriesAndMass)
{
    b2PolygonShape capsule;
    capsule2d::InitCapsule(capsule);
    EXPECT_EQ(capsule.m_count, 2);
    capsule2d::SetCapsule(capsule, b2Vec2(0.0f, 0.0f), b2Vec2(2.0f, 0.0f), 0.5f);
    b2Transform xf;
    xf.Set(b2Vec2(1.0f, 1.0f), 0.0f);
    EXPECT_TRUE(capsule2d::TestPoint(capsule, xf, b2Vec2(2.0f, 1.4f)));
    EXPECT_TRUE(capsule2d::TestPoint(capsule, xf, b2Vec2(0.6f, 1.0f)));
    EXPECT_FALSE(capsule2d::TestPoint(capsule, xf, b2Vec2(2.0f, 1.6f)));
    b2AABB box;
    capsule2d::ComputeAABB(capsule, &box, xf);
    EXPECT_FLOAT_EQ(box.lowerBound.x, 0.5f);
    EXPECT_FLOAT_EQ(box.upperBound.x, 3.5f);
    EXPECT_FLOAT_EQ(box.lowerBound.y, 0.5f);
    EXPECT_FLOAT_EQ(box.upperBound.y, 1.5f);

    // Rays: onto the flat side, onto an end cap, from inside, grazing.
    b2RayCastOutput out;
    b2RayCastInput down{b2Vec2(2.0f, 3.0f), b2Vec2(2.0f, -1.0f), 1.0f};
    ASSERT_TRUE(capsule2d::RayCast(capsule, &out, down, xf));
    EXPECT_NEAR(out.fraction, (3.0f - 1.5f) / 4.0f, 1e-5f);
    EXPECT_NEAR(out.normal.y, 1.0f, 1e-5f);
    b2RayCastInput left{b2Vec2(6.0f, 1.0f), b2Vec2(0.0f, 1.0f), 1.0f};
    ASSERT_TRUE(capsule2d::RayCast(capsule, &out, left, xf));
    EXPECT_NEAR(out.fraction, (6.0f - 3.5f) / 6.0f, 1e-5f);
    EXPECT_NEAR(out.normal.x, 1.0f, 1e-5f);
    b2RayCastInput inside{b2Vec2(2.0f, 1.0f), b2Vec2(2.0f, 5.0f), 1.0f};
    EXPECT_FALSE(capsule2d::RayCast(capsule, &out, inside, xf));
    b2RayCastInput graze{b2Vec2(-2.0f, 1.6f), b2Vec2(6.0f, 1.6f), 1.0f};
    EXPECT_FALSE(capsule2d::RayCast(capsule, &out, graze, xf));

    // Mass: a rectangle 2 x 1 and a disc of radius 0.5.
    b2MassData mass;
    float area = 0.0f;
    capsule2d::ComputeMass(capsule, &mass, 2.0f, area);
    EXPECT_NEAR(area, 2.0f + 3.1415927f * 0.25f, 1e-5f);
    EXPECT_NEAR(mass.mass, 2.0f * area, 1e-5f);
    EXPECT_NEAR(mass.center.x, 1.0f, 1e-6f);
    // Coincident vertices: a disc.
    capsule2d::SetCapsule(capsule, b2Vec2(0.0f, 0.0f), b2Vec2(0.0f, 0.0f), 1.0f);
    capsule2d::ComputeMass(capsule, &mass, 1.0f, area);
    EXPECT_NEAR(mass.mass, 3.1415927f, 1e-5f);
    EXPECT_TRUE(capsule2d::TestPoint(capsule, b2Transform(b2Vec2(0, 0), b2Rot(0.0f)), b2Vec2(0.0f, 0.99f)));
}

TEST_F(Colliders2D, ValidationAndOffsets)
{
    GameObject* go = Object("Box", Vector3f(0.0f, 0.0f, 0.0f));
    BoxCollider2D* box = s::Add<BoxCollider2D>(*go);
    const b2Fixture* first = box->GetFixtures()[0];
    box->SetOffset(Vector2f(0.0f, 0.0f));
    // The same offset again builds nothing new.
    EXPECT_EQ(box->GetFixtures()[0], first);
    box->SetOffset(Vector2f(1.0f, 0.0f));
    EXPECT_TRUE(box->OverlapPoint(Vector2f(1.4f, 0.0f)));
    EXPECT_FALSE(box->OverlapPoint(Vector2f(-0.4f, 0.0f)));

    box->SetEdgeRadius(-3.0f);
    EXPECT_EQ(box->GetEdgeRadius(), 0.0f);
    CircleCollider2D* circle = s::Add<CircleCollider2D>(*Object("Circle", Vector3f(0.0f, 0.0f, 0.0f)));
    circle->SetRadius(0.0f);
    EXPECT_FLOAT_EQ(circle->GetRadius(), 1e-4f);
    circle->SetDensity(-1.0f);
    EXPECT_EQ(circle->GetDensity(), 0.0f);
    // Disabling removes the fixtures, enabling brings them back.
    circle->SetEnabled(false);
    EXPECT_TRUE(circle->GetFixtures().empty());
    circle->SetEnabled(true);
    EXPECT_EQ(circle->GetFixtures().size(), 1u);
    // A collider's box follows a polygon message's bounds.
    Polygon2D polygon(kMemTempAlloc);
    polygon.SetPathCount(1);
    Polygon2DPath path(kMemTempAlloc);
    path.push_back(Vector2f(1.0f, 1.0f));
    path.push_back(Vector2f(3.0f, 2.0f));
    polygon.SetPath(0, path);
    box->OnSetPolygon2D(polygon);
    EXPECT_FLOAT_EQ(box->GetOffset().x, 2.0f);
    EXPECT_FLOAT_EQ(box->GetOffset().y, 1.5f);
    EXPECT_FLOAT_EQ(box->GetSize().x, 2.0f);
    EXPECT_FLOAT_EQ(box->GetSize().y, 1.0f);
}

TEST_F(Colliders2D, AChildColliderRebuildsWhenItMovesButNotWhenItsParentDoes)
{
    GameObject* parent = Object("Parent", Vector3f(0.0f, 0.0f, 0.0f));
    Rigidbody2D* body = s::Add<Rigidbody2D>(*parent);
    body->SetSimulated(false);
    GameObject* child = s::MakeObject("Child", Vector3f(1.0f, 0.0f, 0.0f), &parent->GetTransform());
    BoxCollider2D* box = s::Add<BoxCollider2D>(*child);
    ASSERT_EQ(box->GetFixtures().size(), 1u);
    EXPECT_EQ(box->GetFixtures()[0]->GetBody(), body->GetBody());
    EXPECT_NEAR(box->GetBodyMatrix().Get(0, 3), 1.0f, 1e-5f);
    // The parent's move leaves the child's pose on the body as it was.
    parent->GetTransform().SetPosition(Vector3f(5.0f, 2.0f, 0.0f));
    EXPECT_NEAR(box->GetBodyMatrix().Get(0, 3), 1.0f, 1e-5f);
    child->GetTransform().SetLocalPosition(Vector3f(2.0f, 0.0f, 0.0f));
    ASSERT_EQ(box->GetFixtures().size(), 1u);
    EXPECT_NEAR(box->GetBodyMatrix().Get(0, 3), 2.0f, 1e-5f);
    const b2PolygonShape* shape = static_cast<const b2PolygonShape*>(box->GetFixtures()[0]->GetShape());
    EXPECT_NEAR(shape->m_centroid.x, 2.0f, 1e-4f);
}

TEST_F(Colliders2D, FittingWithoutARendererOrSpriteLeavesDefaultsOrAPentagon)
{
    GameObject* go = Object("Fit", Vector3f(0.0f, 0.0f, 0.0f));
    BoxCollider2D* box = s::Add<BoxCollider2D>(*go);
    box->SmartReset();
    EXPECT_FLOAT_EQ(box->GetSize().x, 1.0f);
    PolygonCollider2D* polygon = s::Add<PolygonCollider2D>(*go);
    polygon->SmartReset();
    ASSERT_EQ(polygon->GetPoints().GetPathCount(), 1);
    ASSERT_EQ(polygon->GetPoints().GetPath(0).size(), 5u);
    EXPECT_NEAR(polygon->GetPoints().GetPath(0)[0].y, 1.0f, 1e-6f);
    EXPECT_NEAR(polygon->GetPoints().GetPath(0)[1].x, -std::sin(2.0f * 3.1415927f / 5.0f), 1e-5f);
}
namespace fithooks
{
bool RendererBounds(GameObject&, Vector3f& center, Vector3f& extents)
{
    center = Vector3f(1.0f, 2.0f, 0.0f);
    extents = Vector3f(1.5f, 0.5f, 0.0f);
    return true;
}
bool SpriteBounds(GameObject&, bool& hasSpriteRenderer, Vector3f&, Vector3f&)
{
    // A sprite renderer without a sprite.
    hasSpriteRenderer = true;
    return false;
}
bool SpriteOutline(GameObject&, Polygon2DPathList& out)
{
    Polygon2DPath path(kMemTempAlloc);
    path.push_back(Vector2f(0.0f, 0.0f));
    path.push_back(Vector2f(1.0f, 0.0f));
    path.push_back(Vector2f(0.0f, 1.0f));
    out.push_back(path);
    return true;
}
} // namespace fithooks

TEST_F(Colliders2D, FittingToARendererAndASpriteThroughTheHooks)
{
    Physics2DRendererHooks hooks;
    hooks.getRendererLocalBounds = fithooks::RendererBounds;
    SetPhysics2DRendererHooks(hooks);
    GameObject* go = Object("Fitted", Vector3f(0.0f, 0.0f, 0.0f));
    BoxCollider2D* box = s::Add<BoxCollider2D>(*go);
    box->SmartReset();
    EXPECT_FLOAT_EQ(box->GetSize().x, 3.0f);
    EXPECT_FLOAT_EQ(box->GetSize().y, 1.0f);
    EXPECT_FLOAT_EQ(box->GetOffset().x, 1.0f);
    CircleCollider2D* circle = s::Add<CircleCollider2D>(*go);
    circle->SmartReset();
    EXPECT_FLOAT_EQ(circle->GetRadius(), 1.5f);
    EdgeCollider2D* edge = s::Add<EdgeCollider2D>(*go);
    edge->SmartReset();
    ASSERT_EQ(edge->GetPoints().size(), 2u);
    EXPECT_FLOAT_EQ(edge->GetPoints()[0].x, -0.5f);
    EXPECT_FLOAT_EQ(edge->GetPoints()[1].x, 2.5f);
    EXPECT_FLOAT_EQ(edge->GetPoints()[1].y, 2.0f);
    PolygonCollider2D* pentagon = s::Add<PolygonCollider2D>(*go);
    pentagon->SmartReset();
    ASSERT_EQ(pentagon->GetPoints().GetPath(0).size(), 5u);
    EXPECT_NEAR(pentagon->GetPoints().GetPath(0)[0].y, 2.0f + 1.5f, 1e-5f);

    // A sprite renderer without a sprite gives the box zero bounds (then clamped by validation);
    // a sprite's outline becomes the polygon's paths.
    hooks.getSpriteRendererBounds = fithooks::SpriteBounds;
    hooks.getSpritePhysicsOutline = fithooks::SpriteOutline;
    SetPhysics2DRendererHooks(hooks);
    box->SmartReset();
    EXPECT_EQ(box->GetSize().x, 0.0f);
    box->CheckConsistency();
    EXPECT_FLOAT_EQ(box->GetSize().x, 1e-4f);
    pentagon->SmartReset();
    ASSERT_EQ(pentagon->GetPoints().GetPathCount(), 1);
    EXPECT_EQ(pentagon->GetPoints().GetPath(0).size(), 3u);
    SetPhysics2DRendererHooks(Physics2DRendererHooks());
}
} // namespace colliders2dtests
