#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/PhysicsQuery2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "tests/engine/physics2d/Physics2DTestSupport.h"

namespace query2dtests
{
namespace s = physics2dtestsupport;
const float kInf = std::numeric_limits<float>::infinity();

std::string NameOf(const Collider2D* c)
{
    return c != nullptr ? std::string(c->GetGameObject().GetName()) : "null";
}

class Query2D : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s::Settings().m_QueriesStartInColliders = false;
        s::Settings().m_QueriesHitTriggers = true;
    }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Step(1);
        s::Settings().Reset();
        s::Settings().PostLoad(0);
    }
    GameObject* Object(const char* name, const Vector3f& at)
    {
        GameObject* go = s::MakeObject(name, at);
        made.push_back(go);
        return go;
    }
    BoxCollider2D* Box(const char* name, const Vector3f& at, const Vector2f& size)
    {
        BoxCollider2D* box = s::Add<BoxCollider2D>(*Object(name, at));
        box->SetSize(size);
        return box;
    }
    std::vector<RaycastHit2D> Cast(const Vector2f& origin, const Vector2f& direction, float distance,
                                   const ContactFilter2D& filter = ContactFilter2D(), int capacity = 16)
    {
        std::vector<RaycastHit2D> hits(size_t(capacity > 0 ? capacity : 1));
        const int n = Physics2DRaycast(origin, direction, distance, filter, hits.data(), capacity);
        hits.resize(size_t(n));
        return hits;
    }
    std::vector<GameObject*> made;
};

// Boxes along +x at 2, 5 and 8, one unit wide; the raycast reports each once, nearest first,
// with the crossing point, the face normal and the distance.
TEST_F(Query2D, ARaycastReportsEveryColliderAlongTheSegmentNearestFirst)
{
    Box("Far", Vector3f(8.0f, 0.0f, 0.0f), Vector2f(1.0f, 1.0f));
    Box("Near", Vector3f(2.0f, 0.0f, 0.0f), Vector2f(1.0f, 1.0f));
    Box("Middle", Vector3f(5.0f, 0.0f, 0.0f), Vector2f(1.0f, 1.0f));
    std::vector<RaycastHit2D> hits = Cast(Vector2f(0.0f, 0.0f), Vector2f(2.0f, 0.0f), 10.0f);
    ASSERT_EQ(hits.size(), 3u);
    const char* order[] = {"Near", "Middle", "Far"};
    const float entry[] = {1.5f, 4.5f, 7.5f};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(NameOf(hits[i].collider), order[i]);
        EXPECT_NEAR(hits[i].point.x, entry[i], 1e-4f);
        EXPECT_NEAR(hits[i].centroid.x, entry[i], 1e-4f);
        EXPECT_NEAR(hits[i].distance, entry[i], 1e-4f);
        EXPECT_NEAR(hits[i].fraction, entry[i] / 10.0f, 1e-5f);
        EXPECT_NEAR(hits[i].normal.x, -1.0f, 1e-5f);
        EXPECT_NEAR(hits[i].normal.y, 0.0f, 1e-5f);
    }
    // A capacity of one still keeps the nearest; zero reports nothing.
    hits = Cast(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), 10.0f, ContactFilter2D(), 1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(NameOf(hits[0].collider), "Near");
    EXPECT_TRUE(Cast(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), 10.0f, ContactFilter2D(), 0).empty());
    // Short of the first box: nothing.
    EXPECT_TRUE(Cast(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), 1.0f).empty());
}

