// Batch vertex transformation and vertex data conversion against hand-written scalar loops
// that write the same output.
#include "bench/BenchPrograms.h"

#include <cstring>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/mesh/TransformVertices.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/mesh/VertexDataConversion.h"

namespace bench_mesh
{
const uint32_t kVertexCount = 100000;

Matrix4x4f Matrix()
{
    Matrix4x4f m;
    const float v[16] = {0.8f, 0.3f, -0.2f, 0, -0.4f, 1.1f, 0.5f, 0, 0.25f, -0.6f, 1.3f, 0, 3.5f, -2.0f, 7.25f, 1};
    std::memcpy(m.m_Data, v, 64);
    return m;
}

std::vector<uint8_t> Source(uint32_t stride)
{
    std::vector<uint8_t> bytes(size_t(kVertexCount) * stride);
    for (size_t i = 0; i < bytes.size() / 4; ++i)
    {
        const float f = float(int(i % 29) - 14) * 0.25f;
        std::memcpy(&bytes[i * 4], &f, 4);
    }
    return bytes;
}

inline void Point(const float* m, const uint8_t* s, uint8_t* d)
{
    float p[3], r[3];
    std::memcpy(p, s, 12);
    for (int row = 0; row < 3; ++row)
        r[row] = m[12 + row] + m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2];
    std::memcpy(d, r, 12);
}

inline void Direction(const float* m, const uint8_t* s, uint8_t* d)
{
    float p[3], r[3];
    std::memcpy(p, s, 12);
    for (int row = 0; row < 3; ++row)
        r[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2];
    std::memcpy(d, r, 12);
}

// (a) position, normal and uv (stride 32), flags 0.
void BM_TransformPositionNormalUV(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(32);
    std::vector<uint8_t> dst(size_t(kVertexCount) * 32);
    const Matrix4x4f m = Matrix();
    for (auto _ : state)
    {
        TransformVertices(dst.data(), m, kVertexCount, src.data(), 12, -1, 32, src.data() + 24, 32, 8, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_TransformPositionNormalUV);

void BM_ScalarPositionNormalUV(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(32);
    std::vector<uint8_t> dst(size_t(kVertexCount) * 32);
    const Matrix4x4f m = Matrix();
    for (auto _ : state)
    {
        const uint8_t* s = src.data();
        uint8_t* d = dst.data();
        for (uint32_t v = 0; v < kVertexCount; ++v, s += 32, d += 32)
        {
            Point(m.m_Data, s, d);
            Direction(m.m_Data, s + 12, d + 12);
            std::memcpy(d + 24, s + 24, 8);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_ScalarPositionNormalUV);

// (b) the 20-byte sprite vertex, flags 0x22.
void BM_TransformSprite(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(20);
    std::vector<uint8_t> dst(size_t(kVertexCount) * 24);
    const Matrix4x4f m = Matrix();
    for (auto _ : state)
    {
        TransformVertices(dst.data(), m, kVertexCount, src.data(), -1, -1, 20, src.data() + 12, 20, 8, 0x22,
                          0xFF8040C0u);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_TransformSprite);

void BM_ScalarSprite(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(20);
    std::vector<uint8_t> dst(size_t(kVertexCount) * 24);
    const Matrix4x4f m = Matrix();
    const uint32_t colour = 0xFF8040C0u;
    for (auto _ : state)
    {
        const uint8_t* s = src.data();
        uint8_t* d = dst.data();
        for (uint32_t v = 0; v < kVertexCount; ++v, s += 20, d += 24)
        {
            Point(m.m_Data, s, d);
            std::memcpy(d + 12, &colour, 4);
            std::memcpy(d + 16, s + 12, 8);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_ScalarSprite);

// (c) position only, flags 0x0B: generated normal, colour and generated tangent.
void BM_TransformPositionGenerated(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(12);
    std::vector<uint8_t> dst(size_t(kVertexCount) * 44);
    const Matrix4x4f m = Matrix();
    for (auto _ : state)
    {
        TransformVertices(dst.data(), m, kVertexCount, src.data(), -1, -1, 12, nullptr, 12, 0, 0x0B, 0xFF8040C0u);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_TransformPositionGenerated);

void BM_ScalarPositionGenerated(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(12);
    std::vector<uint8_t> dst(size_t(kVertexCount) * 44);
    const Matrix4x4f m = Matrix();
    const uint32_t colour = 0xFF8040C0u;
    for (auto _ : state)
    {
        const float* f = m.m_Data;
        const float normal[3] = {f[8], f[9], f[10]};
        const float tangent[4] = {f[0], f[1], f[2], 1.0f};
        const uint8_t* s = src.data();
        uint8_t* d = dst.data();
        for (uint32_t v = 0; v < kVertexCount; ++v, s += 12, d += 44)
        {
            Point(f, s, d);
            std::memcpy(d + 12, normal, 12);
            std::memcpy(d + 24, &colour, 4);
            std::memcpy(d + 28, tangent, 16);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_ScalarPositionGenerated);

// Conversion of one interleaved stream into the split-stream layout, same formats.
const uint32_t kConvertChannels = 0x8F; // position, normal, colour, uv0, tangent

void MakeLayouts(VertexData& source, VertexData& dest)
{
    source.Resize(kVertexCount, kConvertChannels, 0, kDefaultStreamMasks, kDefaultChannelFormats);
    for (uint64_t i = 0; i < source.GetDataSize(); ++i)
        source.GetDataPtr()[i] = uint8_t(i * 13);
    dest.Resize(kVertexCount, kConvertChannels, 0, kSplitStreamMasks, kDefaultChannelFormats);
}

void BM_ConvertVertexData(benchmark::State& state)
{
    VertexData source, dest;
    MakeLayouts(source, dest);
    for (auto _ : state)
    {
        ConvertVertexData(kVertexCount, kConvertChannels, source, dest);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_ConvertVertexData);

void BM_ScalarStridedCopy(benchmark::State& state)
{
    VertexData source, dest;
    MakeLayouts(source, dest);
    for (auto _ : state)
    {
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            if ((kConvertChannels & (1u << c)) == 0)
                continue;
            const VertexChannelPointer s = source.GetChannelPointer(c, 0);
            const VertexChannelPointer d = dest.GetChannelPointer(c, 0);
            const uint32_t bytes = source.GetChannelByteSize(c);
            const uint8_t* sp = s.data;
            uint8_t* dp = d.data;
            for (uint32_t v = 0; v < kVertexCount; ++v, sp += s.stride, dp += d.stride)
                std::memcpy(dp, sp, bytes);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_ScalarStridedCopy);
} // namespace bench_mesh

BENCHMARK_MAIN();
