// Navigation geometry functions, the search node pool and open list, the query filter and the
// point and polygon queries of the query object.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/navigation/query/NavGeometry.h"
#include "engine/navigation/query/NavMeshQuery.h"
#include "tests/engine/navigation/NavMeshTestSupport.h"

namespace navmeshquerytests
{
using namespace navmeshtestsupport;

TEST(NavGeometry, PointSegmentDistancesClampTheirParameter)
{
    float t = -1;
    EXPECT_FLOAT_EQ(4.0f + 9.0f, DistancePointSegmentSqr2D(t, Vector3f(2, 7, 3), Vector3f(0, 0, 0), Vector3f(0, 5, 0)));
    EXPECT_EQ(0.0f, t); // a and b coincide on the ground plane
    EXPECT_FLOAT_EQ(1.0f, DistancePointSegmentSqr2D(t, Vector3f(3, 0, 0), Vector3f(0, 0, 0), Vector3f(2, 0, 0)));
    EXPECT_EQ(1.0f, t);
    EXPECT_FLOAT_EQ(1.0f, DistancePointSegmentSqr(t, Vector3f(1, 1, 0), Vector3f(0, 0, 0), Vector3f(2, 0, 0)));
    EXPECT_FLOAT_EQ(0.5f, t);
}

namespace navmeshquerytests
{
// The point-segment distance as it was written before its clamped ends skipped the division.
float DividingPointSegmentSqr2D(float& t, const Vector3f& point, const Vector3f& a, const Vector3f& b)
{
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    float u = len2 > 0.0f ? ((point.x - a.x) * dx + (point.z - a.z) * dz) / len2 : 0.0f;
    u = !(u > 0.0f) ? 0.0f : (u > 1.0f ? 1.0f : u);
    t = u;
    const float ex = a.x + dx * u - point.x;
    const float ez = a.z + dz * u - point.z;
    return ex * ex + ez * ez;
}

bool SameFloat(float x, float y)
{
    return std::memcmp(&x, &y, sizeof(x)) == 0 || (std::isnan(x) && std::isnan(y));
}
} // namespace navmeshquerytests

// The search's boundary estimate leans on this distance: its parameter and distance are the very
// bits of the dividing form, at the ends, just inside them, and for degenerate, tiny, huge,
// infinite and NaN segments.
TEST(NavGeometry, PointSegmentDistancesAreTheDividingFormsBitForBit)
{
    namespace t = navmeshquerytests;
    const float inf = INFINITY, big = 3.4028235e38f, tiny = 1e-30f;
    struct Case
    {
        Vector3f p, a, b;
    };
    std::vector<Case> cases = {
        {{2, 7, 3}, {0, 0, 0}, {0, 5, 0}},          {{3, 0, 0}, {0, 0, 0}, {2, 0, 0}},
        {{-1, 0, 0}, {0, 0, 0}, {2, 0, 0}},         {{2, 0, 0}, {0, 0, 0}, {2, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}},          {{1.9999999f, 0, 0.5f}, {0, 0, 0}, {2, 0, 0}},
        {{1e-7f, 0, 0}, {0, 0, 0}, {2, 0, 0}},      {{1, 0, 1}, {1, 0, 1}, {1, 0, 1}},
        {{tiny, 0, 0}, {0, 0, 0}, {1e20f, 0, 0}},   {{1e20f, 0, 0}, {0, 0, 0}, {tiny, 0, 0}},
        {{big, 0, big}, {0, 0, 0}, {big, 0, big}},  {{inf, 0, 0}, {0, 0, 0}, {inf, 0, 0}},
        {{inf, 0, 0}, {0, 0, 0}, {1, 0, 0}},        {{1, 0, 0}, {0, 0, 0}, {inf, 0, 0}},
        {{NAN, 0, 0}, {0, 0, 0}, {1, 0, 0}},        {{1, 0, 0}, {0, 0, NAN}, {1, 0, 0}},
        {{-0.0f, 0, -0.0f}, {0, 0, 0}, {0, 0, 1}},  {{0.5f, 0, -0.0f}, {-0.0f, 0, 0}, {1, 0, -0.0f}},
    };
    // And a spread of ordinary points about ordinary segments, ends included.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(int32_t(seed >> 8) % 2001 - 1000) / 100.0f;
    };
    for (int i = 0; i < 2000; ++i)
    {
        const Vector3f a(next(), 0, next()), b(next(), 0, next());
        cases.push_back({Vector3f(next(), 0, next()), a, b});
        cases.push_back({a, a, b});
        cases.push_back({b, a, b});
    }
    for (const Case& c : cases)
    {
        float t0 = -1.0f, t1 = -2.0f;
        const float d0 = t::DividingPointSegmentSqr2D(t0, c.p, c.a, c.b);
        const float d1 = DistancePointSegmentSqr2D(t1, c.p, c.a, c.b);
        EXPECT_TRUE(t::SameFloat(t0, t1)) << c.p.x << " " << c.p.z << " / " << c.a.x << " " << c.a.z << " - " << c.b.x
                                          << " " << c.b.z << ": " << t0 << " against " << t1;
        EXPECT_TRUE(t::SameFloat(d0, d1)) << c.p.x << " " << c.p.z << ": " << d0 << " against " << d1;
    }
}

