// The heightmap's patch tables over 1025 x 1025 samples and the positions of every level-0 patch,
// against a minimal hand loop computing the same errors, min/max pairs and positions.
#include <benchmark/benchmark.h>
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

// The same work over a plain vector: bilinear errors per patch, min/max from the children, and the
// 289 positions of each level-0 patch.
void BM_HandLoop(benchmark::State& state)
{
    Heightmap source;
    FillHills(source);
    const int side = source.m_Width;
    std::vector<int16_t> h(source.m_Heights.begin(), source.m_Heights.end());
    std::vector<float> errors(Heightmap::PatchCountForLevels(kLevels)), minmax(2 * errors.size());
    std::vector<Vector3f> positions(289);
    for (auto _ : state)
    {
        size_t offset = 0;
        for (int level = 0; level <= kLevels; ++level)
        {
            const int s = 1 << level, n = 1 << (kLevels - level), span = 16 * s;
            const size_t childOffset = level == 0 ? 0 : offset - size_t(4 * n * n);
            for (int pz = 0; pz < n; ++pz)
                for (int px = 0; px < n; ++px)
                {
                    float worst = 0.0f;
                    if (level > 0)
                        for (int x = px * span; x <= (px + 1) * span; ++x)
                        {
                            const int cx = std::min((x - px * span) / s, 15), xa = px * span + cx * s;
                            const float a = float(x - xa) / s;
                            for (int z = pz * span; z <= (pz + 1) * span; ++z)
                            {
                                const int cz = std::min((z - pz * span) / s, 15), za = pz * span + cz * s;
                                const float b = float(z - za) / s;
                                const float h00 = h[size_t(xa) * side + za], h10 = h[size_t(xa + s) * side + za];
                                const float h01 = h[size_t(xa) * side + za + s], h11 = h[size_t(xa + s) * side + za + s];
                                const float v = h00 + a * (h10 - h00) + b * (h01 - h00) + a * b * (h11 - h01 - h10 + h00);
                                worst = std::max(worst, std::fabs(v - h[size_t(x) * side + z]));
                            }
                        }
                    const size_t i = offset + px + size_t(pz) * n;
                    errors[i] = worst / 32766.0f;
                    float lo = 1e30f, hi = -1e30f;
                    if (level == 0)
                        for (int x = 16 * px; x <= 16 * px + 16; ++x)
                            for (int z = 16 * pz; z <= 16 * pz + 16; ++z)
                            {
                                lo = std::min(lo, float(h[size_t(x) * side + z]));
                                hi = std::max(hi, float(h[size_t(x) * side + z]));
                            }
                    else
                        for (int c = 0; c < 4; ++c)
                        {
                            const size_t ci = childOffset + size_t(2 * px + (c & 1)) + size_t(2 * pz + (c >> 1)) * (2 * n);
                            lo = std::min(lo, minmax[2 * ci] * 32766.0f);
                            hi = std::max(hi, minmax[2 * ci + 1] * 32766.0f);
                        }
                    minmax[2 * i] = lo / 32766.0f;
                    minmax[2 * i + 1] = hi / 32766.0f;
                }
            offset += size_t(n) * n;
        }
        const int n = 1 << kLevels;
        for (int pz = 0; pz < n; ++pz)
            for (int px = 0; px < n; ++px)
                for (int i = 0; i <= 16; ++i)
                    for (int j = 0; j <= 16; ++j)
                    {
                        const int x = 16 * px + i, z = 16 * pz + j;
                        positions[17 * i + j] = Vector3f(float(x), h[size_t(x) * side + z] / 32766.0f, float(z));
                    }
        benchmark::DoNotOptimize(errors.data());
        benchmark::DoNotOptimize(positions.data());
    }
}
BENCHMARK(BM_HandLoop)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
