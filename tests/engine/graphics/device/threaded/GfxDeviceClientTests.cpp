// Creation, client-side state, proxies and render-target bookkeeping of the device client.
#include <cstdarg>
#include <cstdio>
#include <atomic>
#include <thread>
#include "engine/core/log/Log.h"
#include "engine/core/threads/ThreadedStreamBuffer.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/graphics/mesh/VertexData.h"
#include "tests/engine/graphics/device/threaded/ThreadedTestSupport.h"

namespace threaded_tests
{
class GfxDeviceClientTest : public ThreadedDeviceTest
{
};

TEST_F(GfxDeviceClientTest, CreationFlagsChooseTheDeviceAndThreadingState)
{
    // Direct: the real device itself, nothing logged.
    GfxDevice* direct = GfxDeviceClient::Create(kGfxRendererMetal, kGfxCreateDirect);
    ASSERT_NE(nullptr, direct);
    EXPECT_EQ(nullptr, dynamic_cast<GfxDeviceClient*>(direct));
    EXPECT_FALSE(m_Log.Contains("creating device client"));
    QuarnDeleteObject(direct, kMemGfxDevice);

    GfxDeviceClient* threaded = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, threaded);
    EXPECT_EQ(1, GetGfxThreadingState());
    EXPECT_TRUE(threaded->IsThreaded());
    EXPECT_NE(nullptr, threaded->GetWorker()->GetThread());
    EXPECT_TRUE(threaded->HasSeparateRenderThread()) << "its worker thread renders";
    EXPECT_EQ(kGfxRendererMetal, threaded->GetRenderer());
    EXPECT_EQ(kModeThreaded, threaded->GetMainStream()->GetMode());
    EXPECT_EQ(kGfxClientStreamSize, threaded->GetMainStream()->GetBufferSize());
    EXPECT_EQ(GetRealGfxDevice(), threaded->GetRealDevice());
    threaded->FlushRendering();
    // Once on the worker thread, once on the creating thread.
    EXPECT_EQ(2, Real()->CountCalls("OnClientAttached"));
    EXPECT_EQ("OnClientAttached(false)", std::string(Real()->LastCallOf("OnClientAttached").c_str()));

    GfxDeviceClient* unthreaded = MakeClient(0);
    ASSERT_NE(nullptr, unthreaded);
    EXPECT_EQ(2, GetGfxThreadingState());
    EXPECT_FALSE(unthreaded->IsSerializing());
    EXPECT_EQ(nullptr, unthreaded->GetWorker()->GetThread());
    EXPECT_FALSE(unthreaded->HasSeparateRenderThread());
    GfxDeviceClient* noWorker = MakeClient(kGfxCreateThreaded | kGfxCreateNoWorkerThread);
    ASSERT_NE(nullptr, noWorker);
    EXPECT_FALSE(noWorker->HasSeparateRenderThread()) << "its commands replay on the recording thread";

    // No real device: records, nothing replays, renderer 4.
    GfxDeviceClient* detached = MakeClient(kGfxCreateThreaded | kGfxCreateNoRealDevice);
    ASSERT_NE(nullptr, detached);
    EXPECT_EQ(nullptr, detached->GetRealDevice());
    EXPECT_EQ(nullptr, detached->GetWorker());
    EXPECT_EQ(kGfxRendererNone, detached->GetRenderer());
    EXPECT_EQ(1, detached->GetMaxBufferedFrames());
    detached->SetViewport(RectInt{0, 0, 4, 4});
    EXPECT_TRUE(detached->IsValidState());
    EXPECT_EQ(0, detached->GetDeviceLevel());
}

// A threaded client destroyed after any number of commands: the worker publishes its read
// position every 128 commands, the quit among them, after it has answered the quit; its thread
// ends before the streams are destroyed (a thread-sanitizer build reports the destroy as a race
// with that read otherwise, at the count where the quit is the 128th).
TEST_F(GfxDeviceClientTest, AThreadedClientDestroyedAfterAnyCommandCountEndsItsWorkerFirst)
{
    for (int commands = 0; commands < 260; ++commands)
    {
        GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
        ASSERT_NE(nullptr, client);
        for (int i = 0; i < commands; ++i)
            client->SetViewport(RectInt{0, 0, 4 + (i & 3), 4});
        DestroyClient();
    }
}

namespace client_detail
{
std::vector<std::string>& ConsoleLines()
{
    static std::vector<std::string> lines;
    return lines;
}
bool CaptureConsole(int, const char* format, va_list args)
{
    char buffer[256];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    ConsoleLines().push_back(buffer);
    return false;
}
} // namespace client_detail

