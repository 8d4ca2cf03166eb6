#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <algorithm>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/CompositeCollider2D.h"
#include "engine/physics2d/Physics2DHooks.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/sprites/SpriteTiledColliderShapes.h"
#include "tests/engine/physics2d/Physics2DTestSupport.h"

namespace collidertiling2dtests
{
namespace s = physics2dtestsupport;

// What the object's (absent) sprite renderer answers.
SpriteTilingProperty gRendererTiling;
bool gHasRenderer = false;

bool RendererTiling(GameObject&, SpriteTilingProperty& out)
{
    out = gRendererTiling;
    return gHasRenderer;
}

// A 1 x 1 sprite, pivot in the middle, border 0.25, drawn at `size`.
SpriteTilingProperty Sliced(const Vector2f& size, int drawMode = 1)
{
    SpriteTilingProperty p;
    p.border = Vector4f(0.25f, 0.25f, 0.25f, 0.25f);
    p.pivot = Vector2f(0.5f, 0.5f);
    p.oldSize = Vector2f(1, 1);
    p.newSize = size;
    p.drawMode = drawMode;
    return p;
}

void SendTiling(GameObject& go, SpriteTilingProperty* property)
{
    MessageData data;
    data.type = &TypeStorage::SpriteTilingProperty;
    data.pointer = property;
    go.SendMessage(Messages::kOnSpriteTilingPropertyChange, data);
}

// The bounds of a collider's polygon fixtures' vertices in body space.
void FixtureBounds(const Collider2D& c, Vector2f& lo, Vector2f& hi)
{
    lo = Vector2f(1e9f, 1e9f);
    hi = Vector2f(-1e9f, -1e9f);
    for (b2Fixture* f : c.GetFixtures())
    {
        const b2PolygonShape* p = static_cast<const b2PolygonShape*>(f->GetShape());
        for (int i = 0; i < p->m_count; ++i)
        {
            lo = Vector2f(std::min(lo.x, p->m_vertices[i].x), std::min(lo.y, p->m_vertices[i].y));
            hi = Vector2f(std::max(hi.x, p->m_vertices[i].x), std::max(hi.y, p->m_vertices[i].y));
        }
    }
}

class ColliderTiling2D : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateJobSystem();
        saved = GetPhysics2DRendererHooks();
        Physics2DRendererHooks hooks = saved;
        hooks.getSpriteTilingProperty = &RendererTiling;
        hooks.generateTiledColliderOutlines = &GenerateTiledColliderOutlinesNow;
        hooks.generateTiledColliderBox = &GenerateTiledColliderBoxNow;
        SetPhysics2DRendererHooks(hooks);
        gHasRenderer = false;
    }
    void TearDown() override
    {
        // Children before their parents (a parent takes its children with it).
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            s::Destroy(*it);
        made.clear();
        s::Step(1);
        SetPhysics2DRendererHooks(saved);
        DestroyJobSystem();
    }
    GameObject* Object(const char* name)
    {
        GameObject* go = s::MakeObject(name, Vector3f(0, 0, 0));
        made.push_back(go);
        return go;
    }
    Physics2DRendererHooks saved;
    std::vector<GameObject*> made;
};

// A sliced sprite's polygon collider keeps its corners when drawn at twice its size.
TEST_F(ColliderTiling2D, SlicedPolygonKeepsItsCornersAtTwiceTheSize)
{
    GameObject* go = Object("Sliced");
    PolygonCollider2D* polygon = s::Add<PolygonCollider2D>(*go);
    Polygon2DPathList paths(kMemTempAlloc);
    paths.push_back(Polygon2DPath(kMemTempAlloc));
    const Vector2f square[] = {Vector2f(-0.4f, -0.4f), Vector2f(0.4f, -0.4f), Vector2f(0.4f, 0.4f), Vector2f(-0.4f, 0.4f)};
    paths[0].assign(square, square + 4);
    polygon->SetPaths(paths);
    polygon->SetAutoTiling(true);
    SpriteTilingProperty tiling = Sliced(Vector2f(2, 2));
    SendTiling(*go, &tiling);
    ASSERT_TRUE(polygon->GetTiling().TilingApplies());
    Vector2f lo, hi;
    FixtureBounds(*polygon, lo, hi);
    EXPECT_NEAR(lo.x, -0.9f, 1e-4f);
    EXPECT_NEAR(lo.y, -0.9f, 1e-4f);
    EXPECT_NEAR(hi.x, 0.9f, 1e-4f);
    EXPECT_NEAR(hi.y, 0.9f, 1e-4f);

    // Back to simple drawing: the plain geometry again.
    tiling.drawMode = 0;
    SendTiling(*go, &tiling);
    FixtureBounds(*polygon, lo, hi);
    EXPECT_NEAR(hi.x, 0.4f, 1e-4f);
}

