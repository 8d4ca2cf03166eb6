// The carving mesh: welding, a box hull cut out of a polygon (coverage, convexity, untouched
// neighbours), holes, misses and single-vertex touches, merging, collapse and neighbour slots.
#include <gtest/gtest.h>
#include <cmath>
#include "engine/navigation/carving/DynamicMesh.h"

namespace navdynamicmeshtests
{
// Twice the positive area of a polygon wound the mesh's way.
float Area(const DynamicMesh& mesh, const DynamicMesh::Poly& poly)
{
    const dynamic_array<Vector3f>& v = mesh.GetVertices();
    float area = 0.0f;
    for (int k = 1; k + 1 < poly.vertexCount; ++k)
        area += DynamicMeshTurn(v[poly.vertices[0]], v[poly.vertices[k]], v[poly.vertices[k + 1]]);
    return 0.5f * area;
}

// The box |x - cx| <= h, |z - cz| <= h, |y| <= 1 as hull planes (inside: n.p + d <= 0).
DynamicMesh::DetailHull BoxHull(float cx, float cz, float h, int source)
{
    DynamicMesh::DetailHull hull;
    hull.planes.push_back(Plane(Vector3f(1, 0, 0), -(cx + h)));
    hull.planes.push_back(Plane(Vector3f(-1, 0, 0), cx - h));
    hull.planes.push_back(Plane(Vector3f(0, 0, 1), -(cz + h)));
    hull.planes.push_back(Plane(Vector3f(0, 0, -1), cz - h));
    hull.planes.push_back(Plane(Vector3f(0, 1, 0), -1.0f));
    hull.planes.push_back(Plane(Vector3f(0, -1, 0), -1.0f));
    hull.polys.push_back(source);
    return hull;
}

// A square [x0, x0 + s] x [z0, z0 + s] at y 0 as a source polygon, wound the mesh's way.
void AddSquare(DynamicMesh& mesh, float x0, float z0, float s, int source)
{
    const Vector3f corners[4] = {Vector3f(x0, 0, z0), Vector3f(x0, 0, z0 + s), Vector3f(x0 + s, 0, z0 + s),
                                 Vector3f(x0 + s, 0, z0)};
    uint16_t idx[4];
    for (int i = 0; i < 4; ++i)
        idx[i] = uint16_t(mesh.AddVertex(corners[i]));
    mesh.AddSourcePolygon(idx, 4, source);
}

bool StrictlyInsideBox(const Vector3f& p, float cx, float cz, float h)
{
    return std::fabs(p.x - cx) < h - 1e-4f && std::fabs(p.z - cz) < h - 1e-4f;
}
} // namespace navdynamicmeshtests

TEST(VertexWelder, ReusesVerticesCloserThanTheWeldDistanceOnly)
{
    dynamic_array<Vector3f> verts(kMemTempAlloc);
    VertexWelder welder(verts, 0.5f, 2048);
    EXPECT_EQ(0, welder.AddVertex(Vector3f(-3, 0, -3)));
    EXPECT_EQ(0, welder.AddVertex(Vector3f(-3.49f, 0, -3)));
    EXPECT_EQ(1, welder.AddVertex(Vector3f(-3.5f, 0, -3)));
    // Across a cell border (cells are 5 units) the nearest still wins.
    EXPECT_EQ(2, welder.AddVertex(Vector3f(4.9f, 0, 0)));
    EXPECT_EQ(3, welder.AddVertex(Vector3f(5.45f, 0, 0)));
    EXPECT_EQ(3, welder.AddVertex(Vector3f(5.3f, 0, 0)));
    EXPECT_EQ(2, welder.AddVertex(Vector3f(5.1f, 0, 0)));
    // Pushing never searches.
    EXPECT_EQ(4, welder.PushVertex(Vector3f(-3, 0, -3)));
    EXPECT_EQ(5u, verts.size());
    dynamic_array<Vector3f> small(kMemTempAlloc);
    VertexWelder detail(small, 0.1f, 64);
    EXPECT_EQ(0, detail.AddVertex(Vector3f(-0.3f, 1, 0.3f)));
    EXPECT_EQ(0, detail.AddVertex(Vector3f(-0.31f, 1, 0.3f)));
}

