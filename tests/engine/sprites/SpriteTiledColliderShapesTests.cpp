#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include "engine/player/jobs/JobQueue.h"
#include "engine/sprites/SpriteTiledColliderShapes.h"

namespace spritetiledcollidershapestests
{
// A 1 x 1 unit sprite with its pivot in the middle and a border of 0.25 on every side.
SpriteTilingInfo Info(int drawMode, const Vector2f& size, float border = 0.25f, bool adaptive = false)
{
    SpriteTilingInfo info;
    info.border = Vector4f(border, border, border, border);
    info.pivot = Vector2f(0.5f, 0.5f);
    info.oldSize = Vector2f(1, 1);
    info.newSize = size;
    info.drawMode = drawMode;
    info.adaptiveTiling = adaptive;
    info.adaptiveTilingThreshold = 0.5f;
    return info;
}

Polygon2DPathList Square(float half, float extraFirst = 0.0f)
{
    Polygon2DPathList paths(kMemTempAlloc);
    paths.push_back(Polygon2DPath(kMemTempAlloc));
    paths[0].push_back(Vector2f(-half, -half));
    if (extraFirst > 0.0f)
        paths[0].push_back(Vector2f(-half + extraFirst, -half));
    paths[0].push_back(Vector2f(half, -half));
    paths[0].push_back(Vector2f(half, half));
    paths[0].push_back(Vector2f(-half, half));
    return paths;
}

float Area(const Polygon2DPath& p)
{
    float a = 0.0f;
    for (size_t i = 0; i < p.size(); ++i)
    {
        const Vector2f& u = p[i];
        const Vector2f& v = p[(i + 1) % p.size()];
        a += (u.x * v.y - v.x * u.y) * 0.5f;
    }
    return std::fabs(a);
}

void Bounds(const Polygon2DPathList& paths, Vector2f& lo, Vector2f& hi)
{
    lo = Vector2f(1e9f, 1e9f);
    hi = Vector2f(-1e9f, -1e9f);
    for (const Polygon2DPath& p : paths)
        for (const Vector2f& v : p)
        {
            lo = Vector2f(std::min(lo.x, v.x), std::min(lo.y, v.y));
            hi = Vector2f(std::max(hi.x, v.x), std::max(hi.y, v.y));
        }
}

class SpriteTiledColliderShapes : public ::testing::Test
{
protected:
    void SetUp() override { CreateJobSystem(); }
    void TearDown() override { DestroyJobSystem(); }
};

// A sliced sprite drawn at twice its size with an outline inset 0.1 from its edges: one path per
// cell, the corners keep their distance from the drawn corners and the edges stretch.
TEST_F(SpriteTiledColliderShapes, SlicedOutlineKeepsItsCorners)
{
    Polygon2DPathList out(kMemDefault); // written by the jobs
    JobFence fence;
    GenerateTiledColliderOutlines(fence, Info(1, Vector2f(2, 2)), 3, Square(0.4f), out, 0.0025f);
    SyncFence(fence);
    ASSERT_EQ(out.size(), 9u);
    Vector2f lo, hi;
    Bounds(out, lo, hi);
    EXPECT_NEAR(lo.x, -0.9f, 1e-5f);
    EXPECT_NEAR(lo.y, -0.9f, 1e-5f);
    EXPECT_NEAR(hi.x, 0.9f, 1e-5f);
    EXPECT_NEAR(hi.y, 0.9f, 1e-5f);
    float area = 0.0f;
    for (const Polygon2DPath& p : out)
        area += Area(p);
    EXPECT_NEAR(area, 1.8f * 1.8f, 1e-4f);
    // The first cell (lower left) is the corner piece: from the inset corner to the seams.
    Bounds(Polygon2DPathList(1, out[0], kMemTempAlloc), lo, hi);
    EXPECT_NEAR(lo.x, -0.9f, 1e-5f);
    EXPECT_NEAR(hi.x, -0.75f, 1e-5f);
}

// Continuous tiling of 1.5 tiles in the (only) centre cell: the second tile's piece is cut at
// half the tile width.
TEST_F(SpriteTiledColliderShapes, ContinuousTilingCutsThePartialTile)
{
    Polygon2DPathList out(kMemDefault); // written by the jobs
    GenerateTiledColliderOutlinesNow(Info(2, Vector2f(1.5f, 1), 0.0f), 3, Square(0.5f), out, 0.0025f);
    ASSERT_EQ(out.size(), 2u);
    Vector2f lo, hi;
    Bounds(Polygon2DPathList(1, out[0], kMemTempAlloc), lo, hi);
    EXPECT_NEAR(lo.x, -0.75f, 1e-5f);
    EXPECT_NEAR(hi.x, 0.25f, 1e-5f);
    Bounds(Polygon2DPathList(1, out[1], kMemTempAlloc), lo, hi);
    EXPECT_NEAR(lo.x, 0.25f, 1e-5f);
    EXPECT_NEAR(hi.x, 0.75f, 1e-5f);
    EXPECT_NEAR(Area(out[1]), 0.5f, 1e-5f);

    // Adaptive tiling stretches whole tiles instead: 2 tiles of 0.75 (the half tile left over
    // is above the threshold 0.25 of the tile).
    out.clear();
    SpriteTilingInfo adaptive = Info(2, Vector2f(1.5f, 1), 0.0f, true);
    adaptive.adaptiveTilingThreshold = 0.25f;
    GenerateTiledColliderOutlinesNow(adaptive, 3, Square(0.5f), out, 0.0025f);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(Area(out[1]), 0.75f, 1e-5f);
}

// Consecutive points closer than the tolerance: the second is dropped.
TEST_F(SpriteTiledColliderShapes, PointsWithinTheToleranceAreDropped)
{
    Polygon2DPathList out(kMemDefault); // written by the jobs
    GenerateTiledColliderOutlinesNow(Info(1, Vector2f(1, 1), 0.0f), 3, Square(0.5f, 0.001f), out, 0.0025f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 4u);
    out.clear();
    GenerateTiledColliderOutlinesNow(Info(1, Vector2f(1, 1), 0.0f), 3, Square(0.5f, 0.01f), out, 0.0025f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 5u);
}

// A box collider on a sliced sprite: one box spanning the mapped corners; on a tiled sprite with
// the box inside the middle band, one box per tile it covers.
TEST_F(SpriteTiledColliderShapes, BoxesOfSlicedAndTiledSprites)
{
    Polygon2DPathList out(kMemDefault); // written by the jobs
    GenerateTiledColliderBoxNow(Info(1, Vector2f(2, 3)), Vector4f(-0.5f, -0.5f, 0.5f, 0.5f), out, 0.0025f);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 4u);
    Vector2f lo, hi;
    Bounds(out, lo, hi);
    EXPECT_NEAR(lo.x, -1.0f, 1e-5f);
    EXPECT_NEAR(lo.y, -1.5f, 1e-5f);
    EXPECT_NEAR(hi.x, 1.0f, 1e-5f);
    EXPECT_NEAR(hi.y, 1.5f, 1e-5f);

