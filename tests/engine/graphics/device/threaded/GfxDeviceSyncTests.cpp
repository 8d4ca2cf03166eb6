// The points where the main thread waits for the worker: replies, frame pacing, CPU fences,
// thread ownership, GPU program creation, statistics and quit.
#include <atomic>
#include <chrono>
#include <thread>
#include "engine/core/threads/Semaphore.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/threads/ThreadedStreamBuffer.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/threaded/GfxDeviceThreadingHooks.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "tests/engine/graphics/device/threaded/ThreadedTestSupport.h"

namespace threaded_tests
{
namespace sync_detail
{
// A device whose replay can be held up, and which answers the synchronous commands.
struct SlowDevice : DataRecordingDevice
{
    static std::atomic<int>& Viewports()
    {
        static std::atomic<int> n{0};
        return n;
    }
    static std::atomic<bool>& HoldPresent()
    {
        static std::atomic<bool> hold{false};
        return hold;
    }
    static std::atomic<bool>& Valid()
    {
        static std::atomic<bool> valid{true};
        return valid;
    }
    // Signalled by each replayed viewport and by a fence wait off the recording thread.
    static Semaphore& Events()
    {
        static Semaphore events;
        return events;
    }
    static std::atomic<pthread_t>& ViewportThread()
    {
        static std::atomic<pthread_t> thread{};
        return thread;
    }
    static std::atomic<int>& OtherThreadWaits()
    {
        static std::atomic<int> n{0};
        return n;
    }
    static void NoteOtherThreadWait()
    {
        ++OtherThreadWaits();
        Events().Signal();
    }
    void SetViewport(const RectInt& rect) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(rect.width));
        DataRecordingDevice::SetViewport(rect);
        ViewportThread() = pthread_self();
        ++Viewports();
        Events().Signal();
    }
    void PresentFrame() override
    {
        while (HoldPresent().load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DataRecordingDevice::PresentFrame();
    }
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override
    {
        DataRecordingDevice::CaptureScreenshot(left, bottom, width, height, rgba32);
        rgba32[0] = 0x5A;
        return true;
    }
    RectInt CreateSparseTexture(TextureID texture, int width, int height, TextureFormat format, int mips) override
    {
        DataRecordingDevice::CreateSparseTexture(texture, width, height, format, mips);
        return RectInt{0, 0, 128, 64};
    }
    GpuProgram* CreateGpuProgram(int32_t type, const char* source, void* output) override
    {
        DataRecordingDevice::CreateGpuProgram(type, source, output);
        programThread = pthread_self();
        programSource = source;
        return reinterpret_cast<GpuProgram*>(&m_Program);
    }
    bool IsValidState() override { return Valid().load(); }
    bool HandleInvalidState() override
    {
        DataRecordingDevice::HandleInvalidState();
        Valid() = true;
        return true;
    }
    void SetGpuProgramsForPass(GpuProgram* const programs[kShaderStageCount],
                               const GpuProgramParameters* const parameters[kShaderStageCount],
                               const uint8_t* const valueBlobs[kShaderStageCount]) override
    {
        DataRecordingDevice::SetGpuProgramsForPass(programs, parameters, valueBlobs);
        for (int i = 0; i < kShaderStageCount; ++i)
        {
            passPrograms[i] = programs[i];
            passBlobMatches[i] = valueBlobs[i] != nullptr && expectedBlob.size() != 0 &&
                                 std::memcmp(valueBlobs[i], expectedBlob.data(), expectedBlob.size()) == 0;
        }
    }

    pthread_t programThread{};
    std::string programSource;
    std::vector<uint8_t> expectedBlob;
    GpuProgram* passPrograms[kShaderStageCount] = {};
    bool passBlobMatches[kShaderStageCount] = {};
    int m_Program = 0;
};
} // namespace sync_detail

class GfxDeviceSyncTest : public ThreadedDeviceTest
{
protected:
    void SetUp() override
    {
        ThreadedDeviceTest::SetUp();
        sync_detail::SlowDevice::Viewports() = 0;
        sync_detail::SlowDevice::HoldPresent() = false;
        sync_detail::SlowDevice::Valid() = true;
        RegisterMetalDeviceFactory(
            [](int32_t) -> GfxDevice* { return QUARN_NEW(sync_detail::SlowDevice, kMemGfxDevice)(); });
    }
    void TearDown() override
    {
        DestroyClient(); // its worker reads the hooks
        SetGfxDeviceThreadingHooks(GfxDeviceThreadingHooks());
        ThreadedDeviceTest::TearDown();
    }
    sync_detail::SlowDevice* Slow() const { return static_cast<sync_detail::SlowDevice*>(Real()); }
};

