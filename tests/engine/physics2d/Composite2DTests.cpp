#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/CompositeCollider2D.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "tests/engine/physics2d/Physics2DTestSupport.h"

namespace composite2dtests
{
namespace s = physics2dtestsupport;

class Composite2D : public ::testing::Test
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
    GameObject* Object(const char* name, const Vector3f& at, Transform* parent = nullptr)
    {
        GameObject* go = s::MakeObject(name, at, parent);
        made.push_back(go);
        return go;
    }
    // A static body with a composite and boxes of `size` at `offsets`, all used by the composite.
    CompositeCollider2D* Composite(const std::vector<Vector2f>& offsets, int geometry = 0,
                                   std::vector<BoxCollider2D*>* outBoxes = nullptr)
    {
        GameObject* go = Object("Composite", Vector3f(0, 0, 0));
        s::Add<Rigidbody2D>(*go)->SetBodyType(kRigidbodyStatic);
        CompositeCollider2D* composite = s::Add<CompositeCollider2D>(*go);
        composite->SetGeometryType(geometry);
        for (const Vector2f& offset : offsets)
        {
            BoxCollider2D* box = s::Add<BoxCollider2D>(*go);
            box->SetOffset(offset);
            box->SetUsedByComposite(true);
            if (outBoxes != nullptr)
                outBoxes->push_back(box);
        }
        return composite;
    }
    std::vector<GameObject*> made;
};

float PolygonArea(const b2PolygonShape& p)
{
    float area = 0.0f;
    for (int i = 0; i < p.m_count; ++i)
        area += b2Cross(p.m_vertices[i], p.m_vertices[(i + 1) % p.m_count]) * 0.5f;
    return area;
}

// Two overlapping unit boxes give one outline loop around both: an L of 8 corners as 8 two-sided
// edges; the members build nothing of their own.
TEST_F(Composite2D, TwoOverlappingBoxesGiveOneOutlineLoop)
{
    std::vector<BoxCollider2D*> boxes;
    CompositeCollider2D* composite = Composite({Vector2f(0, 0), Vector2f(0.5f, 0.5f)}, 0, &boxes);
    ASSERT_EQ(composite->GetCompositePaths().GetPathCount(), 1);
    EXPECT_EQ(composite->GetCompositePaths().GetPath(0).size(), 8u);
    ASSERT_EQ(composite->GetFixtures().size(), 8u);
    for (b2Fixture* f : composite->GetFixtures())
    {
        ASSERT_EQ(f->GetShape()->GetType(), b2Shape::e_edge);
        EXPECT_FALSE(static_cast<b2EdgeShape*>(f->GetShape())->m_oneSided);
    }
    EXPECT_EQ(composite->GetSubColliders().size(), 2u);
    for (BoxCollider2D* box : boxes)
        EXPECT_TRUE(box->GetFixtures().empty());

    // A box dropped on the outline rests on its top (y = 1 at x = 0.7).
    GameObject* go = Object("Falling", Vector3f(0.7f, 3.0f, 0));
    s::Add<BoxCollider2D>(*go)->SetSize(Vector2f(0.4f, 0.4f));
    Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
    s::Step(150);
    EXPECT_NEAR(body->GetBody()->GetPosition().y, 1.2f, 0.05f);
}

// Geometry type 1 covers the union with convex polygons of at most 8 vertices.
TEST_F(Composite2D, PolygonGeometryCoversTheUnion)
{
    CompositeCollider2D* composite = Composite({Vector2f(0, 0), Vector2f(0.5f, 0.5f)}, 1);
    ASSERT_FALSE(composite->GetFixtures().empty());
    float area = 0.0f;
    for (b2Fixture* f : composite->GetFixtures())
    {
        ASSERT_EQ(f->GetShape()->GetType(), b2Shape::e_polygon);
        const b2PolygonShape* p = static_cast<const b2PolygonShape*>(f->GetShape());
        EXPECT_LE(p->m_count, 8);
        area += PolygonArea(*p);
    }
    EXPECT_NEAR(area, 1.75f, 1e-4f);
}

// A member below a child with its own composite does not join the parent's composite.
TEST_F(Composite2D, ChildCompositeKeepsItsMembers)
{
    CompositeCollider2D* parent = Composite({Vector2f(0, 0)});
    GameObject* child = Object("Child", Vector3f(5, 0, 0), &parent->GetGameObject().GetTransform());
    s::Add<Rigidbody2D>(*child)->SetBodyType(kRigidbodyStatic);
    CompositeCollider2D* own = s::Add<CompositeCollider2D>(*child);
    BoxCollider2D* box = s::Add<BoxCollider2D>(*child);
    box->SetUsedByComposite(true);
    EXPECT_EQ(box->GetComposite(), own);
    EXPECT_TRUE(own->HasMember(*box));
    EXPECT_FALSE(parent->HasMember(*box));
    // Gathering on the parent skips the subtree that carries its own composite.
    parent->PostLoad(4);
    EXPECT_FALSE(parent->HasMember(*box));
    EXPECT_EQ(parent->GetSubColliders().size(), 1u);
}

