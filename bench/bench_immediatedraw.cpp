// DrawMeshDynamic of a 256-vertex mesh, 10,000 draws per iteration on the recording device
// (recording off) answering as Metal, against the same draws by hand: DynamicVBO::GetChunk, the
// vertex and index bytes copied, ReleaseChunk and DrawChunk (the pair also at 625 and 2,500
// draws). Items are draws.
#include "bench/BenchPrograms.h"
#include "BenchPair.h"
#include <cstring>
#include <vector>
#include "engine/core/math/Vector3f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/GenericDynamicVBO.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/ImmediateDrawing.h"
#include "engine/graphics/shaders/FastPropertyName.h"

namespace bench_immediatedraw
{
const uint32_t kVertices = 256;
const int kDraws = 10000;

class LargeBufferDevice : public RecordingGfxDevice
{
public:
    explicit LargeBufferDevice(int32_t renderer) : RecordingGfxDevice(renderer) {}
    ~LargeBufferDevice() override
    {
        if (DynamicVBO* vbo = GetDynamicVBOIfCreated())
        {
            QUARN_DELETE(vbo, kMemGfxDevice);
            ForgetDynamicVBO();
        }
    }
    DynamicVBO* CreateDynamicVBO() override
    {
        return QUARN_NEW(GenericDynamicVBO, kMemGfxDevice)(*this, 2, 64u << 20, 32u << 20);
    }
};

struct Scene
{
    GfxDevice* device = nullptr;
    Mesh* mesh = nullptr;
    ShaderVertexInput input = {0x1, nullptr};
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
    FillMeshModuleHooks(hooks);
    SetGfxModuleHooks(hooks);
    RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice* { return QUARN_NEW(LargeBufferDevice, kMemGfxDevice)(renderer); });
    scene.device = InitializeGfxDevice(0);
    static_cast<RecordingGfxDevice*>(scene.device)->SetRecording(false);
    scene.device->SetRenderer(kGfxRendererMetal);
    scene.mesh = QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
    std::vector<Vector3f> positions(kVertices);
    for (uint32_t i = 0; i < kVertices; ++i)
        positions[i] = Vector3f(float(i % 16) * 0.1f, float(i / 16) * 0.1f, 0.0f);
    scene.mesh->SetVertices(positions.data(), kVertices);
    std::vector<int32_t> tris;
    for (uint32_t i = 1; i + 1 < kVertices; ++i)
        tris.insert(tris.end(), {0, int32_t(i), int32_t(i + 1)});
    scene.mesh->SetIndicesFrom32(tris.data(), uint32_t(tris.size()), 0, kMeshTopologyTriangles, true);
    scene.mesh->UploadMeshData(false);
    scene.input.vertexFormat = scene.mesh->GetMeshBuffers().vertexFormat;
    // The dynamic buffers' pages touched once, so that neither case pays for the first touch.
    for (int frame = 0; frame < 2; ++frame)
    {
        for (int i = 0; i < kDraws; ++i)
            DrawMeshDynamic(0x1, *scene.mesh, scene.input);
        DynamicVBO::NewFrame();
        scene.device->SignalDynamicVBOFrame(DynamicVBO::GetMainFrameNumber());
    }
    return scene;
}

void NextFrame(GfxDevice& device)
{
    DynamicVBO::NewFrame();
    device.SignalDynamicVBOFrame(DynamicVBO::GetMainFrameNumber());
}

void DrawMeshDynamicFrame(Scene& s, int draws = kDraws)
{
    for (int i = 0; i < draws; ++i)
        DrawMeshDynamic(0x1, *s.mesh, s.input);
    NextFrame(*s.device);
}

void BM_DrawMeshDynamic(benchmark::State& state)
{
    Scene& s = Get();
    for (auto _ : state)
        DrawMeshDynamicFrame(s);
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_DrawMeshDynamic)->Unit(benchmark::kMicrosecond);

// The same draws by hand, with what they need worked out once.
struct ChunkByHand
{
    Scene& s;
    const SharedMeshData& data;
    const uint32_t stride;
    const uint32_t indexCount;
    VertexDeclaration* const declaration;
    explicit ChunkByHand(Scene& scene)
        : s(scene), data(scene.mesh->GetSharedData()), stride(ComputeVertexStrideForMask(scene.input.channelMask)),
          indexCount(uint32_t(data.indexBuffer.size() / 2)),
          declaration(scene.input.vertexFormat->GetVertexDeclaration(scene.input.channelMask))
    {
    }
    void Frame(int draws = kDraws)
    {
        for (int i = 0; i < draws; ++i)
        {
            DynamicVBO* vbo = s.device->GetDynamicVBO();
            DynamicVBOChunkHandle chunk;
            InitDynamicVBOChunkHandle(chunk);
            if (!vbo->GetChunk(stride, kVertices, indexCount, 0, chunk))
                continue;
            std::memcpy(chunk.vbPtr, data.vertexData.GetDataPtr(), size_t(kVertices) * stride);
            std::memcpy(chunk.ibPtr, data.indexBuffer.data(), size_t(indexCount) * 2);
            vbo->ReleaseChunk(chunk, kVertices, indexCount);
            vbo->DrawChunk(chunk, 0x1, s.input.vertexFormat->GetChannelMask(), declaration, nullptr, 0);
        }
        NextFrame(*s.device);
    }
};

void BM_ChunkByHand(benchmark::State& state)
{
    ChunkByHand hand(Get());
    for (auto _ : state)
        hand.Frame();
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_ChunkByHand)->Unit(benchmark::kMicrosecond);

// Both alternating in one run: "ratio" is DrawMeshDynamic's time over the hand draws'. The
// argument is the draws a frame; 10,000 of 256 vertices write half of the 64 MiB of vertices the
// dynamic buffer holds (no 4x fits), so the sizes go down from there.
void BM_DrawMeshDynamicOverHand(benchmark::State& state)
{
    Scene& s = Get();
    ChunkByHand hand(s);
    const int draws = int(state.range(0));
    // The target is at least 0.8x the hand draws' speed: at most 1 / 0.8 of their time.
    BenchPair(
        state, 1.0 / 0.8, [] {}, [&] { DrawMeshDynamicFrame(s, draws); }, [&] { hand.Frame(draws); });
    BenchWorkSize(state, double(draws));
}
BENCHMARK(BM_DrawMeshDynamicOverHand)
    ->Arg(kDraws)
    ->Arg(kDraws / 16)
    ->Arg(kDraws / 4)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace bench_immediatedraw

BENCHMARK_MAIN();