namespace navmeshquerytests
{
// The boundary point as it was written before its two passes became one.
bool TwoPassClosestPointOnBoundary(const Vector3f& p, const TilePolygon& poly, const NavMeshTile& tile,
                                   Vector3f& closest)
{
    const int n = poly.vertCount;
    Vector3f v[kNavMeshMaxVertsPerPoly];
    for (int i = 0; i < n; ++i)
        v[i] = tile.verts[poly.verts[i]];
    bool inside = false;
    for (int i = 0, j = n - 1; i < n; j = i++)
    {
        const Vector3f& vi = v[i];
        const Vector3f& vj = v[j];
        if (((vi.z > p.z) != (vj.z > p.z)) && (p.x < vi.x + (p.z - vi.z) * (vj.x - vi.x) / (vj.z - vi.z)))
            inside = !inside;
    }
    if (inside)
    {
        closest = p;
        return true;
    }
    int best = 0;
    float bestT = 0.0f, bestD = 0.0f;
    for (int j = 0; j < n; ++j)
    {
        float t;
        const float d = DividingPointSegmentSqr2D(t, p, v[j], v[j + 1 < n ? j + 1 : 0]);
        if (j == 0 || d < bestD)
        {
            best = j;
            bestD = d;
            bestT = t;
        }
    }
    const Vector3f& a = v[best];
    const Vector3f& b = v[best + 1 < n ? best + 1 : 0];
    closest = a + (b - a) * bestT;
    return false;
}
} // namespace navmeshquerytests

// The path search's estimate: the one-pass boundary point is the two-pass one bit for bit, for
// points inside, outside, on vertices and edges of convex, concave and degenerate polygons.
TEST(NavMeshQueryPoint, TheBoundaryPointIsTheTwoPassOneBitForBit)
{
    namespace t = navmeshquerytests;
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(int32_t(seed >> 8) % 2001 - 1000) / 200.0f;
    };
    Vector3f verts[kNavMeshMaxVertsPerPoly];
    NavMeshTile tile{};
    tile.verts = verts;
    int compared = 0, insides = 0;
    for (int shape = 0; shape < 400; ++shape)
    {
        TilePolygon poly{};
        poly.vertCount = uint8_t(3 + shape % (kNavMeshMaxVertsPerPoly - 2));
        const bool regular = shape % 3 != 0; // convex rings; else arbitrary (concave, crossing)
        for (int i = 0; i < poly.vertCount; ++i)
        {
            const float angle = 6.2831855f * float(i) / float(poly.vertCount);
            verts[i] = regular ? Vector3f(3.0f * std::cos(angle) + next() * 0.1f, next(), 3.0f * std::sin(angle))
                               : Vector3f(next(), next(), next());
            poly.verts[i] = uint16_t(i);
        }
        if (shape % 17 == 0)
            verts[1] = verts[0]; // a degenerate edge
        std::vector<Vector3f> points = {verts[0], (verts[0] + verts[1]) * 0.5f, Vector3f(0, 0, 0)};
        for (int k = 0; k < 20; ++k)
            points.push_back(Vector3f(next() * 2.0f, next(), next() * 2.0f));
        for (const Vector3f& p : points)
        {
            Vector3f q0, q1;
            const bool in0 = t::TwoPassClosestPointOnBoundary(p, poly, tile, q0);
            const bool in1 = NavMeshQuery::ClosestPointOnPolygonBoundaryLocal(p, poly, tile, q1);
            EXPECT_EQ(in0, in1) << shape;
            EXPECT_TRUE(t::SameFloat(q0.x, q1.x) && t::SameFloat(q0.y, q1.y) && t::SameFloat(q0.z, q1.z))
                << shape << ": " << q0.x << " " << q0.z << " against " << q1.x << " " << q1.z;
            insides += in0 ? 1 : 0;
            ++compared;
        }
    }
    EXPECT_GT(insides, 100);
    EXPECT_GT(compared - insides, 1000);
}