    // The whole sprite on a tiled drawing: one box over the drawn size.
    out.clear();
    GenerateTiledColliderBoxNow(Info(2, Vector2f(2, 1)), Vector4f(-0.5f, -0.5f, 0.5f, 0.5f), out, 0.0025f);
    ASSERT_EQ(out.size(), 1u);
    Bounds(out, lo, hi);
    EXPECT_NEAR(lo.x, -1.0f, 1e-5f);
    EXPECT_NEAR(hi.x, 1.0f, 1e-5f);

    // A box inside the upper-right corner cell keeps its size there.
    out.clear();
    GenerateTiledColliderBoxNow(Info(1, Vector2f(2, 2)), Vector4f(0.3f, 0.3f, 0.45f, 0.45f), out, 0.0025f);
    ASSERT_EQ(out.size(), 1u);
    Bounds(out, lo, hi);
    EXPECT_NEAR(lo.x, 0.8f, 1e-5f);
    EXPECT_NEAR(hi.y, 0.95f, 1e-5f);
}

// A box narrower than the middle band on a continuously tiled sprite: one box per tile of the
// middle column, each inset like the box is inset in the band.
TEST_F(SpriteTiledColliderShapes, BoxInsideTheMiddleBandRepeatsPerTile)
{
    Polygon2DPathList out(kMemDefault);
    GenerateTiledColliderBoxNow(Info(2, Vector2f(3, 1)), Vector4f(-0.2f, -0.5f, 0.2f, 0.5f), out, 0.0025f);
    ASSERT_EQ(out.size(), 5u);
    for (size_t c = 0; c < out.size(); ++c)
    {
        Vector2f lo, hi;
        Bounds(Polygon2DPathList(1, out[c], kMemTempAlloc), lo, hi);
        EXPECT_NEAR(lo.x, -1.2f + 0.5f * float(c), 1e-4f) << "tile " << c;
        EXPECT_NEAR(hi.x, -0.8f + 0.5f * float(c), 1e-4f) << "tile " << c;
        EXPECT_NEAR(lo.y, -0.5f, 1e-4f);
        EXPECT_NEAR(hi.y, 0.5f, 1e-4f);
    }
}

