#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/threads/ThreadedStreamBuffer.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/threaded/GfxDeviceClient.h"
#include "engine/graphics/device/threaded/GfxDeviceWorker.h"
#include "engine/graphics/device/threaded/GfxDeviceThreadingHooks.h"
#include "engine/graphics/device/threaded/ThreadedDisplayList.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "tests/engine/graphics/device/threaded/ThreadedTestSupport.h"

namespace displaylist_tests
{
// Notes the stage-1 values blob of every pass (its length set by the test).
class PassDevice : public threaded_tests::DataRecordingDevice
{
public:
    void SetGpuProgramsForPass(GpuProgram* const programs[kShaderStageCount],
                               const GpuProgramParameters* const parameters[kShaderStageCount],
                               const uint8_t* const valueBlobs[kShaderStageCount]) override
    {
        DataRecordingDevice::SetGpuProgramsForPass(programs, parameters, valueBlobs);
        if (valueBlobs[1] != nullptr)
            Blobs().push_back(std::vector<uint8_t>(valueBlobs[1], valueBlobs[1] + BlobSize()));
    }
    static std::vector<std::vector<uint8_t>>& Blobs()
    {
        static std::vector<std::vector<uint8_t>> blobs;
        return blobs;
    }
    static size_t& BlobSize()
    {
        static size_t size = 0;
        return size;
    }
};

GpuProgramParameters* g_Params = nullptr;
GpuProgram* g_Program = nullptr;
int32_t g_Stage = -1;

const uint32_t kFlavours[2] = {uint32_t(kGfxCreateThreaded), 0u};
const char* const kDepthMessage = "Display list call refused: nesting deeper than 4 lists";

class DisplayListTest : public threaded_tests::ThreadedDeviceTest
{
protected:
    void SetUp() override
    {
        ThreadedDeviceTest::SetUp();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        RegisterMetalDeviceFactory([](int32_t) -> GfxDevice* { return QUARN_NEW(PassDevice, kMemGfxDevice)(); });
        PassDevice::Blobs().clear();
        PassDevice::BlobSize() = 0;
        g_Stage = -1;
        GfxDeviceThreadingHooks hooks;
        hooks.getSubProgramGpuProgram = [](ShaderSubProgram*) { return g_Program; };
        hooks.getSubProgramParameters = [](ShaderSubProgram*) -> const GpuProgramParameters* { return g_Params; };
        hooks.getSubProgramStage = [](ShaderSubProgram*) { return g_Stage; };
        SetGfxDeviceThreadingHooks(hooks);
    }
    void TearDown() override
    {
        // The worker thread reads the hooks until the client is gone.
        DestroyClient();
        SetGfxDeviceThreadingHooks(GfxDeviceThreadingHooks());
        ThreadedDeviceTest::TearDown();
    }
    std::vector<std::string> Calls(const char* prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& c : Real()->CallLog())
            if (c.compare(0, std::strlen(prefix), prefix) == 0)
                out.push_back(c);
        return out;
    }
    // A list that sets the viewport to `x` and then calls `inner` (when given).
    ThreadedDisplayList* RecordViewportList(int x, ThreadedDisplayList* inner)
    {
        EXPECT_TRUE(m_Client->BeginRecording());
        m_Client->SetViewport(RectInt{x, 0, 1, 1});
        if (inner != nullptr)
            inner->Call(nullptr);
        ThreadedDisplayList* list = nullptr;
        EXPECT_TRUE(m_Client->EndRecording(&list, nullptr));
        return list;
    }
};

uint32_t WordAt(const ThreadedDisplayList& list, size_t offset)
{
    uint32_t v = 0;
    std::memcpy(&v, list.GetData() + offset, 4);
    return v;
}

