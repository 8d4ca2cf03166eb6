// A frame of 1,000 draws on the Metal device over its stand-in, each draw with a world matrix
// and a blend-state change: called directly on the device, and through a threaded device
// client in front of it, in the same run. Reported: the main thread's time per frame (the
// client only records), and the time until the worker has replayed the frame up to a CPU
// fence. Items are device calls (3 per draw plus the frame's own).
#include "bench/BenchPrograms.h"

#include "BenchSkip.h"
#include <chrono>
#include <cstring>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/GpuProgramMetal.h"
#include "engine/graphics/device/metal/MetalCaps.h"
#include "engine/graphics/device/metal/MetalGlobals.h"
#include "engine/graphics/device/metal/MetalSurfaces.h"
#include "engine/graphics/device/threaded/GfxDeviceClient.h"
#include "engine/graphics/device/threaded/GfxDeviceThreadingHooks.h"
#include "engine/graphics/device/threaded/GfxDeviceWorker.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "platform/metal/MtlCommands.h"
#include "platform/metal/MtlDevice.h"

namespace
{
const int kDrawsPerFrame = 1000;
const int kWidth = 64;
const int kHeight = 32;

std::vector<uint8_t> MakeProgramBlob(const char* entry, const char* source)
{
    // Grown, then copied into (GCC 12 at -O3 calls a range insert after the header out of bounds).
    std::vector<uint8_t> blob(4 + std::strlen(entry));
    std::memcpy(blob.data() + 4, entry, std::strlen(entry));
    blob.push_back(0);
    const uint32_t offset = uint32_t(blob.size());
    std::memcpy(blob.data(), &offset, 4);
    blob.insert(blob.end(), source, source + std::strlen(source));
    return blob;
}

// The stand-in platform, one Metal device per benchmark and the pass it draws with.
struct MetalBench
{
    mtl::Device* device = nullptr;
    mtl::Bundle* bundle = nullptr;
    mtl::CommandQueue* queue = nullptr;
    mtl::Texture* drawable = nullptr;
    RenderSurfaceBase* displayColor = nullptr;
    RenderSurfaceBase* displayDepth = nullptr;
    GpuProgramMetal* vs = nullptr;
    GpuProgramMetal* fs = nullptr;
    GpuProgramParameters* params = nullptr;

    static MetalBench*& Current()
    {
        static MetalBench* bench = nullptr;
        return bench;
    }

    void Start()
    {
        Current() = this;
        device = mtl::Device::Create(mtl::DeviceProfile());
        bundle = mtl::Bundle::LoadMetalFramework();
        queue = device->newCommandQueue();
        mtl::TextureDescriptor* d = new mtl::TextureDescriptor();
        d->pixelFormat = mtl::PixelFormatBGRA8Unorm;
        d->width = kWidth;
        d->height = kHeight;
        d->usage = mtl::TextureUsageRenderTarget | mtl::TextureUsageShaderRead;
        drawable = device->newTextureWithDescriptor(d);
        d->release();
        GfxPlatformFunctions f;
        f.getSelectedRenderingAPI = [] { return int32_t(4); };
        f.getOSVersion = [] { return int32_t(100000); };
        f.getMetalDevice = [] { return static_cast<void*>(Current()->device); };
        f.getMetalCommandQueue = [] { return static_cast<void*>(Current()->queue); };
        f.getMetalBundle = [] { return static_cast<void*>(Current()->bundle); };
        f.getMainDisplayColorSurface = [] { return Current()->displayColor; };
        f.getMainDisplayDepthSurface = [] { return Current()->displayDepth; };
        f.acquireDrawableTexture = [](RenderSurfaceBase*) -> void* { return Current()->drawable; };
        SetGfxPlatformFunctions(f);
        SetMetalDeviceObject(device);
        ResolveMetalClasses();
        CreateTextureIdMap();
        RegisterMetalDeviceFactory([](int32_t) { return Current()->CreateDevice(); });
        GfxDeviceThreadingHooks hooks;
        hooks.autoreleasePoolPush = [] { return mtl::AutoreleasePoolPush(); };
        hooks.autoreleasePoolPop = [](void* token) { mtl::AutoreleasePoolPop(token); };
        hooks.getSubProgramGpuProgram = [](ShaderSubProgram* sub) -> GpuProgram* {
            return reinterpret_cast<GpuProgram*>(sub);
        };
        hooks.getSubProgramParameters = [](ShaderSubProgram*) -> const GpuProgramParameters* {
            return Current()->params;
        };
        SetGfxDeviceThreadingHooks(hooks);

        std::vector<uint8_t> vsBlob = MakeProgramBlob(
            "vmain", "#include <metal_stdlib>\nvertex float4 vmain(uint v [[vertex_id]]) { return 0; }\n");
        std::vector<uint8_t> fsBlob = MakeProgramBlob("fmain", "fragment half4 fmain() { return 0; }\n");
        vs = CreateGpuProgramMetal(kGpuProgramMetalVS, vsBlob.data(), vsBlob.size());
        fs = CreateGpuProgramMetal(kGpuProgramMetalFS, fsBlob.data(), fsBlob.size());
        vs->m_BindingGroups[0][0] = 0;
        vs->m_BindingGroups[0][1] = 1;
        GpuProgramCreateOutput output;
        params = CreateGpuProgramParameters(output);
        AddConstantBuffer(*params, "VGlobals", 64, 0, nullptr);
        FinishParams(*params);
    }

