// Billboard batches on the recording device: 10,000 billboards of one 8-vertex asset through
// DrawBillboardNodes (groups of at most floor(65535 / 8) instances, geometry jobs of 512
// instances), on 1 and 4 processors, against a hand loop writing the same vertices and indices
// into one buffer.
#include "bench/BenchPrograms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/GenericDynamicVBO.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/player/jobs/JobQueue.h"

#include "BenchCores.h"
#include "BenchJobCores.h"
#include "BenchPair.h"
#include "BenchSkip.h"

namespace bench_billboards
{
const uint32_t kBillboards = 10000;
const uint32_t kVertices = 8;

// The recording device with a dynamic VBO of packed buffers kept across frames (the default
// makes a new, zero-filled buffer per request, which would measure the device stand-in).
class BillboardBenchDevice : public RecordingGfxDevice
{
public:
    explicit BillboardBenchDevice(int32_t renderer) : RecordingGfxDevice(renderer) {}
    ~BillboardBenchDevice() override
    {
        if (DynamicVBO* vbo = GetDynamicVBOIfCreated())
        {
            QUARN_DELETE(vbo, kMemGfxDevice);
            ForgetDynamicVBO();
        }
    }
    DynamicVBO* CreateDynamicVBO() override
    {
        return QUARN_NEW(GenericDynamicVBO, kMemGfxDevice)(*this, 2, 8u << 20, 1u << 20);
    }
};

struct Scene
{
    GfxDevice* device = nullptr;
    BillboardData* data = nullptr;
    std::vector<RenderNode> nodes;
    std::vector<BillboardRenderNodeRecord> records;
    std::vector<uint32_t> indices;
};

Scene& Get()
{
    static Scene scene;
    if (scene.device != nullptr)
        return scene;
    if (!FastPropertyName::IsInitialized())
        FastPropertyName::StaticInitialize();
    GfxPlatformFunctions platform;
    platform.getSelectedRenderingAPI = [] { return 2; };
    SetGfxPlatformFunctions(platform);
    GfxModuleHooks hooks;
    FillDynamicVBOModuleHooks(hooks);
    SetGfxModuleHooks(hooks);
    RegisterGLESDeviceFactory(
        [](int32_t renderer) -> GfxDevice* { return QUARN_NEW(BillboardBenchDevice, kMemGfxDevice)(renderer); });
    scene.device = InitializeGfxDevice(0);
    static_cast<RecordingGfxDevice*>(scene.device)->SetRecording(false);
    CreateJobSystem();
    // An octagon cut-out: 8 vertices, 6 triangles fanned from the first.
    scene.data = BillboardData::Create(kMemDefault);
    for (uint32_t v = 0; v < kVertices; ++v)
    {
        const float a = 6.2831853f * float(v) / float(kVertices);
        scene.data->vertices.push_back(Vector2f(0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)));
    }
    for (uint16_t t = 1; uint32_t(t) + 1 < kVertices; ++t)
        for (uint16_t i : {uint16_t(0), t, uint16_t(t + 1)})
            scene.data->indices.push_back(i);
    scene.data->imageTexCoords.push_back(Vector4f(0, 0, 1, 1));
    scene.data->width = 2;
    scene.data->height = 3;
    scene.nodes.resize(kBillboards);
    scene.records.resize(kBillboards);
    for (uint32_t i = 0; i < kBillboards; ++i)
    {
        RenderNode& n = scene.nodes[i];
        std::memset(static_cast<void*>(&n), 0, sizeof(n));
        n.worldMatrix.SetIdentity();
        n.worldMatrix.Get(0, 3) = float(i % 100);
        n.worldMatrix.Get(2, 3) = float(i / 100);
        scene.data->AddRef();
        scene.records[i] = BillboardRenderNodeRecord{scene.data, Vector4f(1.0f, 1.5f, float(i % 7) * 0.5f, 0.0f)};
        n.customData = &scene.records[i];
        scene.indices.push_back(i);
    }
    return scene;
}

// Arg: processors the case runs on (see BenchCores.h). With `undrawable`, the middle billboard
// has scale 0 for the case.
void RunBatch(benchmark::State& state, bool undrawable)
{
    Scene& s = Get();
    DestroyJobSystem();
    {
    BenchCoreLimit limit(int(state.range(0)));
    if (!limit.Ok())
        BenchSkip(state, limit.Error());
    CreateJobSystem();
    RenderNodeDrawContext context;
    context.device = s.device;
    context.channelMask = 25;
    const float kept = s.records[kBillboards / 2].billboard.x;
    if (undrawable)
        s.records[kBillboards / 2].billboard.x = 0.0f;
    for (auto _ : state)
    {
        DrawBillboardNodes(s.nodes.data(), s.indices.data(), kBillboards, &context);
        DynamicVBO::NewFrame();
        s.device->SignalDynamicVBOFrame(DynamicVBO::GetMainFrameNumber());
    }
    s.records[kBillboards / 2].billboard.x = kept;
    const BillboardDrawCounters counters = GetBillboardDrawCounters();
    state.counters["groups"] = double(counters.groups);
    state.counters["jobs"] = double(counters.jobs);
    state.counters["instances"] = double(counters.instances);
    state.counters["workers"] = double(GetJobQueueThreadCount());
    state.SetItemsProcessed(state.iterations() * kBillboards);
    DestroyJobSystem();
    }
    CreateJobSystem();
}