// Simple to tiled with automatic tiling on rebuilds with the tiled box; with it off the values
// are stored and the plain box is rebuilt. The same values twice, or a threshold within 1e-6,
// rebuild nothing.
TEST_F(ColliderTiling2D, BoxFollowsTheRendererOnlyOnRealChanges)
{
    GameObject* go = Object("Box");
    BoxCollider2D* box = s::Add<BoxCollider2D>(*go);
    box->SetAutoTiling(true);
    SpriteTilingProperty tiling = Sliced(Vector2f(3, 2));
    SendTiling(*go, &tiling);
    Vector2f lo, hi;
    FixtureBounds(*box, lo, hi);
    EXPECT_NEAR(hi.x, 1.5f, 1e-4f);
    EXPECT_NEAR(hi.y, 1.0f, 1e-4f);
    // A mark on the fixture that only a rebuild takes away (fixtures come back with the material's).
    box->GetFixtures()[0]->SetFriction(0.123f);
    SendTiling(*go, &tiling);
    tiling.adaptiveTilingThreshold += 5e-7f;
    SendTiling(*go, &tiling);
    EXPECT_FLOAT_EQ(box->GetFixtures()[0]->GetFriction(), 0.123f);
    tiling.adaptiveTilingThreshold += 1e-3f;
    SendTiling(*go, &tiling);
    EXPECT_FLOAT_EQ(box->GetFixtures()[0]->GetFriction(), 0.4f);

    box->SetAutoTiling(false);
    SpriteTilingProperty wider = Sliced(Vector2f(4, 2));
    SendTiling(*go, &wider);
    EXPECT_TRUE(box->GetTiling().m_SpriteTilingProperty.Equals(wider));
    FixtureBounds(*box, lo, hi);
    EXPECT_NEAR(hi.x, 0.5f, 1e-4f);

    // A missing record stores only draw mode 0.
    SendTiling(*go, nullptr);
    EXPECT_EQ(box->GetTiling().m_SpriteTilingProperty.drawMode, 0);
    EXPECT_FLOAT_EQ(box->GetTiling().m_SpriteTilingProperty.newSize.x, 4.0f);
}

// Fitting to the renderer copies its tiling values; the reset clears automatic tiling only.
TEST_F(ColliderTiling2D, SmartResetCopiesTheRenderersValues)
{
    GameObject* go = Object("Fitted");
    BoxCollider2D* box = s::Add<BoxCollider2D>(*go);
    gRendererTiling = Sliced(Vector2f(2, 5), 2);
    gHasRenderer = true;
    box->SmartReset();
    EXPECT_TRUE(box->GetTiling().m_SpriteTilingProperty.Equals(gRendererTiling));
    box->SetAutoTiling(true);
    box->Reset();
    EXPECT_FALSE(box->GetTiling().m_AutoTiling);
    EXPECT_EQ(box->GetTiling().m_SpriteTilingProperty.drawMode, 2);
}

// A tiled polygon member hands the composite its united tiled outline.
TEST_F(ColliderTiling2D, TiledPolygonFeedsItsComposite)
{
    GameObject* go = Object("TiledComposite");
    s::Add<Rigidbody2D>(*go)->SetBodyType(kRigidbodyStatic);
    CompositeCollider2D* composite = s::Add<CompositeCollider2D>(*go);
    PolygonCollider2D* polygon = s::Add<PolygonCollider2D>(*go);
    Polygon2DPathList paths(kMemTempAlloc);
    paths.push_back(Polygon2DPath(kMemTempAlloc));
    const Vector2f square[] = {Vector2f(-0.5f, -0.5f), Vector2f(0.5f, -0.5f), Vector2f(0.5f, 0.5f), Vector2f(-0.5f, 0.5f)};
    paths[0].assign(square, square + 4);
    polygon->SetPaths(paths);
    polygon->SetAutoTiling(true);
    SpriteTilingProperty tiling = Sliced(Vector2f(3, 1));
    SendTiling(*go, &tiling);
    polygon->SetUsedByComposite(true);
    ASSERT_EQ(composite->GetCompositePaths().GetPathCount(), 1);
    float maxX = 0.0f;
    for (const Vector2f& p : composite->GetCompositePaths().GetPath(0))
        maxX = std::max(maxX, p.x);
    EXPECT_NEAR(maxX, 1.5f, 1e-4f);
}

