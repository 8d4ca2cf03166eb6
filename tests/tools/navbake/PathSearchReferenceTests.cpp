// The path search's corridors against the packaged library's findPath on the same baked tiles:
// floors with pillars of three spacings, 300 searches each between fixed random points. Both
// sides agree on whether the end polygon can be reached (an end on a pillar's top or in a
// walled-in cell is reached by neither); the engine's corridor starts at the start polygon and
// each step crosses a portal. The corridors differ because the engine enters a polygon at its
// portal's point nearest the last and measures the heuristic to the polygon's outline, where the
// library takes portal middles: with the library's rule (SetPortalMiddleEntry) the search finds
// the library's sliced search's corridor every time, ties of equal cost aside. Under its own
// rule the search is held to what it promises: a reached end's corridor is the cheapest as the
// search costs corridors (through the entry points it gave the polygons), the library's no
// cheaper so; a partial corridor stops no farther from the end than the library's. Walked the
// engine's way from point to point (each polygon entered at its portal point nearest the last,
// 5 to 95 % along it) the engine's corridor is not always the shorter: a polygon keeps the entry
// point of the way that reached it first. How they compare so is printed: same corridor, another
// of the same length (within 1e-4), shorter or longer than the library's.
#include <gtest/gtest.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/query/NavMeshQuery.h"
#include "tools/navbake/NavBake.h"