TEST_F(DisplayListTest, RecordedCommandsPlayOnceAtTheEndAndAgainOnEveryCall)
{
    for (uint32_t flags : kFlavours)
    {
        SCOPED_TRACE(flags);
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        Real()->ClearLogs();
        EXPECT_TRUE(client->BeginRecording());
        EXPECT_TRUE(client->IsRecording());
        client->SetViewport(RectInt{1, 2, 3, 4});
        client->SetWireframe(true);
        client->SetScissorRect(RectInt{5, 6, 7, 8});
        ThreadedDisplayList* list = nullptr;
        ASSERT_TRUE(client->EndRecording(&list, nullptr));
        ASSERT_NE(nullptr, list);
        EXPECT_FALSE(client->IsRecording());
        EXPECT_EQ(0, client->GetRecordingDepth());
        // The recorded data: the three commands, then the end command.
        EXPECT_EQ(uint32_t(kGfxCmd_SetViewport), WordAt(*list, 0));
        EXPECT_EQ(uint32_t(kGfxCmd_EndDisplayList), WordAt(*list, list->GetSize() - 4));
        client->FlushRendering();
        EXPECT_EQ(1u, Calls("SetViewport").size());
        EXPECT_EQ(1u, Calls("SetWireframe").size());
        EXPECT_EQ(1u, Calls("SetScissorRect").size());
        list->Call(nullptr);
        list->Call(nullptr);
        client->FlushRendering();
        EXPECT_EQ(3u, Calls("SetViewport").size());
        EXPECT_EQ(3u, Calls("SetScissorRect").size());
        EXPECT_EQ(1, list->GetRefCount());
        EXPECT_EQ(0, client->GetWorker()->GetDisplayListDepth());
        list->Release();
    }
    for (const auto& entry : m_Log.Entries())
        EXPECT_EQ(std::string::npos, entry.message.find("not handled")) << entry.message;
}

TEST_F(DisplayListTest, NotRecordableCommandStillHappensOnceAndGivesNoList)
{
    const uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (uint32_t flags : kFlavours)
    {
        SCOPED_TRACE(flags);
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        Real()->ClearLogs();
        client->BeginRecording();
        client->SetViewport(RectInt{1, 1, 1, 1});
        client->UploadTexture2D(TextureID(7), TextureDimension(2), pixels, 16, 2, 2, TextureFormat(4), 1, 0, 0);
        ThreadedDisplayList* list = reinterpret_cast<ThreadedDisplayList*>(&flags);
        EXPECT_FALSE(client->EndRecording(&list, nullptr));
        EXPECT_EQ(nullptr, list);
        client->FlushRendering();
        EXPECT_EQ(1u, Calls("UploadTexture2D").size());
        EXPECT_EQ(1u, Calls("SetViewport").size());
        // The next recording starts clean.
        client->BeginRecording();
        client->SetViewport(RectInt{2, 2, 2, 2});
        ASSERT_TRUE(client->EndRecording(&list, nullptr));
        list->Release();
    }
}

TEST_F(DisplayListTest, NestedListsReturnToTheCallerAndSurviveRepeatedReplays)
{
    for (uint32_t flags : kFlavours)
    {
        SCOPED_TRACE(flags);
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        ThreadedDisplayList* inner = RecordViewportList(10, nullptr);
        ASSERT_TRUE(client->BeginRecording());
        client->SetViewport(RectInt{20, 0, 1, 1});
        inner->Call(nullptr);
        client->SetViewport(RectInt{30, 0, 1, 1});
        ThreadedDisplayList* outer = nullptr;
        ASSERT_TRUE(client->EndRecording(&outer, nullptr));
        client->FlushRendering();
        Real()->ClearLogs();
        outer->Call(nullptr);
        outer->Call(nullptr);
        client->SetViewport(RectInt{40, 0, 1, 1});
        client->FlushRendering();
        const std::vector<std::string> viewports = Calls("SetViewport");
        ASSERT_EQ(7u, viewports.size());
        const int expected[7] = {20, 10, 30, 20, 10, 30, 40};
        for (size_t i = 0; i < viewports.size(); ++i)
            EXPECT_NE(std::string::npos, viewports[i].find("{" + std::to_string(expected[i]) + ",")) << viewports[i];
        // The outer list holds the inner one; replays take and drop their own references.
        EXPECT_EQ(2, inner->GetRefCount());
        outer->Release();
        EXPECT_EQ(1, inner->GetRefCount());
        inner->Release();
    }
}

TEST_F(DisplayListTest, ReleasedListStaysAliveUntilItsQueuedCallHasPlayed)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded | kGfxCreateNoWorkerThread);
    ASSERT_NE(nullptr, client);
    ThreadedDisplayList* list = RecordViewportList(5, nullptr);
    client->FlushRendering();
    Real()->ClearLogs();
    list->Call(nullptr);
    EXPECT_EQ(2, list->GetRefCount());
    list->Release();
    EXPECT_EQ(1, list->GetRefCount());
    // The worker replays the call (reading the list) and drops the last reference.
    client->FlushRendering();
    EXPECT_EQ(1u, Calls("SetViewport").size());
}