TEST(DynamicMesh, ABoxHullIsCutOutOfASquareAndItsNeighbourStaysUntouched)
{
    namespace t = navdynamicmeshtests;
    DynamicMesh mesh(0.01f);
    t::AddSquare(mesh, -2, -2, 4, 0);
    t::AddSquare(mesh, 2, -2, 4, 1);
    const DynamicMesh::Poly neighbour = mesh.GetPolys()[1];
    dynamic_array<DynamicMesh::DetailHull> hulls(kMemTempAlloc);
    hulls.push_back(t::BoxHull(0.5f, 0, 0.5f, 0));
    ASSERT_TRUE(mesh.ClipPolys(hulls));
    mesh.FinalizeMesh();

    float cutArea = 0.0f;
    int untouched = 0;
    for (size_t i = 0; i < mesh.GetPolys().size(); ++i)
    {
        const DynamicMesh::Poly& p = mesh.GetPolys()[i];
        ASSERT_GE(p.vertexCount, 3);
        ASSERT_LE(p.vertexCount, 6);
        for (int k = 0; k < p.vertexCount; ++k)
        {
            const dynamic_array<Vector3f>& v = mesh.GetVertices();
            EXPECT_GT(DynamicMeshTurn(v[p.vertices[(k + p.vertexCount - 1) % p.vertexCount]], v[p.vertices[k]],
                                      v[p.vertices[(k + 1) % p.vertexCount]]),
                      0.0f);
            EXPECT_FALSE(t::StrictlyInsideBox(v[p.vertices[k]], 0.5f, 0, 0.5f));
        }
        if (mesh.GetSourcePolys()[i] == 1)
        {
            ++untouched;
            EXPECT_EQ(0, p.changed);
            EXPECT_FLOAT_EQ(16.0f, t::Area(mesh, p));
            EXPECT_EQ(neighbour.vertexCount, p.vertexCount);
        }
        else
        {
            EXPECT_EQ(1, p.changed);
            cutArea += t::Area(mesh, p);
        }
    }
    EXPECT_EQ(1, untouched);
    // The square less the unit box.
    EXPECT_NEAR(15.0f, cutArea, 1e-3f);
    // The pieces are joined to each other and to the neighbour.
    int linked = 0;
    for (const DynamicMesh::Poly& p : mesh.GetPolys())
        for (int k = 0; k < p.vertexCount; ++k)
            linked += p.neighbours[k] != 0 ? 1 : 0;
    EXPECT_GT(linked, 0);
}