TEST_F(GfxDeviceClientTest, CreationPrintsTheThreadingMode)
{
    client_detail::ConsoleLines().clear();
    SetConsoleHook(&client_detail::CaptureConsole);
    MakeClient(kGfxCreateThreaded);
    DestroyClient();
    MakeClient(0);
    SetConsoleHook(nullptr);
    const std::vector<std::string> expected = {"GfxDevice: creating device client; threaded=1\n",
                                               "GfxDevice: creating device client; threaded=0\n"};
    EXPECT_EQ(expected, client_detail::ConsoleLines());
}

TEST_F(GfxDeviceClientTest, ClientWithoutWorkerNeverWaits)
{
    // Creation flag 5: no worker, replies are not waited for (nothing replays).
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded | kGfxCreateSecondary);
    ASSERT_NE(nullptr, client);
    EXPECT_EQ(nullptr, client->GetWorker());
    ASSERT_NE(nullptr, client->GetRealDevice());
    client->FlushRendering();
    uint8_t pixels[4] = {};
    EXPECT_FALSE(client->CaptureScreenshot(0, 0, 1, 1, pixels));
    client->AcquireThreadOwnership();
    client->ReleaseThreadOwnership();
    DestroyClient();
}

namespace client_detail
{
int g_DevicesDestroyed = 0;
class CountedDevice : public DataRecordingDevice
{
public:
    ~CountedDevice() override { ++g_DevicesDestroyed; }
};
} // namespace client_detail

TEST_F(GfxDeviceClientTest, ClientWithoutWorkerDestroysItsRealDevice)
{
    RegisterMetalDeviceFactory(
        [](int32_t) -> GfxDevice* { return QUARN_NEW(client_detail::CountedDevice, kMemGfxDevice)(); });
    const uint32_t flavours[2] = {uint32_t(kGfxCreateSecondary), uint32_t(kGfxCreateThreaded | kGfxCreateSecondary)};
    for (uint32_t flags : flavours)
    {
        SCOPED_TRACE(flags);
        client_detail::g_DevicesDestroyed = 0;
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        ASSERT_NE(nullptr, client->GetRealDevice());
        EXPECT_EQ(nullptr, client->GetWorker());
        client->SetViewport(RectInt{0, 0, 2, 2});
        DestroyClient();
        EXPECT_EQ(1, client_detail::g_DevicesDestroyed);
        EXPECT_EQ(nullptr, GetRealGfxDevice());
    }
}

TEST_F(GfxDeviceClientTest, FailedRealDeviceGivesNullAndThreadingStateZero)
{
    RegisterMetalDeviceFactory([](int32_t) -> GfxDevice* { return nullptr; });
    EXPECT_EQ(nullptr, GfxDeviceClient::Create(kGfxRendererMetal, kGfxCreateThreaded));
    EXPECT_EQ(0, GetGfxThreadingState());
}

TEST_F(GfxDeviceClientTest, InitializeBuildsTheRecorderThroughTheModuleHook)
{
    GfxModuleHooks hooks;
    FillGfxDeviceClientModuleHooks(hooks);
    SetGfxModuleHooks(hooks);
    GfxPlatformFunctions platform;
    platform.getSelectedRenderingAPI = [] { return int32_t(4); };
    platform.getProcessorCount = [] { return int32_t(1); };
    SetGfxPlatformFunctions(platform);
    GfxDevice* device = InitializeGfxDevice(0);
    ASSERT_NE(nullptr, device);
    GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(device);
    ASSERT_NE(nullptr, client);
    EXPECT_FALSE(client->IsThreaded()); // one processor: unthreaded
    EXPECT_EQ(device, GetGfxDevice());
}

TEST_F(GfxDeviceClientTest, ThreadedClientAnswersStateQueriesItself)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    EXPECT_FALSE(client->IsScissorEnabled()); // -1 at creation
    client->SetViewport(RectInt{1, 2, 3, 4});
    client->SetScissorRect(RectInt{5, 6, 7, 8});
    client->SetSRGBWrite(true);
    client->SetWireframe(true);
    const RectInt viewport = client->GetViewport();
    const RectInt scissor = client->GetScissorRect();
    EXPECT_EQ(3, viewport.width);
    EXPECT_EQ(8, scissor.height);
    EXPECT_TRUE(client->IsScissorEnabled());
    EXPECT_TRUE(client->GetSRGBWrite());
    EXPECT_TRUE(client->GetWireframe());
    client->DisableScissor();
    EXPECT_FALSE(client->IsScissorEnabled());
    EXPECT_TRUE(client->IsReadyToBeginFrame());
    EXPECT_EQ(sizeof(RenderSurfaceProxy), client->GetRenderSurfaceRecordSize(true));
    EXPECT_EQ(48u, client->GetRenderSurfaceRecordSize(false));
    // None of these reached the real device as a query.
    client->FlushRendering();
    EXPECT_EQ(0, Real()->CountCalls("GetViewport"));
    EXPECT_EQ(0, Real()->CountCalls("IsScissorEnabled"));
}

