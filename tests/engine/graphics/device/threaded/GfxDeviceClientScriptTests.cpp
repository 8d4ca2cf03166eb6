// One script of device calls made directly on a recording device and through threaded and
// unthreaded clients in front of one: the recording device must see the same calls, with the
// same arguments and payloads.
#include <algorithm>
#include <vector>
#include "engine/graphics/device/DynamicBatching.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/mesh/VertexData.h"
#include "tests/engine/graphics/device/threaded/ThreadedTestSupport.h"

namespace threaded_tests
{
namespace script_detail
{
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 31 + (i >> 8));
    return bytes;
}

Matrix4x4f MakeMatrix(float base)
{
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = base + float(i);
    return m;
}

// Calls every recorded operation of the command stream (except the display-list, dynamic
// stream and shader-pass ones, which have their own tests) with distinctive arguments.
void RunScript(GfxDevice& device, size_t largeTextureSize)
{
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    device.InvalidateState();
    device.SetMaxBufferedFrames(3);
    device.BeginFrame();
    device.Clear(7, color, 0.5f, 3);
    device.SetUserBackfaceMode(true);
    device.SetForceCullMode(2);
    device.SetInvertProjectionMatrix(true);
    device.BlendBarrier();
    device.SetSRGBWrite(true);
    device.SetWireframe(true);
    device.SetWorldMatrix(MakeMatrix(1));
    device.SetViewMatrix(MakeMatrix(20));
    device.SetProjectionMatrix(MakeMatrix(40));
    device.UpdateViewProjectionMatrix();
    device.SetOddNegativeScale(true);
    device.SetViewport(RectInt{1, 2, 300, 400});
    device.SetScissorRect(RectInt{5, 6, 70, 80});
    device.DisableScissor();
    device.SetGlobalDepthBias(1.5f, 2.5f);
    device.BeginStereoEye(1);
    device.EndStereoEye(1);
    device.SetDeviceModeValue(9);

    GfxBlendState blend;
    std::memset(&blend, 0, sizeof(blend));
    blend.renderTarget[0].writeMask = 15;
    blend.renderTarget[0].srcBlend = 5;
    DeviceBlendState* blendState = device.CreateBlendState(blend);
    device.SetBlendState(blendState);
    GfxDepthState depth{1, 4};
    device.SetDepthState(device.CreateDepthState(depth));
    GfxStencilState stencil;
    std::memset(&stencil, 0, sizeof(stencil));
    stencil.stencilEnable = 1;
    stencil.readMask = 0xF0;
    device.SetStencilState(device.CreateStencilState(stencil), 7);
    GfxRasterState raster{2, 3, 0.5f};
    device.SetRasterState(device.CreateRasterState(raster));

    GfxTextureParam textures[2] = {{11, 0, 1}, {12, 1, 2}};
    device.SetTextures(1, 2, textures);
    const uint64_t slots[3] = {1, 2, 3};
    device.SetTextureSlotParams(2, 3, slots);
    GfxTextureSamplingParams sampling;
    std::memset(&sampling, 0, sizeof(sampling));
    sampling.filterMode = 2;
    sampling.wrapU = 1;
    device.SetTextureSamplingParams(11, sampling);
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetFloat(5001, 2.5f);
    const float vector[4] = {1, 2, 3, 4};
    sheet.SetVector(5002, vector);
    device.SetShaderPropertiesCopied(sheet);
    device.SetShaderPropertiesShared(&sheet);
    std::vector<uint8_t> constants = Pattern(96, 3);
    device.UpdateConstantBuffer(4, constants.size(), constants.data());
    device.UpdateConstantBuffer(5, 16, nullptr);
    device.SetTextureName(11, "albedo");
    device.SetTextureName(12, "");

    GfxBufferDesc desc{256, kGfxBufferTargetVertex, 0, 16, 0, 0};
    std::vector<uint8_t> initial = Pattern(256, 9);
    GfxBuffer* vertices = device.CreateBuffer(desc, initial.data(), 0);
    GfxBuffer* byReference = device.CreateBuffer(desc, initial.data(), 1);
    GfxBufferDesc indexDesc{64, kGfxBufferTargetIndex, 0, 2, 0, 0};
    GfxBuffer* indices = device.CreateBuffer(indexDesc, nullptr, 0);
    std::vector<uint8_t> update = Pattern(256, 77);
    device.UpdateBuffer(vertices, update.data(), 0);
    uint8_t* write = static_cast<uint8_t*>(device.BeginBufferWrite(indices, 16, 32));
    for (int i = 0; i < 32; ++i)
        write[i] = uint8_t(200 - i);
    device.EndBufferWrite(indices, 32);
    device.SetBufferName(vertices, "vertices");

    ChannelInfo channels[8];
    std::memset(channels, 0, sizeof(channels));
    channels[0].dimension = 3;
    VertexDeclaration* decl = device.GetVertexDeclaration(channels);
    VertexStreamSource streams[1] = {{vertices, 16}};
    DrawBuffersRange ranges[2] = {{0, 0, 6, 0, 0, 4, 1, 0}, {0, 12, 3, 2, 0, 3, 2, 1}};
    device.DrawBuffers(indices, streams, 1, ranges, 2, decl, 0x1);
    device.DrawBuffersIndirect(indices, streams, 1, decl, 0x1, 0, 17, 8);
    device.DrawIndexedWithoutVertexBuffers(0, indices, 6, 1, 0);
    device.DrawIndexedWithoutVertexBuffersIndirect(0, indices, 17, 4);
    device.BeginDynamicBatching(0x1, 0x1, 12, decl, 64, 96, 0);
    device.EndDynamicBatching(0);
    // A run of sprites longer than two commands (two meshes taking turns): each sprite's matrix,
    // mesh, flags and colour reach the device in order, between the batch's begin and end.
    VertexData quad;
    quad.Resize(4, 1u << kShaderChannelVertex, 0, kDefaultStreamMasks, kDefaultChannelFormats);
    const uint16_t quadIndices[6] = {0, 1, 2, 2, 3, 0};
    BatchSpriteMesh runMeshes[2];
    for (uint32_t m = 0; m < 2; ++m)
    {
        MakeBatchVertexSource(quad, runMeshes[m].source, 4);
        runMeshes[m].indices = quadIndices + m;
        runMeshes[m].firstVertex = 0;
        runMeshes[m].vertexCount = 4 - m;
        runMeshes[m].indexCount = 6 - 3 * m;
    }
    std::vector<Matrix4x4f> runMatrices;
    std::vector<BatchSprite> run;
    for (uint32_t k = 0; k < 150; ++k)
        runMatrices.push_back(MakeMatrix(100.0f + 16.0f * float(k)));
    for (uint32_t k = 0; k < 150; ++k)
        run.push_back(BatchSprite{&runMatrices[k], k % 2, k % 3 == 0 ? 0x40u : 0u, 0xFF000000u + k});
    device.BeginDynamicBatching(0x1, 0x1, 12, decl, 1024, 2048, 0);
    device.DynamicBatchSprites(runMeshes, 2, run.data(), uint32_t(run.size()));
    device.EndDynamicBatching(0);
    device.DestroySubProgram(nullptr);
    device.IncrementPassCounter();
    device.ReleaseSharedMeshData(nullptr);
    device.ReleaseSharedTextureData(nullptr);
    device.ReleaseRefCountedObject(nullptr);
    GPUSkinPoseBuffer* pose = device.CreateGPUSkinPoseBuffer();
    Matrix4x4f poses[2] = {MakeMatrix(0), MakeMatrix(1)};
    device.UpdateSkinPoseBuffer(pose, poses, 2);
    device.SkinOnGPU(streams[0], pose, byReference, 4, 2, 0x3, true);
    device.DeleteGPUSkinPoseBuffer(pose);
    device.EndGeometryJobFrame();

    RenderSurfaceBase* colorSurface = device.AllocRenderSurface(true);
    RenderSurfaceBase* depthSurface = device.AllocRenderSurface(false);
    colorSurface->width = depthSurface->width = 32;
    colorSurface->height = depthSurface->height = 16;
    device.CreateNativeColorSurface(colorSurface, 4);
    device.CreateNativeDepthSurface(depthSurface, 2);
    device.SetColorSurfaceState(colorSurface, 1);
    device.SetDepthSurfaceState(depthSurface, 2);
    device.SetColorSurfaceSampling(colorSurface, 1, 2, true, 0.5f);
    device.SetDepthSurfaceSampling(depthSurface, true, 1, 0, false, 0.25f);
    device.ShareRenderSurfaceStorage(colorSurface, 12);
    device.SetRenderSurfaceFlags(colorSurface, 0x10);
    device.SetRenderSurfaceName(colorSurface, "target");
    RenderTargetSetup setup;
    std::memset(static_cast<void*>(&setup), 0, sizeof(setup));
    setup.color[0] = colorSurface;
    setup.depth = depthSurface;
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    device.SetRenderTargetsImpl(setup);
    device.GenerateMips(colorSurface);
    RenderSurfaceHandle discard = colorSurface;
    device.DiscardContents(discard);
    RenderSurfaceBase* resolved = device.AllocRenderSurface(true);
    device.ResolveColorSurface(colorSurface, resolved);
    device.ResolveDepthIntoTexture(colorSurface, depthSurface);
    device.CopyRenderSurfaceDesc(resolved, colorSurface);
    device.GrabIntoRenderTexture(colorSurface, depthSurface, 1, 2, 3, 4);
    device.DestroyNativeSurface(resolved);
    device.DeallocRenderSurface(resolved);

    device.RegisterNativeTexture(20, 1234, 2);
    device.UnregisterNativeTexture(20);
    std::vector<uint8_t> image = Pattern(4 * 8 * 8, 1);
    device.UploadTexture2D(11, 2, image.data(), int(image.size()), 8, 8, 4, 1, 0, 1);
    device.UploadTexture2D(12, 2, image.data(), int(image.size()), 8, 8, 4, 1, 1, 0);
    device.UploadTextureSubData2D(11, image.data(), 64, 0, 1, 1, 4, 4, 4);
    device.UploadTextureCube(13, image.data(), int(image.size()), 32, 2, 4, 1, 0, 1);
    device.UploadTexture3D(14, image.data(), int(image.size()), 4, 4, 4, 4, 1, 0, 1);
    device.UploadTexture2DArray(15, image.data(), 64, 4, 4, 4, 4, 1, 0, 1);
    std::vector<uint8_t> cubes = Pattern(24 * 2 * 6, 5);
    device.UploadTextureCubeArray(16, cubes.data(), 24, 2, 2, 4, 1, 0, 1);
    std::vector<uint8_t> large = Pattern(largeTextureSize, 42);
    device.UploadTexture2D(17, 2, large.data(), int(large.size()), 1024, int(largeTextureSize / 4096), 4, 1, 0, 0);
    device.CopyTexture(11, 12);
    device.CopyTextureElement(11, 1, 2, 12, 3, 4);
    device.CopyTextureRegion(11, 1, 2, 3, 4, 5, 6, 12, 7, 8, 9, 10);
    RectInt tile = device.CreateSparseTexture(18, 256, 256, 4, 1);
    EXPECT_EQ(1, tile.width);
    device.UploadSparseTextureTile(18, 1, 2, 0, image.data(), 128, 32);
    device.DeleteTexture(14);

    device.ImmediateBegin(0, 0);
    device.ImmediateColor(1, 0, 0, 1);
    device.ImmediateNormal(0, 1, 0);
    device.ImmediateTexCoordAll(0.5f, 0.5f, 0);
    device.ImmediateTexCoord(1, 0.25f, 0.75f, 0);
    device.ImmediateVertex(0, 0, 0);
    device.ImmediateVertex(1, 0, 0);
    device.ImmediateVertex(0, 1, 0);
    device.ImmediateEnd();

    uint8_t pixels[16];
    EXPECT_FALSE(device.CaptureScreenshot(0, 0, 2, 2, pixels));
    alignas(16) uint8_t imageStorage[64] = {};
    EXPECT_FALSE(device.ReadbackImage(*reinterpret_cast<ImageReference*>(imageStorage), 1, 2, 3, 4, 5, 6));
    alignas(8) uint8_t blitParams[32] = {};
    blitParams[0] = 9;
    device.CallPluginBlitEvent(nullptr, reinterpret_cast<const CustomBlitParameters*>(blitParams));
    std::vector<uint8_t> computeData = Pattern(5000, 8);
    device.SetComputeBufferData(3, computeData.data(), computeData.size(), 16);
    uint8_t readBack[32];
    device.GetComputeBufferData(3, readBack, sizeof(readBack), 0);
    device.SetComputeBufferCounterValue(3, 12);
    device.CopyComputeBufferCount(3, 4, 8);
    device.SetRandomWriteTargetTexture(1, 11);
    device.SetRandomWriteTargetBuffer(2, 3);
    device.ClearRandomWriteTargets();
    std::vector<uint8_t> code = Pattern(300, 2);
    ComputeProgramHandle program = device.CreateComputeProgram(code.data(), code.size());
    device.SetComputeProgramName(program, "kernel");
    device.SetComputeProgram(program);
    device.DispatchComputeProgram(program, 4, 5, 6);
    device.DispatchComputeProgramIndirect(program, 3, 12);
    alignas(16) uint8_t kernel[64] = {};
    device.ResolveComputeProgramResources(program, *reinterpret_cast<ComputeKernelDescription*>(kernel), nullptr,
                                          nullptr, true);
    const uint32_t cbSizes[2] = {32, 64};
    ComputeBufferID cbs[2] = {0, 0};
    device.CreateComputeConstantBuffers(2, cbSizes, cbs);
    const uint32_t cbOffsets[2] = {0, 32};
    const int binds[2] = {0, 1};
    std::vector<uint8_t> cbData = Pattern(96, 4);
    device.UpdateComputeConstantBuffers(2, cbs, 3, cbData.data(), cbSizes, cbOffsets, binds);
    const uint32_t textureBindings[4] = {11, 0x10002, 12, 3};
    const uint32_t samplers[1] = {7};
    const uint32_t bufferBindings[2] = {3, 1};
    const uint32_t imageBindings[3] = {3, 0, 5};
    device.UpdateComputeResources(2, textureBindings, 1, samplers, 1, bufferBindings, 1, imageBindings, nullptr);
    device.DestroyComputeConstantBuffers(2, cbs);
    device.DestroyComputeProgram(program);
    device.DrawWithoutVertexBuffers(0, 3, 1);
    device.DrawWithoutVertexBuffersIndirect(0, 3, 4);

    device.CallPluginRenderEventOnAll(5);
    device.CallPluginRenderEvent(nullptr, 6);
    device.CallPluginEventWithData(nullptr, 7, nullptr);
    device.SendVRDeviceEvent(8, nullptr);
    device.SetActiveDisplay(0);
    device.ExecuteAsyncUpload(1, 2, 3);
    device.WaitForAsyncUpload(3, nullptr, 1, 2);
    device.SignalDynamicVBOFrame(4);
    device.ResetFrameStats();
    device.BeginFrameStats();
    device.EndFrameStats();
    device.SaveStats();
    device.RestoreStats();
    device.FinishRendering();
    device.EndFrame();
    device.PresentFrame();
    device.BeginFrame();
    device.PresentFrameForEye(0);
    device.EndFrame();

    device.DeleteBuffer(vertices);
    device.DeleteBuffer(byReference);
    device.DeleteBuffer(indices);
    device.DeallocRenderSurface(colorSurface);
    device.DeallocRenderSurface(depthSurface);
    device.FlushRendering();
}
} // namespace script_detail

