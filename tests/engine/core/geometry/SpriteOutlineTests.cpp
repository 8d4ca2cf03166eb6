#include "engine/core/geometry/SpriteOutline.h"
#include "tests/engine/core/log/LogTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// An RGBA image whose alpha comes from a predicate over the pixel position.
struct Image
{
    int width, height;
    std::vector<uint32_t> pixels;

    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0u) {}
    void SetAlpha(int x, int y, uint8_t a) { pixels[x + y * width] = (uint32_t(a) << 24) | 0x00FFFFFFu; }
    template <typename F>
    void Fill(F solid, uint8_t alpha = 255)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (solid(x, y))
                    SetAlpha(x, y, alpha);
    }
    const uint32_t* data() const { return pixels.empty() ? nullptr : pixels.data(); }
};

// A square solid ring of the given thickness around a transparent middle.
Image Ring(int size, int thickness)
{
    Image img(size, size);
    img.Fill([&](int x, int y) {
        return x < thickness || y < thickness || x >= size - thickness || y >= size - thickness;
    });
    return img;
}

float SignedArea(const dynamic_array<OutlineVertex>& v)
{
    float a = 0.0f;
    for (size_t i = 0; i < v.size(); ++i)
    {
        const OutlineVertex& p = v[i];
        const OutlineVertex& q = v[(i + 1) % v.size()];
        a += p.x * q.y - p.y * q.x;
    }
    return a * 0.5f;
}

bool SegmentsCross(const OutlineVertex& a, const OutlineVertex& b, const OutlineVertex& c, const OutlineVertex& d)
{
    auto orient = [](const OutlineVertex& p, const OutlineVertex& q, const OutlineVertex& r) {
        const double v = (double(q.x) - p.x) * (double(r.y) - p.y) - (double(q.y) - p.y) * (double(r.x) - p.x);
        return (v > 0) - (v < 0);
    };
    return orient(a, b, c) * orient(a, b, d) < 0 && orient(c, d, a) * orient(c, d, b) < 0;
}

bool SelfCrossing(const dynamic_array<OutlineVertex>& v)
{
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 2; j < n; ++j)
        {
            if (i == 0 && j == n - 1)
                continue;
            if (SegmentsCross(v[i], v[(i + 1) % n], v[j], v[(j + 1) % n]))
                return true;
        }
    return false;
}

void Generate(OutlineTracer& t, const Image& img, int holes = 1, int extrusion = 0, int mode = 1, float detail = 0.0f,
              unsigned tolerance = 0)
{
    GenerateOutlines(t, img.data(), img.width, img.height, tolerance, holes, extrusion, mode, detail, 0.0f);
}
} // namespace

struct TinyImageCase
{
    const char* name;
    int width, height;
    bool opaque;
    size_t contours;
};

class OutlineSmallImages : public testing::TestWithParam<TinyImageCase>
{
};

TEST_P(OutlineSmallImages, AreaBelowFourIsDropped)
{
    const TinyImageCase& c = GetParam();
    Image img(c.width, c.height);
    if (c.opaque)
        img.Fill([](int, int) { return true; });
    OutlineTracer t;
    Generate(t, img);
    EXPECT_EQ(t.contours.size(), c.contours);
    float rect[4];
    EXPECT_EQ(GetOutlinesBounds(t, rect), c.contours > 0);
    dynamic_array<Vector2f> verts;
    dynamic_array<uint16_t> indices;
    TriangulateOutlines(t, verts, indices, true);
    EXPECT_EQ(indices.empty(), c.contours == 0);
}

INSTANTIATE_TEST_SUITE_P(Images, OutlineSmallImages,
                         testing::Values(TinyImageCase{"Empty", 0, 0, false, 0}, TinyImageCase{"OnePixel", 1, 1, true, 0},
                                         TinyImageCase{"OneTransparent", 1, 1, false, 0},
                                         TinyImageCase{"TwoByTwo", 2, 2, true, 1},
                                         TinyImageCase{"Transparent", 16, 16, false, 0},
                                         TinyImageCase{"FullyOpaque", 16, 16, true, 1}),
                         [](const testing::TestParamInfo<TinyImageCase>& info) { return std::string(info.param.name); });