TEST_F(DisplayListTest, CallsNestedBeyondTheMaximumDepthAreRefusedAndTheStreamStaysInStep)
{
    for (uint32_t flags : kFlavours)
    {
        SCOPED_TRACE(flags);
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        ThreadedDisplayList* lists[5] = {};
        for (int i = 0; i < 5; ++i)
            lists[i] = RecordViewportList(i + 1, i > 0 ? lists[i - 1] : nullptr);
        client->FlushRendering();
        // Each recording of lists 2-5 already played the chain below it, up to the limit.
        m_Log.Clear();
        Real()->ClearLogs();
        lists[4]->Call(nullptr);
        client->SetViewport(RectInt{99, 0, 1, 1});
        client->FlushRendering();
        const std::vector<std::string> viewports = Calls("SetViewport");
        ASSERT_EQ(5u, viewports.size());
        const int expected[5] = {5, 4, 3, 2, 99};
        for (size_t i = 0; i < viewports.size(); ++i)
            EXPECT_NE(std::string::npos, viewports[i].find("{" + std::to_string(expected[i]) + ",")) << viewports[i];
        EXPECT_EQ(1, m_Log.Count(kDepthMessage));
        EXPECT_EQ(0, client->GetWorker()->GetDisplayListDepth());
        // Each list is held by its creator and by the list that calls it.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(i == 4 ? 1 : 2, lists[i]->GetRefCount()) << i;
        for (int i = 4; i >= 0; --i)
            lists[i]->Release();
    }
}

TEST_F(DisplayListTest, EndStateOfTheListComesBackWithEveryCall)
{
    GpuProgramParameters params;
    FinishParams(params);
    GpuProgram program;
    g_Params = &params;
    g_Program = &program;
    int sub = 0;
    ShaderSubProgram* programs[kShaderStageCount] = {};
    programs[1] = reinterpret_cast<ShaderSubProgram*>(&sub);
    for (uint32_t flags : kFlavours)
    {
        SCOPED_TRACE(flags);
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        g_Stage = 6; // one program for stages 1 and 2
        client->BeginRecording();
        client->SetShadersMainThread(programs, nullptr, nullptr);
        client->SetStencilRefWhenDisabled(7);
        ThreadedDisplayList* list = nullptr;
        ASSERT_TRUE(client->EndRecording(&list, nullptr));
        EXPECT_TRUE(client->IsShaderActive(ShaderStage(1)));
        EXPECT_TRUE(client->IsShaderActive(ShaderStage(2)));
        EXPECT_FALSE(client->IsShaderActive(ShaderStage(0)));
        EXPECT_EQ(7, client->GetStencilRefWhenDisabled());

        ShaderSubProgram* none[kShaderStageCount] = {};
        client->SetShadersMainThread(none, nullptr, nullptr);
        client->SetStencilRefWhenDisabled(0);
        EXPECT_FALSE(client->IsShaderActive(ShaderStage(1)));
        list->Call(nullptr);
        EXPECT_TRUE(client->IsShaderActive(ShaderStage(1)));
        EXPECT_TRUE(client->IsShaderActive(ShaderStage(2)));
        EXPECT_EQ(7, client->GetStencilRefWhenDisabled());

        // A program whose stage type differs from its slot leaves the slot inactive.
        g_Stage = 2;
        client->SetShadersMainThread(programs, nullptr, nullptr);
        EXPECT_FALSE(client->IsShaderActive(ShaderStage(1)));
        client->FlushRendering();
        list->Release();
    }
    g_Params = nullptr;
    g_Program = nullptr;
}

// Parameters of every patch kind: a 4-float array, a vector, a matrix, a texture and a buffer.
void BuildParams(GpuProgramParameters& params, bool texture)
{
    AddVectorParam(params, "_DLFloats", 0, 4, 0, 1, -1, nullptr);
    AddVectorParam(params, "_DLColor", 4, 1, 0, 4, -1, nullptr);
    AddMatrixParam(params, "_DLMatrix", 5, 1, 0, 4, 4, -1, nullptr);
    if (texture)
        AddTextureParam(params, "_DLTex", 3, 1, nullptr);
    AddBufferParam(params, "_DLBuf", 2, 0, 0, nullptr);
    FinishParams(params);
}

