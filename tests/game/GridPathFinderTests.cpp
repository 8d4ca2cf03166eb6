#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/MemoryManager.h"
#include "game/GridPathFinder.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tests/game/GridMapTestSupport.h"

namespace gridpathfinder_tests
{
using gridmap_test::Map;
using VelmoraGame::GridPathFinder;
typedef std::pair<int32_t, int32_t> Point;

class GridPathFinderTest : public ::testing::Test
{
protected:
    void SetUp() override { managed::Initialize("TestDomain"); }

    static managed::Ref<GridPathFinder> Make(const Map& map)
    {
        managed::Ref<GridPathFinder> f = managed::New<GridPathFinder>(map.width, map.height);
        const std::string text = map.Text();
        f->Load(map.width, map.height, text.data(), text.size());
        return f;
    }

    static std::vector<Point> Path(const GridPathFinder& f)
    {
        std::vector<Point> points;
        for (int32_t i = 0; i < f.PathCount(); ++i)
        {
            int32_t x = -1, y = -1;
            f.GetPathPoint(i, x, y);
            points.push_back({x, y});
        }
        return points;
    }

    // The managed exception's class full name and message; empty when nothing was raised.
    static std::pair<std::string, std::string> Raised(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const managed::ManagedExceptionThrow& thrown)
        {
            const managed::Class* c = thrown.exception->GetClass();
            std::string message;
            if (thrown.exception->m_Message)
            {
                const managed::String* m = thrown.exception->m_Message.Get();
                for (int32_t i = 0; i < m->GetLength(); ++i)
                    message.push_back(char(m->GetChars()[i]));
            }
            return {std::string(c->nameSpace) + "." + c->name, message};
        }
        return {};
    }
};
} // namespace gridpathfinder_tests

using gridmap_test::Map;
using gridpathfinder_tests::GridPathFinderTest;
using gridpathfinder_tests::Point;
using VelmoraGame::GridPathFinder;

TEST_F(GridPathFinderTest, KindQueriesAndOverlayFollowTheTable)
{
    // Row 0: kinds 0 1 2 3; row 1: 4 5 6 1.
    Map map(4, 2, 1);
    const uint8_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 1};
    for (int i = 0; i < 8; ++i)
        map.Set(i % 4, i / 4, kinds[i]);
    managed::Ref<GridPathFinder> f = Make(map);
    EXPECT_EQ(4, f->get_Width());
    EXPECT_EQ(2, f->get_Height());

    struct Case
    {
        int32_t x, y;
        bool blocked, solid, kind2, kind4;
    };
    const Case cases[] = {
        {0, 0, true, true, false, false},   {1, 0, false, false, false, false}, {2, 0, false, false, true, false},
        {3, 0, true, false, false, false},  {0, 1, false, false, false, true},  {1, 1, false, false, false, false},
        {2, 1, false, false, false, false}, {-1, 0, true, true, true, false},   {4, 0, true, true, true, false},
        {0, 2, true, true, true, false},    {0, -1, true, true, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(c.blocked, f->IsBlocked(c.x, c.y));
        EXPECT_EQ(c.solid, f->IsSolid(c.x, c.y));
        EXPECT_EQ(c.kind2, f->IsKind2(c.x, c.y));
        EXPECT_EQ(c.kind4, f->IsKind4(c.x, c.y));
    }

    // Occupied cells block everything but the kind queries.
    f->SetOccupied(2, 0);
    f->SetOccupied(0, 1);
    EXPECT_TRUE(f->IsBlocked(2, 0));
    EXPECT_TRUE(f->IsSolid(2, 0));
    EXPECT_TRUE(f->IsKind2(2, 0));
    EXPECT_TRUE(f->IsKind4(0, 1));
    f->ClearOccupied(2, 0);
    EXPECT_FALSE(f->IsBlocked(2, 0));
    // Only the index is checked: (4, 0) is index 4, the cell (0, 1).
    f->ClearOccupied(4, 0);
    EXPECT_FALSE(f->IsBlocked(0, 1));
    f->SetOccupied(5, 0); // index 5: (1, 1)
    EXPECT_TRUE(f->IsBlocked(1, 1));
    // Indices outside the grid change nothing (and touch no memory).
    f->SetOccupied(0, 2);
    f->SetOccupied(-1, 0);
    f->ClearOccupied(0x7FFFFFFF, 0x7FFFFFFF);

    // The overlay keeps its content when another map is loaded.
    const std::string text = Map(4, 2, 1).Text();
    f->Load(4, 2, text.data(), text.size());
    EXPECT_TRUE(f->IsBlocked(1, 1));
    EXPECT_FALSE(f->IsBlocked(0, 0));
}

