// The grid path finder walked as a game's scripts use it, on maps of a real level's size with the
// kinds and occupied cells a game sets, against an independent breadth-first search over the same
// cells (eight neighbours; the search passes every cell of a non-zero kind that is not occupied,
// kind 3 too, though the probes count kind 3 as blocked): FindPath answers whether the target is
// reachable, and the route BuildPath makes starts at the start, ends at the target, and goes from
// corner to corner either in sight (the finder's own LineOfSight) or along a straight run of
// eight-way steps over passable cells (the unsmoothed route between two of its turns).
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <random>
#include <vector>
#include "game/GridPathFinder.h"
#include "platform/managed/Runtime.h"
#include "tests/game/GridMapTestSupport.h"

namespace gridpathwalk_tests
{
using gridmap_test::Map;
using VelmoraGame::GridPathFinder;

// Reachability by breadth-first search over the eight neighbours of each cell.
std::vector<uint8_t> Reachable(const Map& map, const std::vector<uint8_t>& occupied, int32_t sx, int32_t sy)
{
    const int32_t w = map.width, h = map.height;
    auto blocked = [&](int32_t x, int32_t y) {
        const size_t i = size_t(x) + size_t(y) * size_t(w);
        return map.cells[i] == 0 || occupied[i] != 0;
    };
    std::vector<uint8_t> seen(map.cells.size(), 0);
    std::deque<std::pair<int32_t, int32_t>> queue{{sx, sy}};
    seen[size_t(sx) + size_t(sy) * size_t(w)] = 1;
    while (!queue.empty())
    {
        auto [x, y] = queue.front();
        queue.pop_front();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const int32_t nx = x + dx, ny = y + dy;
                if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h || blocked(nx, ny))
                    continue;
                uint8_t& s = seen[size_t(nx) + size_t(ny) * size_t(w)];
                if (s == 0)
                {
                    s = 1;
                    queue.push_back({nx, ny});
                }
            }
    }
    return seen;
}

