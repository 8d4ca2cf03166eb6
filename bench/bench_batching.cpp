// Mesh render-node batching on the recording device: 2,000 small meshes (100 vertices, position,
// normal and colour) dynamically batched on worker jobs against a hand loop transforming the same
// vertices with the same matrices into one buffer (the batches' vertices checked equal to it after timing), split over the same job system (held to 1 and
// 4 processors for both; the pair also at 8,000 and 32,000 nodes); instanced per-instance data for 2,000 nodes
// (the pair also 8,000 and 32,000) against a memcpy of their matrices (also alternating, the matrices the device gets checked
// equal) and against a hand walk reading the fields that end batches and draws as well; per-object light lists of 1,000 nodes x 32 lights against a
// hand loop of the same box and sphere tests (inlined as the engine inlines them), weights and
// per-node sorting, on 1, 2 and 4 processors, both sides' lists checked equal.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/GenericDynamicVBO.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/renderer/ObjectLightLists.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/player/jobs/JobQueue.h"
#include "BenchJobCores.h"
#include "BenchPair.h"

namespace bench_batching
{
const uint32_t kNodes = 2000;
const uint32_t kVertices = 100;

// The recording device with a dynamic VBO of packed buffers kept across frames (the default
// makes a new, zero-filled buffer per request, which would measure the device stand-in).
class PackedRecordingDevice : public RecordingGfxDevice
{
public:
    explicit PackedRecordingDevice(int32_t renderer) : RecordingGfxDevice(renderer) {}
    ~PackedRecordingDevice() override
    {
        if (DynamicVBO* vbo = GetDynamicVBOIfCreated())
        {
            QUARN_DELETE(vbo, kMemGfxDevice);
            ForgetDynamicVBO();
        }
    }
    DynamicVBO* CreateDynamicVBO() override
    {
        return QUARN_NEW(GenericDynamicVBO, kMemGfxDevice)(*this, 2, 4u << 20, 1u << 20);
    }
    // While `captured` is set, the object-to-world arrays the device is given are appended to it
    // (the instancing output check; off while timed).
    void SetShaderPropertiesShared(ShaderPropertySheet* properties) override
    {
        if (captured != nullptr && properties != nullptr)
        {
            int32_t name = -1;
            FastPropertyName::Init(name, "quarn_ObjectToWorldArray");
            const int32_t index = properties->FindPropertyIndex(name, kShaderPropMatrix);
            if (index >= 0)
            {
                const float* values = properties->GetFloatAt(properties->FindMatrix(name));
                captured->insert(captured->end(), values, values + size_t(properties->GetArraySize(index)) * 16);
            }
        }
        RecordingGfxDevice::SetShaderPropertiesShared(properties);
    }
    // While `capturedVertices` is set, every draw's vertices (its first stream's range) are
    // appended to it and their stride kept (the dynamic batching's output check; off while timed).
    void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int streamCount,
                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl,
                     uint32_t channelMask) override
    {
        if (capturedVertices != nullptr && streamCount > 0 && vertexStreams[0].buffer != nullptr)
        {
            const uint8_t* data = static_cast<const CpuGfxBuffer*>(vertexStreams[0].buffer)->GetData();
            const size_t stride = vertexStreams[0].stride;
            capturedStride = uint32_t(stride);
            for (int r = 0; r < rangeCount; ++r)
            {
                const uint8_t* first = data + (size_t(ranges[r].baseVertex) + ranges[r].firstVertex) * stride;
                capturedVertices->insert(capturedVertices->end(), first, first + size_t(ranges[r].vertexCount) * stride);
            }
        }
        RecordingGfxDevice::DrawBuffers(indexBuffer, vertexStreams, streamCount, ranges, rangeCount, vertexDecl,
                                        channelMask);
    }
    std::vector<float>* captured = nullptr;
    std::vector<uint8_t>* capturedVertices = nullptr;
    uint32_t capturedStride = 0;
};