// Moving a member rebuilds the composite; with generation type 1 the old geometry stays until
// the composite is loaded again.
TEST_F(Composite2D, MemberMovesRebuildUnlessGeneratedOnLoadOnly)
{
    std::vector<BoxCollider2D*> boxes;
    CompositeCollider2D* composite = Composite({Vector2f(0, 0), Vector2f(2, 0)}, 0, &boxes);
    ASSERT_EQ(composite->GetCompositePaths().GetPathCount(), 2);
    boxes[1]->SetOffset(Vector2f(0.5f, 0));
    EXPECT_EQ(composite->GetCompositePaths().GetPathCount(), 1);

    composite->SetGenerationType(1);
    boxes[1]->SetOffset(Vector2f(3, 0));
    EXPECT_EQ(composite->GetCompositePaths().GetPathCount(), 1);
    EXPECT_TRUE(composite->IsDirty());
    composite->PostLoad(1);
    EXPECT_EQ(composite->GetCompositePaths().GetPathCount(), 2);
    EXPECT_EQ(composite->GetFixtures().size(), 8u);
}

// A member that leaves (disabled, or no longer used by the composite) takes its part away and
// builds its own fixtures again.
TEST_F(Composite2D, MembersLeaving)
{
    std::vector<BoxCollider2D*> boxes;
    CompositeCollider2D* composite = Composite({Vector2f(0, 0), Vector2f(3, 0)}, 0, &boxes);
    ASSERT_EQ(composite->GetCompositePaths().GetPathCount(), 2);
    boxes[1]->SetUsedByComposite(false);
    EXPECT_EQ(composite->GetCompositePaths().GetPathCount(), 1);
    EXPECT_EQ(boxes[1]->GetFixtures().size(), 1u);
    boxes[0]->SetEnabled(false);
    EXPECT_FALSE(composite->HasMember(*boxes[0]));
    EXPECT_TRUE(composite->GetFixtures().empty());
}

// Points coming back within the weld distance of the first point are dropped before the loop
// closes; a path with fewer than 3 distinct points gives no loop.
TEST_F(Composite2D, OutlineWelding)
{
    GameObject* go = Object("Welded", Vector3f(0, 0, 0));
    s::Add<Rigidbody2D>(*go)->SetBodyType(kRigidbodyStatic);
    CompositeCollider2D* composite = s::Add<CompositeCollider2D>(*go);
    PolygonCollider2D* polygon = s::Add<PolygonCollider2D>(*go);
    Polygon2DPathList paths(kMemTempAlloc);
    paths.push_back(Polygon2DPath(kMemTempAlloc));
    const Vector2f square[] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1), Vector2f(0.0f, 0.003f)};
    for (const Vector2f& p : square)
        paths[0].push_back(p);
    polygon->SetPaths(paths);
    polygon->SetUsedByComposite(true);
    ASSERT_EQ(composite->GetCompositePaths().GetPathCount(), 1);
    EXPECT_EQ(composite->GetFixtures().size(), 4u);

    // A sliver: after welding (distance 0.1) fewer than 3 points remain.
    composite->SetVertexDistance(0.1f);
    paths[0].clear();
    const Vector2f sliver[] = {Vector2f(0, 0), Vector2f(0.05f, 0), Vector2f(0.05f, 0.05f)};
    for (const Vector2f& p : sliver)
        paths[0].push_back(p);
    polygon->SetPaths(paths);
    EXPECT_TRUE(composite->GetFixtures().empty());
}

TEST_F(Composite2D, StoredValuesAreClamped)
{
    GameObject* go = Object("Clamps", Vector3f(0, 0, 0));
    s::Add<Rigidbody2D>(*go);
    CompositeCollider2D* composite = s::Add<CompositeCollider2D>(*go);
    composite->SetVertexDistance(0.0001f);
    EXPECT_FLOAT_EQ(composite->GetVertexDistance(), 0.0005f);
    composite->SetEdgeRadius(-1.0f);
    EXPECT_FLOAT_EQ(composite->GetEdgeRadius(), 0.0f);
    composite->SetGeometryType(7);
    EXPECT_EQ(composite->GetGeometryType(), 0);
}

