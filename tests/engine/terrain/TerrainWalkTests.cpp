// The terrain's height queries as a game makes them, against a small model written here from the
// module's documented rules: a cell of the 16-bit grid is split along its (0,0)-(1,1) diagonal and
// each half is a plane through its three corners; a vertex normal is the Sobel filter of the
// clamped neighbour heights (height = sample x scale.y / 32766); normals between vertices are the
// bilinear blend of the four, normalised. Terrains are placed side by side, moved and scaled, and
// queried before their data is assigned.
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>
#include "engine/object/Object.h"
#include "engine/terrain/Heightmap.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/TerrainManager.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace terrainwalktests
{
uint32_t Mix(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

// Heights a level designer paints: smooth hills with noise, touching both ends of the range.
int16_t Painted(int x, int z, uint32_t seed)
{
    const uint32_t r = Mix(uint32_t(x) * 73856093U ^ uint32_t(z) * 19349663U ^ seed);
    if (r % 97 == 0)
        return 0;
    if (r % 89 == 0)
        return 32766;
    const double hill = 16383.0 + 12000.0 * std::sin(x * 0.13 + seed) * std::cos(z * 0.07);
    return int16_t(std::lround(std::clamp(hill + double(r % 2001) - 1000.0, 0.0, 32766.0)));
}

void Fill(Heightmap& map, int levels, Vector3f scale, uint32_t seed)
{
    map.m_Levels = levels;
    map.m_Heights.clear_dealloc();
    map.EnsureResolution();
    map.m_Scale = scale;
    for (int x = 0; x < map.m_Width; ++x)
        for (int z = 0; z < map.m_Height; ++z)
            map.SetSample(x, z, Painted(x, z, seed));
    map.RefreshPatches(0, 0, map.m_Width, map.m_Height);
}

// The model: samples read as doubles, the grid clamped at its borders.
struct Model
{
    const Heightmap& map;
    double H(int x, int z) const
    {
        x = std::clamp(x, 0, map.m_Width - 1);
        z = std::clamp(z, 0, map.m_Height - 1);
        return double(map.GetSample(x, z)) * map.m_Scale.y / 32766.0;
    }
    // u, v outside 0..1 stand on the nearest border, NaN on the first.
    double Height(double u, double v) const
    {
        u = std::isnan(u) ? 0.0 : std::clamp(u, 0.0, 1.0);
        v = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
        const double fx = u * (map.m_Width - 1), fz = v * (map.m_Height - 1);
        const int ix = std::min(int(fx), map.m_Width - 2), iz = std::min(int(fz), map.m_Height - 2);
        const double a = fx - ix, b = fz - iz;
        const double h00 = H(ix, iz), h10 = H(ix + 1, iz), h01 = H(ix, iz + 1), h11 = H(ix + 1, iz + 1);
        if (a > b)
            return h00 + a * (h10 - h00) + b * (h11 - h10);
        return h00 + b * (h01 - h00) + a * (h11 - h01);
    }
    void VertexNormal(int x, int z, double n[3]) const
    {
        const double gx = (H(x + 1, z + 1) + 2 * H(x + 1, z) + H(x + 1, z - 1) - H(x - 1, z + 1) - 2 * H(x - 1, z) -
                           H(x - 1, z - 1)) /
                          map.m_Scale.x;
        const double gz = (H(x + 1, z + 1) + 2 * H(x, z + 1) + H(x - 1, z + 1) - H(x + 1, z - 1) - 2 * H(x, z - 1) -
                           H(x - 1, z - 1)) /
                          map.m_Scale.z;
        const double len = std::sqrt(gx * gx + 64.0 + gz * gz);
        n[0] = -gx / len;
        n[1] = 8.0 / len;
        n[2] = -gz / len;
    }
    void Normal(double u, double v, double out[3]) const
    {
        u = std::isnan(u) ? 0.0 : std::clamp(u, 0.0, 1.0);
        v = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
        const double fx = u * (map.m_Width - 1), fz = v * (map.m_Height - 1);
        const int ix = int(fx), iz = int(fz);
        const double a = fx - ix, b = fz - iz;
        double n00[3], n10[3], n01[3], n11[3];
        VertexNormal(ix, iz, n00);
        VertexNormal(ix + 1, iz, n10);
        VertexNormal(ix, iz + 1, n01);
        VertexNormal(ix + 1, iz + 1, n11);
        double len = 0;
        for (int k = 0; k < 3; ++k)
        {
            out[k] = (n00[k] * (1 - a) + n10[k] * a) * (1 - b) + (n01[k] * (1 - a) + n11[k] * a) * b;
            len += out[k] * out[k];
        }
        for (int k = 0; k < 3; ++k)
            out[k] /= std::sqrt(len);
    }
};

// Where a game asks: every vertex, cell midpoints, both halves of a cell, the borders, corners and
// points just inside them, and hashed points.
std::vector<std::pair<float, float>> QueryPoints(const Heightmap& map, uint32_t seed)
{
    std::vector<std::pair<float, float>> out;
    const float n = float(map.m_Width - 1);
    const int step = std::max(1, (map.m_Width - 1) / 64);
    for (int i = 0; i < map.m_Width; i += step)
        for (int j = 0; j < map.m_Height; j += step)
        {
            out.push_back({i / n, j / n});
            if (i == map.m_Width - 1 || j == map.m_Height - 1)
                continue; // the cells stop at the far border
            out.push_back({(i + 0.5f) / n, (j + 0.5f) / n});
            out.push_back({(i + 0.75f) / n, (j + 0.25f) / n});
            out.push_back({(i + 0.25f) / n, (j + 0.75f) / n});
        }
    for (float e : {0.0f, 1e-7f, 0.5f, 1.0f - 1e-7f, 1.0f})
        for (float f : {0.0f, 0.3f, 1.0f})
        {
            out.push_back({e, f});
            out.push_back({f, e});
        }
    for (uint32_t k = 0; k < 2000; ++k)
        out.push_back({float(Mix(k ^ seed) % 1000001) / 1e6f, float(Mix(k * 7 + seed) % 1000001) / 1e6f});
    return out;
}

struct GridCase
{
    int levels;
    Vector3f scale;
};
const GridCase kGridCases[] = {
    {0, Vector3f(1, 1, 1)},         // the smallest grid, 17 x 17
    {1, Vector3f(2, 600, 0.5f)},    // cells longer in x than in z
    {3, Vector3f(0.25f, 30, 4)},    // cells longer in z
    {8, Vector3f(1, 600, 1)},       // 4097 x 4097 of a large open world
    {2, Vector3f(1000, 8000, 1000)} // huge cells and tall range
};

TEST(TerrainWalk, InterpolatedHeightIsTheTriangleModelOverTheGrid)
{
    for (const GridCase& c : kGridCases)
    {
        Heightmap map;
        Fill(map, c.levels, c.scale, uint32_t(c.levels) * 31 + 5);
        const Model model{map};
        int bad = 0;
        for (const auto& [u, v] : QueryPoints(map, 11))
        {
            const double want = model.Height(u, v);
            const float got = map.InterpolateHeight(u, v);
            // Float arithmetic on u x (n - 1) and the height differences.
            const double tol = 2e-6 * c.scale.y * (map.m_Width - 1) + 1e-6 * c.scale.y;
            if (!(std::fabs(got - want) <= tol) && ++bad <= 3)
                ADD_FAILURE() << "levels " << c.levels << " u " << u << " v " << v << ": " << got << " vs " << want;
        }
        EXPECT_EQ(bad, 0) << "levels " << c.levels;
    }
}

TEST(TerrainWalk, InterpolatedNormalIsTheBlendOfSobelVertexNormals)
{
    for (const GridCase& c : kGridCases)
    {
        if (c.levels > 3)
            continue; // the 4097 grid adds no other rule, only time
        Heightmap map;
        Fill(map, c.levels, c.scale, uint32_t(c.levels) * 17 + 3);
        const Model model{map};
        int bad = 0;
        for (const auto& [u, v] : QueryPoints(map, 23))
        {
            double want[3];
            model.Normal(u, v, want);
            const Vector3f got = map.InterpolateNormal(u, v);
            const double d = std::fabs(got.x - want[0]) + std::fabs(got.y - want[1]) + std::fabs(got.z - want[2]);
            if (!(d <= 1e-4) && ++bad <= 3)
                ADD_FAILURE() << "levels " << c.levels << " u " << u << " v " << v << ": (" << got.x << ", " << got.y
                              << ", " << got.z << ") vs (" << want[0] << ", " << want[1] << ", " << want[2] << ")";
        }
        EXPECT_EQ(bad, 0) << "levels " << c.levels;
    }
}

// What reaches the queries from a detail or placement script's arithmetic: values off the grid,
// not finite, or huge. They stand on the nearest border (NaN on the first), like the model; never
// extrapolated past the painted range nor read out of the grid.
TEST(TerrainWalk, QueriesOffTheGridStandOnItsBorder)
{
    Heightmap map;
    Fill(map, 1, Vector3f(2, 600, 2), 77);
    const Model model{map};
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> rows[] = {
        {-0.01f, 0.5f}, {1.01f, 0.5f}, {0.5f, -0.01f}, {0.5f, 1.01f}, {-1e-7f, 0.2f}, {-5, -5}, {7, 7},
        {nan, 0.5f},    {0.5f, nan},   {nan, nan},    {inf, 0.5f},   {-inf, 0.5f},  {0.5f, inf}, {1e30f, -1e30f},
        {3e9f, 0.5f},   {-3e9f, 0.5f},
    };
    for (const auto& [u, v] : rows)
    {
        const float h = map.InterpolateHeight(u, v);
        EXPECT_NEAR(h, model.Height(u, v), 1e-3) << "height at u " << u << " v " << v;
        const Vector3f n = map.InterpolateNormal(u, v);
        double want[3];
        model.Normal(u, v, want);
        EXPECT_NEAR(n.x, want[0], 1e-4) << "normal at u " << u << " v " << v;
        EXPECT_NEAR(n.y, want[1], 1e-4) << "normal at u " << u << " v " << v;
        EXPECT_NEAR(n.z, want[2], 1e-4) << "normal at u " << u << " v " << v;
    }
}

class TerrainWalkManager : public ::testing::Test
{
protected:
    void SetUp() override { InitializeTerrainManager(); }
    void TearDown() override
    {
        terraintestsupport::DestroyObjects(objects);
        CleanupTerrainManager();
    }
    TerrainData* NewData()
    {
        TerrainData* d = static_cast<TerrainData*>(
            Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        d->Reset();
        objects.push_back(d->GetInstanceID());
        return d;
    }
    std::vector<int32_t> objects;
};

// Tiles of one world heightfield laid side by side (each tile's edge samples are its neighbour's),
// far from the origin, scaled unevenly; a point on a seam is claimed by every tile touching it and
// all agree. Moving a tile moves its ground with it.
TEST_F(TerrainWalkManager, SideBySideTilesAnswerTheWorldModelAndAgreeOnSeams)
{
    TerrainManager& manager = *GetTerrainManager();
    struct Layout
    {
        Vector3f origin;
        Vector3f scale;
    };
    const Layout layouts[] = {
        {Vector3f(0, 0, 0), Vector3f(1, 100, 1)},
        {Vector3f(-500.25f, 3, 1200.5f), Vector3f(2, 600, 0.5f)},
        {Vector3f(20000, -40, -20000), Vector3f(4, 50, 4)},
    };
    const int tilesX = 3, tilesZ = 2, levels = 1, cells = 16 << levels;
    for (const Layout& layout : layouts)
    {
        std::vector<TerrainData*> tiles;
        std::vector<Vector3f> positions;
        for (int tx = 0; tx < tilesX; ++tx)
            for (int tz = 0; tz < tilesZ; ++tz)
            {
                TerrainData* d = NewData();
                Heightmap& map = d->GetHeightmap();
                map.m_Levels = levels;
                map.EnsureResolution();
                map.m_Scale = layout.scale;
                for (int x = 0; x < map.m_Width; ++x)
                    for (int z = 0; z < map.m_Height; ++z)
                        map.SetSample(x, z, Painted(tx * cells + x, tz * cells + z, 9));
                map.RefreshPatches(0, 0, map.m_Width, map.m_Height);
                tiles.push_back(d);
                positions.push_back(layout.origin +
                                    Vector3f(tx * cells * layout.scale.x, 0, tz * cells * layout.scale.z));
            }
        // The world model: one grid of tilesX x tilesZ tiles.
        auto world = [&](double wx, double wz) {
            const double gx = (wx - layout.origin.x) / layout.scale.x, gz = (wz - layout.origin.z) / layout.scale.z;
            const int ix = std::min(int(std::floor(gx)), tilesX * cells - 1);
            const int iz = std::min(int(std::floor(gz)), tilesZ * cells - 1);
            const double a = gx - ix, b = gz - iz;
            auto H = [&](int x, int z) { return Painted(x, z, 9) * double(layout.scale.y) / 32766.0; };
            const double h00 = H(ix, iz), h10 = H(ix + 1, iz), h01 = H(ix, iz + 1), h11 = H(ix + 1, iz + 1);
            const double h = a > b ? h00 + a * (h10 - h00) + b * (h11 - h10) : h00 + b * (h01 - h00) + a * (h11 - h01);
            return layout.origin.y + h;
        };
        const double tol = 1e-5 * layout.scale.y + 2e-3 * layout.scale.y / layout.scale.x *
                                                       (std::fabs(layout.origin.x) + std::fabs(layout.origin.z) + 1) *
                                                       1e-4;
        int bad = 0, seams = 0;
        const int steps = tilesX * cells * 4;
        for (int i = 0; i <= steps; ++i)
            for (int j = 0; j <= tilesZ * cells * 4; j += 2)
            {
                const float wx = layout.origin.x + i * 0.25f * layout.scale.x + (i % 2 == 0 ? 0.0f : 0.1f);
                const float wz = layout.origin.z + j * 0.25f * layout.scale.z;
                int claims = 0;
                for (size_t t = 0; t < tiles.size(); ++t)
                {
                    float h = 0;
                    if (!manager.SampleHeight(tiles[t], positions[t], Vector3f(wx, 0, wz), h))
                        continue;
                    ++claims;
                    if (!(std::fabs(h - world(wx, wz)) <= tol) && ++bad <= 3)
                        ADD_FAILURE() << "tile " << t << " at (" << wx << ", " << wz << "): " << h << " vs "
                                      << world(wx, wz);
                }
                const bool inside = wx <= layout.origin.x + tilesX * cells * layout.scale.x &&
                                    wz <= layout.origin.z + tilesZ * cells * layout.scale.z;
                if (inside && claims == 0 && ++bad <= 3)
                    ADD_FAILURE() << "no tile claims (" << wx << ", " << wz << ")";
                seams += claims > 1;
            }
        EXPECT_EQ(bad, 0) << "origin " << layout.origin.x;
        EXPECT_GT(seams, 0) << "the walk crosses seams";

        // The first tile moved up 7 and across by a tile: its ground follows, the old place is
        // answered by none of it.
        const Vector3f moved = positions[0] + Vector3f(tilesX * cells * layout.scale.x, 7, 0);
        const Vector3f probe = positions[0] + Vector3f(3.3f * layout.scale.x, 0, 5.6f * layout.scale.z);
        float h = 0;
        ASSERT_TRUE(manager.SampleHeight(tiles[0], moved, probe + (moved - positions[0]), h));
        EXPECT_NEAR(h - 7.0f, world(probe.x, probe.z), tol + 1e-4 * layout.scale.y);
        EXPECT_FALSE(manager.SampleHeight(tiles[0], moved, probe, h));
    }
}

// A script asking before the data has its heightmap (a terrain data just made, its levels not
// yet brought to a grid) gets no answer rather than a read off an empty grid; once the data is
// consistent, the flat ground at the terrain's height.
TEST_F(TerrainWalkManager, SampleHeightBeforeTheHeightmapIsMadeAnswersNothing)
{
    TerrainManager& manager = *GetTerrainManager();
    TerrainData* data = NewData();
    const Vector3f p(10, 2, -4);
    const Vector3f points[] = {Vector3f(10, 0, -4), Vector3f(9.5f, 0, -4.5f), Vector3f(10.5f, 0, -3.5f),
                               Vector3f(9, 0, -5), Vector3f(11, 0, -3)};
    for (const Vector3f& w : points)
    {
        float h = -123.0f;
        EXPECT_FALSE(manager.SampleHeight(data, p, w, h)) << "at (" << w.x << ", " << w.z << ")";
        EXPECT_EQ(h, -123.0f);
    }
    data->CheckConsistency();
    float h = 0;
    ASSERT_TRUE(manager.SampleHeight(data, p, Vector3f(11, 0, -3), h));
    EXPECT_FLOAT_EQ(h, 2.0f);
}

// Scales a damaged file can carry (finite, so the data keeps them): the ground answers inside the
// terrain's extent and nowhere else, never a non-finite height.
TEST_F(TerrainWalkManager, HostileScalesClaimOnlyTheTerrainsOwnExtent)
{
    TerrainManager& manager = *GetTerrainManager();
    const Vector3f p(10, 2, -4);
    const Vector3f scales[] = {Vector3f(3e38f, 600, 3e38f), Vector3f(1e37f, 1e30f, 2), Vector3f(1e-30f, 600, 1e-30f),
                               Vector3f(2, 3e38f, 2), Vector3f(2, 0, 2)};
    for (const Vector3f& scale : scales)
    {
        TerrainData* data = NewData();
        Heightmap& map = data->GetHeightmap();
        map.m_Levels = 1;
        map.EnsureResolution();
        map.m_Scale = scale;
        for (int x = 0; x < map.m_Width; ++x)
            for (int z = 0; z < map.m_Height; ++z)
                map.SetSample(x, z, Painted(x, z, 4));
        const double sx = double(scale.x) * (map.m_Width - 1), sz = double(scale.z) * (map.m_Height - 1);
        // Just outside each side, well outside, and inside.
        const Vector3f points[] = {Vector3f(9, 0, -3),           Vector3f(10, 0, -5),         Vector3f(-1e30f, 0, -3),
                                   Vector3f(11, 0, -1e30f),      Vector3f(9.999f, 0, -3.999f), Vector3f(10, 0, -4),
                                   Vector3f(10.0001f, 0, -3.9999f)};
        for (const Vector3f& w : points)
        {
            const double dx = double(w.x) - p.x, dz = double(w.z) - p.z;
            const bool inside = dx >= 0 && dx <= sx && dz >= 0 && dz <= sz;
            float h = -123.0f;
            const bool claimed = manager.SampleHeight(data, p, w, h);
            EXPECT_EQ(claimed, inside) << "scale " << scale.x << ", " << scale.y << " at " << w.x << ", " << w.z;
            if (claimed)
            {
                EXPECT_TRUE(std::isfinite(h)) << "scale " << scale.x << " at " << w.x << ", " << w.z;
            }
        }
    }
}
} // namespace terrainwalktests