// Bounded raycasts reuse their working lists: a cast with fewer hits after one with more
// carries nothing over, nor does the start-inside list; a cast from another thread (which
// keeps its own list) answers the same.
TEST_F(Query2D, ConsecutiveRaycastsCarryNoHitsOverFromEarlierOnes)
{
    Box("Near", Vector3f(2.0f, 0.0f, 0.0f), Vector2f(1.0f, 1.0f));
    Box("Middle", Vector3f(5.0f, 0.0f, 0.0f), Vector2f(1.0f, 1.0f));
    Box("Far", Vector3f(8.0f, 0.0f, 0.0f), Vector2f(1.0f, 1.0f));
    EXPECT_EQ(Cast(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), 10.0f).size(), 3u);
    std::vector<RaycastHit2D> hits = Cast(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), 3.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(NameOf(hits[0].collider), "Near");
    EXPECT_TRUE(Cast(Vector2f(0.0f, 5.0f), Vector2f(1.0f, 0.0f), 10.0f).empty());

    s::Settings().m_QueriesStartInColliders = true;
    hits = Cast(Vector2f(5.0f, 0.0f), Vector2f(1.0f, 0.0f), 10.0f);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(NameOf(hits[0].collider), "Middle");
    EXPECT_EQ(hits[0].fraction, 0.0f);
    EXPECT_EQ(NameOf(hits[1].collider), "Far");
    hits = Cast(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), 3.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(NameOf(hits[0].collider), "Near");
    EXPECT_GT(hits[0].fraction, 0.0f);

    std::vector<std::string> fromWorker;
    std::thread worker([&] {
        for (const RaycastHit2D& hit : Cast(Vector2f(5.0f, 0.0f), Vector2f(1.0f, 0.0f), 10.0f))
            fromWorker.push_back(NameOf(hit.collider));
    });
    worker.join();
    EXPECT_EQ(fromWorker, (std::vector<std::string>{"Middle", "Far"}));
}

// A polygon collider made of two separate squares is one collider with two fixtures: one hit,
// at the nearer square.
TEST_F(Query2D, TwoFixturesOfOneColliderGiveOneHitTheNearer)
{
    GameObject* go = Object("Pair", Vector3f(0.0f, 0.0f, 0.0f));
    PolygonCollider2D* polygon = s::Add<PolygonCollider2D>(*go);
    Polygon2DPathList paths(kMemTempAlloc);
    for (float left : {6.0f, 3.0f})
    {
        Polygon2DPath square(kMemTempAlloc);
        square.push_back(Vector2f(left, -0.5f));
        square.push_back(Vector2f(left + 1.0f, -0.5f));
        square.push_back(Vector2f(left + 1.0f, 0.5f));
        square.push_back(Vector2f(left, 0.5f));
        paths.push_back(square);
    }
    polygon->SetPaths(paths);
    ASSERT_EQ(polygon->GetFixtures().size(), 2u);
    std::vector<RaycastHit2D> hits = Cast(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), 20.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].point.x, 3.0f, 1e-4f);
    // From the far side the other square is the nearer one.
    hits = Cast(Vector2f(10.0f, 0.0f), Vector2f(-1.0f, 0.0f), 20.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].point.x, 7.0f, 1e-4f);
}