TEST_F(GfxDeviceClientTest, UnthreadedClientForwardsAtOnceAndItsStreamStaysEmpty)
{
    GfxDeviceClient* client = MakeClient(0);
    ASSERT_NE(nullptr, client);
    Real()->ClearLogs();
    client->SetViewport(RectInt{1, 2, 3, 4});
    EXPECT_EQ(1, Real()->CountCalls("SetViewport"));
    EXPECT_EQ(0u, client->GetMainStream()->GetWriterPublishedPosition());
    client->IsReadyToBeginFrame();
    EXPECT_EQ(1, Real()->CountCalls("IsReadyToBeginFrame"));
    EXPECT_EQ(0u, client->InsertCPUFence());
    EXPECT_EQ(0u, client->GetNextCPUFence());
}

TEST_F(GfxDeviceClientTest, StateObjectsAreCachedByTheirRawBytes)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    Real()->ClearLogs();
    GfxBlendState blend;
    std::memset(&blend, 0, sizeof(blend));
    DeviceBlendState* a = client->CreateBlendState(blend);
    DeviceBlendState* b = client->CreateBlendState(blend);
    EXPECT_EQ(a, b);
    GfxDepthState depthA{1, 2};
    GfxDepthState depthB{1, 3};
    EXPECT_NE(client->CreateDepthState(depthA), client->CreateDepthState(depthB));
    EXPECT_EQ(client->CreateDepthState(depthA), client->CreateDepthState(depthA));
    client->FlushRendering();
    EXPECT_EQ(1, Real()->CountCalls("CreateBlendState"));
    EXPECT_EQ(2, Real()->CountCalls("CreateDepthState"));
    EXPECT_EQ(1u, client->GetStateCacheSize(0));
    EXPECT_EQ(2u, client->GetStateCacheSize(1));
    // The worker filled the proxy with the real device's state.
    EXPECT_NE(nullptr, reinterpret_cast<BlendStateProxy*>(a)->real);
}

TEST_F(GfxDeviceClientTest, BufferWritesAreStagedAndChecked)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    GfxBufferDesc desc{64, kGfxBufferTargetVertex, 0, 4, 0, 0};
    GfxBuffer* buffer = client->CreateBuffer(desc, nullptr, 0);
    ThreadedBuffer* proxy = static_cast<ThreadedBuffer*>(buffer);

    // Offset and size 0 stage the whole buffer.
    uint8_t* staged = static_cast<uint8_t*>(client->BeginBufferWrite(buffer, 0, 0));
    ASSERT_NE(nullptr, staged);
    EXPECT_EQ(64u, proxy->stagingSize);
    for (int i = 0; i < 64; ++i)
        staged[i] = uint8_t(i);
    // More than was staged is clamped to the staged size.
    client->EndBufferWrite(buffer, 1000);
    EXPECT_EQ(nullptr, proxy->staging);
    client->FlushRendering();
    CpuGfxBuffer* real = static_cast<CpuGfxBuffer*>(proxy->real);
    ASSERT_NE(nullptr, real);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(uint8_t(i), real->GetData()[i]);
    EXPECT_EQ("EndBufferWrite(ptr, 64)", std::string(Real()->LastCallOf("EndBufferWrite").c_str()));

    // Nothing written: no command, staging released.
    const int ends = Real()->CountCalls("EndBufferWrite");
    client->BeginBufferWrite(buffer, 8, 8);
    client->EndBufferWrite(buffer, 0);
    client->FlushRendering();
    EXPECT_EQ(ends, Real()->CountCalls("EndBufferWrite"));
    EXPECT_EQ(nullptr, proxy->staging);

    // A write past the end of the real buffer is refused by the worker.
    client->BeginBufferWrite(buffer, 0, 65);
    client->EndBufferWrite(buffer, 65);
    client->FlushRendering();
    EXPECT_EQ(1, m_Log.Count("Illegal offset/size in BeginBufferWrite()"));
    EXPECT_EQ(ends, Real()->CountCalls("EndBufferWrite"));
    // Exactly the buffer's size succeeds.
    client->BeginBufferWrite(buffer, 0, 64);
    client->EndBufferWrite(buffer, 64);
    client->FlushRendering();
    EXPECT_EQ(1, m_Log.Count("Illegal offset/size in BeginBufferWrite()"));
    EXPECT_EQ(ends + 1, Real()->CountCalls("EndBufferWrite"));
    client->DeleteBuffer(buffer);
}