    GfxDevice* CreateDevice()
    {
        GfxDeviceMetal* metal = static_cast<GfxDeviceMetal*>(CreateMetalDevice());
        displayColor = metal->SetupDisplaySurface(nullptr, true, 2, 0, 0x40, kWidth, kHeight, 1, 1, true);
        displayDepth = metal->SetupDisplaySurface(nullptr, false, 2, 0, 0x40, kWidth, kHeight, 1, 1, true);
        static_cast<RenderColorSurfaceMetal*>(displayColor)->drawableSource = displayColor;
        return metal;
    }

    void ReleaseDisplay(GfxDevice& real)
    {
        real.DeallocRenderSurface(displayColor);
        real.DeallocRenderSurface(displayDepth);
        displayColor = displayDepth = nullptr;
    }

    void Stop()
    {
        mtl::gpu::WaitIdle();
        QuarnDeleteObject(vs, kMemGfxDevice);
        QuarnDeleteObject(fs, kMemGfxDevice);
        DestroyGpuProgramParameters(params);
        SetGfxDeviceThreadingHooks(GfxDeviceThreadingHooks());
        mtl::Release(drawable);
        mtl::Release(queue);
        mtl::Release(bundle);
        mtl::Release(device);
        SetMetalDeviceObject(nullptr);
        DestroyTextureIdMap();
        ResetGfxDeviceGlobalsForTests();
        Current() = nullptr;
    }
};

// The frame's resources, made once through the device under test.
struct FrameResources
{
    DeviceBlendState* blend[2];
    GfxBuffer* vertices;
    GfxBuffer* indices;
    VertexDeclaration* decl;
    Matrix4x4f worlds[kDrawsPerFrame];

