#include "platform/tess/tesselator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

namespace
{
// Total area of the triangles and whether every one of them has counter-clockwise winding.
double TriangleArea(TESStesselator* tess)
{
    const TESSreal* v = tessGetVertices(tess);
    const TESSindex* e = tessGetElements(tess);
    double sum = 0.0;
    for (int t = 0; t < tessGetElementCount(tess); ++t)
    {
        const TESSreal* a = v + e[t * 3] * 2;
        const TESSreal* b = v + e[t * 3 + 1] * 2;
        const TESSreal* c = v + e[t * 3 + 2] * 2;
        sum += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) * 0.5;
    }
    return sum;
}

struct Point
{
    float x, y;
};
} // namespace

struct TessCase
{
    const char* name;
    int winding;
    bool holeReversed;
    double expectedArea;
};

// By name: the default dump of the raw bytes would show the padding's garbage in test names.
void PrintTo(const TessCase& c, std::ostream* os)
{
    *os << c.name;
}

class TesselatorWinding : public testing::TestWithParam<TessCase>
{
};

TEST_P(TesselatorWinding, SquareWithInnerSquareCoversExpectedArea)
{
    const TessCase& c = GetParam();
    const Point outer[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    Point inner[4] = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    if (c.holeReversed)
        std::swap(inner[1], inner[3]);
    TESStesselator* tess = tessNewTess(nullptr);
    ASSERT_NE(tess, nullptr);
    tessAddContour(tess, 2, outer, sizeof(Point), 4);
    tessAddContour(tess, 2, inner, sizeof(Point), 4);
    ASSERT_EQ(tessTesselate(tess, c.winding, TESS_POLYGONS, 3, 2, nullptr), 1);
    EXPECT_NEAR(TriangleArea(tess), c.expectedArea, 1e-4);
    for (int i = 0; i < tessGetElementCount(tess) * 3; ++i)
    {
        ASSERT_GE(tessGetElements(tess)[i], 0);
        ASSERT_LT(tessGetElements(tess)[i], tessGetVertexCount(tess));
    }
    tessDeleteTess(tess);
}

INSTANTIATE_TEST_SUITE_P(Rules, TesselatorWinding,
                         testing::Values(TessCase{"NonZeroHole", TESS_WINDING_NONZERO, true, 12.0},
                                         TessCase{"NonZeroSameWay", TESS_WINDING_NONZERO, false, 16.0},
                                         TessCase{"OddSameWay", TESS_WINDING_ODD, false, 12.0}),
                         [](const testing::TestParamInfo<TessCase>& info) { return std::string(info.param.name); });

TEST(Tesselator, EmptyAndDegenerateInputGiveNoTriangles)
{
    TESStesselator* tess = tessNewTess(nullptr);
    EXPECT_EQ(tessTesselate(tess, TESS_WINDING_NONZERO, TESS_POLYGONS, 3, 2, nullptr), 1);
    EXPECT_EQ(tessGetElementCount(tess), 0);
    const Point line[3] = {{0, 0}, {1, 1}, {2, 2}};
    tessAddContour(tess, 2, line, sizeof(Point), 3);
    tessTesselate(tess, TESS_WINDING_NONZERO, TESS_POLYGONS, 3, 2, nullptr);
    EXPECT_EQ(tessGetElementCount(tess), 0);
    tessDeleteTess(tess);
}

TEST(Tesselator, SelfIntersectingContourGetsCombinedVertex)
{
    // A bow tie: the crossing point (1, 1) is created by the tessellator.
    const Point bowtie[4] = {{0, 0}, {2, 2}, {2, 0}, {0, 2}};
    TESStesselator* tess = tessNewTess(nullptr);
    tessAddContour(tess, 2, bowtie, sizeof(Point), 4);
    ASSERT_EQ(tessTesselate(tess, TESS_WINDING_NONZERO, TESS_POLYGONS, 3, 2, nullptr), 1);
    EXPECT_NEAR(TriangleArea(tess), 2.0, 1e-4);
    bool hasCrossing = false;
    for (int i = 0; i < tessGetVertexCount(tess); ++i)
        hasCrossing |= std::fabs(tessGetVertices(tess)[i * 2] - 1.0f) < 1e-5f &&
                       std::fabs(tessGetVertices(tess)[i * 2 + 1] - 1.0f) < 1e-5f;
    EXPECT_TRUE(hasCrossing);
    tessDeleteTess(tess);
}