TEST(Outline, OpaqueImageTracesItsBorder)
{
    Image img(16, 16);
    img.Fill([](int, int) { return true; });
    OutlineTracer t;
    Generate(t, img);
    ASSERT_EQ(t.contours.size(), 1u);
    const OutlineContour& c = t.contours[0];
    EXPECT_EQ(c.sign, '+');
    EXPECT_FLOAT_EQ(c.area, 256.0f);
    EXPECT_FLOAT_EQ(SignedArea(c.vertices), 256.0f);  // counter-clockwise, whole image
    float rect[4];
    ASSERT_TRUE(GetOutlinesBounds(t, rect));
    EXPECT_EQ(rect[0], 0.0f);
    EXPECT_EQ(rect[1], 0.0f);
    EXPECT_EQ(rect[2], 16.0f);
    EXPECT_EQ(rect[3], 16.0f);
}

TEST(Outline, AlphaEqualToToleranceIsTransparent)
{
    Image img(4, 4);
    img.Fill([](int, int) { return true; }, 100);
    OutlineTracer atTolerance, above;
    Generate(atTolerance, img, 1, 0, 1, 0.0f, 100);
    Generate(above, img, 1, 0, 1, 0.0f, 99);
    EXPECT_TRUE(atTolerance.contours.empty());
    EXPECT_EQ(above.contours.size(), 1u);
}

struct RingCase
{
    const char* name;
    int size, thickness, holeDetection;
    float detail;
    size_t contours;
};

class OutlineRings : public testing::TestWithParam<RingCase>
{
};

TEST_P(OutlineRings, HolesFollowDetectionAndSize)
{
    const RingCase& c = GetParam();
    OutlineTracer t;
    Generate(t, Ring(c.size, c.thickness), c.holeDetection, 0, 1, c.detail);
    ASSERT_EQ(t.contours.size(), c.contours);
    EXPECT_EQ(t.contours[0].sign, '+');
    if (c.contours == 2)
    {
        const OutlineContour& hole = t.contours[1];
        EXPECT_EQ(hole.sign, '-');
        // Traced around the corners no solid pixel touches.
        const float inner = float(c.size - 2 * c.thickness - 2);
        EXPECT_FLOAT_EQ(hole.area, inner * inner);
        EXPECT_LT(SignedArea(hole.vertices), 0.0f);  // holes run the other way
    }
}

INSTANTIATE_TEST_SUITE_P(Rings, OutlineRings,
                         testing::Values(RingCase{"FourByFourHole", 8, 2, 1, 0.0f, 2},
                                         RingCase{"HoleDetectionOff", 8, 2, 0, 0.0f, 1},
                                         RingCase{"ThreeByThreeHoleIsTooSmall", 7, 2, 1, 0.0f, 1},
                                         RingCase{"AutoDetailDropsSmallHole", 8, 2, 1, -1.0f, 1},
                                         RingCase{"AutoDetailKeepsLargeHole", 24, 2, 1, -1.0f, 2}),
                         [](const testing::TestParamInfo<RingCase>& info) { return std::string(info.param.name); });