// The rounded ends of a capsule are hit where the round is, not at the flat polygon's corner.
TEST_F(Query2D, ACapsuleIsHitOnItsRoundedEnds)
{
    // Vertical capsule 1 wide, 3 high at (0, 0): circles of radius 0.5 centred at y = +-1.
    GameObject* go = Object("Capsule", Vector3f(0.0f, 0.0f, 0.0f));
    CapsuleCollider2D* capsule = s::Add<CapsuleCollider2D>(*go);
    capsule->SetDirection(0);
    capsule->SetSize(Vector2f(1.0f, 3.0f));
    struct Case
    {
        Vector2f origin, direction;
        float expectDistance; // < 0: no hit
    } cases[] = {
        {Vector2f(0.0f, 5.0f), Vector2f(0.0f, -1.0f), 3.5f},  // the top of the upper round
        {Vector2f(0.0f, -5.0f), Vector2f(0.0f, 1.0f), 3.5f},  // the bottom of the lower round
        {Vector2f(-5.0f, 0.0f), Vector2f(1.0f, 0.0f), 4.5f},  // the flat side
        // Across the upper round 0.3 right of its centre: x = 0.3 meets the circle at
        // y = 1 + sqrt(0.25 - 0.09) = 1.4.
        {Vector2f(0.3f, 5.0f), Vector2f(0.0f, -1.0f), 3.6f},
        // Past the round's corner region: a box would be hit, the capsule is not.
        {Vector2f(-5.0f, 1.45f), Vector2f(1.0f, 0.0f), 5.0f - std::sqrt(0.25f - 0.45f * 0.45f)},
        {Vector2f(-5.0f, 1.49f), Vector2f(1.0f, 0.0f), 5.0f - std::sqrt(0.25f - 0.49f * 0.49f)},
        {Vector2f(-0.48f, 5.0f), Vector2f(0.0f, -1.0f), 5.0f - 1.0f - std::sqrt(0.25f - 0.48f * 0.48f)},
        {Vector2f(-5.0f, 2.55f), Vector2f(1.0f, 0.0f), -1.0f},
    };
    for (const Case& c : cases)
    {
        std::vector<RaycastHit2D> hits = Cast(c.origin, c.direction, 10.0f);
        if (c.expectDistance < 0.0f)
        {
            EXPECT_TRUE(hits.empty()) << c.origin.x << "," << c.origin.y;
            continue;
        }
        ASSERT_EQ(hits.size(), 1u) << c.origin.x << "," << c.origin.y;
        EXPECT_NEAR(hits[0].distance, c.expectDistance, 2e-3f) << c.origin.x << "," << c.origin.y;
    }
    // The upper round's normal at 45 degrees points away from the round's centre.
    const float d = 0.5f * std::sqrt(0.5f);
    std::vector<RaycastHit2D> hits = Cast(Vector2f(d, 5.0f), Vector2f(0.0f, -1.0f), 10.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].normal.x, std::sqrt(0.5f), 2e-3f);
    EXPECT_NEAR(hits[0].normal.y, std::sqrt(0.5f), 2e-3f);
}

// Starting inside a box with start-inside hits on: the box first at fraction 0 with the normal
// against the ray; its exit crossing does not replace that hit.
TEST_F(Query2D, AStartInsideHitComesFirstAndIsKept)
{
    Box("Inside", Vector3f(0.0f, 0.0f, 0.0f), Vector2f(2.0f, 2.0f));
    Box("Ahead", Vector3f(5.0f, 0.0f, 0.0f), Vector2f(1.0f, 1.0f));
    EXPECT_EQ(Cast(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), 10.0f).size(), 1u) << "start-inside off";
    s::Settings().m_QueriesStartInColliders = true;
    std::vector<RaycastHit2D> hits = Cast(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), 10.0f);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(NameOf(hits[0].collider), "Inside");
    EXPECT_EQ(hits[0].fraction, 0.0f);
    EXPECT_EQ(hits[0].distance, 0.0f);
    EXPECT_NEAR(hits[0].normal.x, -1.0f, 1e-6f);
    EXPECT_EQ(hits[0].point.x, 0.0f);
    EXPECT_EQ(NameOf(hits[1].collider), "Ahead");
    // A degenerate segment runs no raycast: only the start hits, with a zero normal.
    hits = Cast(Vector2f(0.0f, 0.0f), Vector2f(0.0f, 0.0f), 10.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].normal.x, 0.0f);
    EXPECT_EQ(hits[0].normal.y, 0.0f);
}