TEST(DynamicMesh, HolesMissesAndSingleVertexTouches)
{
    namespace t = navdynamicmeshtests;
    dynamic_array<DynamicMesh::DetailHull> hulls(kMemTempAlloc);
    {
        // Wholly inside: removed, nothing replaces it, still a cut.
        DynamicMesh mesh(0.01f);
        t::AddSquare(mesh, -0.25f, -0.25f, 0.5f, 0);
        hulls.clear();
        hulls.push_back(t::BoxHull(0, 0, 1, 0));
        EXPECT_TRUE(mesh.ClipPolys(hulls));
        EXPECT_TRUE(mesh.GetPolys().empty());
    }
    {
        // Beyond one plane: untouched; a hull not naming the polygon does not cut it either.
        DynamicMesh mesh(0.01f);
        t::AddSquare(mesh, 3, 3, 1, 0);
        hulls.clear();
        hulls.push_back(t::BoxHull(0, 0, 1, 0));
        hulls.push_back(t::BoxHull(3.5f, 3.5f, 0.2f, 7));
        EXPECT_FALSE(mesh.ClipPolys(hulls));
        ASSERT_EQ(1u, mesh.GetPolys().size());
        EXPECT_EQ(0, mesh.GetPolys()[0].changed);
    }
    {
        // Touching at one corner: the polygon is rebuilt from that vertex and marked changed.
        DynamicMesh mesh(0.01f);
        t::AddSquare(mesh, 0, 0, 2, 0);
        hulls.clear();
        hulls.push_back(t::BoxHull(-1, -1, 1, 0));
        EXPECT_TRUE(mesh.ClipPolys(hulls));
        float area = 0.0f;
        for (const DynamicMesh::Poly& p : mesh.GetPolys())
        {
            EXPECT_EQ(1, p.changed);
            area += t::Area(mesh, p);
        }
        EXPECT_FLOAT_EQ(4.0f, area);
    }
    {
        // A hull of 128 planes cannot be tagged and is not used.
        DynamicMesh mesh(0.01f);
        t::AddSquare(mesh, -1, -1, 2, 0);
        DynamicMesh::DetailHull big = t::BoxHull(0, 0, 0.5f, 0);
        while (big.planes.size() < 128)
            big.planes.push_back(Plane(Vector3f(0, 1, 0), -1.0f));
        hulls.clear();
        hulls.push_back(big);
        EXPECT_FALSE(mesh.ClipPolys(hulls));
        // 127 planes still cut, the scratch grows with them.
        hulls[0].planes.pop_back();
        EXPECT_TRUE(mesh.ClipPolys(hulls));
    }
}

TEST(DynamicMesh, IntersectionTagsNameSourceEdgesAndHullPlanes)
{
    namespace t = navdynamicmeshtests;
    DynamicMesh mesh(0.01f);
    dynamic_array<Vector3f> poly(kMemTempAlloc);
    poly.push_back(Vector3f(-2, 0, -2));
    poly.push_back(Vector3f(-2, 0, 2));
    poly.push_back(Vector3f(2, 0, 2));
    poly.push_back(Vector3f(2, 0, -2));
    // Only x <= 1 cuts: the right part goes, the new edge lies on plane 0.
    DynamicMesh::DetailHull hull = t::BoxHull(-1, 0, 2, 0);
    dynamic_array<uint8_t> tags(kMemTempAlloc);
    mesh.IntersectPolyWithHull(poly, tags, hull);
    ASSERT_EQ(4u, poly.size());
    int onPlane = 0;
    for (size_t i = 0; i < poly.size(); ++i)
    {
        EXPECT_LE(poly[i].x, 1.0f + 1e-5f);
        onPlane += tags[i] == 128 ? 1 : 0;
    }
    EXPECT_EQ(1, onPlane);
}

TEST(DynamicMesh, MergingNeedsASharedEdgeStrictConvexityAndAtMostSixVertices)
{
    auto poly = [](std::initializer_list<Vector3f> points)
    {
        dynamic_array<Vector3f> p(kMemTempAlloc);
        for (const Vector3f& v : points)
            p.push_back(v);
        return p;
    };
    const Vector3f a(0, 0, 0), b(0, 0, 1), c(1, 0, 1), d(1, 0, 0);
    dynamic_array<Vector3f> merged(kMemTempAlloc);
    ASSERT_GT(DynamicMeshTurn(a, b, c), 0.0f);
    EXPECT_TRUE(DynamicMesh::MergePolygons(merged, poly({a, b, c}), poly({a, c, d})));
    EXPECT_EQ(4u, merged.size());
    // A dart: the shared diagonal's far corner bends inwards.
    const Vector3f dent(0.3f, 0, 0.4f);
    EXPECT_FALSE(DynamicMesh::MergePolygons(merged, poly({a, b, dent}), poly({a, dent, d})));
    // Collinear result corners (turn 0) are refused.
    EXPECT_FALSE(DynamicMesh::MergePolygons(merged, poly({a, b, c}), poly({a, c, Vector3f(2, 0, 1)})));
    // No shared edge.
    EXPECT_FALSE(DynamicMesh::MergePolygons(merged, poly({a, b, c}), poly({d, Vector3f(2, 0, 0), Vector3f(2, 0, 1)})));
    // Four triangles of a hexagon fan merge into one piece of six in one pass when the later
    // pieces are met in the order that grows it.
    dynamic_array<dynamic_array<Vector3f>> pieces(kMemTempAlloc);
    Vector3f hex[6];
    for (int i = 0; i < 6; ++i)
        hex[i] = Vector3f(std::cos(-i * 1.0471976f), 0, std::sin(-i * 1.0471976f));
    ASSERT_GT(DynamicMeshTurn(hex[0], hex[1], hex[2]), 0.0f);
    for (int i : {1, 4, 3, 2})
        pieces.push_back(poly({hex[0], hex[i], hex[i + 1]}));
    DynamicMesh::MergePieces(pieces);
    ASSERT_EQ(1u, pieces.size());
    EXPECT_EQ(6u, pieces[0].size());
}