    void Create(GfxDevice& d)
    {
        GfxBlendState state;
        std::memset(&state, 0, sizeof(state));
        state.renderTarget[0].writeMask = 15;
        blend[0] = d.CreateBlendState(state);
        state.renderTarget[0].srcBlend = 5;
        state.renderTarget[0].dstBlend = 10;
        blend[1] = d.CreateBlendState(state);
        const float positions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        GfxBufferDesc vdesc{sizeof(positions), kGfxBufferTargetVertex, 0, 12, 0, 0};
        vertices = d.CreateBuffer(vdesc, positions, 0);
        const uint16_t triangles[6] = {0, 1, 2, 2, 1, 3};
        GfxBufferDesc idesc{sizeof(triangles), kGfxBufferTargetIndex, 0, 2, 0, 0};
        indices = d.CreateBuffer(idesc, triangles, 0);
        ChannelLayout layout;
        std::memset(&layout, 0, sizeof(layout));
        layout.channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
        decl = d.GetVertexDeclaration(layout.channels);
        for (int i = 0; i < kDrawsPerFrame; ++i)
        {
            worlds[i].SetIdentity();
            worlds[i].m_Data[12] = float(i % 17) * 0.01f;
        }
    }
    void Destroy(GfxDevice& d)
    {
        d.DeleteBuffer(vertices);
        d.DeleteBuffer(indices);
    }
};

// The frame after BeginFrame (where a threaded client waits for the previous present);
// returns the device calls made.
int64_t RunFrame(GfxDevice& d, FrameResources& r, const ShaderPropertySheet& sheet)
{
    RenderTargetSetup setup;
    std::memset(static_cast<void*>(&setup), 0, sizeof(setup));
    setup.color[0] = d.GetBackBufferColorSurface();
    setup.depth = d.GetBackBufferDepthSurface();
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    d.SetRenderTargets(setup);
    const float color[4] = {0, 0, 0, 1};
    d.Clear(3, color, 1.0f, 0);
    ShaderSubProgram* programs[kShaderStageCount] = {};
    programs[1] = reinterpret_cast<ShaderSubProgram*>(MetalBench::Current()->vs);
    programs[2] = reinterpret_cast<ShaderSubProgram*>(MetalBench::Current()->fs);
    if (GfxThreadableDevice* real = dynamic_cast<GfxThreadableDevice*>(&d))
    {
        // A device called directly takes the pass as the shader code builds it.
        GpuProgram* gpuPrograms[kShaderStageCount] = {};
        const GpuProgramParameters* params[kShaderStageCount] = {};
        const uint8_t* values[kShaderStageCount] = {};
        dynamic_array<uint8_t> blobs[2] = {dynamic_array<uint8_t>(kMemTempAlloc), dynamic_array<uint8_t>(kMemTempAlloc)};
        for (int stage = 1; stage <= 2; ++stage)
        {
            gpuPrograms[stage] = reinterpret_cast<GpuProgram*>(programs[stage]);
            params[stage] = MetalBench::Current()->params;
            PrepareValues(*params[stage], &sheet, nullptr, blobs[stage - 1], nullptr, nullptr);
            values[stage] = blobs[stage - 1].data();
        }
        real->SetGpuProgramsForPass(gpuPrograms, params, values);
    }
    else
        d.SetShadersMainThread(programs, &sheet, nullptr);
    const VertexStreamSource stream{r.vertices, 12};
    const DrawBuffersRange range{kPrimitiveTriangles, 0, 6, 0, 0, 4, 1, 0};
    for (int i = 0; i < kDrawsPerFrame; ++i)
    {
        d.SetWorldMatrix(r.worlds[i]);
        d.SetBlendState(r.blend[i & 1]);
        d.DrawBuffers(r.indices, &stream, 1, &range, 1, r.decl, 1);
    }
    d.EndFrame();
    d.PresentFrame();
    return int64_t(kDrawsPerFrame) * 3 + 7;
}

void BM_FrameDirect(benchmark::State& state)
{
    MetalBench bench;
    bench.Start();
    GfxDevice* device = bench.CreateDevice();
    ShaderPropertySheet sheet(kMemTempAlloc);
    FrameResources resources;
    resources.Create(*device);
    int64_t calls = 0;
    for (auto _ : state)
    {
        device->BeginFrame();
        calls += RunFrame(*device, resources, sheet);
    }
    state.SetItemsProcessed(calls);
    resources.Destroy(*device);
    bench.ReleaseDisplay(*device);
    QuarnDeleteObject(device, kMemGfxDevice);
    bench.Stop();
}
BENCHMARK(BM_FrameDirect)->Unit(benchmark::kMicrosecond)->UseRealTime();

// toFence: also wait until the worker has replayed the frame (a CPU fence after it).
void RunThreaded(benchmark::State& state, bool toFence)
{
    MetalBench bench;
    bench.Start();
    GfxDeviceClient* client =
        static_cast<GfxDeviceClient*>(GfxDeviceClient::Create(kGfxRendererMetal, kGfxCreateThreaded));
    if (client == nullptr)
    {
        BenchSkip(state, "no device client");
        bench.Stop();
        return;
    }
    ShaderPropertySheet sheet(kMemTempAlloc);
    FrameResources resources;
    resources.Create(*client);
    int64_t calls = 0;
    double pacingWait = 0.0;
    for (auto _ : state)
    {
        if (toFence)
        {
            client->BeginFrame();
            calls += RunFrame(*client, resources, sheet);
            client->WaitOnCPUFence(client->InsertCPUFence());
            continue;
        }
        // The main thread's own time: recording the frame. The wait for the worker's present
        // of the frame before (one frame in flight) is reported apart.
        const auto paced = std::chrono::steady_clock::now();
        client->BeginFrame();
        const auto start = std::chrono::steady_clock::now();
        calls += RunFrame(*client, resources, sheet);
        const auto end = std::chrono::steady_clock::now();
        pacingWait += std::chrono::duration<double>(start - paced).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetItemsProcessed(calls);
    if (!toFence && state.iterations() > 0)
        state.counters["pacing_wait_us"] = pacingWait * 1e6 / double(state.iterations());
    resources.Destroy(*client);
    client->AcquireThreadOwnership();
    bench.ReleaseDisplay(*client->GetRealDevice());
    client->ReleaseThreadOwnership();
    QuarnDeleteObject(client, kMemGfxDevice);
    bench.Stop();
}

void BM_FrameThreadedMainThread(benchmark::State& state)
{
    RunThreaded(state, false);
}
BENCHMARK(BM_FrameThreadedMainThread)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_FrameThreadedToFence(benchmark::State& state)
{
    RunThreaded(state, true);
}
BENCHMARK(BM_FrameThreadedToFence)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