struct Scene
{
    GfxDevice* device = nullptr;
    Mesh* mesh = nullptr;
    std::vector<RenderNode> nodes;
    std::vector<MeshRenderingData> data;
    std::vector<uint32_t> indices;
    uint32_t count = 0;
};

GfxDevice* MakeDevice()
{
    // The allocators as the client sets them up (the jobs' lists on the temporary job
    // allocator, not the memory manager's fallback heap behind its lock).
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    GetMemoryManager().InitializeMainThread();
    if (!FastPropertyName::IsInitialized())
        FastPropertyName::StaticInitialize();
    GfxPlatformFunctions platform;
    platform.getSelectedRenderingAPI = [] { return 2; };
    SetGfxPlatformFunctions(platform);
    GfxModuleHooks hooks;
    FillDynamicVBOModuleHooks(hooks);
    FillMeshModuleHooks(hooks);
    SetGfxModuleHooks(hooks);
    RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice* { return QUARN_NEW(PackedRecordingDevice, kMemGfxDevice)(renderer); });
    GfxDevice* device = InitializeGfxDevice(0);
    static_cast<RecordingGfxDevice*>(device)->SetRecording(false);
    CreateJobSystem();
    return device;
}

Mesh* MakeMesh()
{
    Mesh* mesh = QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
    std::vector<Vector3f> positions(kVertices), normals(kVertices, Vector3f(0, 0, 1));
    std::vector<ColorRGBA32> colors(kVertices, ColorRGBA32(200, 100, 50, 255));
    for (uint32_t i = 0; i < kVertices; ++i)
        positions[i] = Vector3f(float(i % 10) * 0.1f, float(i / 10) * 0.1f, 0.0f);
    mesh->SetVertices(positions.data(), kVertices);
    mesh->SetNormals(normals.data(), kVertices);
    mesh->SetColors32(colors.data(), kVertices);
    std::vector<int32_t> tris;
    for (uint32_t i = 1; i + 1 < kVertices; ++i)
        tris.insert(tris.end(), {0, int32_t(i), int32_t(i + 1)});
    mesh->SetIndicesFrom32(tris.data(), uint32_t(tris.size()), 0, kMeshTopologyTriangles, true);
    mesh->UploadMeshData(false);
    return mesh;
}

// 2,000 nodes by default; more continue the grid of places (rows of 50), every node the same mesh.
Scene& Get(uint32_t nodeCount = kNodes)
{
    static std::map<uint32_t, Scene> scenes;
    static GfxDevice* device = nullptr;
    static Mesh* mesh = nullptr;
    Scene& scene = scenes[nodeCount];
    if (scene.device != nullptr)
        return scene;
    if (device == nullptr)
    {
        device = MakeDevice();
        mesh = MakeMesh();
    }
    scene.device = device;
    scene.mesh = mesh;
    scene.count = nodeCount;
    scene.nodes.resize(nodeCount);
    scene.data.resize(nodeCount);
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        RenderNode& n = scene.nodes[i];
        std::memset(static_cast<void*>(&n), 0, sizeof(n));
        n.worldMatrix.SetTRS(Vector3f(float(i % 50), float(i / 50), 0.0f), Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1));
        n.rendererData.flags = kRendererMesh;
        n.batchMode = 3;
        n.meshID = scene.mesh->GetMeshID();
        scene.data[i].Init(*scene.mesh, nullptr, int32_t(i + 1), nullptr, nullptr);
        SetMeshRenderNodeCallbacks(n, &scene.data[i]);
        scene.indices.push_back(i);
    }
    return scene;
}