TEST_F(GfxDeviceClientTest, OffsetPlusSizeWrappingAroundIsRefused)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    GfxBufferDesc desc{64, kGfxBufferTargetVertex, 0, 4, 0, 0};
    GfxBuffer* buffer = client->CreateBuffer(desc, nullptr, 0);
    client->FlushRendering();
    // Hand-written command: offset near 2^64 so that offset + size wraps to a small value.
    ThreadedStreamBuffer& s = *client->GetMainStream();
    client->AcquireThreadOwnership();
    client->ReleaseThreadOwnership();
    s.WriteValueType<uint32_t>(kGfxCmd_EndBufferWrite, 4);
    uint64_t* record = static_cast<uint64_t*>(s.GetWriteDataPointer(24, 8));
    const void* p = buffer;
    std::memcpy(&record[0], &p, 8);
    record[1] = ~uint64_t(0) - 3; // offset
    record[2] = 8;                // size: offset + size wraps to 4
    s.WriteStreamingData("12345678", 8, 4, kStreamPieceSize);
    client->FlushRendering();
    EXPECT_EQ(1, m_Log.Count("Illegal offset/size in BeginBufferWrite()"));
    client->DeleteBuffer(buffer);
}

TEST_F(GfxDeviceClientTest, RenderTargetsTrackLoadStatesAndCheckDimensions)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    RenderSurfaceProxy* color = static_cast<RenderSurfaceProxy*>(client->AllocRenderSurface(true));
    RenderSurfaceProxy* depth = static_cast<RenderSurfaceProxy*>(client->AllocRenderSurface(false));
    EXPECT_EQ(1, color->samples);
    EXPECT_EQ(2, color->dim);
    EXPECT_TRUE(color->colorSurface);
    EXPECT_FALSE(depth->colorSurface);
    color->width = 32;
    color->height = 16;
    depth->width = 32;
    depth->height = 8;
    RenderTargetSetup setup;
    std::memset(static_cast<void*>(&setup), 0, sizeof(setup));
    setup.color[0] = color;
    setup.depth = depth;
    setup.colorCount = 1;
    client->SetRenderTargetsImpl(setup);
    EXPECT_EQ(1, m_Log.Count("Dimensions of color surface does not match dimensions of depth surface"));
    EXPECT_EQ(color, client->GetActiveRenderColorSurface(0));
    EXPECT_EQ(32, client->GetActiveRenderTargetWidth());
    EXPECT_FALSE(client->IsActiveRenderTargetBackBuffer());

    // Statistics not running: Clear and BeforeDrawCall leave load states alone.
    const float c[4] = {0, 0, 0, 0};
    client->Clear(1, c, 1, 0);
    client->BeforeDrawCall();
    EXPECT_EQ(0u, color->loadState);
    client->BeginFrameStats();
    client->Clear(1, c, 1, 0);
    EXPECT_EQ(1u, color->loadState);
    EXPECT_EQ(0u, depth->loadState);
    client->Clear(2, c, 1, 0);
    EXPECT_EQ(1u, depth->loadState);
    client->BeforeDrawCall();
    EXPECT_EQ(2u, color->loadState);
    // Leaving the bound set keeps what was drawn: load state 3.
    setup.color[0] = client->GetBackBufferColorSurface();
    setup.depth = client->GetBackBufferDepthSurface();
    client->SetRenderTargetsImpl(setup);
    EXPECT_EQ(3u, color->loadState);
    EXPECT_EQ(3u, depth->loadState);
    // Colour 0 the back buffer: no dimension check.
    EXPECT_TRUE(client->IsActiveRenderTargetBackBuffer());
    EXPECT_EQ(1, m_Log.Count("Dimensions of color surface does not match dimensions of depth surface"));
    client->EndFrameStats();
    // RenderTargetHint resets even while statistics are off.
    setup.color[0] = color;
    setup.depth = depth;
    client->SetRenderTargetsImpl(setup);
    color->loadState = 2;
    client->RenderTargetHint();
    EXPECT_EQ(0u, color->loadState);
    RenderSurfaceHandle handle = color;
    client->DiscardContents(handle);
    EXPECT_EQ(kGfxRTLoadActionDontCare, color->loadAction);
    client->FlushRendering();
    // A null colour proxy binds the real back buffer on the worker.
    setup.color[0] = nullptr;
    setup.depth = nullptr;
    client->SetRenderTargetsImpl(setup);
    client->FlushRendering();
    EXPECT_EQ(Real()->GetBackBufferColorSurface(), Real()->GetActiveRenderColorSurface(0));
    client->DeallocRenderSurface(color);
    client->DeallocRenderSurface(depth);
}