TEST_F(GridPathFinderTest, FindPathRefusesAtOnce)
{
    managed::Ref<GridPathFinder> f = Make(Map({"..3.", "....", "#..."}));
    f->SetOccupied(3, 1);
    const int32_t cases[][4] = {
        {1, 1, 1, 1},  // start equals target
        {0, 2, 1, 1},  // blocked start
        {1, 1, 2, 0},  // kind 3 target
        {1, 1, 3, 1},  // occupied target
        {-1, 0, 1, 1}, // outside
        {1, 1, 4, 0},  // outside
        {1, 1, 0, 3},  // outside
    };
    for (const auto& c : cases)
        EXPECT_FALSE(f->FindPath(c[0], c[1], c[2], c[3])) << c[0] << "," << c[1] << " -> " << c[2] << "," << c[3];
}

TEST_F(GridPathFinderTest, NeighbourTargetGivesStartAndTarget)
{
    managed::Ref<GridPathFinder> f = Make(Map({"...", "...", "..."}));
    ASSERT_TRUE(f->FindPath(1, 1, 2, 2));
    f->BuildPath(0);
    EXPECT_EQ((std::vector<Point>{{1, 1}, {2, 2}}), Path(*f));
    int32_t x, y;
    EXPECT_EQ("System.ArgumentOutOfRangeException", Raised([&] { f->GetPathPoint(2, x, y); }).first);
    EXPECT_EQ("System.ArgumentOutOfRangeException", Raised([&] { f->GetPathPoint(-1, x, y); }).first);
}

TEST_F(GridPathFinderTest, StraightCorridorKeepsOnlyItsEnds)
{
    managed::Ref<GridPathFinder> f = Make(Map({"##########", "..........", "##########"}));
    ASSERT_TRUE(f->FindPath(0, 1, 9, 1));
    f->BuildPath(0);
    EXPECT_EQ((std::vector<Point>{{0, 1}, {9, 1}}), Path(*f));
    // An occupied cell closes the corridor until it is cleared.
    f->SetOccupied(4, 1);
    EXPECT_FALSE(f->FindPath(0, 1, 9, 1));
    f->ClearOccupied(4, 1);
    EXPECT_TRUE(f->FindPath(0, 1, 9, 1));
    // Kind 3 and kind 5 cells are passable for the search itself.
    managed::Ref<GridPathFinder> g = Make(Map({"#####", ".353.", "#####"}));
    EXPECT_TRUE(g->FindPath(0, 1, 4, 1));
    EXPECT_FALSE(g->FindPath(0, 1, 1, 1)); // but a kind 3 target is refused
}