void FillSheet(ShaderPropertySheet& sheet, float base, int floatCount, int texture, int buffer, bool matrix)
{
    const float floats[4] = {base, base + 1, base + 2, base + 3};
    sheet.SetArray(FastPropertyName("_DLFloats").index, kShaderPropFloat, floats, floatCount);
    const float color[4] = {base * 2, base * 3, base * 4, 1};
    sheet.SetVector(FastPropertyName("_DLColor").index, color);
    if (matrix)
    {
        float m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = base + float(i) * 0.5f;
        sheet.SetMatrix(FastPropertyName("_DLMatrix").index, m);
    }
    if (texture != 0)
        sheet.SetTexture(FastPropertyName("_DLTex").index, texture, 2, 0);
    sheet.SetBuffer(FastPropertyName("_DLBuf").index, buffer);
}

TEST_F(DisplayListTest, ListCalledWithOtherValuesPassesWhatDirectCallsPass)
{
    GpuProgramParameters params;
    BuildParams(params, true);
    GpuProgram program;
    g_Params = &params;
    g_Program = &program;
    int sub = 0;
    ShaderSubProgram* programs[kShaderStageCount] = {};
    programs[1] = reinterpret_cast<ShaderSubProgram*>(&sub);

    ShaderPropertySheet recorded(kMemTempAlloc), other(kMemTempAlloc);
    FillSheet(recorded, 1.0f, 4, 11, 21, true);
    FillSheet(other, 50.0f, 4, 12, 22, true);
    dynamic_array<uint8_t> expectRecorded(kMemTempAlloc), expectOther(kMemTempAlloc);
    PrepareValues(params, nullptr, &recorded, expectRecorded, nullptr, nullptr);
    PrepareValues(params, nullptr, &other, expectOther, nullptr, nullptr);
    ASSERT_NE(0, std::memcmp(expectRecorded.data(), expectOther.data(), expectOther.size()));
    PassDevice::BlobSize() = expectOther.size();

    for (uint32_t flags : kFlavours)
    {
        SCOPED_TRACE(flags);
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        PassDevice::Blobs().clear();
        client->BeginRecording();
        client->SetShadersMainThread(programs, nullptr, &recorded);
        ThreadedDisplayList* list = nullptr;
        ASSERT_TRUE(client->EndRecording(&list, &recorded));
        // One patch of each kind: float, vector, matrix, texture, buffer.
        for (int kind = 0; kind < kDisplayListPatchKindCount; ++kind)
            EXPECT_EQ(1u, list->GetPatches().patches[kind].size()) << kind;
        EXPECT_EQ(4, list->GetPatches().totals[kDisplayListPatchFloat]);
        list->Call(&other);
        list->Call(&recorded);
        client->SetShadersMainThread(programs, nullptr, &other);
        client->FlushRendering();
        const std::vector<std::vector<uint8_t>>& blobs = PassDevice::Blobs();
        ASSERT_EQ(4u, blobs.size());
        const std::vector<uint8_t> wantRecorded(expectRecorded.begin(), expectRecorded.end());
        const std::vector<uint8_t> wantOther(expectOther.begin(), expectOther.end());
        EXPECT_EQ(wantRecorded, blobs[0]);
        EXPECT_EQ(wantOther, blobs[1]);
        EXPECT_EQ(wantRecorded, blobs[2]);
        EXPECT_EQ(wantOther, blobs[3]);
        list->Release();
    }
    g_Params = nullptr;
    g_Program = nullptr;
}