namespace pathsearchreference
{
struct World
{
    navbake::Config config;
    std::vector<navbake::Tile> tiles;
    NavMesh mesh;
    dtNavMesh* dmesh = nullptr;
    float size = 0.0f;
    std::unordered_map<dtPolyRef, PolygonRef> twins;
    ~World() { dtFreeNavMesh(dmesh); }
};

// grid x grid tiles of floor with a box of `box` every `spacing` units.
void Bake(World& w, int grid, float spacing, float box)
{
    w.config.detourData = true;
    navbake::Geometry g;
    w.size = grid * navbake::TileWorldSize(w.config);
    g.AddFloor(0, 0, w.size, w.size, 0);
    for (float x = spacing / 2; x < w.size; x += spacing)
        for (float z = spacing / 2; z < w.size; z += spacing)
            g.AddBox(x, 0, z, x + box, 3, z + box);
    w.tiles = navbake::BakeTiles(g, w.config, 0, 0, grid - 1, grid - 1);
    const int surface =
        w.mesh.AddSurface(int(w.tiles.size()), navbake::BuildSettings(w.config), Vector3f(), Quaternionf::identity());
    dtNavMeshParams params{};
    params.tileWidth = params.tileHeight = navbake::TileWorldSize(w.config);
    params.maxTiles = 64;
    params.maxPolys = 1 << 14;
    w.dmesh = dtAllocNavMesh();
    w.dmesh->init(&params);
    for (navbake::Tile& t : w.tiles)
    {
        w.mesh.AddTile(t.blob.data(), int(t.blob.size()), 0, surface, nullptr);
        w.dmesh->addTile(t.detour.data(), int(t.detour.size()), 0, 0, nullptr);
    }
}

dtPolyRef ToLibrary(const World& w, PolygonRef ref);

void FindTwins(World& w)
{
    for (uint32_t t = 0; t < w.mesh.GetTileCapacity(); ++t)
    {
        const NavMeshTile& tile = w.mesh.GetTileAt(t);
        if (tile.header == nullptr)
            continue;
        const PolygonRef base = EncodeTileBaseRef(t, tile.salt);
        for (int p = 0; p < tile.header->polyCount; ++p)
            w.twins[ToLibrary(w, base | PolygonRef(p))] = base | PolygonRef(p);
    }
}

dtPolyRef ToLibrary(const World& w, PolygonRef ref)
{
    const NavMeshTile& tile = w.mesh.GetTileAt(DecodeTileIndex(ref));
    const dtMeshTile* dtile = w.dmesh->getTileAt(tile.header->x, tile.header->y, 0);
    return w.dmesh->getPolyRefBase(dtile) | dtPolyRef(DecodePolyIndex(ref));
}

// The corridor walked the engine's way: its length from start to end.
float WalkedLength(const NavMeshQuery& query, const std::vector<PolygonRef>& corridor, const Vector3f& from,
                   const Vector3f& to)
{
    Vector3f pos = from;
    float length = 0.0f;
    for (size_t i = 1; i < corridor.size(); ++i)
    {
        Vector3f left, right;
        if (!NavStatusSucceeded(query.GetPortalSegment(corridor[i - 1], corridor[i], left, right)))
            return -1.0f;
        const Vector3f d = right - left;
        const float len2 = SqrMagnitude(d);
        Vector3f next = left;
        if (len2 > 1e-4f)
        {
            float t = Dot(d, pos - left) / len2;
            t = !(t > 0.05f) ? 0.05f : (t > 0.95f ? 0.95f : t);
            next = left + d * t;
        }
        length += Magnitude(next - pos);
        pos = next;
    }
    return length + Magnitude(to - pos);
}

// The corridor's cost under the library's rule: from the start through its portals' middles to the end.
float MiddleCost(const NavMeshQuery& query, const std::vector<PolygonRef>& corridor, const Vector3f& from,
                 const Vector3f& to)
{
    Vector3f pos = from;
    float cost = 0.0f;
    for (size_t i = 1; i < corridor.size(); ++i)
    {
        Vector3f left, right;
        if (!NavStatusSucceeded(query.GetPortalSegment(corridor[i - 1], corridor[i], left, right)))
            return -1.0f;
        const Vector3f middle = (left + right) * 0.5f;
        cost += Magnitude(middle - pos);
        pos = middle;
    }
    return cost + Magnitude(to - pos);
}

// The distance from pos to the polygon's outline (0 inside it), as the search's estimate measures it.
float OutlineDistance(const NavMeshQuery& query, PolygonRef ref, const Vector3f& pos)
{
    Vector3f q;
    return NavStatusSucceeded(query.ClosestPointOnPolygonBoundary(ref, pos, q)) ? Magnitude(pos - q) : -1.0f;
}

// A corridor costed as the search costs it: each polygon entered at the point the search gave it
// (its node's position, fixed when the search first reached it from whichever polygon came
// first), up to the first polygon the search did not expand, where the estimate to the end is
// added (worked out here, 0.999 of the distance to the polygon's outline). No corridor can be
// cheaper so than the found one: the search expands by least cost plus estimate and takes a
// cheaper way into a polygon whenever one turns up. -1 when the corridor reaches a polygon the
// search never gave a point; *whole tells whether it was costed to the end.
float CostThroughSearch(NavMeshQuery& query, const QueryFilter& filter, const std::vector<PolygonRef>& corridor,
                        const Vector3f& to, PolygonRef endRef, bool* whole)
{
    const SearchNodePool& pool = query.GetNodePool();
    const NavMesh& mesh = *query.GetNavMesh();
    float cost = 0.0f;
    const SearchNode* previous = nullptr;
    *whole = false;
    for (const PolygonRef ref : corridor)
    {
        const SearchNode* node = pool.FindSearchNode(ref);
        if (node == nullptr || (node->parentAndState & (kSearchNodeOpen | kSearchNodeClosed)) == 0)
            return -1.0f;
        if (previous != nullptr)
            cost += Magnitude(node->pos - previous->pos) * PolygonCostFactor(mesh, filter, previous->id);
        previous = node;
        if (ref == endRef)
        {
            *whole = true;
            return cost + Magnitude(to - node->pos) * PolygonCostFactor(mesh, filter, ref);
        }
        if ((node->parentAndState & kSearchNodeClosed) == 0)
            return cost + OutlineDistance(query, ref, to) * 0.999f;
    }
    return -1.0f;
}

struct Counts
{
    int searches = 0;
    int same = 0;
    int tied = 0;
    int shorter = 0;
    int longer = 0;
    int partial = 0;
    // The library's corridors costed through the search's entry points to the end (the rest cut
    // at a polygon the search left unexpanded).
    int costedWhole = 0;
    // Under the library's rule: the library's corridor, or another of the same cost.
    int middleSame = 0;
    int middleTied = 0;
};

void CompareSearches(World& w, int pairs, unsigned seed, Counts& counts)
{
    NavMeshQuery query(&w.mesh, 4096);
    NavMeshQuery middles(&w.mesh, 4096);
    middles.SetPortalMiddleEntry(true);
    std::unique_ptr<dtNavMeshQuery, void (*)(dtNavMeshQuery*)> library(dtAllocNavMeshQuery(), dtFreeNavMeshQuery);
    library->init(w.dmesh, 4096);
    QueryFilter filter;
    dtQueryFilter libraryFilter;
    auto next = [&seed, &w] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % 10000 / 10000.0f * w.size;
    };
    while (counts.searches < pairs)
    {
        const Vector3f a(next(), 0.2f, next()), b(next(), 0.2f, next());
        PolygonRef ra = 0, rb = 0;
        Vector3f pa, pb;
        query.FindNearestPoly(a, Vector3f(1, 2, 1), filter, &ra, &pa);
        query.FindNearestPoly(b, Vector3f(1, 2, 1), filter, &rb, &pb);
        if (ra == 0 || rb == 0 || ra == rb)
            continue;
        ++counts.searches;
        PolygonRef path[256];
        int count = 0;
        query.BeginPathSearch(ra, rb, pa, pb, filter);
        const NavStatus stepped = query.StepPathSearch(100000, nullptr);
        query.FinishPathSearch(&count);
        query.CopyPathSearchResult(path, &count, 256);
        dtPolyRef libraryPath[256];
        int libraryCount = 0;
        library->findPath(ToLibrary(w, ra), ToLibrary(w, rb), &pa.x, &pb.x, &libraryFilter, libraryPath,
                          &libraryCount, 256);
        SCOPED_TRACE(testing::Message() << "search " << counts.searches);
        ASSERT_GT(count, 0);
        ASSERT_GT(libraryCount, 0);
        // An end the start cannot reach (a pillar's top, a walled-in cell) is reached by neither.
        const bool reached = path[count - 1] == rb;
        EXPECT_EQ(reached, libraryPath[libraryCount - 1] == ToLibrary(w, rb));
        counts.partial += reached ? 0 : 1;
        std::vector<PolygonRef> corridor(path, path + count);
        EXPECT_EQ(corridor.front(), ra);
        ASSERT_EQ(stepped & kNavOutOfNodes, 0u) << "the search covers what the start can reach";
        // The library's corridor in the engine's references.
        std::vector<PolygonRef> libraryCorridor;
        for (int i = 0; i < libraryCount; ++i)
        {
            const auto found = w.twins.find(libraryPath[i]);
            ASSERT_NE(found, w.twins.end()) << "the library's polygon " << libraryPath[i] << " has an engine twin";
            libraryCorridor.push_back(found->second);
        }
        // The engine's own rule, held to what it promises (the search's nodes are still in its pool).
        if (reached)
        {
            // Its corridor is the cheapest as it costs them: the end's cost is the corridor's
            // through its entry points, and the library's corridor costs no less so.
            const SearchNode* end = query.GetNodePool().FindSearchNode(rb);
            ASSERT_NE(end, nullptr);
            const float found = end->cost;
            bool whole = false;
            const float own = CostThroughSearch(query, filter, corridor, pb, rb, &whole);
            EXPECT_TRUE(whole);
            EXPECT_NEAR(own, found, 1e-4f * std::max(1.0f, found)) << "the corridor's cost is its chain's";
            const float theirs = CostThroughSearch(query, filter, libraryCorridor, pb, rb, &whole);
            EXPECT_GE(theirs, found - 1e-4f * std::max(1.0f, found))
                << "the library's corridor, costed as the search costs it, is cheaper than the one found";
            counts.costedWhole += whole ? 1 : 0;
        }
        else
        {
            // A partial corridor ends at the reached polygon nearest the end, no farther from it
            // than the library's last polygon.
            const float mineLeft = OutlineDistance(query, corridor.back(), pb);
            const float theirsLeft = OutlineDistance(query, libraryCorridor.back(), pb);
            ASSERT_GE(mineLeft, 0.0f);
            EXPECT_LE(mineLeft, theirsLeft + 1e-4f * std::max(1.0f, theirsLeft))
                << "the partial corridor stops farther from the end than the library's";
        }

        // Under the library's rule the search finds the library's sliced search's corridor
        // (or, ties aside, another of the same cost): the same heap, relaxation and closing.
        {
            PolygonRef middlePath[256];
            int middleCount = 0;
            middles.BeginPathSearch(ra, rb, pa, pb, filter);
            middles.StepPathSearch(100000, nullptr);
            middles.FinishPathSearch(&middleCount);
            middles.CopyPathSearchResult(middlePath, &middleCount, 256);
            dtPolyRef slicedPath[256];
            int slicedCount = 0, done = 0;
            library->initSlicedFindPath(ToLibrary(w, ra), ToLibrary(w, rb), &pa.x, &pb.x, &libraryFilter);
            library->updateSlicedFindPath(100000, &done);
            library->finalizeSlicedFindPath(slicedPath, &slicedCount, 256);
            bool sameAsSliced = middleCount == slicedCount;
            for (int i = 0; sameAsSliced && i < middleCount; ++i)
                sameAsSliced = ToLibrary(w, middlePath[i]) == slicedPath[i];
            if (sameAsSliced)
                ++counts.middleSame;
            else
            {
                std::vector<PolygonRef> slicedCorridor;
                for (int i = 0; i < slicedCount; ++i)
                {
                    const auto found = w.twins.find(slicedPath[i]);
                    ASSERT_NE(found, w.twins.end());
                    slicedCorridor.push_back(found->second);
                }
                const std::vector<PolygonRef> middleCorridor(middlePath, middlePath + middleCount);
                const float ours = MiddleCost(query, middleCorridor, pa, pb);
                const float sliced = MiddleCost(query, slicedCorridor, pa, pb);
                EXPECT_TRUE(ours >= 0.0f && std::fabs(ours - sliced) <= 1e-4f * std::max(1.0f, sliced))
                    << "under the library's rule the corridor costs " << ours << " against the library's " << sliced;
                ++counts.middleTied;
            }
        }
        const float mine = WalkedLength(query, corridor, pa, pb);
        ASSERT_GE(mine, 0.0f) << "every step of the corridor crosses a portal";

        bool same = count == libraryCount;
        for (int i = 0; same && i < count; ++i)
            same = ToLibrary(w, path[i]) == libraryPath[i];
        if (same)
        {
            ++counts.same;
            continue;
        }
        const float theirs = WalkedLength(query, libraryCorridor, pa, pb);
        ASSERT_GE(theirs, 0.0f);
        if (std::fabs(mine - theirs) <= 1e-4f * std::max(1.0f, theirs))
            ++counts.tied;
        else if (mine < theirs)
            ++counts.shorter;
        else
            ++counts.longer;
    }
}
} // namespace pathsearchreference