TEST(NavGeometry, TriangleHeightAcceptsTheEdgeTolerance)
{
    const Vector3f a(0, 0, 0), b(0, 2, 1), c(1, 4, 0);
    struct Case
    {
        Vector3f p;
        bool inside;
        float height;
    };
    const Case cases[] = {
        {Vector3f(0.25f, 9, 0.25f), true, 1.5f},
        {Vector3f(0.5f, 9, 0.0f), true, 2.0f}, // on edge a-c
        {Vector3f(0.5f, 9, -0.00005f), true, 2.0f}, // within 1e-4 outside
        {Vector3f(0.5f, 9, -0.01f), false, 0},
    };
    for (const Case& k : cases)
    {
        float h = -99;
        EXPECT_EQ(k.inside, ClosestHeightOnTriangle(h, k.p, a, b, c)) << k.p.z;
        if (k.inside)
            EXPECT_NEAR(k.height, h, 1e-3f);
        else
            EXPECT_EQ(-99.0f, h);
    }
    float h = -99;
    EXPECT_FALSE(ClosestHeightOnTriangle(h, Vector3f(0, 0, 0), a, a, a));
}

TEST(NavGeometry, SegmentClippingByAConvexPolygon)
{
    const Vector3f square[4] = {Vector3f(0, 0, 0), Vector3f(0, 0, 1), Vector3f(1, 0, 1), Vector3f(1, 0, 0)};
    float tmin, tmax;
    int e0, e1;
    ASSERT_TRUE(IntersectSegmentPolygon2D(tmin, tmax, e0, e1, Vector3f(0.2f, 0, 0.5f), Vector3f(0.8f, 0, 0.5f), square, 4));
    EXPECT_EQ(0.0f, tmin);
    EXPECT_EQ(1.0f, tmax);
    EXPECT_EQ(-1, e0);
    EXPECT_EQ(-1, e1);
    ASSERT_TRUE(IntersectSegmentPolygon2D(tmin, tmax, e0, e1, Vector3f(-1, 0, 0.5f), Vector3f(3, 0, 0.5f), square, 4));
    EXPECT_FLOAT_EQ(0.25f, tmin);
    EXPECT_FLOAT_EQ(0.5f, tmax);
    EXPECT_EQ(0, e0); // enters over edge 0 (x = 0), leaves over edge 2 (x = 1)
    EXPECT_EQ(2, e1);
    EXPECT_FALSE(IntersectSegmentPolygon2D(tmin, tmax, e0, e1, Vector3f(2, 0, 0.5f), Vector3f(3, 0, 0.5f), square, 4));
    EXPECT_TRUE(IntersectSegmentPolygon2D(tmin, tmax, e0, e1, Vector3f(2, 0, 0.5f), Vector3f(3, 0, 0.5f), square, 0));
    EXPECT_EQ(0.0f, tmin);
    EXPECT_EQ(1.0f, tmax);
}