// A polygon collider's fixtures' area and whether one holds the body-space point.
float FixtureArea(const Collider2D& c)
{
    float area = 0.0f;
    for (b2Fixture* f : c.GetFixtures())
    {
        b2MassData mass;
        f->GetShape()->ComputeMass(&mass, 1.0f);
        area += mass.mass;
    }
    return area;
}

bool FixturesHold(const Collider2D& c, const Vector2f& p)
{
    for (b2Fixture* f : c.GetFixtures())
        if (f->GetShape()->TestPoint(f->GetBody()->GetTransform(), b2Vec2(p.x, p.y)))
            return true;
    return false;
}

// A sprite whose borders meet (a pill along x; a round button both ways) drawn stretched: the
// polygon collider's fixtures cover its drawn middle, as the mesh draws it.
TEST_F(ColliderTiling2D, StretchedSpritesWhoseBordersMeetHaveFixturesOverTheirMiddle)
{
    struct Row
    {
        const char* what;
        Vector4f border;
        Vector2f size;
    };
    const Row rows[] = {
        {"a pill along x", Vector4f(0.5f, 0.0f, 0.5f, 0.0f), Vector2f(3, 1)},
        {"borders meeting both ways", Vector4f(0.5f, 0.5f, 0.5f, 0.5f), Vector2f(3, 3)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        GameObject* go = Object("Pill");
        PolygonCollider2D* polygon = s::Add<PolygonCollider2D>(*go);
        Polygon2DPathList paths(kMemTempAlloc);
        paths.push_back(Polygon2DPath(kMemTempAlloc));
        const Vector2f square[] = {Vector2f(-0.5f, -0.5f), Vector2f(0.5f, -0.5f), Vector2f(0.5f, 0.5f), Vector2f(-0.5f, 0.5f)};
        paths[0].assign(square, square + 4);
        polygon->SetPaths(paths);
        polygon->SetAutoTiling(true);
        SpriteTilingProperty tiling = Sliced(row.size);
        tiling.border = row.border;
        SendTiling(*go, &tiling);
        ASSERT_TRUE(polygon->GetTiling().TilingApplies());
        EXPECT_NEAR(FixtureArea(*polygon), row.size.x * row.size.y, 1e-3f);
        for (const Vector2f& p : {Vector2f(0, 0), Vector2f(0.9f, 0.3f), Vector2f(-1.2f, -0.4f)})
        {
            EXPECT_TRUE(FixturesHold(*polygon, p)) << "no fixture holds " << p.x << ", " << p.y;
        }
        // A small body dropped onto the middle rests on its top.
        GameObject* dropped = s::MakeObject("Dropped", Vector3f(0.0f, row.size.y * 0.5f + 1.5f, 0.0f));
        s::Add<BoxCollider2D>(*dropped)->SetSize(Vector2f(0.4f, 0.4f));
        Rigidbody2D* body = s::Add<Rigidbody2D>(*dropped);
        s::Step(150);
        EXPECT_NEAR(body->GetGameObject().GetTransform().GetPosition().y, row.size.y * 0.5f + 0.2f, 0.05f)
            << "the body did not rest on the middle";
        s::Destroy(dropped);
        // A box collider of the sprite's size on the same sprite.
        GameObject* boxed = Object("Pill box");
        BoxCollider2D* box = s::Add<BoxCollider2D>(*boxed);
        box->SetAutoTiling(true);
        SendTiling(*boxed, &tiling);
        EXPECT_NEAR(FixtureArea(*box), row.size.x * row.size.y, 1e-3f) << "the box";
        for (const Vector2f& p : {Vector2f(0, 0), Vector2f(0.9f, 0.3f), Vector2f(-1.2f, -0.4f)})
        {
            EXPECT_TRUE(FixturesHold(*box, p)) << "no box fixture holds " << p.x << ", " << p.y;
        }
        // The next row's body meets only its own sprite.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            s::Destroy(*it);
        made.clear();
        s::Step(1);
    }
}
} // namespace collidertiling2dtests