// Arg (both sides): the processors the case runs on, its job system made for them.
void BM_DynamicBatching(benchmark::State& state)
{
    Scene& s = Get();
    BenchJobSystemOnCores jobs(state, int(state.range(0)), true);
    if (!jobs.Ok())
        return;
    RenderNodeDrawContext context;
    context.device = s.device;
    context.channelMask = 0x07;
    context.dynamicBatching = true;
    for (auto _ : state)
    {
        DrawMeshRenderNodes(s.nodes.data(), s.indices.data(), kNodes, &context);
        DynamicVBO::NewFrame();
        s.device->SignalDynamicVBOFrame(DynamicVBO::GetMainFrameNumber());
    }
    state.counters["batches"] = double(GetMeshDrawCounters().dynamicBatches);
    state.counters["workers"] = double(GetJobQueueThreadCount());
    state.SetItemsProcessed(state.iterations() * kNodes * kVertices);
}
BENCHMARK(BM_DynamicBatching)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same vertices through the same matrices into one buffer (position, normal, colour), in
// blocks of nodes spread over the same job system as the batching above.
struct HandTransformWork
{
    const Scene* scene;
    const uint8_t* src;
    uint32_t stride;
    const ChannelInfo* ch;
    uint8_t* out;
    uint32_t nodes;
};
const uint32_t kHandNodesPerBlock = 50;

void HandTransformBlock(void* userData, uint32_t block)
{
    const HandTransformWork& w = *static_cast<const HandTransformWork*>(userData);
    const uint32_t first = block * kHandNodesPerBlock;
    const uint32_t last = std::min(w.nodes, first + kHandNodesPerBlock);
    uint8_t* d = w.out + size_t(first) * kVertices * 28;
    // Held in locals: the byte stores below may alias anything reached through `w` or the node,
    // which would be read again for every vertex.
    const uint8_t* const src = w.src;
    const size_t stride = w.stride;
    const uint32_t position = w.ch[0].offset, normal = w.ch[1].offset, color = w.ch[2].offset;
    for (uint32_t n = first; n < last; ++n)
    {
        float m[16];
        std::memcpy(m, w.scene->nodes[n].worldMatrix.m_Data, sizeof(m));
        for (uint32_t v = 0; v < kVertices; ++v, d += 28)
        {
            const uint8_t* base = src + size_t(v) * stride;
            float p[3], q[3];
            std::memcpy(p, base + position, 12);
            std::memcpy(q, base + normal, 12);
            // Each result stored straight into the output: gathered in a local array first, the
            // array's wide copy waited on its six narrow stores (57 % of the loop's samples).
            for (int row = 0; row < 3; ++row)
            {
                const float r = m[12 + row] + m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2];
                const float t = m[row] * q[0] + m[4 + row] * q[1] + m[8 + row] * q[2];
                std::memcpy(d + 4 * row, &r, 4);
                std::memcpy(d + 12 + 4 * row, &t, 4);
            }
            std::memcpy(d + 24, base + color, 4);
        }
    }
}

void BM_HandTransform(benchmark::State& state)
{
    Scene& s = Get();
    BenchJobSystemOnCores jobs(state, int(state.range(0)), true);
    if (!jobs.Ok())
        return;
    const VertexData& vd = s.mesh->GetSharedData().vertexData;
    std::vector<uint8_t> out(size_t(kNodes) * kVertices * 28);
    HandTransformWork work{&s, vd.GetDataPtr(), vd.GetStreams()[0].stride, vd.GetChannelLayout().channels, out.data(),
                           s.count};
    const uint32_t blocks = (kNodes + kHandNodesPerBlock - 1) / kHandNodesPerBlock;
    for (auto _ : state)
    {
        RunJobForEach(&HandTransformBlock, &work, blocks, 1);
        benchmark::ClobberMemory();
    }
    state.counters["workers"] = double(GetJobQueueThreadCount());
    state.SetItemsProcessed(state.iterations() * kNodes * kVertices);
}
BENCHMARK(BM_HandTransform)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Whether vertices of position, normal and colour (28 bytes) match: floats within 1e-5 of their
// size, colours byte for byte.
bool SameVertices(const std::vector<uint8_t>& a, uint32_t stride, const std::vector<uint8_t>& b)
{
    if (stride != 28 || a.size() != b.size())
        return false;
    for (size_t v = 0; v < a.size(); v += 28)
    {
        float x[6], y[6];
        std::memcpy(x, &a[v], 24);
        std::memcpy(y, &b[v], 24);
        for (int k = 0; k < 6; ++k)
            if (!(std::fabs(x[k] - y[k]) <= 1e-5f * (1.0f + std::fabs(y[k]))))
                return false;
        if (std::memcmp(&a[v + 24], &b[v + 24], 4) != 0)
            return false;
    }
    return true;
}