TEST_F(DisplayListTest, MissingValuesBecomeZerosIdentitiesAndShortArraysArePadded)
{
    GpuProgramParameters params;
    BuildParams(params, false);
    GpuProgram program;
    g_Params = &params;
    g_Program = &program;
    int sub = 0;
    ShaderSubProgram* programs[kShaderStageCount] = {};
    programs[1] = reinterpret_cast<ShaderSubProgram*>(&sub);

    ShaderPropertySheet empty(kMemTempAlloc), shortArray(kMemTempAlloc);
    FillSheet(shortArray, 3.0f, 2, 0, 9, false);
    dynamic_array<uint8_t> expectEmpty(kMemTempAlloc), expectShort(kMemTempAlloc);
    PrepareValues(params, nullptr, &empty, expectEmpty, nullptr, nullptr);
    PrepareValues(params, nullptr, &shortArray, expectShort, nullptr, nullptr);
    PassDevice::BlobSize() = expectShort.size();
    // The short array: two values, then two zeros.
    const float wantFloats[4] = {3.0f, 4.0f, 0.0f, 0.0f};
    ASSERT_EQ(0, std::memcmp(expectShort.data() + 4, wantFloats, sizeof(wantFloats)));
    // A missing matrix: the list puts the identity where the direct blob has zeros.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const size_t matrixAt = 4 + 16 + 4 + 16 + 4;
    std::memcpy(expectEmpty.data() + matrixAt, identity, sizeof(identity));
    std::memcpy(expectShort.data() + matrixAt, identity, sizeof(identity));

    for (uint32_t flags : kFlavours)
    {
        SCOPED_TRACE(flags);
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        PassDevice::Blobs().clear();
        client->BeginRecording();
        client->SetShadersMainThread(programs, nullptr, &shortArray);
        ThreadedDisplayList* list = nullptr;
        ASSERT_TRUE(client->EndRecording(&list, &empty));
        list->Call(&shortArray);
        list->Call(nullptr);
        client->FlushRendering();
        const std::vector<std::vector<uint8_t>>& blobs = PassDevice::Blobs();
        ASSERT_EQ(3u, blobs.size());
        const std::vector<uint8_t> wantEmpty(expectEmpty.begin(), expectEmpty.end());
        const std::vector<uint8_t> wantShort(expectShort.begin(), expectShort.end());
        EXPECT_EQ(wantEmpty, blobs[0]); // zeros, an identity matrix, buffer 0
        EXPECT_EQ(wantShort, blobs[1]);
        EXPECT_EQ(wantEmpty, blobs[2]);
        list->Release();

        // Recorded where nothing was found: every value is looked up by name at call time.
        PassDevice::Blobs().clear();
        client->BeginRecording();
        client->SetShadersMainThread(programs, nullptr, &empty);
        ASSERT_TRUE(client->EndRecording(&list, &shortArray));
        for (int kind = 0; kind < kDisplayListPatchKindCount; ++kind)
            for (const GfxDisplayListPatch& p : list->GetPatches().patches[kind])
                EXPECT_LT(p.cachedOffset, 0);
        list->Call(&empty);
        client->FlushRendering();
        ASSERT_EQ(2u, PassDevice::Blobs().size());
        EXPECT_EQ(wantShort, PassDevice::Blobs()[0]);
        EXPECT_EQ(wantEmpty, PassDevice::Blobs()[1]);
        list->Release();
    }
    g_Params = nullptr;
    g_Program = nullptr;
}

TEST_F(DisplayListTest, TextureFoundNowhereMakesThePassNotRecordable)
{
    GpuProgramParameters params;
    BuildParams(params, true);
    GpuProgram program;
    g_Params = &params;
    g_Program = &program;
    int sub = 0;
    ShaderSubProgram* programs[kShaderStageCount] = {};
    programs[1] = reinterpret_cast<ShaderSubProgram*>(&sub);
    ShaderPropertySheet noTexture(kMemTempAlloc);
    FillSheet(noTexture, 1.0f, 4, 0, 1, true);
    PassDevice::BlobSize() = 4;
    for (uint32_t flags : kFlavours)
    {
        SCOPED_TRACE(flags);
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        PassDevice::Blobs().clear();
        client->BeginRecording();
        client->SetShadersMainThread(programs, nullptr, &noTexture);
        ThreadedDisplayList* list = nullptr;
        EXPECT_FALSE(client->EndRecording(&list, &noTexture));
        EXPECT_EQ(nullptr, list);
        client->FlushRendering();
        EXPECT_EQ(1u, PassDevice::Blobs().size());
    }
    g_Params = nullptr;
    g_Program = nullptr;
}

TEST_F(DisplayListTest, RecordingTwiceAtOnceOrEndingWithoutBeginIsRefused)
{
    GfxDeviceClient* client = MakeClient(0);
    ASSERT_NE(nullptr, client);
    ThreadedDisplayList* list = reinterpret_cast<ThreadedDisplayList*>(&list);
    EXPECT_FALSE(client->EndRecording(&list, nullptr));
    EXPECT_EQ(nullptr, list);
    EXPECT_TRUE(client->BeginRecording());
    EXPECT_FALSE(client->BeginRecording());
    EXPECT_EQ(1, client->GetRecordingDepth());
    ASSERT_TRUE(client->EndRecording(&list, nullptr));
    list->Release();
    EXPECT_EQ(1, m_Log.Count("Display list recording already in progress"));
    EXPECT_EQ(1, m_Log.Count("Display list recording was not begun"));
}
} // namespace displaylist_tests