class ClientScriptTest : public ThreadedDeviceTest
{
protected:
    struct Logs
    {
        std::vector<std::string> calls;
        std::vector<std::string> data;
    };
    Logs RunDirect(size_t largeTextureSize)
    {
        DataRecordingDevice direct;
        direct.ClearLogs();
        script_detail::RunScript(direct, largeTextureSize);
        return Logs{WithoutQueries(direct.CallLog()), direct.DataLog()};
    }
    Logs RunThroughClient(uint32_t flags, uint32_t streamSize, size_t largeTextureSize)
    {
        GfxDeviceClient* client = MakeClient(flags, streamSize);
        EXPECT_NE(nullptr, client);
        if (client == nullptr)
            return Logs{};
        // Creation's own calls (ownership hand-over, queries) are not part of the script.
        client->AcquireThreadOwnership();
        Real()->ClearLogs();
        client->ReleaseThreadOwnership();
        std::vector<std::string> calls = Real()->CallLog();
        const size_t handOver = calls.size();
        script_detail::RunScript(*client, largeTextureSize);
        calls = Real()->CallLog();
        calls.erase(calls.begin(), calls.begin() + std::ptrdiff_t(handOver));
        return Logs{WithoutQueries(calls), Real()->DataLog()};
    }
    // Queries the client makes of the real device itself (the VR value at every BeginFrame,
    // the device projection rule of the base state's SetProjectionMatrix) and their direct twins;
    // declarations, which process-wide vertex formats cache after a first device asked.
    static std::vector<std::string> WithoutQueries(std::vector<std::string> calls)
    {
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [](const std::string& line) {
                                       return line == "GetVRDeviceData()" ||
                                              line.rfind("GetVertexDeclaration(", 0) == 0 ||
                                              line.rfind("CalculateDeviceProjectionMatrix(", 0) == 0;
                                   }),
                    calls.end());
        return calls;
    }
    static void ExpectSame(const Logs& expected, const Logs& actual)
    {
        const size_t n = std::min(expected.calls.size(), actual.calls.size());
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(expected.calls[i], actual.calls[i]) << "call " << i;
        ASSERT_EQ(expected.calls.size(), actual.calls.size());
        EXPECT_EQ(expected.data, actual.data);
    }
};