TEST_F(GridPathFinderTest, LShapedRouteKeepsItsCorner)
{
    // From the top-left to the bottom-left around the end of a wall.
    managed::Ref<GridPathFinder> f = Make(Map({
        ".......",
        "#####..",
        ".......",
    }));
    ASSERT_TRUE(f->FindPath(0, 0, 0, 2));
    f->BuildPath(0);
    const std::vector<Point> path = Path(*f);
    ASSERT_GE(path.size(), 3u);
    EXPECT_EQ(Point(0, 0), path.front());
    EXPECT_EQ(Point(0, 2), path.back());
    EXPECT_FALSE(f->LineOfSight(0, 0, 0, 2));
    // Every remaining leg is walkable in a straight line, and a corner is past the wall.
    for (size_t i = 0; i + 1 < path.size(); ++i)
        EXPECT_TRUE(f->LineOfSight(path[i].first, path[i].second, path[i + 1].first, path[i + 1].second)) << i;
    bool pastWall = false;
    for (const Point& p : path)
        pastWall = pastWall || p.first >= 5;
    EXPECT_TRUE(pastWall);
    // The exact route: right along row 0, diagonally through the gap (the search tries the
    // diagonal (+1, +1) before the cell to the right is expanded), back along row 2; no leg
    // sees past the wall's end, so nothing is smoothed away.
    EXPECT_EQ((std::vector<Point>{{0, 0}, {4, 0}, {5, 1}, {4, 2}, {0, 2}}), path);
}

TEST_F(GridPathFinderTest, BuildPathRadiusStopsShortOfTheTarget)
{
    managed::Ref<GridPathFinder> f = Make(Map({"##########", "..........", "##########"}));
    ASSERT_TRUE(f->FindPath(0, 1, 9, 1));
    f->BuildPath(3); // (6, 1) is the last cell within 3 of the target
    EXPECT_EQ((std::vector<Point>{{0, 1}, {6, 1}}), Path(*f));
    f->BuildPath(100); // the whole route lies within the radius: it ends at the start
    EXPECT_EQ((std::vector<Point>{{0, 1}}), Path(*f));
}

TEST_F(GridPathFinderTest, PathBuildingStopsAtItsLimits)
{
    // A straight corridor of 12000 cells: following stops after 9999 cells, before the start,
    // so only the route's end remains; the radius walk stops after 10000 cells.
    managed::Ref<GridPathFinder> f = Make(Map(12000, 1, 1));
    ASSERT_TRUE(f->FindPath(0, 0, 11999, 0));
    f->BuildPath(0);
    EXPECT_EQ((std::vector<Point>{{11999, 0}}), Path(*f));
    f->BuildPath(20000);
    EXPECT_EQ((std::vector<Point>{{0, 0}, {2000, 0}}), Path(*f));
    ASSERT_TRUE(f->FindPath(0, 0, 9000, 0));
    f->BuildPath(0);
    EXPECT_EQ((std::vector<Point>{{0, 0}, {9000, 0}}), Path(*f));
}

TEST_F(GridPathFinderTest, SearchGivesUpAtTheMillionthTakenCell)
{
    // An open field flooded from one corner: the far corner is reached after about as many
    // cells as the field has, so it is found below a million cells and not above.
    managed::Ref<GridPathFinder> small = Make(Map(900, 1000, 1));
    EXPECT_TRUE(small->FindPath(0, 0, 899, 999));
    managed::Ref<GridPathFinder> large = Make(Map(1100, 1000, 1));
    EXPECT_FALSE(large->FindPath(0, 0, 1099, 999));
    EXPECT_TRUE(large->FindPath(0, 0, 500, 500));
}