TEST(NavGeometry, PathStartSplicing)
{
    const uint64_t A = 1, B = 2, C = 3, D = 4, E = 5, F = 6, X = 7, Y = 8;
    dynamic_array<uint64_t> path({A, B, C, D}, kMemAI);
    const uint64_t noShare[] = {X, Y};
    EXPECT_FALSE(ReplacePathStart(path, noShare, 2));
    EXPECT_EQ((std::vector<uint64_t>{A, B, C, D}), std::vector<uint64_t>(path.begin(), path.end()));
    const uint64_t start[] = {X, Y, C};
    EXPECT_TRUE(ReplacePathStart(path, start, 3));
    EXPECT_EQ((std::vector<uint64_t>{X, Y, C, D}), std::vector<uint64_t>(path.begin(), path.end()));

    dynamic_array<uint64_t> path2({B, C, D}, kMemAI);
    const uint64_t visited[] = {A, B, E, F};
    EXPECT_TRUE(ReplacePathStartWithVisited(path2, visited, 4));
    EXPECT_EQ((std::vector<uint64_t>{F, E, B, C, D}), std::vector<uint64_t>(path2.begin(), path2.end()));
    dynamic_array<uint64_t> empty(kMemAI);
    EXPECT_FALSE(ReplacePathStartWithVisited(empty, visited, 4));
}

TEST(SearchNodes, PoolSizesAndQueryMemory)
{
    NavMesh mesh;
    struct Case
    {
        int maxNodes;
        NavStatus status;
        int hashSize;
    };
    const Case cases[] = {{4096, kNavSuccess, 1024}, {100, kNavSuccess, 32}, {64, kNavSuccess, 16}, {4, kNavSuccess, 1},
                          {0, kNavSuccess, 0}, {3, kNavFailure | kNavInvalidParam, 0},
                          {65536, kNavFailure | kNavInvalidParam, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maxNodes);
        NavMeshQuery query(&mesh, c.maxNodes);
        EXPECT_EQ(c.status, query.GetInitStatus());
        EXPECT_EQ(c.hashSize, query.GetNodePool().GetHashSize());
        EXPECT_EQ(64, query.GetTinyNodePool().GetMaxNodes());
        EXPECT_EQ(32, query.GetTinyNodePool().GetHashSize());
    }
}

TEST(SearchNodes, AcquireFindAndClear)
{
    SearchNodePool pool;
    ASSERT_TRUE(pool.Create(8, 4));
    SearchNode* first = pool.AcquireSearchNode(0x1234);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0.0f, first->cost);
    EXPECT_EQ(0u, first->parentAndState);
    EXPECT_EQ(first, pool.AcquireSearchNode(0x1234));
    EXPECT_EQ(1, pool.GetNodeCount());
    for (PolygonRef id = 1; id <= 7; ++id)
        ASSERT_NE(nullptr, pool.AcquireSearchNode(id << 20));
    EXPECT_EQ(nullptr, pool.AcquireSearchNode(99)); // full
    EXPECT_EQ(first, pool.FindSearchNode(0x1234));
    EXPECT_EQ(pool.GetNodeAtIndex(3), pool.FindSearchNode(PolygonRef(3) << 20));
    pool.Clear();
    EXPECT_EQ(nullptr, pool.FindSearchNode(0x1234));
    EXPECT_EQ(0, pool.GetNodeCount());
    EXPECT_EQ(HashSearchNodeRef(42), HashSearchNodeRef(42));
    EXPECT_NE(HashSearchNodeRef(42), HashSearchNodeRef(43));
}

TEST(SearchNodes, OpenListPopsSmallestTotalsFirst)
{
    SearchNode nodes[5];
    const float totals[5] = {5, 3, 4, 3, 9};
    SearchNodeHeap heap;
    ASSERT_TRUE(heap.Create(6));
    for (int i = 0; i < 5; ++i)
    {
        nodes[i].total = totals[i];
        heap.Push(&nodes[i]);
    }
    nodes[4].total = 1; // a cheaper route found
    heap.Modify(&nodes[4]);
    std::vector<float> popped;
    while (!heap.Empty())
        popped.push_back(heap.Pop()->total);
    EXPECT_EQ((std::vector<float>{1, 3, 3, 4, 5}), popped);
}

