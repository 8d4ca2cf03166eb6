// The heightmap's patch tables over 1025 x 1025 samples and the positions of every level-0 patch,
// against a minimal hand loop computing the same errors, min/max pairs and positions (its tables
// checked equal to the engine's before timing).
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <cmath>
#include <vector>
#include "engine/terrain/Heightmap.h"

namespace
{
constexpr int kLevels = 6;

void FillHills(Heightmap& map)
{
    map.m_Levels = kLevels;
    map.EnsureResolution();
    for (int x = 0; x < map.m_Width; ++x)
        for (int z = 0; z < map.m_Height; ++z)
            map.SetSample(x, z, int16_t(16000 + 9000 * std::sin(x * 0.013) * std::cos(z * 0.017) + (x * 7 + z * 13) % 300));
}

void BM_HeightmapRefreshAndVertices(benchmark::State& state)
{
    Heightmap map;
    FillHills(map);
    std::vector<Vector3f> positions(289);
    for (auto _ : state)
    {
        map.RefreshPatches(0, 0, map.m_Width, map.m_Height);
        const int n = map.PatchesPerSide(0);
        for (int pz = 0; pz < n; ++pz)
            for (int px = 0; px < n; ++px)
                map.WritePatchPositions(positions.data(), sizeof(Vector3f), px, pz, 0);
        benchmark::DoNotOptimize(map.m_PrecomputedError.data());
        benchmark::DoNotOptimize(positions.data());
    }
}
BENCHMARK(BM_HeightmapRefreshAndVertices)->Unit(benchmark::kMillisecond);

// The same work over a plain vector, as a careful programmer writes it: per patch, the bilinear
// coefficients of a lattice row's cells once, then each sample between two lattice rows compared
// against its cell's plane without a division; min/max from the children; the 289 positions of
// each level-0 patch.
struct HandTables
{
    std::vector<float> errors, minmax;
};

void HandRefresh(const std::vector<int16_t>& h, int side, HandTables& t)
{
    constexpr int kCells = Heightmap::kPatchSize;
    size_t offset = 0, childOffset = 0;
    for (int level = 0; level <= kLevels; ++level)
    {
        const int s = 1 << level, n = 1 << (kLevels - level), span = kCells * s;
        const float invS = 1.0f / float(s), invS2 = invS * invS;
        for (int pz = 0; pz < n; ++pz)
            for (int px = 0; px < n; ++px)
            {
                const size_t i = offset + px + size_t(pz) * n;
                const int x0 = px * span, z0 = pz * span;
                float worst = 0.0f;
                float lo, hi;
                if (level == 0)
                {
                    int mn = 32767, mx = -32768;
                    for (int x = x0; x <= x0 + kCells; ++x)
                        for (int z = z0; z <= z0 + kCells; ++z)
                        {
                            mn = std::min(mn, int(h[size_t(x) * side + z]));
                            mx = std::max(mx, int(h[size_t(x) * side + z]));
                        }
                    lo = float(mn) / Heightmap::kMaxHeight;
                    hi = float(mx) / Heightmap::kMaxHeight;
                }
                else
                {
                    float c0[kCells], c1[kCells], c2[kCells], c3[kCells];
                    for (int cx = 0; cx < kCells; ++cx)
                    {
                        const int xa = x0 + cx * s;
                        for (int cz = 0; cz < kCells; ++cz)
                        {
                            const int za = z0 + cz * s;
                            const float h00 = h[size_t(xa) * side + za], h10 = h[size_t(xa + s) * side + za];
                            const float h01 = h[size_t(xa) * side + za + s], h11 = h[size_t(xa + s) * side + za + s];
                            c0[cz] = h00;
                            c1[cz] = (h10 - h00) * invS;
                            c2[cz] = (h01 - h00) * invS;
                            c3[cz] = (h11 - h01 - h10 + h00) * invS2;
                        }
                        const int lastA = cx == kCells - 1 ? s : s - 1;
                        for (int a = 0; a <= lastA; ++a)
                        {
                            const int16_t* column = &h[size_t(xa + a) * side];
                            for (int cz = 0; cz < kCells; ++cz)
                            {
                                const int za = z0 + cz * s, lastB = cz == kCells - 1 ? s : s - 1;
                                const float base = c0[cz] + float(a) * c1[cz], slope = c2[cz] + float(a) * c3[cz];
                                for (int b = 0; b <= lastB; ++b)
                                    worst = std::max(worst, std::fabs(base + float(b) * slope - float(column[za + b])));
                            }
                        }
                    }
                    lo = 1e30f;
                    hi = -1e30f;
                    for (int c = 0; c < 4; ++c)
                    {
                        const size_t ci = childOffset + size_t(2 * px + (c & 1)) + size_t(2 * pz + (c >> 1)) * (2 * n);
                        lo = std::min(lo, t.minmax[2 * ci]);
                        hi = std::max(hi, t.minmax[2 * ci + 1]);
                    }
                }
                t.errors[i] = worst / Heightmap::kMaxHeight;
                t.minmax[2 * i] = lo;
                t.minmax[2 * i + 1] = hi;
            }
        childOffset = offset;
        offset += size_t(n) * n;
    }
}

void BM_HandLoop(benchmark::State& state)
{
    Heightmap source;
    FillHills(source);
    const int side = source.m_Width;
    std::vector<int16_t> h(source.m_Heights.begin(), source.m_Heights.end());
    HandTables tables;
    tables.errors.resize(Heightmap::PatchCountForLevels(kLevels));
    tables.minmax.resize(2 * tables.errors.size());
    // Same work: the tables must come out as the engine's.
    source.RefreshPatches(0, 0, source.m_Width, source.m_Height);
    HandRefresh(h, side, tables);
    if (tables.errors != std::vector<float>(source.m_PrecomputedError.begin(), source.m_PrecomputedError.end()) ||
        tables.minmax != std::vector<float>(source.m_MinMaxPatchHeights.begin(), source.m_MinMaxPatchHeights.end()))
    {
        state.SkipWithError("the hand loop's tables differ from the engine's");
        return;
    }
    const Vector3f scale = source.m_Scale;
    const float toHeight = scale.y / Heightmap::kMaxHeight;
    std::vector<Vector3f> positions(289);
    for (auto _ : state)
    {
        HandRefresh(h, side, tables);
        const int n = 1 << kLevels;
        for (int pz = 0; pz < n; ++pz)
            for (int px = 0; px < n; ++px)
                for (int i = 0; i <= 16; ++i)
                    for (int j = 0; j <= 16; ++j)
                    {
                        const int x = 16 * px + i, z = 16 * pz + j;
                        positions[17 * i + j] = Vector3f(float(x) * scale.x, h[size_t(x) * side + z] * toHeight, float(z) * scale.z);
                    }
        benchmark::DoNotOptimize(tables.errors.data());
        benchmark::DoNotOptimize(positions.data());
    }
}
BENCHMARK(BM_HandLoop)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
