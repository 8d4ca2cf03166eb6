#include "engine/core/geometry/Polygon2D.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include "tests/engine/core/log/LogTestSupport.h"

namespace
{
const char kOutOfBounds[] = "Failed setting path. Index is out of bounds.";

Polygon2DPath MakePath(std::initializer_list<Vector2f> points)
{
    return Polygon2DPath(points, kMemTempAlloc);
}

class FakeSprite : public SpriteShapeSource
{
public:
    Polygon2DPathList shape{kMemTempAlloc};
    Polygon2DPathList outline{kMemTempAlloc};
    mutable int lastExtrusion = -99;
    mutable int lastTolerance = -1;
    const Polygon2DPathList& GetPhysicsShape() const override { return shape; }
    void GenerateOutline(int alphaTolerance, int, int extrusion, float, Polygon2DPathList& out) const override
    {
        lastExtrusion = extrusion;
        lastTolerance = alphaTolerance;
        out = outline;
    }
};
} // namespace

TEST(Polygon2D, SetPathBoundsAndFirstPathCreation)
{
    ConsoleCapture console;
    Polygon2D poly(kMemPhysics2D);
    poly.SetPath(1, MakePath({{1, 2}}));
    EXPECT_EQ(poly.GetPathCount(), 0);
    EXPECT_NE(console.Text().find(kOutOfBounds), std::string::npos);

    console.Clear();
    poly.SetPath(0, MakePath({{1, 2}, {3, 4}}));
    ASSERT_EQ(poly.GetPathCount(), 1);
    EXPECT_EQ(poly.GetPath(0).size(), 2u);
    EXPECT_EQ(poly.GetPath(0)[1], Vector2f(3, 4));
    EXPECT_EQ(poly.GetPath(0).get_memory_label(), kMemPhysics2D);
    EXPECT_EQ(console.Text(), "");

    poly.SetPath(-1, MakePath({{9, 9}}));
    EXPECT_NE(console.Text().find(kOutOfBounds), std::string::npos);
    EXPECT_EQ(poly.GetPath(0)[0], Vector2f(1, 2));

    // A path set from itself keeps its points.
    poly.SetPath(0, poly.GetPath(0));
    EXPECT_EQ(poly.GetPath(0)[1], Vector2f(3, 4));
}

TEST(Polygon2D, PathCountGrowsAndShrinks)
{
    Polygon2D poly(kMemPhysics2D);
    poly.SetPathCount(1);
    poly.SetPath(0, MakePath({{1, 1}, {2, 2}}));
    poly.SetPathCount(3);
    EXPECT_EQ(poly.GetPathCount(), 3);
    EXPECT_EQ(poly.GetPath(0).size(), 2u);
    EXPECT_TRUE(poly.GetPath(2).empty());
    EXPECT_EQ(poly.GetPath(2).get_memory_label(), kMemPhysics2D);
    poly.SetPathCount(0);
    EXPECT_EQ(poly.GetPathCount(), 0);
}

TEST(Polygon2D, RegularPolygonAndDefaultSquare)
{
    Polygon2D poly;
    poly.CreateRegularPolygon(4, Vector2f(1, 1), Vector2f(0, 0));
    ASSERT_EQ(poly.GetPathCount(), 1);
    const Vector2f expected[4] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    ASSERT_EQ(poly.GetPath(0).size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(poly.GetPath(0)[i].x, expected[i].x, 1e-6f);
        EXPECT_NEAR(poly.GetPath(0)[i].y, expected[i].y, 1e-6f);
    }
    poly.CreateRegularPolygon(5, Vector2f(2, 3), Vector2f(10, 20));
    EXPECT_EQ(poly.GetPath(0).size(), 5u);
    EXPECT_EQ(poly.GetPath(0)[0], Vector2f(10, 23));
    poly.CreateRegularPolygon(0, Vector2f(1, 1), Vector2f(0, 0));
    EXPECT_EQ(poly.GetPathCount(), 1);
    EXPECT_TRUE(poly.GetPath(0).empty());

    Polygon2D square;
    square.SetDefaultSquare();
    ASSERT_EQ(square.GetPath(0).size(), 4u);
    EXPECT_EQ(square.GetPath(0)[0], Vector2f(-1, -1));
    EXPECT_EQ(square.GetPath(0)[2], Vector2f(1, 1));
}

TEST(Polygon2D, ZeroNonFinitePoints)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Polygon2D poly;
    poly.SetPath(0, MakePath({{nan, 2}, {3, inf}, {-inf, 1}, {4, 5}, {std::numeric_limits<float>::max(), 1}}));
    poly.ZeroNonFinitePoints();
    const Polygon2DPath& p = poly.GetPath(0);
    EXPECT_EQ(p[0], Vector2f(0, 0));
    EXPECT_EQ(p[1], Vector2f(0, 0));
    EXPECT_EQ(p[2], Vector2f(0, 0));
    EXPECT_EQ(p[3], Vector2f(4, 5));
    EXPECT_EQ(p[4].x, std::numeric_limits<float>::max());
}

TEST(Polygon2D, GenerateFromSpriteShapeOrOutline)
{
    FakeSprite sprite;
    sprite.shape.push_back(MakePath({{0.1f, 0.2f}, {0.3f, 0.7f}, {1e-30f, -0.0f}}));
    sprite.outline.push_back(MakePath({{5, 5}, {6, 5}, {6, 6}}));
    sprite.outline.push_back(MakePath({{7, 7}, {8, 7}, {8, 8}}));
    Polygon2D poly;
    poly.SetPathCount(4);
    poly.GenerateFromSprite(sprite, Vector2f(0, 0), 200, 1, 0.25f);
    ASSERT_EQ(poly.GetPathCount(), 1);
    ASSERT_EQ(poly.GetPath(0).size(), 3u);
    EXPECT_EQ(std::memcmp(poly.GetPath(0).data(), sprite.shape[0].data(), 3 * sizeof(Vector2f)), 0);
    EXPECT_EQ(sprite.lastExtrusion, -99);  // the shape was used, no outline generated

    sprite.shape.clear();
    poly.GenerateFromSprite(sprite, Vector2f(1, -1), 200, 1, 0.25f);
    EXPECT_EQ(sprite.lastExtrusion, 1);
    EXPECT_EQ(sprite.lastTolerance, 200);
    ASSERT_EQ(poly.GetPathCount(), 2);
    EXPECT_EQ(poly.GetPath(1)[2], Vector2f(9, 7));
}