TEST_F(GfxDeviceSyncTest, ReplyCommandsReturnTheWorkersAnswers)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    uint8_t pixels[4] = {0, 0, 0, 0};
    EXPECT_TRUE(client->CaptureScreenshot(0, 0, 1, 1, pixels));
    EXPECT_EQ(0x5A, pixels[0]);
    const RectInt tile = client->CreateSparseTexture(40, 512, 512, 4, 1);
    EXPECT_EQ(128, tile.width);
    EXPECT_EQ(64, tile.height);
}

TEST_F(GfxDeviceSyncTest, CPUFenceWaitsForEveryEarlierCommand)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    EXPECT_EQ(1u, client->GetNextCPUFence());
    client->SetViewport(RectInt{0, 0, 30, 1}); // takes 30 ms on the worker
    client->SetViewport(RectInt{0, 0, 30, 1});
    const uint32_t fence = client->InsertCPUFence();
    EXPECT_EQ(1u, fence);
    EXPECT_EQ(2u, client->GetNextCPUFence());
    client->WaitOnCPUFence(fence);
    EXPECT_EQ(2, sync_detail::SlowDevice::Viewports().load());
    EXPECT_EQ(1u, client->GetWorker()->GetCompletedFence());
}

// A worker without a thread replays on the thread that records: another thread waiting on a
// fence (the procedural texture worker does) blocks until the recorder's own wait replays the
// stream, and never replays it itself, onto a device context that is not its own and beside
// the recorder's replay.
TEST_F(GfxDeviceSyncTest, FenceWaitOffTheRecordingThreadLeavesTheReplayToTheRecorder)
{
    namespace d = sync_detail;
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded | kGfxCreateNoWorkerThread);
    ASSERT_NE(nullptr, client);
    ASSERT_EQ(nullptr, client->GetWorker()->GetThread());
    d::SlowDevice::OtherThreadWaits() = 0;
    while (d::SlowDevice::Events().WaitForSignalFor(0)) // earlier tests' viewports
    {
    }
    GfxDeviceClient::SetOtherThreadFenceWaitHookForTests(&d::SlowDevice::NoteOtherThreadWait);
    client->SetViewport(RectInt{0, 0, 0, 1});
    const uint32_t fence = client->InsertCPUFence();
    std::atomic<uint32_t> completedAfterWait{0};
    std::thread waiter([&] {
        client->WaitOnCPUFence(fence);
        completedAfterWait = client->GetWorker()->GetCompletedFence();
    });
    // The waiter either replays the viewport itself or announces that it blocks.
    d::SlowDevice::Events().WaitForSignal();
    EXPECT_EQ(0, d::SlowDevice::Viewports().load());
    EXPECT_EQ(1, d::SlowDevice::OtherThreadWaits().load());
    client->WaitOnCPUFence(fence); // the recorder replays: the waiter is released
    waiter.join();
    GfxDeviceClient::SetOtherThreadFenceWaitHookForTests(nullptr);
    EXPECT_EQ(1, d::SlowDevice::Viewports().load());
    EXPECT_TRUE(pthread_equal(pthread_self(), d::SlowDevice::ViewportThread().load()) != 0);
    EXPECT_EQ(fence, completedAfterWait.load());
}

TEST_F(GfxDeviceSyncTest, FenceNotYetIssuedIsLoggedAndNotWaitedFor)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    client->WaitOnCPUFence(5);
    EXPECT_EQ(1, m_Log.Count("CPU fence is invalid or very old!"));
}

TEST_F(GfxDeviceSyncTest, FenceCounterSkipsZeroWhenItWraps)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    client->SetCPUFenceCounterForTests(0xFFFFFFFEu);
    EXPECT_EQ(0xFFFFFFFFu, client->GetNextCPUFence());
    EXPECT_EQ(0xFFFFFFFFu, client->InsertCPUFence());
    EXPECT_EQ(1u, client->GetNextCPUFence());
    EXPECT_EQ(1u, client->InsertCPUFence());
    // The worker has completed two fences (1 and 2 by its count): fence 1 is behind it.
    client->FlushRendering();
    client->WaitOnCPUFence(1);
    EXPECT_EQ(0, m_Log.Count("CPU fence is invalid or very old!"));
}