TEST(GridPathWalk, ReachabilityAndRoutesAgreeWithABreadthFirstSearchOnLevelSizedMaps)
{
    managed::Initialize("TestDomain");
    struct Shape
    {
        int32_t width, height;
        double wall; // chance of a blocked cell
        int rooms;   // rectangular rooms cut free
        int walls;   // full walls across the map, each with 0 to 2 gaps
    } shapes[] = {{64, 48, 0.30, 0, 2}, {200, 150, 0.38, 12, 3}, {33, 257, 0.25, 4, 6},
                  {512, 512, 0.20, 40, 4}, {96, 96, 0.55, 6, 0}, {128, 64, 0.60, 3, 1}};
    int searched = 0, reached = 0, unreachable = 0;
    for (const Shape& shape : shapes)
        for (uint32_t seed = 1; seed <= 6; ++seed)
        {
            SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + " seed " +
                         std::to_string(seed));
            std::mt19937 rng(seed * 7919u + uint32_t(shape.width));
            std::uniform_real_distribution<double> chance(0, 1);
            Map map(shape.width, shape.height, 1);
            for (uint8_t& c : map.cells)
            {
                const double r = chance(rng);
                // Walls of both blocking kinds, slow ground (5), ordinary ground of several kinds.
                c = r < shape.wall * 0.8 ? 0 : r < shape.wall ? 3 : r < shape.wall + 0.1 ? 5 : uint8_t(1 + (rng() % 2) * 3);
            }
            for (int k = 0; k < shape.rooms; ++k)
            {
                const int32_t rw = 3 + int32_t(rng() % 12), rh = 3 + int32_t(rng() % 12);
                const int32_t rx = int32_t(rng() % uint32_t(shape.width - rw)), ry = int32_t(rng() % uint32_t(shape.height - rh));
                for (int32_t y = ry; y < ry + rh; ++y)
                    for (int32_t x = rx; x < rx + rw; ++x)
                        map.Set(x, y, 1);
            }
            for (int k = 0; k < shape.walls; ++k)
            {
                const bool across = rng() % 2 == 0;
                const int32_t at = int32_t(rng() % uint32_t(across ? shape.height : shape.width));
                const int32_t length = across ? shape.width : shape.height;
                for (int32_t i = 0; i < length; ++i)
                    map.Set(across ? i : at, across ? at : i, 0);
                for (uint32_t gap = rng() % 3; gap > 0; --gap)
                {
                    const int32_t i = int32_t(rng() % uint32_t(length));
                    map.Set(across ? i : at, across ? at : i, 1);
                }
            }
            managed::Ref<GridPathFinder> finder = managed::New<GridPathFinder>(map.width, map.height);
            const std::string text = map.Text();
            finder->Load(map.width, map.height, text.data(), text.size());
            // Units standing about: occupied cells on top of the map.
            std::vector<uint8_t> occupied(map.cells.size(), 0);
            for (int k = 0; k < shape.width * shape.height / 50; ++k)
            {
                const int32_t x = int32_t(rng() % uint32_t(shape.width)), y = int32_t(rng() % uint32_t(shape.height));
                finder->SetOccupied(x, y);
                occupied[size_t(x) + size_t(y) * size_t(shape.width)] = 1;
            }
            for (int pair = 0; pair < 12; ++pair)
            {
                int32_t sx, sy, ex, ey;
                do
                {
                    sx = int32_t(rng() % uint32_t(shape.width));
                    sy = int32_t(rng() % uint32_t(shape.height));
                } while (finder->IsBlocked(sx, sy));
                do
                {
                    ex = int32_t(rng() % uint32_t(shape.width));
                    ey = int32_t(rng() % uint32_t(shape.height));
                } while (finder->IsBlocked(ex, ey) || (ex == sx && ey == sy));
                SCOPED_TRACE("from " + std::to_string(sx) + "," + std::to_string(sy) + " to " + std::to_string(ex) +
                             "," + std::to_string(ey));
                const std::vector<uint8_t> seen = Reachable(map, occupied, sx, sy);
                const bool expected = seen[size_t(ex) + size_t(ey) * size_t(shape.width)] != 0;
                ++searched;
                ASSERT_EQ(finder->FindPath(sx, sy, ex, ey), expected);
                if (!expected)
                {
                    ++unreachable;
                    continue;
                }
                ++reached;
                finder->BuildPath(0);
                const int32_t n = finder->PathCount();
                ASSERT_GE(n, 2);
                int32_t x0, y0, x1, y1;
                finder->GetPathPoint(0, x0, y0);
                finder->GetPathPoint(n - 1, x1, y1);
                EXPECT_EQ(x0, sx);
                EXPECT_EQ(y0, sy);
                EXPECT_EQ(x1, ex);
                EXPECT_EQ(y1, ey);
                auto passable = [&](int32_t x, int32_t y) {
                    const size_t c = size_t(x) + size_t(y) * size_t(shape.width);
                    return map.cells[c] != 0 && occupied[c] == 0;
                };
                for (int32_t i = 1; i < n; ++i)
                {
                    int32_t ax, ay, bx, by;
                    finder->GetPathPoint(i - 1, ax, ay);
                    finder->GetPathPoint(i, bx, by);
                    ASSERT_TRUE(passable(bx, by)) << "corner " << i;
                    // The smoothing looks from the point nearer the target back toward the start.
                    if (finder->LineOfSight(bx, by, ax, ay))
                        continue;
                    const int32_t dx = bx - ax, dy = by - ay;
                    ASSERT_TRUE(dx == 0 || dy == 0 || std::abs(dx) == std::abs(dy)) << "corner " << i;
                    const int32_t steps = std::max(std::abs(dx), std::abs(dy));
                    for (int32_t k = 1; k < steps; ++k)
                        ASSERT_TRUE(passable(ax + dx / steps * k, ay + dy / steps * k)) << "corner " << i << " step " << k;
                }
            }
        }
    std::printf("searches %d: %d reached, %d unreachable\n", searched, reached, unreachable);
    EXPECT_GT(reached, 50);
    EXPECT_GT(unreachable, 10);
}
} // namespace gridpathwalk_tests