TEST_F(SpriteTiledColliderShapes, SplitGivesEachCellItsPieceLocally)
{
    Polygon2DPathList cells[9] = {Polygon2DPathList(kMemTempAlloc), Polygon2DPathList(kMemTempAlloc),
                                  Polygon2DPathList(kMemTempAlloc), Polygon2DPathList(kMemTempAlloc),
                                  Polygon2DPathList(kMemTempAlloc), Polygon2DPathList(kMemTempAlloc),
                                  Polygon2DPathList(kMemTempAlloc), Polygon2DPathList(kMemTempAlloc),
                                  Polygon2DPathList(kMemTempAlloc)};
    SplitOutlineIntoNineSlices(Info(1, Vector2f(1, 1)), Square(0.5f), cells);
    for (int c = 0; c < 9; ++c)
    {
        ASSERT_EQ(cells[c].size(), 1u) << "cell " << c;
        Vector2f lo, hi;
        Bounds(cells[c], lo, hi);
        // Points are local to the cell's lower-left corner.
        EXPECT_NEAR(lo.x, 0.0f, 1e-5f) << "cell " << c;
        EXPECT_NEAR(lo.y, 0.0f, 1e-5f) << "cell " << c;
        EXPECT_NEAR(hi.x, c % 3 == 1 ? 0.5f : 0.25f, 1e-5f) << "cell " << c;
        EXPECT_NEAR(Area(cells[c][0]), (c % 3 == 1 ? 0.5f : 0.25f) * (c / 3 == 1 ? 0.5f : 0.25f), 1e-5f);
    }
}

// Whether the point lies inside the path (even-odd; the paths here are convex or simple).
bool Inside(const Polygon2DPath& p, const Vector2f& q)
{
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        if ((p[i].y > q.y) != (p[j].y > q.y) &&
            q.x < (p[j].x - p[i].x) * (q.y - p[i].y) / (p[j].y - p[i].y) + p[i].x)
            in = !in;
    return in;
}