TEST_F(ClientScriptTest, ThreadedAndUnthreadedClientsReplayTheScriptAsCalledDirectly)
{
    const Logs direct = RunDirect(3 * 4096 + 100);
    ASSERT_GT(direct.calls.size(), 150u);
    struct Case
    {
        const char* name;
        uint32_t flags;
        uint32_t streamSize;
    };
    const Case cases[] = {
        {"threaded, 8 MiB ring", kGfxCreateThreaded, kGfxClientStreamSize},
        {"threaded, 8 KiB ring (every item wraps somewhere)", kGfxCreateThreaded, 8192},
        {"threaded, no worker thread", kGfxCreateThreaded | kGfxCreateNoWorkerThread, 1 << 20},
        {"unthreaded", 0, kGfxClientStreamSize},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ExpectSame(direct, RunThroughClient(c.flags, c.streamSize, 3 * 4096 + 100));
        DestroyClient();
    }
}

TEST_F(ClientScriptTest, RingWrapsForEveryItemSizeAndAlignment)
{
    // Rings of different sizes put the wrap at a different item each time.
    const Logs direct = RunDirect(4096);
    for (uint32_t size = 4096; size <= 4096 + 64 * 4; size += 4 * 9)
    {
        SCOPED_TRACE(size);
        ExpectSame(direct, RunThroughClient(kGfxCreateThreaded, size, 4096));
        DestroyClient();
    }
}

TEST_F(ClientScriptTest, TenMebibyteTexturePassesThroughTheEightMebibyteRing)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    const size_t size = 10u << 20;
    std::vector<uint8_t> texture = script_detail::Pattern(size, 17);
    client->UploadTexture2D(30, 2, texture.data(), int(size), 2048, 1280, 4, 1, 0, 0);
    client->FlushRendering();
    const RecordingGfxDevice::CpuTexture* uploaded = Real()->FindTexture(30);
    ASSERT_NE(nullptr, uploaded);
    ASSERT_EQ(size, uploaded->size);
    EXPECT_EQ(0, std::memcmp(texture.data(), uploaded->data, size));
    // The pieces went through the worker's scratch buffer, which the upload released.
    EXPECT_EQ(0u, client->GetWorker()->GetScratchCapacity());
}
} // namespace threaded_tests