TEST(QueryFilterCost, DefaultsAndCostFactors)
{
    const QueryFilter filter;
    EXPECT_EQ(0xFFFFFFFFu, filter.areaMask);
    EXPECT_EQ(-1, filter.agentTypeID);
    EXPECT_EQ(1.0f, filter.areaCost[31]);

    std::vector<unsigned char> blob = BuildTile(GridTile(0, 0, 2, 1.0f));
    PolysOf(blob)[1].area = 4;
    NavMesh mesh;
    PolygonRef base = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0,
                                        mesh.AddSurface(1, GridSettings(2, 1.0f), Vector3f(), Quaternionf::identity()), &base));
    QueryFilter costly;
    costly.areaCost[4] = 3.0f;
    costly.areaCost[2] = 7.0f;
    EXPECT_EQ(3.0f, PolygonCostFactor(mesh, costly, base | 1));
    EXPECT_EQ(1.0f, PolygonCostFactor(mesh, costly, base | 0));
    OffMeshConnectionDesc d{};
    d.start = Vector3f(0.5f, 0, 0.5f);
    d.end = Vector3f(1.5f, 0, 1.5f);
    d.up = Vector3f(0, 1, 0);
    d.costModifier = 0.0f;
    d.area = 2;
    d.flags = 4;
    const PolygonRef conn = mesh.AddOffMeshConnection(d, 0.5f, 0.4f);
    EXPECT_EQ(0.0f, PolygonCostFactor(mesh, costly, conn));
    mesh.SetConnectionCostModifier(conn, -3.0f);
    EXPECT_EQ(7.0f, PolygonCostFactor(mesh, costly, conn));
    QueryFilter none;
    none.areaMask = 0;
    EXPECT_FALSE(PassesQueryFilter(mesh, none, base));
    EXPECT_TRUE(PassesQueryFilter(mesh, filter, conn));
}

// A 2 x 2 grid at y = 0 beside a raised square; surface settings of 2-unit tiles.
struct QueryMesh
{
    std::vector<unsigned char> blob;
    NavMesh mesh;
    NavMeshQuery query{&mesh, 256};
    PolygonRef base = 0;
    int surface = 0;
    explicit QueryMesh(const TileSpec& spec, const Vector3f& position = Vector3f(),
                       const Quaternionf& rotation = Quaternionf::identity())
        : blob(BuildTile(spec))
    {
        surface = mesh.AddSurface(1, GridSettings(2, 1.0f), position, rotation);
        EXPECT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, surface, &base));
    }
};

TileSpec SlopedSquare()
{
    // One 2 x 2 square rising along x from 0 to 1.
    TileSpec spec;
    spec.verts = {Vector3f(0, 0, 0), Vector3f(0, 0, 2), Vector3f(2, 1, 2), Vector3f(2, 1, 0)};
    PolySpec p;
    p.verts = {0, 1, 2, 3};
    spec.polys = {p};
    return spec;
}

TEST(NavMeshQueryPoint, ClosestPointsInsideKeepXZAndOutsideGoToTheOutline)
{
    QueryMesh m(SlopedSquare());
    Vector3f q;
    ASSERT_EQ(kNavSuccess, m.query.ClosestPointOnPolygon(m.base, Vector3f(1, 5, 1), q));
    EXPECT_NEAR(1.0f, q.x, 1e-6f);
    EXPECT_NEAR(0.5f, q.y, 1e-5f);
    EXPECT_NEAR(1.0f, q.z, 1e-6f);
    ASSERT_EQ(kNavSuccess, m.query.ClosestPointOnPolygonBoundary(m.base, Vector3f(1, 5, 1), q));
    EXPECT_EQ(Vector3f(1, 5, 1), q); // inside: the point itself, its own height
    ASSERT_EQ(kNavSuccess, m.query.ClosestPointOnPolygonBoundary(m.base, Vector3f(3, 5, 1), q));
    EXPECT_NEAR(2.0f, q.x, 1e-6f);
    EXPECT_NEAR(1.0f, q.y, 1e-6f); // the outline's interpolated height
    ASSERT_EQ(kNavSuccess, m.query.ClosestPointOnPolygon(m.base, Vector3f(-1, 5, -1), q));
    EXPECT_EQ(Vector3f(0, 0, 0), q);
    // A point on the outline counts either way and comes back as itself.
    ASSERT_EQ(kNavSuccess, m.query.ClosestPointOnPolygonBoundary(m.base, Vector3f(0, 0, 1), q));
    EXPECT_EQ(Vector3f(0, 0, 1), q);
    EXPECT_EQ(kNavFailure | kNavInvalidParam, m.query.ClosestPointOnPolygon(m.base | 5, Vector3f(1, 5, 1), q));
    EXPECT_EQ(kNavFailure | kNavInvalidParam, m.query.ClosestPointOnPolygon(0, Vector3f(1, 5, 1), q));
}