namespace displaylist_tests
{
TEST_F(DisplayListTest, ThreadOnlyCommandsRunAtOnceOnAnUnthreadedClientAndStayOutOfTheList)
{
    for (uint32_t flags : kFlavours)
    {
        SCOPED_TRACE(flags);
        const bool threaded = flags != 0;
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        client->FlushRendering();
        Real()->ClearLogs();
        client->BeginRecording();
        client->IncrementPassCounter();
        // Unthreaded: done already, while the recording is still open.
        EXPECT_EQ(threaded ? 0u : 1u, Calls("IncrementPassCounter").size());
        ThreadedDisplayList* list = nullptr;
        ASSERT_TRUE(client->EndRecording(&list, nullptr));
        EXPECT_EQ(threaded ? uint32_t(kGfxCmd_IncrementPassCounter) : uint32_t(kGfxCmd_EndDisplayList),
                  WordAt(*list, 0));
        list->Call(nullptr);
        client->FlushRendering();
        EXPECT_EQ(threaded ? 2u : 1u, Calls("IncrementPassCounter").size());
        list->Release();
    }
}
} // namespace displaylist_tests

namespace displaylist_tests
{
// Calls that wait for an answer cannot wait on the list's stream (nothing replays it yet):
// they take the live path, and the list keeps only what was recorded around them.
TEST_F(DisplayListTest, CallsWaitingForAnAnswerDuringRecordingTakeTheLivePath)
{
    const uint32_t flavours[3] = {uint32_t(kGfxCreateThreaded),
                                  uint32_t(kGfxCreateThreaded | kGfxCreateNoWorkerThread), 0u};
    for (uint32_t flags : flavours)
    {
        SCOPED_TRACE(flags);
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        ThreadedDisplayList* plain = RecordViewportList(1, nullptr);
        client->FlushRendering();
        Real()->ClearLogs();

        threaded_tests::HangWatchdog watchdog("a call waiting for an answer while a list is recorded", 30);
        ASSERT_TRUE(client->BeginRecording());
        client->SetViewport(RectInt{1, 0, 1, 1});
        client->FlushRendering();
        uint8_t pixels[4] = {};
        client->CaptureScreenshot(0, 0, 1, 1, pixels);
        uint8_t data[8] = {};
        client->GetComputeBufferData(ComputeBufferID(3), data, sizeof(data), 0);
        const uint32_t fence = client->InsertCPUFence();
        client->WaitOnCPUFence(fence);
        // The answers are there while the recording is still open.
        EXPECT_EQ(1u, Calls("CaptureScreenshot").size());
        EXPECT_EQ(1u, Calls("GetComputeBufferData").size());
        ThreadedDisplayList* list = nullptr;
        ASSERT_TRUE(client->EndRecording(&list, nullptr));
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(plain->GetSize(), list->GetSize());
        EXPECT_EQ(0, std::memcmp(plain->GetData(), list->GetData(), list->GetSize()));
        list->Call(nullptr);
        client->FlushRendering();
        EXPECT_EQ(2u, Calls("SetViewport").size());
        EXPECT_EQ(1u, Calls("CaptureScreenshot").size());
        EXPECT_EQ(1u, Calls("GetComputeBufferData").size());
        list->Release();
        plain->Release();

        // A command lists may not contain still answers at once and spoils the list.
        ASSERT_TRUE(client->BeginRecording());
        client->CreateSparseTexture(TextureID(9), 64, 64, TextureFormat(4), 1);
        EXPECT_EQ(1u, Calls("CreateSparseTexture").size());
        EXPECT_FALSE(client->EndRecording(&list, nullptr));
        EXPECT_EQ(nullptr, list);
        client->FlushRendering();
        EXPECT_EQ(1u, Calls("CreateSparseTexture").size());
    }
    for (const auto& entry : m_Log.Entries())
        EXPECT_EQ(std::string::npos, entry.message.find("not handled")) << entry.message;
}

// With the device held by the main thread a call plays at once on the main thread; the worker
// thread, still replaying thread-only commands, keeps its own display-list stack and stream.
TEST_F(DisplayListTest, ImmediateCallWhileTheMainThreadHoldsTheDeviceLeavesTheWorkerAlone)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    ThreadedDisplayList* list = RecordViewportList(7, nullptr);
    client->FlushRendering();
    Real()->ClearLogs();
    const int calls = 300;
    client->AcquireThreadOwnership();
    uint32_t fence = 0;
    for (int i = 0; i < calls; ++i)
    {
        list->Call(nullptr);
        fence = client->InsertCPUFence();
    }
    EXPECT_EQ(size_t(calls), Calls("SetViewport").size());
    client->ReleaseThreadOwnership();
    client->WaitOnCPUFence(fence);
    client->FlushRendering();
    EXPECT_EQ(size_t(calls), Calls("SetViewport").size());
    EXPECT_EQ(0, client->GetWorker()->GetDisplayListDepth());
    EXPECT_EQ(1, list->GetRefCount());
    list->Release();
    for (const auto& entry : m_Log.Entries())
        EXPECT_EQ(std::string::npos, entry.message.find("not handled")) << entry.message;
}