TEST_F(GfxDeviceSyncTest, FramePacingKeepsOnePresentInFlight)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    // Two presents without a BeginFrame: the first asks for the signal, the second does not,
    // so the next BeginFrame waits once (for the first) and does not block.
    client->BeginFrame();
    client->PresentFrame();
    client->PresentFrame();
    EXPECT_TRUE(client->IsPresentPending());
    EXPECT_EQ(2u, client->GetFrameNumber());
    client->BeginFrame();
    EXPECT_FALSE(client->IsPresentPending());
    client->EndFrame();

    // A present the worker is still busy with holds the next frame back.
    sync_detail::SlowDevice::HoldPresent() = true;
    client->PresentFrame();
    std::atomic<bool> begun{false};
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(begun.load());
        sync_detail::SlowDevice::HoldPresent() = false;
    });
    client->BeginFrame();
    begun = true;
    releaser.join();
    EXPECT_EQ(3, Real()->CountCalls("PresentFrame"));
}

TEST_F(GfxDeviceSyncTest, VRDeviceMaySkipThePresentWait)
{
    GfxModuleHooks hooks;
    hooks.getVRDevice = []() -> void* { return reinterpret_cast<void*>(uintptr_t(1)); };
    SetGfxModuleHooks(hooks);
    GfxDeviceThreadingHooks threading;
    threading.vrDeviceSkipsFramePacing = [](void*) { return true; };
    SetGfxDeviceThreadingHooks(threading);
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    sync_detail::SlowDevice::HoldPresent() = true;
    client->PresentFrame();
    client->BeginFrame(); // would block without the VR device's answer
    EXPECT_TRUE(client->IsPresentPending());
    sync_detail::SlowDevice::HoldPresent() = false;
}

TEST_F(GfxDeviceSyncTest, NestedOwnershipSendsOneHandOver)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    client->FlushRendering();
    const int workerReleases = Real()->CountCalls("ReleaseThreadOwnership");
    client->AcquireThreadOwnership();
    client->AcquireThreadOwnership();
    EXPECT_EQ(2, client->GetOwnershipNesting());
    EXPECT_FALSE(client->IsSerializing());
    EXPECT_TRUE(IsRealGfxDeviceThreadOwner());
    EXPECT_EQ(workerReleases + 1, Real()->CountCalls("ReleaseThreadOwnership"));
    // R-guarded calls now reach the real device at once, on this thread.
    const int viewports = sync_detail::SlowDevice::Viewports().load();
    client->SetViewport(RectInt{0, 0, 0, 0});
    EXPECT_EQ(viewports + 1, sync_detail::SlowDevice::Viewports().load());
    // GPU programs are created on this thread too: no job for the worker.
    GpuProgram* program = client->CreateGpuProgram(kGpuProgramMetalVS, "vs", nullptr);
    EXPECT_NE(nullptr, program);
    EXPECT_TRUE(pthread_equal(Slow()->programThread, pthread_self()));
    client->ReleaseThreadOwnership();
    EXPECT_FALSE(client->IsSerializing());
    const int acquires = Real()->CountCalls("AcquireThreadOwnership");
    client->ReleaseThreadOwnership();
    EXPECT_TRUE(client->IsSerializing());
    EXPECT_EQ(acquires + 1, Real()->CountCalls("AcquireThreadOwnership")); // the worker took it back
    EXPECT_FALSE(IsRealGfxDeviceThreadOwner());
}

TEST_F(GfxDeviceSyncTest, GpuProgramsAreCreatedOnTheWorkerThroughItsJobQueue)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    std::string source = "kernel source";
    GpuProgram* program = client->CreateGpuProgram(kGpuProgramMetalFS, source.c_str(), nullptr);
    source[0] = 'X'; // the job copied the text
    EXPECT_NE(nullptr, program);
    EXPECT_FALSE(pthread_equal(Slow()->programThread, pthread_self()));
    EXPECT_EQ("kernel source", Slow()->programSource);
    // Destroying it from this thread is a command.
    client->DestroyGpuProgram(nullptr);
    client->FlushRendering();
    EXPECT_EQ(1, Real()->CountCalls("DestroyGpuProgram"));
}

TEST_F(GfxDeviceSyncTest, StatisticsAreOneRefreshOld)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    client->IncrementPassCounter();
    client->IncrementPassCounter();
    client->SynchronizeStats(); // reads the copy of before these passes
    EXPECT_EQ(0u, client->GetFrameStats().appliedPasses);
    client->FlushRendering();
    client->SynchronizeStats();
    EXPECT_EQ(2u, client->GetFrameStats().appliedPasses);
}

TEST_F(GfxDeviceSyncTest, InvalidStateIsHandledWithTheDeviceOwned)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    client->BeginFrame();
    sync_detail::SlowDevice::Valid() = false;
    EXPECT_TRUE(client->HandleInvalidState());
    client->FlushRendering();
    EXPECT_EQ(1, Real()->CountCalls("HandleInvalidState"));
    EXPECT_EQ(2, Real()->CountCalls("BeginFrame"));
    EXPECT_EQ(1, Real()->CountCalls("EndFrame"));
    EXPECT_EQ(0, client->GetOwnershipNesting());
}