TEST_F(GfxDeviceClientTest, FailedNativeSurfaceCreationMarksBothRecords)
{
    struct FailingDevice : DataRecordingDevice
    {
        bool CreateNativeColorSurface(RenderSurfaceBase*, int32_t) override { return false; }
    };
    RegisterMetalDeviceFactory([](int32_t) -> GfxDevice* { return QUARN_NEW(FailingDevice, kMemGfxDevice)(); });
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    RenderSurfaceProxy* color = static_cast<RenderSurfaceProxy*>(client->AllocRenderSurface(true));
    EXPECT_TRUE(client->CreateNativeColorSurface(color, 4)); // the failure is the worker's to see
    client->FlushRendering();
    EXPECT_NE(0u, color->flags & kSurfaceCreateNeverUsed);
    ASSERT_NE(nullptr, color->realSurface);
    EXPECT_NE(0u, color->realSurface->flags & kSurfaceCreateNeverUsed);
    client->DeallocRenderSurface(color);
}

TEST_F(GfxDeviceClientTest, TheWorkerTakesASurfaceDescriptionAsItWasAtTheCall)
{
    // The main thread changes a proxy's load and store actions while the worker has still to
    // replay the calls that read its description (render targets set up after a creation). The
    // worker waits in the surface's allocation until the proxy has changed.
    struct GatedDevice : DataRecordingDevice
    {
        std::atomic<bool> open{false};
        uint8_t seen[3][2] = {};
        int calls = 0;
        RenderSurfaceBase* AllocRenderSurface(bool color) override
        {
            while (!open.load(std::memory_order_acquire))
                std::this_thread::yield();
            return DataRecordingDevice::AllocRenderSurface(color);
        }
        void Seen(const RenderSurfaceBase* s)
        {
            if (calls < 3)
            {
                seen[calls][0] = s->loadAction;
                seen[calls][1] = s->storeAction;
            }
            ++calls;
        }
        bool CreateNativeColorSurface(RenderSurfaceBase* s, int32_t format) override
        {
            Seen(s);
            return DataRecordingDevice::CreateNativeColorSurface(s, format);
        }
        bool CreateNativeDepthSurface(RenderSurfaceBase* s, DepthBufferFormat format) override
        {
            Seen(s);
            return DataRecordingDevice::CreateNativeDepthSurface(s, format);
        }
        void ShareRenderSurfaceStorage(RenderSurfaceBase* s, TextureID source) override
        {
            Seen(s);
            DataRecordingDevice::ShareRenderSurfaceStorage(s, source);
        }
    };
    static GatedDevice* s_Device = nullptr;
    RegisterMetalDeviceFactory([](int32_t) -> GfxDevice* {
        s_Device = QUARN_NEW(GatedDevice, kMemGfxDevice)();
        return s_Device;
    });
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    ASSERT_NE(nullptr, s_Device);
    RenderSurfaceProxy* color = static_cast<RenderSurfaceProxy*>(client->AllocRenderSurface(true));
    RenderSurfaceProxy* depth = static_cast<RenderSurfaceProxy*>(client->AllocRenderSurface(false));
    const struct
    {
        RenderSurfaceProxy* proxy;
        uint8_t load, store;
    } calls[] = {{color, kGfxRTLoadActionClear, kGfxRTStoreActionResolve},
                 {depth, kGfxRTLoadActionDontCare, kGfxRTStoreActionResolve},
                 {color, kGfxRTLoadActionDontCare, kGfxRTStoreActionStore}};
    for (int i = 0; i < 3; ++i)
    {
        calls[i].proxy->loadAction = calls[i].load;
        calls[i].proxy->storeAction = calls[i].store;
        if (i == 0)
            client->CreateNativeColorSurface(color, 4);
        else if (i == 1)
            client->CreateNativeDepthSurface(depth, 2);
        else
            client->ShareRenderSurfaceStorage(color, 12);
        // What setting the surfaces active does to them afterwards.
        calls[i].proxy->loadAction = kGfxRTLoadActionLoad;
        calls[i].proxy->storeAction = kGfxRTStoreActionStore;
    }
    s_Device->open.store(true, std::memory_order_release);
    client->FlushRendering();
    ASSERT_EQ(3, s_Device->calls);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(calls[i].load, s_Device->seen[i][0]) << "call " << i;
        EXPECT_EQ(calls[i].store, s_Device->seen[i][1]) << "call " << i;
    }
    client->DeallocRenderSurface(color);
    client->DeallocRenderSurface(depth);
}