TEST_F(GridPathFinderTest, SearchesAfterTheFirstAllocateNothing)
{
    Map map(64, 64, 1);
    for (int y = 0; y < 60; ++y)
        map.Set(32, y, 0);
    managed::Ref<GridPathFinder> f = Make(map);
    ASSERT_TRUE(f->FindPath(0, 0, 63, 0));
    f->BuildPath(0);
    BaseAllocator* allocator = GetMemoryManager().GetAllocator(kMemManaged);
    ASSERT_NE(nullptr, allocator);
    const int count = allocator->GetNumberOfAllocations();
    const size_t bytes = allocator->GetAllocatedMemorySize();
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_TRUE(f->FindPath(i, 63, 63 - i, 0));
        f->BuildPath(i % 3);
    }
    EXPECT_EQ(count, allocator->GetNumberOfAllocations());
    EXPECT_EQ(bytes, allocator->GetAllocatedMemorySize());

    // Many searches later (past any reuse of the per-search bookkeeping) the same search
    // still gives the same route, and a failed one leaves no stale parents behind.
    ASSERT_TRUE(f->FindPath(0, 0, 63, 0));
    f->BuildPath(0);
    const std::vector<Point> first = Path(*f);
    ASSERT_GE(first.size(), 3u);
    for (int i = 0; i < 1500; ++i)
    {
        ASSERT_TRUE(f->FindPath(0, 0, 63, 0)) << i;
        if (i % 100 == 0)
        {
            f->BuildPath(0);
            ASSERT_EQ(first, Path(*f)) << i;
        }
        EXPECT_FALSE(f->FindPath(1, 1, 32, 5)); // a wall cell
    }
    f->SetOccupied(32, 62);
    f->SetOccupied(32, 63);
    f->SetOccupied(32, 61);
    f->SetOccupied(32, 60);
    EXPECT_FALSE(f->FindPath(0, 0, 63, 0));
    f->BuildPath(0);
    EXPECT_EQ((std::vector<Point>{{63, 0}}), Path(*f));
}

TEST_F(GridPathFinderTest, LineProbes)
{
    managed::Ref<GridPathFinder> f = Make(Map({
        "..........",
        "..........",
        ".....#....",
        "..........",
    }));
    EXPECT_TRUE(f->LineOfSight(0, 0, 9, 1));
    EXPECT_FALSE(f->LineOfSight(0, 0, 9, 3)); // passes (5, 2)
    EXPECT_TRUE(f->LineOfSight(5, 2, 4, 2));  // the start cell itself is not sampled
    EXPECT_FALSE(f->LineOfSight(4, 2, 5, 2)); // a blocked end point
    EXPECT_FALSE(f->LineOfSight(0, 2, 9, 2));
    EXPECT_TRUE(f->LineOfSight(3, 3, 3, 3));

    int32_t x = -1, y = -1;
    // Far enough: the target at once with no steps left.
    EXPECT_EQ(0, f->StepToward(3, 2, 0, 2, 3, x, y));
    EXPECT_EQ(Point(3, 2), Point(x, y));
    // Stops before the wall at (5, 2): 4 of 8 steps taken.
    EXPECT_EQ(4, f->StepToward(9, 2, 0, 2, 8, x, y));
    EXPECT_EQ(Point(4, 2), Point(x, y));
    // An open line: n - 1 samples are taken, one step is left.
    EXPECT_EQ(1, f->StepToward(9, 0, 0, 0, 5, x, y));
    EXPECT_EQ(Point(4, 0), Point(x, y));

    f->FirstObstacleBefore(0, 2, 9, 2, x, y);
    EXPECT_EQ(Point(4, 2), Point(x, y));
    f->FirstObstacleBefore(0, 0, 9, 0, x, y); // the target itself is never reached
    EXPECT_EQ(Point(8, 0), Point(x, y));
    f->FirstObstacleBefore(2, 2, 2, 2, x, y);
    EXPECT_EQ(Point(2, 2), Point(x, y));

    f->FirstFreeFrom(0, 2, 5, 2, x, y); // the target is blocked, its neighbour toward the start is free
    EXPECT_EQ(Point(4, 2), Point(x, y));
    f->FirstFreeFrom(0, 0, 7, 1, x, y); // a free target answers itself
    EXPECT_EQ(Point(7, 1), Point(x, y));
    f->FirstFreeFrom(1, 1, 1, 1, x, y);
    EXPECT_EQ(Point(1, 1), Point(x, y));
    // Only off-grid samples: the start point comes back, without walking billions of them.
    f->FirstFreeFrom(-2000000000, -5, 2000000000, -5, x, y);
    EXPECT_EQ(Point(-2000000000, -5), Point(x, y));
    f->FirstFreeFrom(-2000000000, -2000000000, 2000000000, 2000000000, x, y); // crosses at (0, 0)
    EXPECT_EQ(Point(0, 0), Point(x, y));
    f->FirstFreeFrom(-2000000000, 0, 2000000000, 1, x, y);
    EXPECT_EQ(0, y);
    EXPECT_GE(x, 0);
    EXPECT_LE(x, 9);
}