TEST(DynamicMesh, FinalizingCollapsesSliversRenumbersAndLinksNeighbours)
{
    DynamicMesh mesh(0.01f);
    const float e = 1e-5f;
    const int a = mesh.PushVertex(Vector3f(0, 0, 0)), b = mesh.PushVertex(Vector3f(0, 0, 1)),
              c = mesh.PushVertex(Vector3f(1, 0, 1)), d = mesh.PushVertex(Vector3f(1, 0, 0)),
              s = mesh.PushVertex(Vector3f(1 + e, 0, 1 + e)), unused = mesh.PushVertex(Vector3f(9, 0, 9)),
              f = mesh.PushVertex(Vector3f(2, 0, 1)), g = mesh.PushVertex(Vector3f(2, 0, 0));
    (void)unused;
    const uint16_t quad[4] = {uint16_t(a), uint16_t(b), uint16_t(c), uint16_t(d)};
    const uint16_t sliver[3] = {uint16_t(d), uint16_t(c), uint16_t(s)};
    const uint16_t right[4] = {uint16_t(d), uint16_t(c), uint16_t(f), uint16_t(g)};
    const uint16_t twice[4] = {uint16_t(a), uint16_t(a), uint16_t(b), uint16_t(b)};
    mesh.AddSourcePolygon(quad, 4, 0);
    mesh.AddSourcePolygon(sliver, 3, 1);
    mesh.AddSourcePolygon(twice, 4, 2);
    mesh.AddSourcePolygon(right, 4, 3);
    ASSERT_GT(DynamicMeshTurn(mesh.GetVertices()[d], mesh.GetVertices()[c], mesh.GetVertices()[f]), 0.0f);
    mesh.FinalizeMesh();

    // The sliver went and its short edge's start (c) became s everywhere; the doubled polygon
    // fell to two vertices and went too.
    ASSERT_EQ(2u, mesh.GetPolys().size());
    EXPECT_EQ(6u, mesh.GetVertices().size());
    for (size_t i = 0; i < mesh.GetPolys().size(); ++i)
    {
        const DynamicMesh::Poly& p = mesh.GetPolys()[i];
        EXPECT_EQ(4, p.vertexCount);
        EXPECT_EQ(1, p.changed);
        bool hasSurvivor = false;
        for (int k = 0; k < p.vertexCount; ++k)
            hasSurvivor |= mesh.GetVertices()[p.vertices[k]].x == 1 + e;
        EXPECT_TRUE(hasSurvivor);
    }
    // The two quads share the edge d - s and name each other there.
    const DynamicMesh::Poly& p0 = mesh.GetPolys()[0];
    const DynamicMesh::Poly& p1 = mesh.GetPolys()[1];
    int links0 = 0, links1 = 0;
    for (int k = 0; k < 4; ++k)
    {
        links0 += p0.neighbours[k] == 2 ? 1 : 0;
        links1 += p1.neighbours[k] == 1 ? 1 : 0;
        EXPECT_TRUE(p0.neighbours[k] == 0 || p0.neighbours[k] == 2);
    }
    EXPECT_EQ(1, links0);
    EXPECT_EQ(1, links1);
}