TEST_F(GfxDeviceClientTest, ComputeConstantBufferCountsAboveSixteenAreRefused)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    uint32_t sizes[17];
    ComputeBufferID ids[17] = {};
    for (uint32_t& s : sizes)
        s = 16;
    client->CreateComputeConstantBuffers(17, sizes, ids);
    EXPECT_TRUE(m_Log.Contains("Too many compute constant buffers"));
    EXPECT_EQ(0u, ids[0]);
    client->CreateComputeConstantBuffers(16, sizes, ids);
    EXPECT_NE(0u, ids[15]);
    client->FlushRendering();
    EXPECT_EQ(1, Real()->CountCalls("CreateComputeConstantBuffers"));
    client->DestroyComputeConstantBuffers(16, ids);
    for (ComputeBufferID id : ids)
        EXPECT_EQ(0u, id);

    // The worker refuses a larger count too, and stays in step.
    m_Log.Clear();
    ThreadedStreamBuffer& s = *client->GetMainStream();
    s.WriteValueType<uint32_t>(kGfxCmd_CreateComputeConstantBuffers, 4);
    s.WriteValueType<uint32_t>(17, 4);
    for (int i = 0; i < 17; ++i)
        s.WriteValueType<uint64_t>(0, 8);
    client->SetViewport(RectInt{9, 9, 9, 9});
    client->FlushRendering();
    EXPECT_TRUE(m_Log.Contains("Too many compute constant buffers"));
    EXPECT_EQ("SetViewport({9,9,9,9})", std::string(Real()->LastCallOf("SetViewport").c_str()));
    EXPECT_EQ(1, Real()->CountCalls("CreateComputeConstantBuffers"));
}

TEST_F(GfxDeviceClientTest, LargeInlinePayloadsAreStreamedInsteadOfBlockingTheRing)
{
    // A constant-buffer update larger than half the ring would never fit inline.
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded, 16384);
    ASSERT_NE(nullptr, client);
    std::vector<uint8_t> data(40000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    client->UpdateConstantBuffer(3, data.size(), data.data());
    ShaderPropertySheet sheet(kMemTempAlloc);
    std::vector<float> values(1000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i);
    for (int32_t name = 6001; name <= 6003; ++name)
        sheet.SetArray(name, kShaderPropFloat, values.data(), int32_t(values.size()));
    ASSERT_GT(sheet.GetFlatSize(), 8192u);
    client->SetShaderPropertiesCopied(sheet);
    client->FlushRendering();
    const std::vector<std::string> log = Real()->DataLog();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("UpdateConstantBuffer:40000:" + std::to_string(Digest(data.data(), data.size())), log[0]);
    std::vector<uint8_t> flat(sheet.GetFlatSize());
    sheet.WriteFlat(flat.data());
    EXPECT_EQ("SetShaderPropertiesCopied:" + std::to_string(flat.size()) + ":" +
                  std::to_string(Digest(flat.data(), flat.size())),
              log[1]);
}

TEST_F(GfxDeviceClientTest, VertexDeclarationsAreResolvedOnceOnTheWorker)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    ChannelInfo channels[8];
    std::memset(channels, 0, sizeof(channels));
    channels[0].dimension = 3;
    VertexDeclaration* a = client->GetVertexDeclaration(channels);
    VertexDeclaration* b = client->GetVertexDeclaration(channels);
    EXPECT_EQ(a, b);
    ThreadedVertexDeclaration* proxy = static_cast<ThreadedVertexDeclaration*>(a);
    EXPECT_EQ(nullptr, proxy->real);
    GfxBufferDesc desc{64, kGfxBufferTargetVertex, 0, 16, 0, 0};
    GfxBuffer* vb = client->CreateBuffer(desc, nullptr, 0);
    VertexStreamSource stream{vb, 16};
    DrawBuffersRange range{0, 0, 0, 0, 0, 3, 1, 0};
    client->FlushRendering();
    const int before = Real()->declarationRequests.load();
    client->DrawBuffers(nullptr, &stream, 1, &range, 1, a, 1);
    client->DrawBuffers(nullptr, &stream, 1, &range, 1, b, 1);
    client->FlushRendering();
    EXPECT_EQ(before + 1, Real()->declarationRequests.load());
    EXPECT_NE(nullptr, proxy->real);
    client->DeleteBuffer(vb);
}