void BM_DynamicBatchingOverHandTransform(benchmark::State& state)
{
    Scene& s = Get(uint32_t(state.range(1)));
    BenchJobSystemOnCores jobs(state, int(state.range(0)), true);
    if (!jobs.Ok())
        return;
    RenderNodeDrawContext context;
    context.device = s.device;
    context.channelMask = 0x07;
    context.dynamicBatching = true;
    const VertexData& vd = s.mesh->GetSharedData().vertexData;
    std::vector<uint8_t> out(size_t(s.count) * kVertices * 28);
    HandTransformWork work{&s, vd.GetDataPtr(), vd.GetStreams()[0].stride, vd.GetChannelLayout().channels, out.data(),
                           s.count};
    const uint32_t blocks = (s.count + kHandNodesPerBlock - 1) / kHandNodesPerBlock;
    auto frame = [&] {
        DrawMeshRenderNodes(s.nodes.data(), s.indices.data(), s.count, &context);
        DynamicVBO::NewFrame();
        s.device->SignalDynamicVBOFrame(DynamicVBO::GetMainFrameNumber());
    };
    auto hand = [&] {
        RunJobForEach(&HandTransformBlock, &work, blocks, 1);
        benchmark::ClobberMemory();
    };
    // Untimed turns first: the dynamic buffer's pool grows to the size's vertices once (a frame
    // of 32,000 nodes made them in the first timed frames, 70 ms against 16 ms after), and the
    // hand loop's buffer is touched once.
    frame();
    frame();
    hand();
    BenchPair(state, 1.5, [] {}, frame, hand);
    // One untimed frame's batched vertices against the hand loop's: positions and normals within
    // float rounding, colours exact, in node order.
    std::vector<uint8_t> batched;
    PackedRecordingDevice& device = *static_cast<PackedRecordingDevice*>(s.device);
    device.capturedVertices = &batched;
    frame();
    device.capturedVertices = nullptr;
    if (!SameVertices(batched, device.capturedStride, out))
    {
        state.SkipWithError("the dynamic batches' vertices differ from the hand loop's");
        return;
    }
    state.counters["workers"] = double(GetJobQueueThreadCount());
    BenchWorkSize(state, double(s.count));
}
// Args: the processors, then the nodes (2,000, 8,000, 32,000).
BENCHMARK(BM_DynamicBatchingOverHandTransform)
    ->ArgsProduct({{1, 4}, {kNodes, kNodes * 4, kNodes * 16}})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// The instancing layout of a program with the object-to-world array of 500 instances.
const InstancingLayout& MatrixLayout()
{
    static GpuProgramParameters params;
    static InstancingLayout layout;
    if (!layout.IsInstanced())
    {
        const int32_t cb = AddConstantBuffer(params, "QuarnInstancing_Props", 500 * 64, 0, nullptr);
        AddMatrixParam(params, "quarn_ObjectToWorldArray", 0, 500, 0, 4, 4, cb, nullptr);
        FinishParams(params);
        const GpuProgramParameters* stages[6] = {&params, nullptr, nullptr, nullptr, nullptr, nullptr};
        BuildInstancingLayout(layout, stages);
    }
    return layout;
}

RenderNodeDrawContext InstancingContext(const Scene& s)
{
    RenderNodeDrawContext context;
    context.device = s.device;
    context.channelMask = 0x07;
    return context;
}