// The library raises for coordinates beyond its range: the union treats that as empty; stored
// paths beyond what the generators make are dropped when read.
TEST_F(Composite2D, OutOfRangePathsNeverReachTheLibrary)
{
    CompositeIntPaths2D paths(kMemTempAlloc), out(kMemTempAlloc);
    paths.push_back(CompositeIntPath2D(kMemTempAlloc));
    const int64_t huge = std::numeric_limits<int64_t>::max();
    const CompositeIntPoint2D points[] = {{0, 0}, {huge, 0}, {huge, huge}};
    for (const CompositeIntPoint2D& p : points)
        paths[0].push_back(p);
    EXPECT_FALSE(CompositeCollider2D::UnitePaths(paths, out));
    EXPECT_TRUE(out.empty());

    // Two overlapping squares unite into one cleaned square.
    paths.clear();
    for (int k = 0; k < 2; ++k)
    {
        paths.push_back(CompositeIntPath2D(kMemTempAlloc));
        const int64_t o = k * 5000000;
        const CompositeIntPoint2D sq[] = {{o, 0}, {o + 10000000, 0}, {o + 10000000, 10000000}, {o, 10000000}};
        for (const CompositeIntPoint2D& p : sq)
            paths.back().push_back(p);
    }
    ASSERT_TRUE(CompositeCollider2D::UnitePaths(paths, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 4u);
    Polygon2DPathList back(kMemTempAlloc);
    CompositeCollider2D::ConvertBack(out, 1e-7f, back);
    float maxX = 0.0f;
    for (const Vector2f& p : back[0])
        maxX = std::max(maxX, p.x);
    EXPECT_FLOAT_EQ(maxX, 1.5f);
}
// The stored per-member and united paths come back from the binary form; a member path beyond
// the generators' range is dropped as it is read, and the loaded composite builds from the
// stored outline without a new union.
TEST_F(Composite2D, StoredPathsRoundTripAndLoadWithoutAUnion)
{
    CompositeCollider2D* composite = Composite({Vector2f(0, 0), Vector2f(0.5f, 0.5f)});
    const int32_t memberID = composite->GetSubColliders()[0].collider;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    WriteObjectToBuffer(*composite, bytes);

    GameObject* go = Object("Loaded", Vector3f(0, 0, 0));
    s::Add<Rigidbody2D>(*go)->SetBodyType(kRigidbodyStatic);
    CompositeCollider2D* loaded = static_cast<CompositeCollider2D*>(
        Object::Produce(&TypeStorage::CompositeCollider2D, 0, kMemBaseObject, kCreateObjectDefault));
    loaded->Reset();
    ReadObjectFromBuffer(*loaded, bytes);
    ASSERT_EQ(loaded->GetSubColliders().size(), 2u);
    EXPECT_EQ(loaded->GetSubColliders()[0].collider, memberID);
    EXPECT_EQ(loaded->GetSubColliders()[0].paths.size(), composite->GetSubColliders()[0].paths.size());
    ASSERT_EQ(loaded->GetCompositePaths().GetPathCount(), 1);
    EXPECT_EQ(loaded->GetCompositePaths().GetPath(0).size(), 8u);
    go->AddComponentInternal(loaded);
    loaded->PostLoad(1);
    EXPECT_FALSE(loaded->IsDirty());
    EXPECT_EQ(loaded->GetFixtures().size(), 8u);

    // A member path with a coordinate beyond 1e6 units (x 1e7) is refused when read.
    CompositeIntPaths2D far(kMemTempAlloc);
    far.push_back(CompositeIntPath2D(kMemTempAlloc));
    const CompositeIntPoint2D points[] = {{0, 0}, {20000000000000LL, 0}, {0, 10000000}};
    for (const CompositeIntPoint2D& p : points)
        far[0].push_back(p);
    composite->SetMemberPaths(*composite, far);
    ASSERT_EQ(composite->GetSubColliders().size(), 3u);
    bytes.clear();
    WriteObjectToBuffer(*composite, bytes);
    CompositeCollider2D* again = static_cast<CompositeCollider2D*>(
        Object::Produce(&TypeStorage::CompositeCollider2D, 0, kMemBaseObject, kCreateObjectDefault));
    again->Reset();
    ReadObjectFromBuffer(*again, bytes);
    ASSERT_EQ(again->GetSubColliders().size(), 3u);
    EXPECT_TRUE(again->GetSubColliders()[2].paths.empty());
    EXPECT_FALSE(again->GetSubColliders()[0].paths.empty());
    DestroyObjectImmediate(again, true);
}
} // namespace composite2dtests
