// Dynamic batching of 100-vertex meshes (float3 position, float3 normal, float2 uv, 16-bit
// triangle indices) through BeginDynamicBatching, DynamicBatchMesh and EndDynamicBatching on
// the recording device (call recording off), against a hand-written loop that transforms the
// same positions and normals by the same matrices, copies the uvs and rebases the indices into
// one buffer, and against memcpy of the same bytes. Items are vertices.
#include "bench/BenchPrograms.h"
#include <cstring>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/device/DynamicBatching.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/VertexData.h"

namespace
{
const int kMeshes = 100;
const uint32_t kVertices = 100;
const uint32_t kMask = 0x0B; // position, normal, uv0
const uint32_t kStride = 32;

struct BatchData
{
    VertexData mesh;
    BatchVertexSource source;
    std::vector<uint16_t> indices;
    std::vector<Matrix4x4f> matrices;

    BatchData()
    {
        mesh.Resize(kVertices, kMask, 0, kDefaultStreamMasks, kDefaultChannelFormats);
        for (uint32_t i = 0; i < kVertices; ++i)
        {
            float* v = reinterpret_cast<float*>(mesh.GetDataPtr() + size_t(i) * kStride);
            const float f = float(i);
            const float values[8] = {f, f * 0.5f, -f, 0.0f, 0.6f, 0.8f, f / 100.0f, 1.0f - f / 100.0f};
            std::memcpy(v, values, sizeof(values));
        }
        MakeBatchVertexSource(mesh, source, kVertices);
        // A 10 x 10 grid: 162 triangles.
        for (uint16_t y = 0; y < 9; ++y)
            for (uint16_t x = 0; x < 9; ++x)
            {
                const uint16_t a = uint16_t(y * 10 + x);
                const uint16_t quad[6] = {
                    a, uint16_t(a + 1), uint16_t(a + 10), uint16_t(a + 10), uint16_t(a + 1), uint16_t(a + 11)};
                indices.insert(indices.end(), quad, quad + 6);
            }
        for (int m = 0; m < kMeshes; ++m)
        {
            Matrix4x4f matrix;
            matrix.SetTRS(Vector3f(float(m), 2.0f, -float(m)), Quaternionf(0.0f, 0.38268343f, 0.0f, 0.9238795f),
                          Vector3f(1.5f, 1.5f, 1.5f));
            matrices.push_back(matrix);
        }
    }
};

const BatchData& Data()
{
    static BatchData data;
    return data;
}

void BM_DynamicBatching(benchmark::State& state)
{
    const BatchData& d = Data();
    // The frame end of the device layer: the dynamic VBO's frame advances and its buffers are
    // reused, as the device's frame hook does.
    GfxModuleHooks hooks = GetGfxModuleHooks();
    FillDynamicVBOModuleHooks(hooks);
    SetGfxModuleHooks(hooks);
    RecordingGfxDevice device;
    device.SetRecording(false);
    const uint32_t indexCount = uint32_t(d.indices.size());
    for (auto _ : state)
    {
        device.BeginDynamicBatching(kMask, kMask, kStride, nullptr, kMeshes * int(kVertices), kMeshes * int(indexCount),
                                    kPrimitiveTriangles);
        for (int m = 0; m < kMeshes; ++m)
            device.DynamicBatchMesh(d.matrices[size_t(m)], d.source, 0, kVertices, d.indices.data(), indexCount, 0, 0);
        device.EndDynamicBatching(0);
        device.SignalDynamicVBOFrame(AdvanceDynamicVBOFrame());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMeshes * kVertices);
}
BENCHMARK(BM_DynamicBatching);

void BM_HandWrittenBatch(benchmark::State& state)
{
    const BatchData& d = Data();
    std::vector<uint8_t> vertices(size_t(kMeshes) * kVertices * kStride);
    std::vector<uint16_t> indices(size_t(kMeshes) * d.indices.size());
    for (auto _ : state)
    {
        float* out = reinterpret_cast<float*>(vertices.data());
        uint16_t* outIndex = indices.data();
        for (int m = 0; m < kMeshes; ++m)
        {
            const float* mm = d.matrices[size_t(m)].m_Data;
            const float* in = reinterpret_cast<const float*>(d.mesh.GetDataPtr());
            for (uint32_t i = 0; i < kVertices; ++i, in += 8, out += 8)
            {
                out[0] = mm[0] * in[0] + mm[4] * in[1] + mm[8] * in[2] + mm[12];
                out[1] = mm[1] * in[0] + mm[5] * in[1] + mm[9] * in[2] + mm[13];
                out[2] = mm[2] * in[0] + mm[6] * in[1] + mm[10] * in[2] + mm[14];
                out[3] = mm[0] * in[3] + mm[4] * in[4] + mm[8] * in[5];
                out[4] = mm[1] * in[3] + mm[5] * in[4] + mm[9] * in[5];
                out[5] = mm[2] * in[3] + mm[6] * in[4] + mm[10] * in[5];
                out[6] = in[6];
                out[7] = in[7];
            }
            const uint16_t base = uint16_t(m * int(kVertices));
            for (uint16_t index : d.indices)
                *outIndex++ = uint16_t(index + base);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMeshes * kVertices);
}
BENCHMARK(BM_HandWrittenBatch);

void BM_MemcpySameBytes(benchmark::State& state)
{
    const BatchData& d = Data();
    std::vector<uint8_t> vertices(size_t(kMeshes) * kVertices * kStride);
    std::vector<uint16_t> indices(size_t(kMeshes) * d.indices.size());
    for (auto _ : state)
    {
        for (int m = 0; m < kMeshes; ++m)
        {
            std::memcpy(vertices.data() + size_t(m) * kVertices * kStride, d.mesh.GetDataPtr(), kVertices * kStride);
            std::memcpy(indices.data() + size_t(m) * d.indices.size(), d.indices.data(), d.indices.size() * 2);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMeshes * kVertices);
}
BENCHMARK(BM_MemcpySameBytes);
} // namespace

BENCHMARK_MAIN();