// The baseline of the instancing: every node's matrix copied into one array.
void CopyMatrices(const Scene& s, std::vector<float>& out)
{
    for (uint32_t n = 0; n < s.count; ++n)
        std::memcpy(&out[size_t(n) * 16], s.nodes[n].worldMatrix.m_Data, 64);
    benchmark::ClobberMemory();
}

void BM_InstancedNodes(benchmark::State& state)
{
    Scene& s = Get();
    const InstancingLayout& layout = MatrixLayout();
    const RenderNodeDrawContext context = InstancingContext(s);
    for (auto _ : state)
        DrawInstancedNodes(layout, s.nodes.data(), s.indices.data(), kNodes, context);
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_InstancedNodes)->Unit(benchmark::kMicrosecond);

void BM_MemcpyMatrices(benchmark::State& state)
{
    Scene& s = Get();
    std::vector<float> out(size_t(kNodes) * 16);
    for (auto _ : state)
        CopyMatrices(s, out);
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_MemcpyMatrices)->Unit(benchmark::kMicrosecond);

// The instanced draws and the memcpy of the same matrices alternating in one run: "ratio" is the
// instancing's time over the memcpy's. Afterwards one untimed draw's object-to-world arrays, as
// the device got them, are checked equal to the memcpy's array.
void BM_InstancedNodesOverMemcpy(benchmark::State& state)
{
    Scene& s = Get(uint32_t(state.range(0)));
    const InstancingLayout& layout = MatrixLayout();
    const RenderNodeDrawContext context = InstancingContext(s);
    std::vector<float> out(size_t(s.count) * 16);
    BenchPair(
        state, 3.0, [] {}, [&] { DrawInstancedNodes(layout, s.nodes.data(), s.indices.data(), s.count, context); },
        [&] { CopyMatrices(s, out); });
    std::vector<float> captured;
    static_cast<PackedRecordingDevice*>(s.device)->captured = &captured;
    DrawInstancedNodes(layout, s.nodes.data(), s.indices.data(), s.count, context);
    static_cast<PackedRecordingDevice*>(s.device)->captured = nullptr;
    if (captured != out)
        state.SkipWithError("the instanced draws' matrices differ from the copied ones");
    BenchWorkSize(state, double(s.count));
}
BENCHMARK(BM_InstancedNodesOverMemcpy)
    ->Arg(kNodes)
    ->Arg(kNodes * 4)
    ->Arg(kNodes * 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// What any instancing over these nodes must read besides the matrices: batches of at most 500
// that end when the property sheet or the instancing key changes, and the draws inside them
// (mesh and static batch changes), by hand, with each batch's matrices copied into one array.
void BM_HandInstanceWalk(benchmark::State& state)
{
    Scene& s = Get();
    std::vector<float> out(size_t(500) * 16);
    std::vector<uint32_t> drawStarts;
    drawStarts.reserve(500);
    for (auto _ : state)
    {
        uint32_t start = 0;
        while (start < kNodes)
        {
            const RenderNode& first = s.nodes[s.indices[start]];
            const uint32_t room = std::min(kNodes - start, 500u);
            drawStarts.clear();
            uint32_t end = start, mesh = 0, batch = 0;
            for (; end - start < room; ++end)
            {
                const RenderNode& n = s.nodes[s.indices[end]];
                if (end > start &&
                    (n.rendererData.customProperties != first.rendererData.customProperties || n.batchKey != first.batchKey))
                    break;
                if (end == start || n.meshID != mesh || n.rendererData.staticBatchSubMeshCount != batch)
                {
                    drawStarts.push_back(end);
                    mesh = n.meshID;
                    batch = n.rendererData.staticBatchSubMeshCount;
                }
                std::memcpy(&out[size_t(end - start) * 16], n.worldMatrix.m_Data, 64);
            }
            benchmark::DoNotOptimize(drawStarts.data());
            benchmark::ClobberMemory();
            start = end;
        }
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_HandInstanceWalk)->Unit(benchmark::kMicrosecond);

struct LightScene
{
    std::vector<RenderNode> nodes;
    std::vector<ObjectLightSource> lights;
    ObjectLightInput input;
};

// 1,000 nodes by default; more repeat the first thousand's places (the same lights a node).
LightScene& Lights(uint32_t nodeCount = 1000)
{
    static std::map<uint32_t, LightScene> scenes;
    LightScene& scene = scenes[nodeCount];
    if (!scene.nodes.empty())
        return scene;
    scene.nodes.resize(nodeCount);
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        const uint32_t place = i % 1000;
        std::memset(static_cast<void*>(&scene.nodes[i]), 0, sizeof(RenderNode));
        scene.nodes[i].worldAABB = AABB(Vector3f(float(place % 40), float(place / 40), 0), Vector3f(0.5f, 0.5f, 0.5f));
        scene.nodes[i].rendererData.lightmapIndex = 0xFFFF;
    }
    for (int k = 0; k < 32; ++k)
    {
        ObjectLightSource l;
        l.position = Vector3f(float(k) * 1.25f, float(k % 8) * 3.0f, 1.0f);
        l.range = 4.0f;
        l.bounds = AABB(l.position, Vector3f(4, 4, 4));
        scene.lights.push_back(l);
    }
    scene.input.lights = scene.lights.data();
    const uint32_t runs[5] = {0, 0, 32, 32, 32};
    std::memcpy(scene.input.runEnd, runs, sizeof(runs));
    return scene;
}

// Arg: the processors the case runs on, its job system made for them.
void BM_ObjectLightLists(benchmark::State& state)
{
    Get();
    LightScene& s = Lights();
    BenchJobSystemOnCores jobs(state, int(state.range(0)), true);
    if (!jobs.Ok())
        return;
    ObjectLightLists out;
    for (auto _ : state)
    {
        JobFence fence;
        ScheduleObjectLightLists(0, s.nodes.data(), uint32_t(s.nodes.size()), s.input, out, fence);
        SyncFence(fence);
    }
    state.counters["workers"] = double(GetJobQueueThreadCount());
    state.SetItemsProcessed(state.iterations() * 1000 * 32);
}
BENCHMARK(BM_ObjectLightLists)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The hand loop's lists: each node's entries (from offsets[node] to offsets[node + 1]), most
// important first, as the engine's lists hold them.
struct HandLightLists
{
    std::vector<uint32_t> offsets;
    std::vector<ObjectLightEntry> entries;
};

// The box-box and sphere-box tests written in the loop, as the engine's node loop has them
// (a call into the geometry layer per pair would weigh on the hand side alone).
inline bool HandBoxesTouch(const AABB& a, const AABB& b)
{
    return std::fabs(b.center.x - a.center.x) < a.extent.x + b.extent.x &&
           std::fabs(b.center.y - a.center.y) < a.extent.y + b.extent.y &&
           std::fabs(b.center.z - a.center.z) < a.extent.z + b.extent.z;
}

inline float HandOutsideSquared(float d, float e)
{
    const float below = d < 0.0f - e ? d + e : 0.0f;
    const float above = d > e ? d - e : 0.0f;
    const float v = below + above;
    return v * v;
}

inline bool HandSphereTouchesBox(const Vector3f& centre, float radiusSquared, const AABB& box)
{
    const float dx = centre.x - box.center.x;
    const float dy = centre.y - box.center.y;
    const float dz = centre.z - box.center.z;
    if (dx != dx || dy != dy || dz != dz)
        return false;
    return HandOutsideSquared(dx, box.extent.x) + HandOutsideSquared(dy, box.extent.y) +
               HandOutsideSquared(dz, box.extent.z) <
           radiusSquared;
}

bool HandImportanceGreater(const ObjectLightEntry& a, const ObjectLightEntry& b)
{
    return a.importance > b.importance;
}

// The scene's lights are all point lights, unbaked, on every layer: the loop tests bounds and
// sphere, weighs each light by the engine's default attenuation (1 / (1 + 25 d2) inside the
// range, 0 beyond) and sorts each node's lights. Nodes [first, first + count): offsets[k] is node
// first + k's start in `entries`, which the range appends to.
void HandSphereBoxRange(const LightScene& s, size_t first, size_t count, std::vector<ObjectLightEntry>& entries,
                        uint32_t* offsets)
{
    for (size_t n = first; n < first + count; ++n)
    {
        const AABB& box = s.nodes[n].worldAABB;
        const size_t start = entries.size();
        offsets[n - first] = uint32_t(start);
        for (size_t k = 0; k < s.lights.size(); ++k)
        {
            const ObjectLightSource& l = s.lights[k];
            const float range2 = l.range * l.range;
            if (HandBoxesTouch(l.bounds, box) && HandSphereTouchesBox(l.position, range2, box))
            {
                const Vector3f d = box.center - l.position;
                const float d2 = Dot(d, d) / range2;
                const float attenuation = d2 <= 1.0f ? 1.0f / (1.0f + 25.0f * d2) : 0.0f;
                entries.push_back(ObjectLightEntry{int32_t(k), 1.0f * attenuation + 0.0f});
            }
        }
        std::sort(entries.begin() + std::ptrdiff_t(start), entries.end(), HandImportanceGreater);
    }
}

void HandSphereBoxTests(const LightScene& s, HandLightLists& out)
{
    out.offsets.resize(s.nodes.size() + 1);
    out.entries.clear();
    HandSphereBoxRange(s, 0, s.nodes.size(), out.entries, out.offsets.data());
    out.offsets[s.nodes.size()] = uint32_t(out.entries.size());
    benchmark::DoNotOptimize(out.entries.data());
}

// The hand loop as a careful programmer splits it over the processors there are: one range of
// nodes a thread (the job system's workers and the calling thread, RunJobForEach), each into
// its own lists, then the ranges' lists joined into one (offsets moved by the entries before).
struct HandSplitLights
{
    const LightScene* scene = nullptr;
    uint32_t parts = 1;
    std::vector<std::vector<ObjectLightEntry>> entries;
    std::vector<std::vector<uint32_t>> offsets;
};

size_t HandPartStart(size_t nodes, uint32_t parts, uint32_t part)
{
    return nodes * part / parts;
}

void HandSphereBoxPart(void* userData, uint32_t part)
{
    HandSplitLights& w = *static_cast<HandSplitLights*>(userData);
    const size_t nodes = w.scene->nodes.size();
    const size_t first = HandPartStart(nodes, w.parts, part);
    const size_t count = HandPartStart(nodes, w.parts, part + 1) - first;
    w.entries[part].clear();
    w.offsets[part].resize(count);
    HandSphereBoxRange(*w.scene, first, count, w.entries[part], w.offsets[part].data());
}

void HandSphereBoxSplit(const LightScene& s, HandSplitLights& w, HandLightLists& out)
{
    w.scene = &s;
    w.parts = GetJobQueueParallelWorkerCount() + 1;
    w.entries.resize(w.parts);
    w.offsets.resize(w.parts);
    RunJobForEach(&HandSphereBoxPart, &w, w.parts, 1);
    out.offsets.resize(s.nodes.size() + 1);
    out.entries.clear();
    for (uint32_t p = 0; p < w.parts; ++p)
    {
        const uint32_t base = uint32_t(out.entries.size());
        const size_t first = HandPartStart(s.nodes.size(), w.parts, p);
        for (size_t k = 0; k < w.offsets[p].size(); ++k)
            out.offsets[first + k] = w.offsets[p][k] + base;
        out.entries.insert(out.entries.end(), w.entries[p].begin(), w.entries[p].end());
    }
    out.offsets[s.nodes.size()] = uint32_t(out.entries.size());
    benchmark::DoNotOptimize(out.entries.data());
}

// Whether the engine's lists and the hand loop's hold the same lights for every node, in the
// same order, with the same importance.
bool SameLightLists(const ObjectLightLists& engine, const HandLightLists& hand, size_t nodeCount)
{
    if (engine.offsets.size() != nodeCount + 1 || hand.offsets.size() != nodeCount + 1 ||
        engine.entries.size() != hand.entries.size() || hand.entries.empty())
        return false;
    for (size_t n = 0; n < nodeCount; ++n)
    {
        if (engine.Begin(uint32_t(n)) != hand.offsets[n] || engine.End(uint32_t(n)) != hand.offsets[n + 1])
            return false;
    }
    for (size_t i = 0; i < hand.entries.size(); ++i)
        if (engine.entries[i].lightIndex != hand.entries[i].lightIndex ||
            engine.entries[i].importance != hand.entries[i].importance)
            return false;
    return true;
}

void BM_HandSphereBoxTests(benchmark::State& state)
{
    LightScene& s = Lights();
    HandLightLists lists;
    lists.entries.reserve(5000);
    for (auto _ : state)
        HandSphereBoxTests(s, lists);
    state.SetItemsProcessed(state.iterations() * 1000 * 32);
}
BENCHMARK(BM_HandSphereBoxTests)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The engine's light lists against a hand side in one run, alternating, held to the case's
// processors (the lists checked equal first): "ratio" is the engine's wall time over the hand
// side's. Args: processors, nodes (1,000, 250, 4,000, 16,000).
template <class Hand>
void LightListsPair(benchmark::State& state, Hand&& hand, const char* differ)
{
    Get();
    LightScene& s = Lights(uint32_t(state.range(1)));
    BenchJobSystemOnCores jobs(state, int(state.range(0)), true);
    if (!jobs.Ok())
        return;
    ObjectLightLists out;
    HandLightLists lists;
    lists.entries.reserve(5000);
    auto engine = [&] {
        JobFence fence;
        ScheduleObjectLightLists(0, s.nodes.data(), uint32_t(s.nodes.size()), s.input, out, fence);
        SyncFence(fence);
    };
    engine();
    hand(s, lists);
    if (!SameLightLists(out, lists, s.nodes.size()))
    {
        state.SkipWithError(differ);
        return;
    }
    BenchPair(state, 1.5, [] {}, engine, [&] { hand(s, lists); });
    state.counters["workers"] = double(GetJobQueueThreadCount());
    BenchWorkSize(state, double(s.nodes.size()));
}

// Against the hand loop on the calling thread alone.
void BM_ObjectLightListsOverHandLoop(benchmark::State& state)
{
    LightListsPair(state, HandSphereBoxTests, "the engine's light lists and the hand loop's differ");
}
BENCHMARK(BM_ObjectLightListsOverHandLoop)
    ->ArgsProduct({{1, 2, 4}, {1000, 250, 4000, 16000}})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// Against the hand loop split over the same processors (one range a thread, then the join):
// what a careful programmer does with two or four processors, where the loop above leaves all
// but one idle.
void BM_ObjectLightListsOverHandSplit(benchmark::State& state)
{
    HandSplitLights split;
    LightListsPair(
        state, [&split](const LightScene& s, HandLightLists& lists) { HandSphereBoxSplit(s, split, lists); },
        "the engine's light lists and the split hand loop's differ");
    if (state.counters.find("ratio") != state.counters.end())
        state.counters["parts"] = double(split.parts);
}
BENCHMARK(BM_ObjectLightListsOverHandSplit)
    ->ArgsProduct({{2, 4}, {1000, 250, 4000, 16000}})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace bench_batching

BENCHMARK_MAIN();