TEST(Outline, ExtrusionOneGrowsPixelIntoPlus)
{
    Image img(5, 5);
    img.SetAlpha(2, 2, 255);
    OutlineVertexGrid grid;
    BuildVertexGrid(grid, img.data(), 5, 5, 0, 1);
    EXPECT_EQ(grid.GetWidth(), 6);
    // The plus: (2,2) and its four neighbours; the diagonal pixels stay transparent.
    for (const int* p : {(const int[]){1, 2}, (const int[]){3, 2}, (const int[]){2, 1}, (const int[]){2, 3}})
    {
        EXPECT_TRUE(grid.Get(p[0], p[1]));
        EXPECT_TRUE(grid.Get(p[0] + 1, p[1] + 1));
    }
    EXPECT_FALSE(grid.Get(1, 1));
    EXPECT_FALSE(grid.Get(4, 4));
    EXPECT_FALSE(grid.Get(-1, 0));  // outside reads are false

    OutlineTracer t;
    Generate(t, img, 1, 1, 1, 0.0f);
    ASSERT_EQ(t.contours.size(), 1u);
    // The corner grid is traced with diagonal steps across the plus's notches: an octagon.
    EXPECT_FLOAT_EQ(t.contours[0].area, 7.0f);
}

namespace
{
Image Disc(float wobble)
{
    Image img(64, 64);
    img.Fill([&](int x, int y) {
        const float dx = x + 0.5f - 32.0f, dy = y + 0.5f - 32.0f;
        const float r = 20.0f + wobble * std::sin(std::atan2(dy, dx) * 5.0f);
        return dx * dx + dy * dy < r * r;
    });
    return img;
}
} // namespace

TEST(Outline, AreaDrivenSimplificationEndsOneBelowTargetWhenEveryRemovalSucceeds)
{
    // A clockwise ring (the way holes run): each vertex is cut off as a triangle, every removal
    // succeeds, and holes are not clipped afterwards.
    Vector2f ring[24];
    for (int i = 0; i < 24; ++i)
        ring[i] = Vector2f(256.0f + 200.0f * std::cos(-i * 6.2831853f / 24), 256.0f + 200.0f * std::sin(-i * 6.2831853f / 24));
    OutlineContour c(ring, 24, 512, 512, '-', 0.0f, 0.0f);
    const int n = static_cast<int>(c.savedVertices.size());
    ASSERT_GE(n, 20);
    for (float detail : {0.3f, 0.6f, 1.0f, 5.0f})
    {
        c.Simplify(1, detail);
        const int target = std::max(static_cast<int>(n * (1.0f - std::min(detail, 1.0f))), 5);
        EXPECT_EQ(static_cast<int>(c.vertices.size()), target - 1) << detail;
        EXPECT_FALSE(SelfCrossing(c.vertices)) << detail;
    }
}

TEST(Outline, SimplifyingDiscKeepsOutlineSimple)
{
    OutlineTracer t;
    Generate(t, Disc(0.0f), 1, 0, 1, 0.0f);
    ASSERT_EQ(t.contours.size(), 1u);
    OutlineContour& c = t.contours[0];
    for (float detail : {0.3f, 1.0f})
    {
        c.Simplify(1, detail);
        EXPECT_GE(c.vertices.size(), 4u);
        EXPECT_LT(c.vertices.size(), c.savedVertices.size());
        EXPECT_FALSE(SelfCrossing(c.vertices));
        for (const OutlineVertex& v : c.vertices)
        {
            // Clipped to the traced bounds.
            EXPECT_GE(v.x, c.minX);
            EXPECT_LE(v.x, c.maxX);
            EXPECT_GE(v.y, c.minY);
            EXPECT_LE(v.y, c.maxY);
        }
    }
}

TEST(Outline, SimplifyingConcaveStarNeverCrosses)
{
    OutlineTracer t;
    Generate(t, Disc(7.0f), 1, 0, 1, 0.0f);
    ASSERT_EQ(t.contours.size(), 1u);
    OutlineContour& c = t.contours[0];
    const size_t n = c.savedVertices.size();
    for (float detail : {0.3f, 0.6f, 1.0f})
    {
        c.Simplify(1, detail);
        EXPECT_GE(c.vertices.size(), 4u) << detail;
        EXPECT_LT(c.vertices.size(), n) << detail;
        EXPECT_FALSE(SelfCrossing(c.vertices)) << detail;
        EXPECT_GT(SignedArea(c.vertices), 0.0f);
    }
    // Farthest-point refinement keeps at most the target number of vertices.
    c.Simplify(0, 0.8f);
    EXPECT_LE(static_cast<int>(c.vertices.size()), std::max(static_cast<int>(n * 0.2f), 2));
    EXPECT_GE(c.vertices.size(), 3u);
    EXPECT_FALSE(SelfCrossing(c.vertices));
}