TEST(NavMeshQueryPoint, HeightsFromDetailTrianglesThenEdges)
{
    QueryMesh full(SlopedSquare());
    float h = -1;
    ASSERT_EQ(kNavSuccess, full.query.GetPolygonHeightLocal(full.base, Vector3f(1.5f, 0, 0.5f), h));
    EXPECT_NEAR(0.75f, h, 1e-5f);

    // Only the first detail triangle (3, 0, 1) kept: the other half of the square takes the
    // height of the nearest detail edge.
    std::vector<unsigned char> blob = BuildTile(SlopedSquare());
    const NavMeshTileHeader& hd = HeaderOf(blob);
    PolygonDetail* detail = reinterpret_cast<PolygonDetail*>(blob.data() + kNavMeshHeaderSize + 12 * size_t(hd.vertCount) +
                                                             32 * size_t(hd.polyCount));
    ASSERT_EQ(2, detail->triCount);
    detail->triCount = 1;
    NavMesh mesh;
    NavMeshQuery query(&mesh, 0);
    PolygonRef base = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, 1, &base));
    const NavMeshTile& tile = mesh.GetTileAt(DecodeTileIndex(base));
    EXPECT_FALSE(NavMeshQuery::HeightInDetailTriangles(tile, tile.polys[0], Vector3f(1.5f, 0, 1.9f), h));
    // Nearest kept edge is the diagonal from (0, 0, 2) to (2, 1, 0), reached at t = 0.4.
    EXPECT_NEAR(0.4f, NavMeshQuery::HeightOnDetailEdges(tile, tile.polys[0], Vector3f(1.5f, 0, 1.9f)), 1e-4f);
    ASSERT_EQ(kNavSuccess, query.GetPolygonHeightLocal(base, Vector3f(1.5f, 0, 1.9f), h));
    EXPECT_NEAR(0.4f, h, 1e-4f);
}

TEST(NavMeshQueryPoint, ConnectionsWeighTheirEndsAndNeverGiveNaN)
{
    QueryMesh m(GridTile(0, 0, 2, 1.0f));
    OffMeshConnectionDesc d{};
    d.start = Vector3f(0.5f, 0, 0.5f);
    d.end = Vector3f(0.5f, 0, 0.5f); // both ends at one point
    d.up = Vector3f(0, 1, 0);
    d.flags = 1;
    d.bidirectional = 1;
    const PolygonRef conn = m.mesh.AddOffMeshConnection(d, 0.5f, 0.4f);
    float h = -1;
    ASSERT_EQ(kNavSuccess, m.query.GetPolygonHeightLocal(conn, Vector3f(0.5f, 0, 0.5f), h));
    EXPECT_EQ(0.0f, h);
    Vector3f out;
    ASSERT_EQ(kNavSuccess, m.query.ProjectToPolygonSurface(out, conn, Vector3f(0.5f, 0, 0.5f)));
    EXPECT_EQ(Vector3f(0.5f, 0, 0.5f), out);
    Vector3f up;
    ASSERT_EQ(kNavSuccess, m.query.GetPolygonUpVector(conn, up));
    EXPECT_EQ(Vector3f(0, 1, 0), up);
    Vector3f q;
    EXPECT_EQ(kNavSuccess, m.query.ClosestPointOnPolygon(conn, Vector3f(3, 0, 3), q));

    // An end that found no polygon: the closest point is refused.
    d.end = Vector3f(9, 0, 9);
    const PolygonRef loose = m.mesh.AddOffMeshConnection(d, 0.5f, 0.4f);
    EXPECT_EQ(kNavFailure, m.query.ClosestPointOnPolygon(loose, Vector3f(3, 0, 3), q));
    m.mesh.RemoveOffMeshConnection(loose);
    EXPECT_EQ(kNavFailure | kNavInvalidParam, m.query.ClosestPointOnPolygon(loose, Vector3f(3, 0, 3), q));
    EXPECT_EQ(kNavFailure | kNavInvalidParam, m.query.ProjectToPolygonSurface(out, loose, Vector3f(7, 7, 7)));
    EXPECT_EQ(Vector3f(7, 7, 7), out);
}