// A pill: borders that meet in the middle (0.5 + 0.5 of a 1 unit sprite), drawn longer than the
// sprite. The mesh stretches the seam between the two ends over the middle; the collider's shapes
// must cover the same area, else a body falls through the middle of a stretched pill platform.
// Rows: sliced, tiled continuous and adaptive, along x and along y, a square outline and an
// octagon (an outline that crosses the seam on slanted edges), and a concave outline crossing the
// seam four times (two separate stretched pieces with the gap between them kept open).
TEST_F(SpriteTiledColliderShapes, APillsMiddleIsCoveredByTheStretchedSeamsCrossSection)
{
    struct Row
    {
        const char* what;
        int drawMode;
        bool adaptive;
        bool alongX;
        int outline; // 0 square, 1 octagon, 2 comb of two teeth (concave)
    };
    const Row rows[] = {
        {"sliced along x, square", 1, false, true, 0},         {"tiled along x, square", 2, false, true, 0},
        {"adaptive along x, square", 2, true, true, 0},       {"sliced along y, square", 1, false, false, 0},
        {"tiled along y, square", 2, false, false, 0},         {"sliced along x, octagon", 1, false, true, 1},
        {"tiled along x, octagon", 2, false, true, 1},         {"sliced along x, two teeth", 1, false, true, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        SpriteTilingInfo info = Info(row.drawMode, row.alongX ? Vector2f(3, 1) : Vector2f(1, 3), 0.0f, row.adaptive);
        info.border = row.alongX ? Vector4f(0.5f, 0, 0.5f, 0) : Vector4f(0, 0.5f, 0, 0.5f);
        Polygon2DPathList outline(kMemTempAlloc);
        outline.push_back(Polygon2DPath(kMemTempAlloc));
        Polygon2DPath& path = outline[0];
        // Drawn along y the shapes are the x-along ones turned: outlines are written along x and
        // their coordinates swapped.
        const auto add = [&](float x, float y) { path.push_back(row.alongX ? Vector2f(x, y) : Vector2f(y, x)); };
        if (row.outline == 0)
        {
            add(-0.5f, -0.5f), add(0.5f, -0.5f), add(0.5f, 0.5f), add(-0.5f, 0.5f);
        }
        else if (row.outline == 1)
        {
            add(-0.25f, -0.5f), add(0.25f, -0.5f), add(0.5f, -0.25f), add(0.5f, 0.25f);
            add(0.25f, 0.5f), add(-0.25f, 0.5f), add(-0.5f, 0.25f), add(-0.5f, -0.25f);
        }
        else
        {
            // Two teeth joined at the left and right ends: the seam at x = 0 crosses at y = -0.5,
            // -0.1, 0.1 and 0.5, so the middle has two pieces with an open gap between them.
            add(-0.5f, -0.5f), add(0.5f, -0.5f), add(0.5f, 0.5f), add(-0.5f, 0.5f), add(-0.5f, 0.1f);
            add(0.25f, 0.1f), add(0.25f, -0.1f), add(-0.5f, -0.1f);
        }
        if (!row.alongX)
            std::reverse(path.begin(), path.end());
        Polygon2DPathList out(kMemDefault);
        GenerateTiledColliderOutlinesNow(info, 3, outline, out, 0.0025f);
        // Points along the long axis through the middle (and, for the teeth, inside each tooth
        // and in the gap between them).
        const float across[] = {row.outline == 2 ? -0.3f : 0.0f, row.outline == 2 ? 0.3f : 0.2f};
        for (float a : across)
            for (float t = -1.45f; t <= 1.45f; t += 0.05f)
            {
                const Vector2f q = row.alongX ? Vector2f(t, a) : Vector2f(a, t);
                bool covered = false;
                for (const Polygon2DPath& shape : out)
                    covered = covered || Inside(shape, q);
                EXPECT_TRUE(covered) << "the point " << q.x << ", " << q.y << " of the drawn pill lies in no shape";
            }
        if (row.outline == 2)
            for (float t = -1.45f; t <= 1.2f; t += 0.05f)
            {
                const Vector2f q = row.alongX ? Vector2f(t, 0.0f) : Vector2f(0.0f, t);
                for (const Polygon2DPath& shape : out)
                    EXPECT_FALSE(Inside(shape, q)) << "the gap between the teeth at " << t << " is closed";
            }
        float area = 0.0f;
        for (const Polygon2DPath& shape : out)
            area += Area(shape);
        // The octagon loses its four cut corners (0.03125 each); the teeth their gap, 0.2 high over the
        // left end (0.5), the middle (2) and the right end's first 0.25.
        const float drawn = row.outline == 0 ? 3.0f : row.outline == 1 ? 3.0f - 4 * 0.03125f : 3.0f - 0.2f * (0.5f + 2.0f + 0.25f);
        EXPECT_NEAR(area, drawn, 1e-3f) << "the shapes cover the drawn area once";
    }
}

// Borders that meet along both axes (a round button sliced at its centre), drawn larger both
// ways: the mesh stretches the one pixel where the seams cross over the whole middle cell, so the
// shapes cover it whole when that point lies inside the outline. Rows: sliced, tiled and adaptive,
// a square and an octagon outline, drawn square and drawn as a wide bar, the pivot at the centre
// and off it.
TEST_F(SpriteTiledColliderShapes, WhereBordersMeetBothWaysTheMiddleCellIsCovered)
{
    struct Row
    {
        const char* what;
        int drawMode;
        bool adaptive;
        bool octagon;
        Vector2f size;
        Vector2f pivot;
    };
    const Row rows[] = {
        {"sliced, square", 1, false, false, Vector2f(3, 3), Vector2f(0.5f, 0.5f)},
        {"tiled, square", 2, false, false, Vector2f(3, 3), Vector2f(0.5f, 0.5f)},
        {"adaptive, square", 2, true, false, Vector2f(3, 3), Vector2f(0.5f, 0.5f)},
        {"sliced, octagon", 1, false, true, Vector2f(3, 3), Vector2f(0.5f, 0.5f)},
        {"sliced, octagon, a wide bar", 1, false, true, Vector2f(4, 2), Vector2f(0.5f, 0.5f)},
        {"sliced, square, pivot off the centre", 1, false, false, Vector2f(3, 3), Vector2f(0.25f, 0.75f)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        SpriteTilingInfo info = Info(row.drawMode, row.size, 0.5f, row.adaptive);
        info.pivot = row.pivot;
        // The outline in the sprite's space: its rectangle is the pivot's offset from the centre.
        const Vector2f centre(0.5f - row.pivot.x, 0.5f - row.pivot.y);
        Polygon2DPathList outline(kMemTempAlloc);
        outline.push_back(Polygon2DPath(kMemTempAlloc));
        const auto add = [&](float x, float y) { outline[0].push_back(Vector2f(centre.x + x, centre.y + y)); };
        if (!row.octagon)
        {
            add(-0.5f, -0.5f), add(0.5f, -0.5f), add(0.5f, 0.5f), add(-0.5f, 0.5f);
        }
        else
        {
            add(-0.25f, -0.5f), add(0.25f, -0.5f), add(0.5f, -0.25f), add(0.5f, 0.25f);
            add(0.25f, 0.5f), add(-0.25f, 0.5f), add(-0.5f, 0.25f), add(-0.5f, -0.25f);
        }
        Polygon2DPathList out(kMemDefault);
        GenerateTiledColliderOutlinesNow(info, 3, outline, out, 0.0025f);
        // The drawn rectangle's middle, sampled (the outer half units hold the corners).
        const Vector2f low(-row.pivot.x * row.size.x, -row.pivot.y * row.size.y);
        for (float fy = 0.2f; fy <= 0.8f; fy += 0.05f)
            for (float fx = 0.2f; fx <= 0.8f; fx += 0.05f)
            {
                const Vector2f q(low.x + fx * row.size.x, low.y + fy * row.size.y);
                bool covered = false;
                for (const Polygon2DPath& shape : out)
                    covered = covered || Inside(shape, q);
                EXPECT_TRUE(covered) << "the point " << q.x << ", " << q.y << " of the drawn sprite lies in no shape";
            }
        float area = 0.0f;
        for (const Polygon2DPath& shape : out)
            area += Area(shape);
        const float drawn = row.size.x * row.size.y - (row.octagon ? 4 * 0.03125f : 0.0f);
        EXPECT_NEAR(area, drawn, 1e-3f) << "the shapes cover the drawn area once";
    }
    // A ring: the seams cross in its hole, so the middle cell stays open (the stretched hole).
    SpriteTilingInfo info = Info(1, Vector2f(3, 3), 0.5f);
    Polygon2DPathList ring(kMemTempAlloc);
    ring.push_back(Polygon2DPath(kMemTempAlloc));
    ring.back().push_back(Vector2f(-0.5f, -0.5f)), ring.back().push_back(Vector2f(0.5f, -0.5f));
    ring.back().push_back(Vector2f(0.5f, 0.5f)), ring.back().push_back(Vector2f(-0.5f, 0.5f));
    // The hole, wound the other way.
    ring.push_back(Polygon2DPath(kMemTempAlloc));
    ring.back().push_back(Vector2f(-0.2f, -0.2f)), ring.back().push_back(Vector2f(-0.2f, 0.2f));
    ring.back().push_back(Vector2f(0.2f, 0.2f)), ring.back().push_back(Vector2f(0.2f, -0.2f));
    Polygon2DPathList out(kMemDefault);
    GenerateTiledColliderOutlinesNow(info, 3, ring, out, 0.0025f);
    EXPECT_FALSE(out.empty());
    for (const Vector2f& q : {Vector2f(0, 0), Vector2f(-0.7f, 0.6f), Vector2f(0.9f, -0.9f)})
    {
        int inside = 0;
        for (const Polygon2DPath& shape : out)
            inside += Inside(shape, q) ? 1 : 0;
        EXPECT_EQ(inside % 2, 0) << "the ring's stretched hole at " << q.x << ", " << q.y << " is filled";
    }
}

TEST(SpriteTilingInfoTest, ThresholdsWithinAMillionthCompareEqual)
{
    SpriteTilingInfo a = Info(2, Vector2f(2, 2)), b = a;
    b.adaptiveTilingThreshold += 5e-7f;
    EXPECT_TRUE(a.Equals(b));
    b.adaptiveTilingThreshold += 1e-5f;
    EXPECT_FALSE(a.Equals(b));
    b = a;
    b.newSize.x = 2.0001f;
    EXPECT_FALSE(a.Equals(b));
}

TEST(SpriteTilingInfoTest, ClassifiesPointsMindingEmptyBorders)
{
    const Vector2f lower(-0.25f, -0.25f), upper(0.25f, 0.25f), mn(-0.5f, -0.5f), mx(0.5f, 0.5f);
    EXPECT_EQ(ClassifyNineSlicePoint(Vector2f(-0.4f, -0.4f), lower, upper, mn, mx), 0);
    EXPECT_EQ(ClassifyNineSlicePoint(Vector2f(0, 0), lower, upper, mn, mx), 4);
    EXPECT_EQ(ClassifyNineSlicePoint(Vector2f(0.4f, 0.4f), lower, upper, mn, mx), 8);
    // No borders: everything is the centre.
    EXPECT_EQ(ClassifyNineSlicePoint(Vector2f(-0.5f, 0.5f), mn, mx, mn, mx), 4);
}
} // namespace spritetiledcollidershapestests