// The contact filter: triggers by both flags, layers, depth (inside, outside, swapped, infinite)
// and the normal angle.
TEST_F(Query2D, TheContactFilterSelectsHits)
{
    BoxCollider2D* trigger = Box("Trigger", Vector3f(2.0f, 0.0f, 1.0f), Vector2f(1.0f, 1.0f));
    trigger->SetIsTrigger(true);
    BoxCollider2D* layered = Box("Layered", Vector3f(4.0f, 0.0f, 5.0f), Vector2f(1.0f, 1.0f));
    layered->GetGameObject().SetLayer(8);
    Box("Deep", Vector3f(6.0f, 0.0f, -3.0f), Vector2f(1.0f, 1.0f));

    struct Case
    {
        const char* what;
        void (*setup)(ContactFilter2D&);
        bool hitTriggersSetting;
        std::vector<std::string> expect;
    } cases[] = {
        {"no filter, triggers excluded", [](ContactFilter2D&) {}, true, {"Layered", "Deep"}},
        {"includeTriggers", [](ContactFilter2D& f) { f.includeTriggers = 1; }, true, {"Trigger", "Layered", "Deep"}},
        {"includeTriggers, settings off", [](ContactFilter2D& f) { f.includeTriggers = 1; }, false,
         {"Layered", "Deep"}},
        {"layer 8 only",
         [](ContactFilter2D& f) {
             f.filterByLayer = 1;
             f.layerMask = 1u << 8;
         },
         true,
         {"Layered"}},
        {"layer 0 only",
         [](ContactFilter2D& f) {
             f.filterByLayer = 1;
             f.layerMask = 1u;
         },
         true,
         {"Deep"}},
        {"depth [0, 5]",
         [](ContactFilter2D& f) {
             f.filterByDepth = 1;
             f.includeTriggers = 1;
             f.minDepth = 0.0f;
             f.maxDepth = 5.0f;
         },
         true,
         {"Trigger", "Layered"}},
        {"depth [5, 0] swapped",
         [](ContactFilter2D& f) {
             f.filterByDepth = 1;
             f.includeTriggers = 1;
             f.minDepth = 5.0f;
             f.maxDepth = 0.0f;
         },
         true,
         {"Trigger", "Layered"}},
        {"depth outside [0, 5]",
         [](ContactFilter2D& f) {
             f.filterByDepth = 1;
             f.outsideDepth = 1;
             f.includeTriggers = 1;
             f.minDepth = 0.0f;
             f.maxDepth = 5.0f;
         },
         true,
         {"Deep"}},
        {"depth [-inf, 2]",
         [](ContactFilter2D& f) {
             f.filterByDepth = 1;
             f.minDepth = -kInf;
             f.maxDepth = 2.0f;
         },
         true,
         {"Deep"}},
        {"depth [+inf, +inf] is everything",
         [](ContactFilter2D& f) {
             f.filterByDepth = 1;
             f.minDepth = kInf;
             f.maxDepth = kInf;
         },
         true,
         {"Layered", "Deep"}},
        {"normal angle [0, 90] rejects 180",
         [](ContactFilter2D& f) {
             f.filterByNormalAngle = 1;
             f.minNormalAngle = 0.0f;
             f.maxNormalAngle = 90.0f;
         },
         true,
         {}},
        {"normal angle outside [0, 90]",
         [](ContactFilter2D& f) {
             f.filterByNormalAngle = 1;
             f.outsideNormalAngle = 1;
             f.minNormalAngle = 0.0f;
             f.maxNormalAngle = 90.0f;
         },
         true,
         {"Layered", "Deep"}},
        {"normal angle [170, 190]",
         [](ContactFilter2D& f) {
             f.filterByNormalAngle = 1;
             f.minNormalAngle = 190.0f;
             f.maxNormalAngle = 170.0f;
         },
         true,
         {"Layered", "Deep"}},
    };
    for (const Case& c : cases)
    {
        s::Settings().m_QueriesHitTriggers = c.hitTriggersSetting;
        ContactFilter2D filter;
        c.setup(filter);
        std::vector<RaycastHit2D> hits = Cast(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), 20.0f, filter);
        std::vector<std::string> names;
        for (const RaycastHit2D& h : hits)
            names.push_back(NameOf(h.collider));
        EXPECT_EQ(names, c.expect) << c.what;
    }
    // Downward onto a box: normal (0, 1), angle 90; upward from below: (0, -1), angle 270.
    ContactFilter2D upper;
    upper.filterByNormalAngle = 1;
    upper.minNormalAngle = 0.0f;
    upper.maxNormalAngle = 90.0f;
    EXPECT_EQ(Cast(Vector2f(4.0f, 5.0f), Vector2f(0.0f, -1.0f), 10.0f, upper).size(), 1u);
    EXPECT_EQ(Cast(Vector2f(4.0f, -5.0f), Vector2f(0.0f, 1.0f), 10.0f, upper).size(), 0u);
    upper.outsideNormalAngle = 1;
    EXPECT_EQ(Cast(Vector2f(4.0f, -5.0f), Vector2f(0.0f, 1.0f), 10.0f, upper).size(), 1u);
}