TEST(NavMeshQueryPoint, ProjectionAndUpVectorOnATransformedSurface)
{
    // 90 degrees about z: the surface's up points along -x.
    const float s = std::sqrt(0.5f);
    QueryMesh m(SlopedSquare(), Vector3f(5, 0, 0), Quaternionf(0, 0, s, s));
    Vector3f up;
    ASSERT_EQ(kNavSuccess, m.query.GetPolygonUpVector(m.base, up));
    EXPECT_NEAR(-1.0f, up.x, 1e-6f);
    EXPECT_NEAR(0.0f, up.y, 1e-6f);
    // Local (1, h, 1) with h = 0.5 on the slope lands at world (5 - 0.5, 1, 1).
    Vector3f out;
    ASSERT_EQ(kNavSuccess, m.query.ProjectToPolygonSurface(out, m.base, Vector3f(5 - 3.0f, 1, 1)));
    EXPECT_NEAR(4.5f, out.x, 1e-5f);
    EXPECT_NEAR(1.0f, out.y, 1e-5f);
    EXPECT_NEAR(1.0f, out.z, 1e-5f);

    QueryMesh flat(GridTile(0, 0, 2, 1.0f));
    ASSERT_EQ(kNavSuccess, flat.query.GetPolygonUpVector(flat.base, up));
    EXPECT_EQ(Vector3f(0, 1, 0), up);
    EXPECT_EQ(kNavFailure | kNavInvalidParam, flat.query.GetPolygonUpVector(flat.base + (PolygonRef(1) << 48), up));
}

TEST(NavMeshQueryPoint, PortalSegmentsOfInternalBorderAndConnectionLinks)
{
    // Internal: square 0 to square 1 over its +x edge.
    QueryMesh m(GridTile(0, 0, 2, 1.0f));
    Vector3f left, right;
    ASSERT_EQ(kNavSuccess, m.query.GetPortalSegment(m.base, m.base | 1, left, right));
    EXPECT_EQ(Vector3f(1, 0, 1), left);
    EXPECT_EQ(Vector3f(1, 0, 0), right);
    EXPECT_EQ(kNavFailure | kNavInvalidParam, m.query.GetPortalSegment(m.base, m.base | 3, left, right));

    // Border: a square of 2 beside two of 1; its link to the lower one covers half its edge.
    std::vector<unsigned char> a = BuildTile(GridTile(0, 0, 2, 1.0f));
    std::vector<unsigned char> b = BuildTile(GridTile(1, 0, 1, 2.0f));
    NavMesh mesh;
    NavMeshQuery query(&mesh, 0);
    const int surface = mesh.AddSurface(2, GridSettings(2, 1.0f), Vector3f(), Quaternionf::identity());
    PolygonRef baseA = 0, baseB = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(a.data(), int(a.size()), 0, surface, &baseA));
    ASSERT_EQ(kNavSuccess, mesh.AddTile(b.data(), int(b.size()), 0, surface, &baseB));
    ASSERT_EQ(kNavSuccess, query.GetPortalSegment(baseB, baseA | 1, left, right));
    EXPECT_EQ(Vector3f(2, 0, 0), left);
    EXPECT_NEAR(2.0f * 127.0f / 255.0f, right.z, 1e-6f);
    ASSERT_EQ(kNavSuccess, query.GetPortalSegment(baseA | 1, baseB, left, right));
    EXPECT_EQ(Vector3f(2, 0, 1), left); // the whole edge
    EXPECT_EQ(Vector3f(2, 0, 0), right);

    // Connection: a segment end over two squares; each link gives its part of the segment.
    OffMeshConnectionDesc d{};
    d.start = Vector3f(1, 0, 0.5f);
    d.end = Vector3f(1, 0, 1.5f);
    d.up = Vector3f(0, 1, 0);
    d.width = 1.0f;
    d.flags = 1;
    d.bidirectional = 1;
    const PolygonRef conn = m.mesh.AddOffMeshConnection(d, 0.5f, 0.4f);
    ASSERT_EQ(kNavSuccess, m.query.GetPortalSegment(m.base | 0, conn, left, right));
    EXPECT_NEAR(0.5f, left.x, 1e-6f);
    EXPECT_NEAR(0.5f + 127.0f / 255.0f, right.x, 1e-6f);
    ASSERT_EQ(kNavSuccess, m.query.GetPortalSegment(conn, m.base | 1, left, right));
    EXPECT_NEAR(0.5f + 127.0f / 255.0f, left.x, 1e-6f);
    EXPECT_NEAR(1.5f, right.x, 1e-6f);
    EXPECT_EQ(kNavFailure, m.query.GetPortalSegment(conn, m.base + (PolygonRef(1) << 48), left, right));
}