TEST(PathSearchReference, ReachAgreesWithTheLibraryAndCorridorsCompareByLength)
{
    namespace p = pathsearchreference;
    const struct
    {
        int grid;
        float spacing;
        float box;
        unsigned seed;
    } fixtures[] = {{4, 6.0f, 1.5f, 777u}, {3, 4.0f, 2.0f, 4242u}, {2, 9.0f, 3.5f, 99u}};
    for (const auto& f : fixtures)
    {
        SCOPED_TRACE(testing::Message() << "grid " << f.grid << " spacing " << f.spacing);
        p::World w;
        p::Bake(w, f.grid, f.spacing, f.box);
        p::FindTwins(w);
        p::Counts counts;
        p::CompareSearches(w, 300, f.seed, counts);
        EXPECT_EQ(counts.searches, 300);
        EXPECT_EQ(counts.middleSame + counts.middleTied, 300);
        std::printf("grid %d spacing %.1f: %d searches, %d the library's corridor, %d another of the same cost, %d "
                    "shorter, %d longer, %d partial (%d of the library's "
                    "corridors costed whole through the search's points); under the library's rule %d its corridor, "
                    "%d another of the same cost\n",
                    f.grid, double(f.spacing), counts.searches, counts.same, counts.tied, counts.shorter, counts.longer,
                    counts.partial, counts.costedWhole, counts.middleSame, counts.middleTied);
    }
}