void BM_DrawBillboardBatch(benchmark::State& state)
{
    RunBatch(state, false);
}
BENCHMARK(BM_DrawBillboardBatch)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same batch with one billboard of scale 0 in the middle, which no probe sees: the jobs
// find it, nothing of the shared chunk is drawn, and the batch is grouped and written again
// (the cost of a miss of the one-asset assumption).
void BM_DrawBillboardBatchOneUndrawable(benchmark::State& state)
{
    RunBatch(state, true);
}
BENCHMARK(BM_DrawBillboardBatchOneUndrawable)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same vertices (position, asset vertex, billboard vector) and indices into one buffer, for
// the billboards [first, end).
void HandBillboards(const Scene& s, uint32_t first, uint32_t end, float* v, uint16_t* ix)
{
    const BillboardData& data = *s.data;
    const uint32_t capacity = 65535 / kVertices;
    for (uint32_t i = first; i < end; ++i)
    {
        const BillboardRenderNodeRecord& r = s.records[i];
        const Matrix4x4f& m = s.nodes[i].worldMatrix;
        const uint16_t base = uint16_t((i % capacity) * kVertices);
        for (uint16_t k : data.indices)
            *ix++ = uint16_t(k + base);
        for (uint32_t k = 0; k < kVertices; ++k, v += 9)
        {
            v[0] = m.Get(0, 3);
            v[1] = m.Get(1, 3);
            v[2] = m.Get(2, 3);
            v[3] = data.vertices[k].x;
            v[4] = data.vertices[k].y;
            v[5] = r.billboard.x;
            v[6] = r.billboard.y;
            v[7] = r.billboard.z;
            v[8] = r.billboard.w;
        }
    }
}

void BM_HandBillboardLoop(benchmark::State& state)
{
    Scene& s = Get();
    std::vector<float> vertices(size_t(kBillboards) * kVertices * 9);
    std::vector<uint16_t> indices(size_t(kBillboards) * s.data->indices.size());
    for (auto _ : state)
    {
        HandBillboards(s, 0, kBillboards, vertices.data(), indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBillboards);
}
BENCHMARK(BM_HandBillboardLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The hand loop in blocks of 512 billboards over the same job system as the batch above (Arg:
// its processor count): what the same threads give for the same writes.
struct HandWork
{
    const Scene* scene;
    float* vertices;
    uint16_t* indices;
    uint32_t count = kBillboards; // the first billboards written
};
const uint32_t kHandBlock = 512;

void HandBlock(void* userData, uint32_t block)
{
    const HandWork& w = *static_cast<const HandWork*>(userData);
    const uint32_t first = block * kHandBlock;
    const uint32_t end = std::min(w.count, first + kHandBlock);
    const size_t indexCount = w.scene->data->indices.size();
    HandBillboards(*w.scene, first, end, w.vertices + size_t(first) * kVertices * 9, w.indices + size_t(first) * indexCount);
}

void BM_HandBillboardLoopOnWorkers(benchmark::State& state)
{
    Scene& s = Get();
    DestroyJobSystem();
    {
    BenchCoreLimit limit(int(state.range(0)));
    if (!limit.Ok())
        BenchSkip(state, limit.Error());
    CreateJobSystem();
    std::vector<float> vertices(size_t(kBillboards) * kVertices * 9);
    std::vector<uint16_t> indices(size_t(kBillboards) * s.data->indices.size());
    HandWork work{&s, vertices.data(), indices.data()};
    for (auto _ : state)
    {
        RunJobForEach(&HandBlock, &work, (kBillboards + kHandBlock - 1) / kHandBlock, 1);
        benchmark::ClobberMemory();
    }
    state.counters["workers"] = double(GetJobQueueThreadCount());
    state.SetItemsProcessed(state.iterations() * kBillboards);
    DestroyJobSystem();
    }
    CreateJobSystem();
}
BENCHMARK(BM_HandBillboardLoopOnWorkers)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The batch and the hand loop on the same workers alternating in one run (Args: processors, the
// first 10,000, 625 or 2,500 billboards; the dynamic buffer's 8 MiB hold no more than about
// 29,000): "ratio" is the batch's wall time over the hand loop's.
void BM_BillboardBatchOverHandLoop(benchmark::State& state)
{
    Scene& s = Get();
    const uint32_t count = uint32_t(state.range(1));
    BenchJobSystemOnCores jobs(state, int(state.range(0)), true);
    if (!jobs.Ok())
        return;
    RenderNodeDrawContext context;
    context.device = s.device;
    context.channelMask = 25;
    std::vector<float> vertices(size_t(kBillboards) * kVertices * 9);
    std::vector<uint16_t> indices(size_t(kBillboards) * s.data->indices.size());
    HandWork work{&s, vertices.data(), indices.data(), count};
    BenchPair(
        state, [] {},
        [&] {
            DrawBillboardNodes(s.nodes.data(), s.indices.data(), count, &context);
            DynamicVBO::NewFrame();
            s.device->SignalDynamicVBOFrame(DynamicVBO::GetMainFrameNumber());
        },
        [&] {
            RunJobForEach(&HandBlock, &work, (count + kHandBlock - 1) / kHandBlock, 1);
            benchmark::ClobberMemory();
        });
    BenchWorkSize(state, double(count));
    // Only one processor has a target over the hand loop (4 processors are to be faster than 1).
    if (state.range(0) == 1)
        BenchTarget(state, "ratio", 1.5);
    state.counters["workers"] = double(GetJobQueueThreadCount());
}
BENCHMARK(BM_BillboardBatchOverHandLoop)
    ->ArgsProduct({{1, 4}, {kBillboards, kBillboards / 16, kBillboards / 4}})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace bench_billboards
BENCHMARK_MAIN();