// A replay that stops inside lists (quit before their end command) still drops their references.
TEST_F(DisplayListTest, ListsLeftOnTheStackWhenTheReplayQuitsAreReleased)
{
    GfxDeviceClient* client = MakeClient(0);
    ASSERT_NE(nullptr, client);
    GfxRecordingContext context;
    const uint32_t quit = kGfxCmd_Quit;
    for (int immediate = 0; immediate < 2; ++immediate)
    {
        SCOPED_TRACE(immediate);
        ThreadedDisplayList* list =
            QUARN_NEW_ALIGNED(ThreadedDisplayList, kMemGfxDevice, 16)(*client, &quit, 4, context);
        // The live stream's call: its id, then the list's address 8-aligned, no patch values.
        const uint64_t words[2] = {uint64_t(kGfxCmd_CallDisplayList), uint64_t(reinterpret_cast<uintptr_t>(list))};
        ThreadedStreamBuffer mainStream;
        mainStream.CreateReadOnly(words, sizeof(words));
        GfxDeviceWorker* worker = QUARN_NEW_ALIGNED(GfxDeviceWorker, kMemGfxThread, 64)(4, &mainStream);
        worker->SetBorrowedDevice(Real());
        if (immediate != 0)
            worker->CallDisplayListImmediate(list);
        else
        {
            list->Retain(); // the call's reference, as the client takes it
            worker->RunPending();
        }
        EXPECT_TRUE(worker->IsQuitting());
        QuarnDeleteObject(worker, kMemGfxThread);
        EXPECT_EQ(1, list->GetRefCount());
        list->Release();
    }
    // The borrowed device outlives the worker.
    EXPECT_EQ(static_cast<GfxDevice*>(Real()), GetRealGfxDevice());
}
} // namespace displaylist_tests

namespace displaylist_tests
{
// A present inside a list plays once per call (the first at the end of the recording): it
// cannot be what the next frame waits for, and its replays must not let frames run ahead.
TEST_F(DisplayListTest, PresentRecordedInAListTakesNoPartInFramePacing)
{
    const uint32_t flavours[2] = {uint32_t(kGfxCreateThreaded),
                                  uint32_t(kGfxCreateThreaded | kGfxCreateNoWorkerThread)};
    for (uint32_t flags : flavours)
    {
        SCOPED_TRACE(flags);
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        threaded_tests::HangWatchdog watchdog("a frame begun after a present recorded into a list", 30);
        client->BeginFrame();
        ASSERT_TRUE(client->BeginRecording());
        client->PresentFrame();
        EXPECT_FALSE(client->IsPresentPending());
        client->EndFrame();
        client->BeginFrame();
        ThreadedDisplayList* list = nullptr;
        ASSERT_TRUE(client->EndRecording(&list, nullptr));
        list->Call(nullptr);
        list->Call(nullptr);
        client->FlushRendering();
        EXPECT_EQ(3, Real()->CountCalls("PresentFrame"));
        // A live present is still waited for: the frame after it begins once it was replayed.
        client->PresentFrame();
        EXPECT_TRUE(client->IsPresentPending());
        client->EndFrame();
        client->BeginFrame();
        EXPECT_FALSE(client->IsPresentPending());
        EXPECT_EQ(4, Real()->CountCalls("PresentFrame"));
        list->Release();
    }
}
} // namespace displaylist_tests