TEST_F(GridPathFinderTest, SamplesRoundHalvesToEven)
{
    // Walking from (242, 3) toward (262, 22), the 20th sample is exactly (256.5, 16.77...) in
    // single precision: halves to even give (256, 17), halves away from zero (257, 17).
    Map map(264, 24, 0);
    map.Set(256, 17, 1);
    managed::Ref<GridPathFinder> f = Make(map);
    int32_t x = -1, y = -1;
    f->FirstFreeFrom(262, 22, 242, 3, x, y);
    EXPECT_EQ(Point(256, 17), Point(x, y));
}

TEST_F(GridPathFinderTest, BadMapsRaiseAndKeepThePreviousMap)
{
    const Map before({"..#", "3.."});
    managed::Ref<GridPathFinder> f = Make(before);

    std::vector<uint8_t> good = gridmap_test::Compress(Map(4, 4, 1).cells);
    std::vector<uint8_t> noMark = gridmap_test::Compress(Map(4, 4, 1).cells, false);
    std::vector<uint8_t> cut(good.begin(), good.end() - 4);
    std::vector<uint8_t> corrupt = good;
    corrupt[5] = 0xFF; // the range coder's first byte is always 0
    std::vector<uint8_t> badProps = good;
    badProps[0] = 225; // lc/lp/pb out of range

    struct Case
    {
        const char* what;
        int32_t w, h;
        std::string text;
        const char* exception;
        const char* message;
    };
    const Case cases[] = {
        {"not base64", 4, 4, "Zm9v!", "System.FormatException", GridPathFinder::kBase64Message},
        {"unpadded base64", 4, 4, "Zg", "System.FormatException", GridPathFinder::kBase64Message},
        {"short header", 4, 4, gridmap_test::Base64({0x5D, 0, 0, 1}), "System.FormatException",
         GridPathFinder::kHeaderMessage},
        {"empty", 4, 4, "", "System.FormatException", GridPathFinder::kHeaderMessage},
        {"bad properties", 4, 4, gridmap_test::Base64(badProps), "System.FormatException",
         GridPathFinder::kCorruptMessage},
        {"corrupt stream", 4, 4, gridmap_test::Base64(corrupt), "System.FormatException",
         GridPathFinder::kCorruptMessage},
        {"truncated stream", 4, 4, gridmap_test::Base64(cut), "System.FormatException",
         GridPathFinder::kTruncatedMessage},
        {"no end marker", 4, 4, gridmap_test::Base64(noMark), "System.FormatException",
         GridPathFinder::kTruncatedMessage},
        {"fewer bytes than cells", 5, 4, gridmap_test::Base64(good), "System.FormatException",
         GridPathFinder::kTooShortMessage},
        {"zero width", 0, 4, gridmap_test::Base64(good), "System.ArgumentOutOfRangeException",
         GridPathFinder::kSizeMessage},
        {"negative height", 4, -4, gridmap_test::Base64(good), "System.ArgumentOutOfRangeException",
         GridPathFinder::kSizeMessage},
        {"cells overflow 32 bits", 65536, 65536, gridmap_test::Base64(good), "System.ArgumentOutOfRangeException",
         GridPathFinder::kSizeMessage},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto raised = Raised([&] { f->Load(c.w, c.h, c.text.data(), c.text.size()); });
        EXPECT_EQ(c.exception, raised.first);
        EXPECT_EQ(c.message, raised.second);
        // The previous map is whole: its size, kinds and routes.
        EXPECT_EQ(3, f->get_Width());
        EXPECT_EQ(2, f->get_Height());
        EXPECT_TRUE(f->IsBlocked(2, 0));
        EXPECT_TRUE(f->IsBlocked(0, 1));
        EXPECT_FALSE(f->IsSolid(0, 1));
        EXPECT_FALSE(f->IsBlocked(2, 1));
        EXPECT_TRUE(f->FindPath(0, 0, 2, 1));
    }
}