TEST_F(Query2D, FilterNormalisation)
{
    ContactFilter2D f;
    f.minDepth = kInf;
    f.maxDepth = -kInf;
    f.minNormalAngle = std::nanf("");
    f.maxNormalAngle = 720.0f;
    f.Normalise();
    EXPECT_EQ(f.minDepth, -3.4028235e38f);
    EXPECT_EQ(f.maxDepth, 3.4028235e38f);
    EXPECT_EQ(f.minNormalAngle, 0.0f);
    EXPECT_EQ(f.maxNormalAngle, 359.9999f);
    f.minNormalAngle = 400.0f;
    f.maxNormalAngle = -5.0f;
    f.Normalise();
    EXPECT_EQ(f.minNormalAngle, 0.0f);
    EXPECT_EQ(f.maxNormalAngle, 359.9999f);
}

// Infinite distance: 100000 along the direction, fractions become distances; negative infinity
// gives a non-finite end, so the segment is 100000 long and fractions stay unscaled.
TEST_F(Query2D, InfiniteDistances)
{
    Box("Wall", Vector3f(50.0f, 0.0f, 0.0f), Vector2f(2.0f, 2.0f));
    std::vector<RaycastHit2D> hits = Cast(Vector2f(0.0f, 0.0f), Vector2f(3.0f, 0.0f), kInf);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].fraction, 49.0f, 1e-2f);
    EXPECT_NEAR(hits[0].distance, 49.0f, 1e-2f);
    hits = Cast(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), -kInf);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].fraction, 49.0f / 100000.0f, 1e-6f);
    EXPECT_NEAR(hits[0].distance, 49.0f, 1e-2f);
}

// Stacked sprites at depths 0, 1 and 2: a ray towards +z meets them in depth order, each only
// where its point at that depth lies inside; a flat ray meets none.
// A script's direction of any length casts the same way: long ones (differences of far points whose
// squares overflow a float) included, in the plane and through the depth.
TEST_F(Query2D, RaysCastTheSameWayWhateverTheLengthOfTheirDirection)
{
    Box("Near", Vector3f(2.0f, 0.0f, 0.0f), Vector2f(1.0f, 1.0f));
    Box("Far", Vector3f(5.0f, 0.0f, 3.0f), Vector2f(1.0f, 1.0f));
    const float lengths[] = {1.0f, 1e-3f, 2e19f, 1e30f, 3e38f};
    for (const float k : lengths)
    {
        SCOPED_TRACE(k);
        std::vector<RaycastHit2D> hits = Cast(Vector2f(0.0f, 0.0f), Vector2f(k, 0.0f), 10.0f);
        EXPECT_EQ(hits.size(), 2u);
        if (!hits.empty())
        {
            EXPECT_EQ(NameOf(hits[0].collider), "Near");
            EXPECT_NEAR(hits[0].distance, 1.5f, 1e-5f);
        }
        dynamic_array<RaycastHit2D> through(kMemTempAlloc);
        EXPECT_EQ(Physics2DGetRayIntersection(Vector3f(5.0f, 0.0f, -1.0f), Vector3f(0.0f, 0.0f, k), 10.0f, 0xFFFFFFFFu,
                                              through),
                  1);
        if (!through.empty())
        {
            EXPECT_EQ(NameOf(through[0].collider), "Far");
        }
    }
}