TEST_F(GfxDeviceClientTest, TwoClientsShareOneVertexDeclarationCache)
{
    EXPECT_EQ(nullptr, ThreadedVertexDeclarationCache::GetShared());
    GfxDeviceClient* first = QUARN_NEW_ALIGNED(GfxDeviceClient, kMemGfxDevice, 32)(
        kMemGfxDevice, true, kGfxCreateThreaded | kGfxCreateNoRealDevice);
    ThreadedVertexDeclarationCache* cache = ThreadedVertexDeclarationCache::GetShared();
    ASSERT_NE(nullptr, cache);
    GfxDeviceClient* second = QUARN_NEW_ALIGNED(GfxDeviceClient, kMemGfxDevice, 32)(
        kMemGfxDevice, true, kGfxCreateThreaded | kGfxCreateNoRealDevice);
    EXPECT_EQ(cache, ThreadedVertexDeclarationCache::GetShared());
    EXPECT_EQ(2, cache->GetReferenceCount());
    QuarnDeleteObject(first, kMemGfxDevice);
    EXPECT_EQ(cache, ThreadedVertexDeclarationCache::GetShared());
    EXPECT_EQ(1, cache->GetReferenceCount());
    QuarnDeleteObject(second, kMemGfxDevice);
    EXPECT_EQ(nullptr, ThreadedVertexDeclarationCache::GetShared());
}

TEST_F(GfxDeviceClientTest, ReservedAndOutOfRangeIdsAreReportedAndSkipped)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    client->SetWireframe(true); // id 10111 is the last command before the bad ones
    ThreadedStreamBuffer& s = *client->GetMainStream();
    s.WriteValueType<uint32_t>(10021, 4);
    s.WriteValueType<uint32_t>(10191, 4);
    s.WriteValueType<uint32_t>(10000, 4);
    client->SetViewport(RectInt{1, 1, 1, 1});
    client->FlushRendering();
    EXPECT_EQ(1, m_Log.Count("Gfx command not handled: 10021 (Last command: 10111)"));
    EXPECT_EQ(1, m_Log.Count("Gfx command not handled: 10191 (Last command: 10021)"));
    EXPECT_EQ(1, m_Log.Count("Gfx command not handled: 10000 (Last command: 10191)"));
    EXPECT_EQ(1, Real()->CountCalls("SetViewport"));
    for (uint32_t id = 10001; id <= 10190; ++id)
    {
        const bool reserved = (id >= 10021 && id <= 10025) || id == 10028 || id == 10029 || id == 10040 ||
                              id == 10045 || id == 10117 || (id >= 10125 && id <= 10132) ||
                              (id >= 10138 && id <= 10146) || id == 10172 || id == 10180;
        EXPECT_EQ(reserved, IsReservedGfxCommand(id)) << id;
    }
}

TEST_F(GfxDeviceClientTest, SetActiveContextPointsTheBackBufferProxiesAtTheNewSurfaces)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    int context = 0;
    client->SetActiveContext(&context);
    EXPECT_EQ(1, Real()->CountCalls("SetActiveContext"));
    EXPECT_EQ(Real()->GetBackBufferColorSurface(), client->GetBackBufferColorProxy()->realSurface);
    EXPECT_EQ(Real()->GetBackBufferDepthSurface(), client->GetBackBufferDepthProxy()->realSurface);
    EXPECT_EQ(Real()->GetBackBufferColorSurface(), client->GetRealRenderSurface(client->GetBackBufferColorSurface()));
}

TEST_F(GfxDeviceClientTest, CopyStateFromClearsTargetsAndTakesTheOtherSRGBFlag)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    GfxDeviceClient* other = QUARN_NEW_ALIGNED(GfxDeviceClient, kMemGfxDevice, 32)(
        kMemGfxDevice, true, kGfxCreateThreaded | kGfxCreateNoRealDevice);
    other->SetSRGBWrite(true);
    client->CopyStateFrom(*other);
    EXPECT_TRUE(client->GetSRGBWrite());
    EXPECT_EQ(0, client->GetActiveRenderTargetCount());
    QuarnDeleteObject(other, kMemGfxDevice);
}