TEST(NavMeshQueryPoint, FilteredNearestPrefersThePolygonUnderThePoint)
{
    // Square A at height 0 under the point; square B raised to 0.9 and nearer in 3D.
    TileSpec spec;
    spec.verts = {Vector3f(0, 0, 0), Vector3f(0, 0, 1), Vector3f(1, 0, 1), Vector3f(1, 0, 0),
                  Vector3f(1.05f, 0.9f, 0), Vector3f(1.05f, 0.9f, 1), Vector3f(2, 0.9f, 1), Vector3f(2, 0.9f, 0)};
    PolySpec pa, pb;
    pa.verts = {0, 1, 2, 3};
    pb.verts = {4, 5, 6, 7};
    pb.area = 1;
    spec.polys = {pa, pb};
    QueryMesh m(spec);
    QueryFilter filter;
    PolygonRef ref = 0;
    Vector3f point(7, 7, 7);
    m.query.FindNearestPoly(Vector3f(0.95f, 1.0f, 0.5f), Vector3f(1, 1.5f, 1), filter, &ref, &point);
    EXPECT_EQ(m.base | 0, ref);
    EXPECT_NEAR(0.0f, point.y, 1e-6f);
    // The surface point under the centre lies outside a flatter box: the nearer one is taken.
    m.query.FindNearestPoly(Vector3f(0.95f, 1.0f, 0.5f), Vector3f(1, 0.5f, 1), filter, &ref, &point);
    EXPECT_EQ(m.base | 1, ref);
    EXPECT_NEAR(1.05f, point.x, 1e-6f);
    // Flags outside the mask: nothing, and the point stays.
    filter.areaMask = 1u << 5;
    point = Vector3f(7, 7, 7);
    m.query.FindNearestPoly(Vector3f(0.95f, 1.0f, 0.5f), Vector3f(1, 1.5f, 1), filter, &ref, &point);
    EXPECT_EQ(0u, ref);
    EXPECT_EQ(Vector3f(7, 7, 7), point);
    // Another agent type's filter sees nothing; -1 sees every surface.
    QueryFilter other;
    other.agentTypeID = 5;
    m.query.FindNearestPoly(Vector3f(0.5f, 0, 0.5f), Vector3f(1, 1, 1), other, &ref, nullptr);
    EXPECT_EQ(0u, ref);
    other.agentTypeID = -1;
    m.query.FindNearestPoly(Vector3f(0.5f, 0, 0.5f), Vector3f(1, 1, 1), other, &ref, nullptr);
    EXPECT_EQ(m.base | 0, ref);
}
} // namespace navmeshquerytests