TEST_F(Query2D, RayIntersectionFollowsDepth)
{
    Box("Z2", Vector3f(0.0f, 0.0f, 2.0f), Vector2f(2.0f, 2.0f));
    Box("Z0", Vector3f(0.0f, 0.0f, 0.0f), Vector2f(2.0f, 2.0f));
    Box("Z1", Vector3f(0.0f, 0.0f, 1.0f), Vector2f(2.0f, 2.0f));
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    ASSERT_EQ(Physics2DGetRayIntersection(Vector3f(0.0f, 0.0f, -1.0f), Vector3f(0.0f, 0.0f, 1.0f), kInf, 0xFFFFFFFFu,
                                          hits),
              3);
    EXPECT_EQ(NameOf(hits[0].collider), "Z0");
    EXPECT_EQ(NameOf(hits[1].collider), "Z1");
    EXPECT_EQ(NameOf(hits[2].collider), "Z2");
    EXPECT_NEAR(hits[1].distance, 2.0f, 1e-5f);
    // Towards -z: reversed.
    ASSERT_EQ(Physics2DGetRayIntersection(Vector3f(0.0f, 0.0f, 5.0f), Vector3f(0.0f, 0.0f, -1.0f), 10.0f,
                                          0xFFFFFFFFu, hits),
              3);
    EXPECT_EQ(NameOf(hits[0].collider), "Z2");
    EXPECT_NEAR(hits[0].fraction, 0.3f, 1e-5f);
    // A slanted ray: x = 0.9 + 0.5 z... leaves the boxes (half width 1) after z = 0.2.
    ASSERT_EQ(Physics2DGetRayIntersection(Vector3f(0.9f, 0.0f, 0.0f), Vector3f(0.5f, 0.0f, 1.0f), 10.0f,
                                          0xFFFFFFFFu, hits),
              1);
    EXPECT_EQ(NameOf(hits[0].collider), "Z0");
    EXPECT_NEAR(hits[0].point.x, 0.9f, 1e-5f);
    // Parallel to the plane and the layer filter.
    EXPECT_EQ(Physics2DGetRayIntersection(Vector3f(-5.0f, 0.0f, 1.0f), Vector3f(1.0f, 0.0f, 0.0f), 10.0f,
                                          0xFFFFFFFFu, hits),
              0);
    EXPECT_EQ(Physics2DGetRayIntersection(Vector3f(0.0f, 0.0f, -1.0f), Vector3f(0.0f, 0.0f, 1.0f), kInf, 2u, hits),
              0);
    // The manager's single-hit form.
    RaycastHit2D one;
    const float origin[3] = {0.0f, 0.0f, -1.0f};
    const float direction[3] = {0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(GetPhysicsManager2DPtr()->GetRayIntersection(origin, direction, kInf, -1, &one));
    EXPECT_EQ(NameOf(one.collider), "Z0");
    EXPECT_EQ(GetPhysicsManager2DPtr()->GetHitGameObject(&one), &one.collider->GetGameObject());
    RaycastHit2D two[2];
    EXPECT_EQ(Physics2DGetRayIntersectionNonAlloc(Vector3f(0.0f, 0.0f, -1.0f), Vector3f(0.0f, 0.0f, 1.0f), kInf,
                                                  0xFFFFFFFFu, two, 2),
              2);
    EXPECT_EQ(Physics2DGetRayIntersectionNonAlloc(Vector3f(0.0f, 0.0f, -1.0f), Vector3f(0.0f, 0.0f, 1.0f), kInf,
                                                  0xFFFFFFFFu, two, 0),
              0);
}

TEST_F(Query2D, PointOverlapReportsEachColliderOnceByDepth)
{
    Box("Back", Vector3f(0.0f, 0.0f, 3.0f), Vector2f(2.0f, 2.0f));
    Box("Front", Vector3f(0.5f, 0.0f, -1.0f), Vector2f(2.0f, 2.0f));
    GameObject* go = Object("Round", Vector3f(0.0f, 0.0f, 1.0f));
    s::Add<CircleCollider2D>(*go)->SetRadius(0.5f);
    dynamic_array<Collider2D*> found(kMemTempAlloc);
    ASSERT_EQ(Physics2DOverlapPoint(Vector2f(0.0f, 0.0f), ContactFilter2D(), found), 3);
    EXPECT_EQ(NameOf(found[0]), "Front");
    EXPECT_EQ(NameOf(found[1]), "Round");
    EXPECT_EQ(NameOf(found[2]), "Back");
    found.clear();
    // Inside the boxes' bounds but outside the circle.
    ASSERT_EQ(Physics2DOverlapPoint(Vector2f(0.45f, 0.45f), ContactFilter2D(), found), 2);
}
} // namespace query2dtests