TEST(Outline, TriangulationCoversOutlineMinusHoles)
{
    OutlineTracer t;
    Generate(t, Ring(12, 3), 1, 0, 1, 0.0f);
    ASSERT_EQ(t.contours.size(), 2u);
    const float expected = SignedArea(GetContourCopy(t, 0).vertices) + SignedArea(GetContourCopy(t, 1).vertices);
    dynamic_array<Vector2f> verts;
    dynamic_array<uint16_t> indices;
    TriangulateOutlines(t, verts, indices, true);
    ASSERT_EQ(indices.size() % 3, 0u);
    float area = 0.0f;
    for (size_t i = 0; i < indices.size(); i += 3)
    {
        ASSERT_LT(indices[i + 2], verts.size());
        const Vector2f a = verts[indices[i]], b = verts[indices[i + 1]], c = verts[indices[i + 2]];
        area += std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) * 0.5f;
    }
    EXPECT_NEAR(area, expected, 1e-3f);
    // Vertices are shared, not repeated.
    for (size_t i = 0; i < verts.size(); ++i)
        for (size_t j = i + 1; j < verts.size(); ++j)
            EXPECT_FALSE(verts[i] == verts[j]);
}

TEST(Outline, ContourCopyDropsCollinearVertices)
{
    const Vector2f square[8] = {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}};
    OutlineContour c(square, 8, 10, 10, '+', 100.0f, 0.0f);
    OutlineTracer t;
    c.vertices.clear();
    for (const Vector2f& p : square)
    {
        OutlineVertex v = {};
        v.x = p.x;
        v.y = p.y;
        c.vertices.push_back(v);
    }
    t.contours.push_back(c);
    const OutlineContour copy = GetContourCopy(t, 0);
    EXPECT_EQ(copy.vertices.size(), 4u);
    EXPECT_EQ(t.contours[0].vertices.size(), 8u);

    // Bounds of an empty contour: min at the image size, max at the smallest float.
    OutlineContour empty;
    empty.SetImageSize(7, 9);
    EXPECT_EQ(empty.minX, 7.0f);
    EXPECT_EQ(empty.minY, 9.0f);
    EXPECT_EQ(empty.maxX, FLT_MIN);
}

TEST(Outline, TriangulationRefusesMoreVerticesThanSixteenBitIndicesReach)
{
    // A comb of 70,000 points (a zigzag bottom edge under a straight top), filled in directly
    // as the sprite code does with its own paths: its indices would wrap past 65,535 and
    // join the wrong vertices.
    const int kPoints = 70000;
    std::vector<Vector2f> comb;
    for (int i = 0; i < kPoints - 2; ++i)
        comb.push_back(Vector2f(0.5f * static_cast<float>(i), (i & 1) ? 0.0f : 1.0f));
    comb.push_back(Vector2f(0.5f * static_cast<float>(kPoints - 3), 10.0f));
    comb.push_back(Vector2f(0.0f, 10.0f));
    OutlineTracer t;
    t.contours.push_back(OutlineContour(comb.data(), kPoints, 35000, 12, '+', 0.0f, 0.0f));
    dynamic_array<Vector2f> verts;
    dynamic_array<uint16_t> indices;
    verts.push_back(Vector2f(1.0f, 1.0f)); // cleared either way
    ConsoleCapture console;
    TriangulateOutlines(t, verts, indices, true);
    EXPECT_TRUE(verts.empty());
    EXPECT_TRUE(indices.empty());
    EXPECT_NE(console.Text().find("Sprite outline needs 70000 vertices; a sprite mesh holds at most 65536."),
              std::string::npos)
        << console.Text();
}
