#include <gtest/gtest.h>

#include <vector>

#include "engine/graphics/mesh/StripConversion.h"
#include "engine/graphics/mesh/TriangleStripper.h"

namespace stripconversion_tests
{
std::vector<int32_t> ToVector(const dynamic_array<int32_t>& a)
{
    return std::vector<int32_t>(a.begin(), a.end());
}

std::vector<int32_t> Strip(const std::vector<int32_t>& triangles, bool* ok = nullptr)
{
    dynamic_array<int32_t> out;
    const bool result = TrianglesToSingleStrip(triangles.data(), int(triangles.size()), out);
    if (ok != nullptr)
        *ok = result;
    return ToVector(out);
}

// Every non-degenerate triangle a strip draws, with its winding (rotated to start at its
// smallest index so that equal triangles compare equal).
std::vector<std::vector<int32_t>> StripTriangles(const std::vector<int32_t>& strip)
{
    std::vector<std::vector<int32_t>> out;
    for (size_t k = 0; k + 2 < strip.size(); ++k)
    {
        int32_t a = strip[k], b = strip[k + 1], c = strip[k + 2];
        if (a == b || a == c || b == c)
            continue;
        if (k & 1)
            std::swap(a, b);
        std::vector<int32_t> t = {a, b, c};
        while (t[0] != std::min({a, b, c}))
            std::rotate(t.begin(), t.begin() + 1, t.end());
        out.push_back(t);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::vector<int32_t>> ListTriangles(const std::vector<int32_t>& list)
{
    std::vector<int32_t> strip;
    std::vector<std::vector<int32_t>> out;
    for (size_t i = 0; i + 2 < list.size(); i += 3)
    {
        std::vector<int32_t> t = {list[i], list[i + 1], list[i + 2]};
        if (t[0] == t[1] || t[0] == t[2] || t[1] == t[2])
            continue;
        const int32_t m = std::min({t[0], t[1], t[2]});
        while (t[0] != m)
            std::rotate(t.begin(), t.begin() + 1, t.end());
        out.push_back(t);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(StripConversion, CountsAndExpandsStripsSkippingDegeneratePositions)
{
    struct Case
    {
        std::vector<uint16_t> strip;
        int count;
        std::vector<int32_t> triangles;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 2, {0, 1, 2, 2, 1, 3}},
        {{0, 1, 1, 2, 3}, 1, {1, 2, 3}},
        {{5, 5, 5}, 0, {}},
        {{0, 1}, 0, {}},
        {{}, 0, {}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CountStripTriangles(c.strip.data(), int(c.strip.size())), c.count);
        // Appended after what the list held.
        dynamic_array<int32_t> list32;
        list32.push_back(-7);
        ConvertStripToTriangleList32(c.strip.data(), int(c.strip.size()), list32);
        std::vector<int32_t> expected = {-7};
        expected.insert(expected.end(), c.triangles.begin(), c.triangles.end());
        EXPECT_EQ(ToVector(list32), expected);
        dynamic_array<uint16_t> list16;
        ConvertStripToTriangleList(c.strip.data(), int(c.strip.size()), list16);
        ASSERT_EQ(list16.size(), c.triangles.size());
        for (size_t i = 0; i < list16.size(); ++i)
            EXPECT_EQ(int32_t(list16[i]), c.triangles[i]);
    }
}

TEST(TriangleStripper, BuildsTheDocumentedStripsForSmallInputs)
{
    EXPECT_EQ(Strip({0, 1, 2}), (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(Strip({0, 1, 2, 2, 1, 3}), (std::vector<int32_t>{3, 2, 1, 0}));
    // Two disconnected triangles joined with degenerate triangles; the second starts on an
    // even position so its winding is kept.
    const std::vector<int32_t> joined = Strip({0, 1, 2, 10, 11, 12});
    ASSERT_EQ(joined.size(), 9u);
    EXPECT_EQ(joined[3], joined[2]);
    EXPECT_EQ(joined[4], joined[5]);
    EXPECT_EQ(joined[5], joined[6]);
    EXPECT_EQ(StripTriangles(joined), ListTriangles({0, 1, 2, 10, 11, 12}));
}

TEST(TriangleStripper, KeepsEveryTriangleAndItsWinding)
{
    // A 4 x 3 grid of quads, two triangles each, and a fan around a centre vertex.
    std::vector<int32_t> grid;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const int a = y * 5 + x, b = a + 1, c = a + 5, d = a + 6;
            grid.insert(grid.end(), {a, c, b, b, c, d});
        }
    std::vector<int32_t> fan;
    for (int i = 0; i < 6; ++i)
        fan.insert(fan.end(), {100, 101 + i, 101 + (i + 1) % 6});
    // Same-direction shared edges: linked, but never walked across.
    const std::vector<int32_t> sameDirection = {0, 1, 2, 1, 2, 3};
    const std::vector<int32_t>* lists[] = {&grid, &fan, &sameDirection};
    for (const std::vector<int32_t>* list : lists)
    {
        bool ok = false;
        const std::vector<int32_t> strip = Strip(*list, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(StripTriangles(strip), ListTriangles(*list));
    }
}

TEST(TriangleStripper, RefusesNonManifoldEdgesAndEmptyInput)
{
    bool ok = true;
    EXPECT_TRUE(Strip({0, 1, 2, 1, 0, 3, 0, 1, 4}, &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Strip({}, &ok).empty());
    EXPECT_FALSE(ok);
    TriangleStripper stripper;
    StripResult result;
    EXPECT_FALSE(stripper.Compute(result));
}

TEST(TriangleStripper, DropsDegenerateInputTrianglesBeforeBuildingAdjacency)
{
    // The middle triangle repeats a vertex; it draws nothing and must not break the walk.
    bool ok = false;
    const std::vector<int32_t> strip = Strip({0, 1, 2, 1, 1, 2, 2, 1, 3}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(strip, (std::vector<int32_t>{3, 2, 1, 0}));
    // Only degenerate triangles: nothing to strip.
    EXPECT_TRUE(Strip({4, 4, 5}, &ok).empty());
    EXPECT_FALSE(ok);
}
} // namespace stripconversion_tests