TEST_F(GridPathFinderTest, DecodedLengthIsBoundedByCellsPlus64KiB)
{
    managed::Ref<GridPathFinder> f = managed::New<GridPathFinder>(4, 4);
    const size_t limit = 16 + GridPathFinder::kMaxExtraDecodedBytes;
    const std::string atLimit = gridmap_test::Base64(gridmap_test::Compress(std::vector<uint8_t>(limit, 1)));
    f->Load(4, 4, atLimit.data(), atLimit.size());
    EXPECT_FALSE(f->IsBlocked(3, 3));
    // One byte more is refused, and so is a stream of many megabytes of zeros.
    for (size_t size : {limit + 1, size_t(4) << 20})
    {
        const std::string text = gridmap_test::Base64(gridmap_test::Compress(std::vector<uint8_t>(size, 0)));
        EXPECT_EQ(GridPathFinder::kTooLongMessage, Raised([&] { f->Load(4, 4, text.data(), text.size()); }).second)
            << size;
        EXPECT_FALSE(f->IsBlocked(3, 3));
    }
}

TEST_F(GridPathFinderTest, HugeDictionaryInTheHeaderIsNotAllocated)
{
    // The header may claim a 4 GiB dictionary; the map decodes into its own output.
    std::vector<uint8_t> data = gridmap_test::Compress(Map(8, 8, 5).cells);
    data[1] = data[2] = data[3] = data[4] = 0xFF;
    managed::Ref<GridPathFinder> f = managed::New<GridPathFinder>(1, 1);
    const std::string text = gridmap_test::Base64(data);
    f->Load(8, 8, text.data(), text.size());
    EXPECT_TRUE(f->FindPath(0, 0, 7, 7));
}

TEST_F(GridPathFinderTest, ConstructionAndManagedTextLoad)
{
    // Before a map is loaded every cell is kind 0.
    managed::Ref<GridPathFinder> f = managed::New<GridPathFinder>(3, 3);
    EXPECT_TRUE(f->IsBlocked(1, 1));
    EXPECT_FALSE(f->FindPath(0, 0, 2, 2));
    f->BuildPath(0); // no search yet: the route is the target cell alone
    EXPECT_EQ(1, f->PathCount());
    EXPECT_EQ("System.ArgumentOutOfRangeException", Raised([] { managed::New<GridPathFinder>(-1, 3); }).first);
    EXPECT_EQ("System.ArgumentOutOfRangeException", Raised([] { managed::New<GridPathFinder>(70000, 70000); }).first);

    const std::string text = Map({"..", ".."}).Text();
    managed::Ref<managed::String> managedText = managed::String::NewUTF8(text.data(), text.size());
    f->Load(2, 2, managedText.Get());
    EXPECT_EQ(2, f->get_Width());
    EXPECT_TRUE(f->FindPath(0, 0, 1, 1));
    EXPECT_EQ("System.ArgumentNullException",
              Raised([&] { f->Load(2, 2, static_cast<const managed::String*>(nullptr)); }).first);
    // A non-ASCII character is not base64 (and does not alias an ASCII one).
    std::u16string wide(text.begin(), text.end());
    wide[1] = char16_t(0x0100 + wide[1]);
    managed::Ref<managed::String> wideText = managed::String::NewUTF16(wide.data(), int32_t(wide.size()));
    EXPECT_EQ(GridPathFinder::kBase64Message, Raised([&] { f->Load(2, 2, wideText.Get()); }).second);

    // The class is registered for the scripts.
    managed::Class* klass = VelmoraGame::RegisterGridPathFinderClass();
    ASSERT_NE(nullptr, klass);
    EXPECT_EQ(klass, f->GetClass());
    EXPECT_NE(nullptr, managed::FindMethod(klass, "FindPath", 4));
}