TEST_F(GfxDeviceSyncTest, DestroyingTheClientReplaysEverythingBeforeQuit)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    for (int i = 0; i < 5; ++i)
        client->SetViewport(RectInt{0, 0, 5, 1});
    DestroyClient();
    EXPECT_EQ(5, sync_detail::SlowDevice::Viewports().load());
    EXPECT_EQ(nullptr, GetRealGfxDevice());
}

TEST_F(GfxDeviceSyncTest, QuitInTheMiddleOfABatchStopsBeforeTheNextCommand)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded | kGfxCreateNoWorkerThread);
    ASSERT_NE(nullptr, client);
    GfxDeviceWorker* worker = client->GetWorker();
    ThreadedStreamBuffer& s = *client->GetMainStream();
    s.WriteValueType<uint32_t>(kGfxCmd_Quit, 4);
    client->SetViewport(RectInt{0, 0, 0, 0});
    s.PublishWritePosition();
    worker->RunPending();
    EXPECT_TRUE(worker->IsQuitting());
    EXPECT_EQ(0, sync_detail::SlowDevice::Viewports().load());
    worker->GetReplySemaphore().WaitForSignal(); // signalled exactly once: this does not block
}

TEST_F(GfxDeviceSyncTest, ShaderPassesCarryTheirParameterValues)
{
    GpuProgramParameters params;
    AddVectorParam(params, "_ThreadedColor", 0, 1, 0, 4, -1, nullptr);
    FinishParams(params);
    static GpuProgramParameters* s_Params;
    static GpuProgram* s_Program;
    s_Params = &params;
    GpuProgram program;
    s_Program = &program;
    GfxDeviceThreadingHooks hooks;
    hooks.getSubProgramGpuProgram = [](ShaderSubProgram*) { return s_Program; };
    hooks.getSubProgramParameters = [](ShaderSubProgram*) -> const GpuProgramParameters* { return s_Params; };
    SetGfxDeviceThreadingHooks(hooks);

    ShaderPropertySheet sheet(kMemTempAlloc);
    const float color[4] = {0.5f, 0.25f, 0.125f, 1};
    sheet.SetVector(FastPropertyName("_ThreadedColor").index, color);
    dynamic_array<uint8_t> expected(kMemTempAlloc);
    PrepareValues(params, &sheet, nullptr, expected, nullptr, nullptr);
    ASSERT_GT(expected.size(), 16u);

    for (uint32_t flags : {uint32_t(kGfxCreateThreaded), 0u})
    {
        SCOPED_TRACE(flags);
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        Slow()->expectedBlob.assign(expected.begin(), expected.end());
        ShaderSubProgram* programs[kShaderStageCount] = {};
        programs[1] = reinterpret_cast<ShaderSubProgram*>(&program);
        client->SetShadersMainThread(programs, &sheet, nullptr);
        EXPECT_TRUE(client->IsShaderActive(1));
        EXPECT_FALSE(client->IsShaderActive(2));
        client->FlushRendering();
        EXPECT_EQ(&program, Slow()->passPrograms[1]);
        EXPECT_EQ(nullptr, Slow()->passPrograms[2]);
        EXPECT_TRUE(Slow()->passBlobMatches[1]);
        EXPECT_FALSE(Slow()->passBlobMatches[2]);
        EXPECT_EQ(0u, Real()->GetMatrixChangeBits());
        DestroyClient();
    }
}

TEST_F(GfxDeviceSyncTest, SharedPropertySheetsAreReferencedUntilReplayed)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc);
    sheet->SetFloat(FastPropertyName("_SharedValue").index, 1.0f);
    client->SetShaderPropertiesShared(sheet);
    EXPECT_EQ(2, sheet->GetRefCount());
    client->FlushRendering();
    EXPECT_EQ(1, sheet->GetRefCount());
    sheet->Release();
}

TEST_F(GfxDeviceSyncTest, ComputeProgramHandlesAreClearedWhenDestroyed)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    const uint8_t code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ComputeProgramHandle program = client->CreateComputeProgram(code, sizeof(code));
    ASSERT_TRUE(program.IsValid());
    client->FlushRendering();
    EXPECT_NE(nullptr, static_cast<ComputeHandleHolder*>(program.object)->handle);
    client->DestroyComputeProgram(program);
    EXPECT_FALSE(program.IsValid());
    client->FlushRendering();
    EXPECT_EQ(1, Real()->CountCalls("DestroyComputeProgram"));
}
} // namespace threaded_tests