namespace client_detail
{
struct GeometryFill
{
    GeometryJobOutput output;
};
void FillGeometry(void* data)
{
    GeometryFill* job = static_cast<GeometryFill*>(data);
    if (job->output.mapped[0] != nullptr)
        std::memset(job->output.mapped[0], 0x5A, job->output.mappedSize[0]);
}

// A 64-byte vertex buffer of the client's and one fill job over `size` of its bytes from
// `offset`, scheduled (the worker writes the job's output while the fill lives).
struct ScheduledFill
{
    GfxBuffer* buffer = nullptr;
    GeometryFill job = {};
    uint32_t fence = 0;
};
void ScheduleFill(GfxDeviceClient& client, ScheduledFill& fill, uint32_t offset, uint32_t size)
{
    GfxBufferDesc desc{64, kGfxBufferTargetVertex, 0, 4, 0, 0};
    fill.buffer = client.CreateBuffer(desc, nullptr, 0);
    fill.fence = client.CreateGeometryJobFence();
    const GeometryJobInstruction instruction{fill.fence, &fill.job.output, fill.buffer, offset, size, nullptr, 0, 0};
    client.ScheduleGeometryJobs(&FillGeometry, &instruction, 1);
}
} // namespace client_detail

// Geometry jobs name the client's buffer proxies; forwarded at once (unthreaded) or replayed by
// the worker (threaded), the real device maps the real buffer behind each proxy, so the job's
// bytes reach it.
TEST_F(GfxDeviceClientTest, GeometryJobsMapTheRealBufferBehindTheProxy)
{
    namespace d = client_detail;
    CreateJobQueue("Gfx Test Workers", "Gfx Test Worker", 2);
    for (uint32_t flags : {0u, uint32_t(kGfxCreateThreaded)})
    {
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        d::ScheduledFill fill;
        d::ScheduleFill(*client, fill, 16, 32);
        GfxBuffer* buffer = fill.buffer;
        client->FlushRendering();
        CpuGfxBuffer* real = static_cast<CpuGfxBuffer*>(static_cast<ThreadedBuffer*>(buffer)->real);
        ASSERT_NE(nullptr, real) << flags;
        EXPECT_EQ(fill.job.output.mapped[0], real->GetData() + 16) << flags;
        Real()->EndGeometryJobFrame();
        EXPECT_EQ(0x5A, real->GetData()[16]) << flags;
        EXPECT_EQ(0x5A, real->GetData()[47]) << flags;
        EXPECT_EQ(0x00, real->GetData()[48]) << flags;
        client->DeleteBuffer(buffer);
        client->FlushRendering();
        DestroyClient();
    }
    DestroyJobQueue();
}

// A put names the client's fence, which the real device never made: replayed, it still finishes
// the record its index names (the job waited for, the buffer's write ended) before whatever was
// recorded after it, so a draw that follows the put reads the job's bytes, as on a device called
// directly. Left to the frame's end, the draw would read a buffer still mapped.
TEST_F(GfxDeviceClientTest, GeometryJobPutFinishesTheWriteBeforeWhatFollowsIt)
{
    namespace d = client_detail;
    CreateJobQueue("Gfx Test Workers", "Gfx Test Worker", 2);
    for (uint32_t flags : {0u, uint32_t(kGfxCreateThreaded), uint32_t(kGfxCreateThreaded | kGfxCreateNoWorkerThread)})
    {
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        d::ScheduledFill fill;
        d::ScheduleFill(*client, fill, 0, 32);
        GfxBuffer* buffer = fill.buffer;
        client->PutGeometryJobFence(fill.fence);
        client->SetViewport(RectInt{0, 0, 7, 9}); // what a draw after the put stands for
        client->FlushRendering();
        CpuGfxBuffer* real = static_cast<CpuGfxBuffer*>(static_cast<ThreadedBuffer*>(buffer)->real);
        ASSERT_NE(nullptr, real) << flags;
        EXPECT_EQ(0x5A, real->GetData()[0]) << flags;
        EXPECT_EQ(0x5A, real->GetData()[31]) << flags;
        size_t ended = SIZE_MAX, marker = SIZE_MAX;
        for (size_t i = 0; i < Real()->GetCallCount(); ++i)
        {
            const std::string call(Real()->GetCall(i).c_str());
            if (ended == SIZE_MAX && call.rfind("EndBufferWrite(", 0) == 0)
                ended = i;
            if (call.rfind("SetViewport(", 0) == 0)
                marker = i;
        }
        ASSERT_NE(marker, SIZE_MAX) << flags;
        EXPECT_LT(ended, marker) << "the write ends before what follows the put; flags " << flags;
        Real()->EndGeometryJobFrame();
        EXPECT_EQ(1, Real()->CountCalls("EndBufferWrite")) << "once, not again at the frame's end; flags " << flags;
        client->DeleteBuffer(buffer);
        client->FlushRendering();
        DestroyClient();
    }
    DestroyJobQueue();
}
} // namespace threaded_tests
