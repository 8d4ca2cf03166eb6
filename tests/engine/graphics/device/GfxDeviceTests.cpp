#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceOperations.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/testing/GfxDeviceNull.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace gfxdevice_tests
{
using graphics_tests::GfxLogCapture;
using graphics_tests::GfxTest;

Matrix4x4f MakeMatrix(float first)
{
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = first + float(i);
    return m;
}

void ExpectMatrixEq(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(a.m_Data[i], b.m_Data[i]) << "element " << i;
}

TEST(GfxDeviceInterface, OperationsKeepTheirBindingOrder)
{
    EXPECT_EQ(kGfxDeviceOperationCount + 2, int(kGfxDeviceVirtualTableEntries));
    EXPECT_STREQ(GetGfxDeviceOperationName(0), "InvalidateState");
    EXPECT_STREQ(GetGfxDeviceOperationName(kGfxDeviceOperationCount - 1), "DynamicBatchSprites");
    EXPECT_EQ(GetGfxDeviceOperationName(kGfxDeviceOperationCount), nullptr);
    // A walk through the groups: each name comes after the one before it.
    const char* const order[] = {"Clear",
                                 "CreateBlendState",
                                 "GetWireframe",
                                 "SetWorldMatrixAndType",
                                 "CalculateDeviceProjectionMatrix",
                                 "GetScissorRect",
                                 "SetTextures",
                                 "DestroyGpuProgram",
                                 "CreateBuffer",
                                 "DrawBuffersIndirect",
                                 "ScheduleGeometryJobs",
                                 "ReleaseRefCountedObject",
                                 "CreateGPUSkinPoseBuffer",
                                 "CreateRenderColorSurface",
                                 "SetRenderSurfaceFlags",
                                 "CreateTextureID",
                                 "UploadSparseTextureTile",
                                 "IsReadyToBeginFrame",
                                 "ReleaseThreadOwnership",
                                 "ImmediateVertex",
                                 "ImmediateEnd",
                                 "CaptureScreenshot",
                                 "SetActiveContext",
                                 "ResetFrameStats",
                                 "GetGlobalDepthBias",
                                 "SetTextureName",
                                 "FreeGpuProgramID",
                                 "SetComputeBufferData",
                                 "DrawIndexedWithoutVertexBuffersIndirect",
                                 "BeginStereoEye",
                                 "ExecuteJobs",
                                 "CreateDynamicVBO",
                                 "SetRenderTargetsImpl",
                                 "DynamicBatchSprites"};
    int previous = -1;
    for (const char* name : order)
    {
        const int index = FindGfxDeviceOperation(name);
        EXPECT_GT(index, previous) << name;
        previous = index;
    }
    EXPECT_EQ(FindGfxDeviceOperation("NoSuchOperation"), -1);
}

TEST(GfxDeviceInterface, RecordingDeviceRecordsCallsThroughTheInterface)
{
    RecordingGfxDevice recorder;
    GfxDevice& device = recorder;
    const float color[4] = {0, 0, 0, 1};
    device.Clear(7, color, 1.0f, 3);
    device.SetViewport(RectInt{1, 2, 30, 40});
    device.SetWorldMatrixAndType(MakeMatrix(0), 4);
    device.DrawBuffers(nullptr, nullptr, 0, nullptr, 0, nullptr, 0x3);
    EXPECT_STREQ(recorder.GetCall(0).c_str(), "Clear(7, ptr, 1, 3)");
    EXPECT_STREQ(recorder.GetCall(1).c_str(), "SetViewport({1,2,30,40})");
    // The default body forwards to the two operations, each recorded in turn.
    EXPECT_EQ(recorder.CountCalls("SetWorldMatrix"), 1);
    EXPECT_STREQ(recorder.LastCallOf("SetOddNegativeScale").c_str(), "SetOddNegativeScale(true)");
    EXPECT_STREQ(recorder.LastCallOf("DrawBuffers").c_str(), "DrawBuffers(null, null, 0, null, 0, null, 3)");
    RectInt viewport = device.GetViewport();
    EXPECT_EQ(viewport.width, 30);
}

TEST(GfxDeviceInterface, ConstructionDefaults)
{
    GfxDeviceNull device;
    const GfxDeviceState& s = device.GetState();
    EXPECT_EQ(s.activeCubemapFace, -1);
    EXPECT_EQ(s.activeMipLevel, 0);
    EXPECT_EQ(s.forceCullMode, -1);
    EXPECT_TRUE(s.stateDirty);
    EXPECT_FALSE(s.builtinParamsDirty);
    for (int i = 0; i < kBuiltinVectorParamCount; ++i)
        EXPECT_EQ(s.builtinVectors[i][0], (i >= 8 && i <= 15) ? 1.0f : 0.0f) << i;
    for (int i = 0; i < kBuiltinTextureParamCount; ++i)
    {
        const int32_t expected[5] = {0, 0, 1, 0, -1};
        EXPECT_EQ(std::memcmp(s.builtinTextures[i], expected, sizeof(expected)), 0) << i;
    }
    EXPECT_EQ(device.GetMatrixChangeBits(), 0u);
    EXPECT_EQ(device.GetBackBufferDepthFormat(), 0);
    GfxDeviceStats& stats = device.GetFrameStats();
    EXPECT_EQ(stats.screenWidth, 64u);
    EXPECT_EQ(stats.screenBytes, 49152u);
    EXPECT_EQ(device.GetMinRenderJobBatchSize(), 128);
    EXPECT_EQ(device.GetDefaultHDRRTFormat(), 2);
    EXPECT_TRUE(device.ManagesOwnFrameEnd());
    EXPECT_EQ(device.GetLinkedBufferCount(), 0u);
}

class GfxDeviceTransforms : public GfxTest
{
};

TEST_F(GfxDeviceTransforms, ViewMatrixDerivesInverseWorldAndViewProjection)
{
    GfxDeviceNull device;
    Matrix4x4f view;
    view.SetTranslate(Vector3f(1, 2, 3));
    device.SetWorldMatrix(MakeMatrix(5));
    device.SetViewMatrix(view);
    const GfxDeviceState& s = device.GetState();
    EXPECT_TRUE(s.builtinParamsDirty);
    EXPECT_EQ(device.GetMatrixChangeBits(), uint32_t(kGfxMatrixViewChanged));
    EXPECT_FLOAT_EQ(s.builtinMatrices[kBuiltinMatrixInverseView].Get(0, 3), -1.0f);
    EXPECT_FLOAT_EQ(s.builtinMatrices[kBuiltinMatrixInverseView].Get(2, 3), -3.0f);
    EXPECT_TRUE(device.GetWorldMatrix().IsIdentity(0.0f));
    // World reset to identity: world-view equals the view.
    ExpectMatrixEq(device.GetWorldViewMatrix(), view);
    // The device projection is still zero, so is the view-projection.
    for (float v : s.builtinMatrices[kBuiltinMatrixViewProjection].m_Data)
        EXPECT_EQ(v, 0.0f);
}

TEST_F(GfxDeviceTransforms, ProjectionIsAdjustedByTheRealDeviceRule)
{
    GfxDeviceNull device;
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetProjectionMatrix(identity);
    const Matrix4x4f& p = device.GetDeviceProjectionMatrix();
    EXPECT_FLOAT_EQ(p.Get(2, 2), 0.5f);
    EXPECT_FLOAT_EQ(p.Get(2, 3), 0.5f);
    ExpectMatrixEq(device.GetProjectionMatrix(), identity);
    EXPECT_EQ(device.GetMatrixChangeBits(), uint32_t(kGfxMatrixProjectionChanged));
    device.UpdateViewProjectionMatrix();
    device.SetViewMatrix(identity);
    ExpectMatrixEq(device.GetState().builtinMatrices[kBuiltinMatrixViewProjection], p);
}

struct ProjectionCase
{
    bool openGL, invertY, reverseZ;
    float row1[4], row2[4];
};

TEST_F(GfxDeviceTransforms, CalculateDeviceProjectionMatrixCases)
{
    // Rows of the identity after the adjustment.
    const ProjectionCase cases[] = {
        {false, false, false, {0, 1, 0, 0}, {0, 0, 0.5f, 0.5f}},
        {false, true, false, {0, -1, 0, 0}, {0, 0, 0.5f, 0.5f}},
        {false, false, true, {0, 1, 0, 0}, {0, 0, -0.5f, 0.5f}},
        {true, true, false, {0, 1, 0, 0}, {0, 0, 1, 0}},
        {true, false, true, {0, 1, 0, 0}, {0, 0, -1, 0}},
    };
    GfxDeviceNull device;
    for (const ProjectionCase& c : cases)
    {
        GetGraphicsCaps().usesReverseZ = c.reverseZ;
        Matrix4x4f m;
        m.SetIdentity();
        device.CalculateDeviceProjectionMatrix(m, c.openGL, c.invertY);
        for (int col = 0; col < 4; ++col)
        {
            EXPECT_FLOAT_EQ(m.Get(1, col), c.row1[col]) << c.openGL << c.invertY << c.reverseZ;
            EXPECT_FLOAT_EQ(m.Get(2, col), c.row2[col]) << c.openGL << c.invertY << c.reverseZ;
        }
    }
}

TEST_F(GfxDeviceTransforms, InvertProjectionOnlyOnChange)
{
    GfxDeviceNull device;
    Matrix4x4f m = MakeMatrix(1);
    GetGraphicsCaps().usesOpenGLTextureCoords = true; // keep the projection as given
    device.SetProjectionMatrix(m);
    device.ClearMatrixChangeBits();
    device.GetStateForWrite().stateDirty = false;
    device.SetInvertProjectionMatrix(false); // same value: nothing happens
    EXPECT_FALSE(device.GetState().stateDirty);
    EXPECT_EQ(device.GetMatrixChangeBits(), 0u);
    device.SetInvertProjectionMatrix(true);
    const Matrix4x4f& p = device.GetDeviceProjectionMatrix();
    EXPECT_FLOAT_EQ(p.Get(1, 1), -m.Get(1, 1));
    EXPECT_FLOAT_EQ(p.Get(1, 3), -m.Get(1, 3));
    EXPECT_FLOAT_EQ(p.Get(1, 0), m.Get(1, 0));
    EXPECT_EQ(device.GetState().builtinVectors[kBuiltinVectorProjectionParams][0], -1.0f);
    EXPECT_TRUE(device.GetState().stateDirty);
    device.GetStateForWrite().stateDirty = false;
    device.SetInvertProjectionMatrix(true);
    EXPECT_FLOAT_EQ(device.GetDeviceProjectionMatrix().Get(1, 1), -m.Get(1, 1));
    EXPECT_FALSE(device.GetState().stateDirty);
}

TEST_F(GfxDeviceTransforms, WorldMatrixTypeSetsAndClearsOddNegativeScale)
{
    GfxDeviceNull device;
    device.SetWorldMatrixAndType(MakeMatrix(0), 4 | 1);
    EXPECT_TRUE(device.GetOddNegativeScale());
    device.SetWorldMatrixAndType(MakeMatrix(0), 2);
    EXPECT_FALSE(device.GetOddNegativeScale());
    ExpectMatrixEq(device.GetWorldMatrix(), MakeMatrix(0));
}

class GfxDeviceRenderTargets : public GfxTest
{
};

TEST_F(GfxDeviceRenderTargets, SetRenderTargetsChecksKindsAndCount)
{
    GfxLogCapture log;
    RecordingGfxDevice device;
    RenderSurfaceHandle color = device.CreateRenderColorSurface(20, 8, 8, 1, 1, 2, 0, 8);
    RenderSurfaceHandle depth = device.CreateRenderDepthSurface(21, 8, 8, 1, 2, 2, 0);

    struct Case
    {
        RenderSurfaceHandle color;
        RenderSurfaceHandle depth;
        int count;
        const char* error; // null: accepted
    };
    const Case cases[] = {
        {depth, nullptr, 1, "SetRenderTargets: Cannot set a depth surface as a color render target"},
        {color, color, 1, "SetRenderTargets: Cannot set a color surface as a depth render target"},
        {color, depth, 9, "SetRenderTargets: Invalid color render target count 9 (at most 8)"},
        {color, depth, -1, "SetRenderTargets: Invalid color render target count -1 (at most 8)"},
        {color, depth, 1, nullptr},
    };
    for (const Case& c : cases)
    {
        GfxLogCapture::Clear();
        device.ClearCalls();
        RenderTargetSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        for (RenderSurfaceHandle& h : setup.color)
            h = c.color;
        setup.colorCount = c.count;
        setup.depth = c.depth;
        setup.mipLevel = 2;
        setup.cubemapFace = 3;
        setup.depthSlice = 1;
        device.SetRenderTargets(setup);
        if (c.error != nullptr)
        {
            EXPECT_EQ(GfxLogCapture::Count(c.error), 1) << c.error;
            EXPECT_EQ(GfxLogCapture::Entries()[0].mode, kLogModeErrorPlain);
            EXPECT_EQ(device.CountCalls("SetRenderTargetsImpl"), 0);
            EXPECT_EQ(device.GetState().activeCubemapFace, -1); // previous targets stay
            EXPECT_EQ(device.GetActiveRenderColorSurface(0), device.GetBackBufferColorSurface());
        }
        else
        {
            EXPECT_TRUE(GfxLogCapture::Entries().empty());
            EXPECT_EQ(device.CountCalls("SetRenderTargetsImpl"), 1);
            EXPECT_EQ(device.GetState().activeCubemapFace, 3);
            EXPECT_EQ(device.GetState().activeMipLevel, 2);
            EXPECT_EQ(device.GetState().activeDepthSlice, 1);
            EXPECT_EQ(device.GetActiveRenderColorSurface(0), color);
        }
    }
    device.DestroyRenderSurface(color);
    device.DestroyRenderSurface(depth);
}

class FailingSurfaceDevice : public GfxDeviceNull
{
public:
    bool CreateNativeColorSurface(RenderSurfaceBase*, int32_t) override { return false; }
    void ShareRenderSurfaceStorage(RenderSurfaceBase*, TextureID source) override { sharedFrom = source; }
    TextureID sharedFrom = 0;
};

TEST_F(GfxDeviceRenderTargets, SurfaceCreationFlagsCloneAndDestroy)
{
    FailingSurfaceDevice device;
    RenderSurfaceHandle failed = device.CreateRenderColorSurface(30, 16, 8, 2, 1, 2, kSurfaceCreateMemoryless, 8);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->flags, uint32_t(kSurfaceCreateMemoryless | kSurfaceCreateNeverUsed));
    EXPECT_EQ(failed->loadAction, 0); // the caps report no memoryless support
    EXPECT_EQ(failed->samples, 2);
    EXPECT_TRUE(failed->colorSurface);
    EXPECT_FALSE(failed->backBuffer);

    GetGraphicsCaps().hasMemorylessRenderTextures = true;
    RenderSurfaceHandle depth = device.CreateRenderDepthSurface(31, 16, 8, 1, 2, 2, kSurfaceCreateMemoryless);
    EXPECT_EQ(depth->loadAction, uint8_t(kGfxRTLoadActionDontCare));
    EXPECT_EQ(depth->storeAction, uint8_t(kGfxRTStoreActionResolve));
    EXPECT_EQ(depth->flags & kSurfaceCreateNeverUsed, 0u);
    EXPECT_FALSE(depth->colorSurface);

    RenderSurfaceBase* clone = device.CloneRenderSurface(40, depth);
    EXPECT_EQ(clone->textureID, 40u);
    EXPECT_EQ(clone->width, 16);
    EXPECT_FALSE(clone->colorSurface);
    EXPECT_EQ(device.sharedFrom, 31u);

    RenderSurfaceHandle backBuffer = device.GetBackBufferColorSurface();
    RenderSurfaceHandle handle = backBuffer;
    device.DestroyRenderSurface(handle);
    EXPECT_EQ(handle, backBuffer);
    RenderSurfaceHandle none = nullptr;
    device.DestroyRenderSurface(none);
    device.DestroyRenderSurface(failed);
    device.DestroyRenderSurface(depth);
    device.DestroyRenderSurface(clone);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(clone, nullptr);
}

TEST_F(GfxDeviceRenderTargets, ActiveTargetQueriesAndSizeLimit)
{
    GfxDeviceNull device;
    RenderTargetSetup setup;
    std::memset(&setup, 0, sizeof(setup));
    setup.colorCount = 0;
    setup.depth = device.GetBackBufferDepthSurface();
    device.SetRenderTargets(setup);
    RenderSurfaceHandle colors[8] = {};
    RenderSurfaceHandle marker = reinterpret_cast<RenderSurfaceHandle>(uintptr_t(16));
    colors[0] = marker;
    RenderSurfaceHandle depth = nullptr;
    EXPECT_EQ(device.GetActiveRenderTargets(colors, &depth), 0);
    EXPECT_EQ(colors[0], marker);
    EXPECT_EQ(depth, device.GetBackBufferDepthSurface());

    setup.colorCount = 1;
    setup.color[0] = device.GetBackBufferColorSurface();
    device.SetRenderTargets(setup);
    EXPECT_TRUE(device.IsActiveRenderTargetBackBuffer());
    EXPECT_EQ(device.GetActiveRenderTargetWidth(), 64);

    GetGraphicsCaps().maxRenderTextureSize = 1024;
    EXPECT_FALSE(device.IsRenderTargetSizeValid(1025, 1));
    EXPECT_FALSE(device.IsRenderTargetSizeValid(1, 1025));
    EXPECT_TRUE(device.IsRenderTargetSizeValid(1024, 1024));
}

TEST_F(GfxDeviceRenderTargets, BackBufferDescriptionsAreCopiedAndMarked)
{
    GfxDeviceNull device;
    RenderSurfaceHandle color = device.CreateRenderColorSurface(50, 320, 200, 1, 1, 2, 0, 8);
    RenderSurfaceHandle depth = device.CreateRenderDepthSurface(51, 320, 200, 1, 2, 2, 0);
    device.SetBackBufferColorDepthSurface(color, depth);
    EXPECT_EQ(device.GetBackBufferColorSurface()->width, 320);
    EXPECT_EQ(device.GetBackBufferDepthSurface()->textureID, 51u);
    EXPECT_TRUE(device.GetBackBufferColorSurface()->backBuffer);
    EXPECT_TRUE(device.GetBackBufferDepthSurface()->backBuffer);
    EXPECT_FALSE(color->backBuffer);
    device.DestroyRenderSurface(color);
    device.DestroyRenderSurface(depth);
}

TEST(GfxDeviceStreams, DefaultVertexStreamsGrowByPowersOfTwo)
{
    RecordingGfxDevice device;
    VertexStreamSource s = device.GetDefaultVertexStream(2, 3);
    ASSERT_NE(s.buffer, nullptr);
    EXPECT_EQ(s.stride, 28u);
    EXPECT_EQ(s.buffer->GetDesc().size, 112u);
    EXPECT_EQ(device.CountCalls("CreateBuffer"), 1);
    EXPECT_EQ(device.GetDefaultVertexStream(2, 4).buffer, s.buffer);
    EXPECT_EQ(device.CountCalls("CreateBuffer"), 1);
    VertexStreamSource bigger = device.GetDefaultVertexStream(2, 5);
    EXPECT_EQ(bigger.buffer->GetDesc().size, 224u);
    EXPECT_EQ(device.CountCalls("DeleteBuffer"), 1);
    const float* floats = reinterpret_cast<const float*>(static_cast<CpuGfxBuffer*>(bigger.buffer)->GetData());
    const float expected2[7] = {0, 0, -1, 1, 0, 0, -1};
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ(std::memcmp(floats + v * 7, expected2, sizeof(expected2)), 0) << v;

    struct Pattern
    {
        int kind;
        uint8_t bytes[8];
    };
    const Pattern patterns[] = {{0, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}}, {1, {0, 0, 0xFF, 0, 0xFF, 0, 0, 0}}};
    for (const Pattern& p : patterns)
    {
        VertexStreamSource k = device.GetDefaultVertexStream(p.kind, 0);
        EXPECT_EQ(k.stride, 8u);
        EXPECT_EQ(k.buffer->GetDesc().size, 8u); // a count below 2 counts as 1
        EXPECT_EQ(k.buffer->GetDesc().target, uint32_t(kGfxBufferTargetVertex));
        EXPECT_EQ(std::memcmp(static_cast<CpuGfxBuffer*>(k.buffer)->GetData(), p.bytes, 8), 0) << p.kind;
    }
    EXPECT_EQ(device.GetLinkedBufferCount(), 3u);
}

TEST(GfxDeviceStreams, BufferListLinksAndUnlinks)
{
    GfxDeviceNull device;
    GfxBufferDesc desc = {};
    desc.size = 16;
    GfxBuffer* a = device.CreateBuffer(desc, nullptr, 0);
    GfxBuffer* b = device.CreateBuffer(desc, nullptr, 0);
    EXPECT_EQ(device.GetLinkedBufferCount(), 2u);
    device.DeleteBuffer(a);
    EXPECT_EQ(device.GetLinkedBufferCount(), 1u);
    EXPECT_EQ(device.BeginBufferWrite(b, 8, 9), nullptr); // past the end
    EXPECT_NE(device.BeginBufferWrite(b, 8, 8), nullptr);
    device.DeleteBuffer(b);
    EXPECT_EQ(device.GetLinkedBufferCount(), 0u);
}

TEST(GfxDeviceHelpers, FlipRectYCases)
{
    struct Case
    {
        RectInt in;
        int height;
        RectInt out;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, 100, {0, 90, 10, 10}},   {{5, 90, 10, 10}, 100, {5, 0, 10, 10}},
        {{0, 95, 10, 10}, 100, {0, 0, 10, 5}},    // half above the top: clamped
        {{0, -10, 10, 20}, 100, {0, 90, 10, 20}}, // below the bottom: keeps its span
        {{0, 120, 10, 10}, 100, {0, 0, 10, 0}},   // wholly outside
    };
    for (const Case& c : cases)
    {
        RectInt r = c.in;
        GfxDevice::FlipRectY(r, c.height);
        EXPECT_EQ(r.x, c.out.x);
        EXPECT_EQ(r.y, c.out.y) << c.in.y;
        EXPECT_EQ(r.width, c.out.width);
        EXPECT_EQ(r.height, c.out.height) << c.in.y;
    }
}

TEST(GfxDeviceHelpers, GraphicsShaderLevelFromFeatureBits)
{
    const uint32_t cases[][2] = {
        {0x0, 30}, // nothing: -1 counts as 2
        {0x1, 20},  {0x21, 25},  {0xE3, 30},   {0xFF7, 35},  {0x1FF7, 40},  {0xCFF7, 45},  {0x31FF7, 46}, {0x3DFF7, 50},
        {0x10, 30}, {0x400, 35}, {0x1000, 40}, {0x4000, 45}, {0x20000, 46}, {0x24000, 50}, {0x40000, 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetGraphicsShaderLevel(c[0]), int(c[1])) << std::hex << c[0];
}

class GfxDeviceStatsTests : public GfxTest
{
};

double FakeClock()
{
    static double t = 0.0;
    t += 0.25;
    return t;
}

TEST_F(GfxDeviceStatsTests, ScreenParamsResetSaveRestoreAndTiming)
{
    GfxDeviceNull device;
    GfxDeviceStats& stats = device.GetFrameStats();
    stats.SetScreenParams(100, 50, -1, 2, -3);
    EXPECT_EQ(stats.screenColorBytes, 4u);
    EXPECT_EQ(stats.screenDepthBytes, 2u);
    EXPECT_EQ(stats.screenExtraBytes, 4u);
    EXPECT_EQ(stats.screenBytes, 100u * 50u * 10u);

    stats.batches = 5;
    stats.drawCalls = 7;
    stats.furtherTotals[7] = 9;
    stats.renderTextureBytes = 1000;
    device.IncrementPassCounter();
    device.SaveStats();
    device.ResetFrameStats();
    EXPECT_EQ(stats.batches, 0u);
    EXPECT_EQ(stats.appliedPasses, 0u);
    EXPECT_EQ(stats.furtherTotals[7], 0u);
    EXPECT_EQ(stats.renderTextureBytes, 1000u); // never reset
    EXPECT_EQ(stats.screenWidth, 100u);
    device.RestoreStats();
    EXPECT_EQ(stats.batches, 5u);
    EXPECT_EQ(stats.drawCalls, 7u);
    EXPECT_EQ(stats.appliedPasses, 1u);

    GfxPlatformFunctions platform;
    platform.getTimeSinceStartup = &FakeClock;
    SetGfxPlatformFunctions(platform);
    const float before = stats.frameTime;
    device.BeginFrameStats();
    EXPECT_TRUE(stats.running);
    device.EndFrameStats();
    EXPECT_FALSE(stats.running);
    EXPECT_FLOAT_EQ(stats.frameTime - before, 0.25f);
}

class GfxDeviceDefaults : public GfxTest
{
};

TEST_F(GfxDeviceDefaults, StateSaveRestoreCopyAndInvalidate)
{
    GfxDeviceNull a;
    GfxDeviceNull b;
    a.SetGlobalDepthBias(1.5f, 2.5f);
    a.SetStereoEyeIndex(1);
    a.SetViewMatrix(MakeMatrix(2));
    GfxDeviceState saved;
    a.SaveState(saved);
    EXPECT_EQ(saved.stereoEyeIndex, 1);
    EXPECT_EQ(saved.builtinVectors[kBuiltinVectorStereoEyeIndex][0], 1.0f);
    b.CopyStateFrom(a);
    float bias = 0, slope = 0;
    b.GetGlobalDepthBias(bias, slope);
    EXPECT_EQ(bias, 1.5f);
    EXPECT_EQ(slope, 2.5f);
    ExpectMatrixEq(b.GetViewMatrix(), MakeMatrix(2));
    a.SetStereoEyeIndex(0);
    EXPECT_EQ(a.GetState().builtinVectors[kBuiltinVectorStereoEyeIndex][0], 0.0f);
    a.RestoreState(saved);
    EXPECT_EQ(a.GetState().stereoEyeIndex, 1);

    a.SetUserBackfaceMode(true);
    a.SetForceCullMode(2);
    a.ImmediateColor(0.5f, 0.5f, 0.5f, 0.5f);
    a.ImmediateNormal(1, 2, 3);
    a.ImmediateTexCoordAll(4, 5, 6);
    a.GetStateForWrite().stateDirty = false;
    a.BeforePluginRender();
    EXPECT_FALSE(a.GetState().userBackfaceMode);
    EXPECT_EQ(a.GetState().forceCullMode, -1);
    EXPECT_TRUE(a.GetState().stateDirty);
    const ImmediateModeState* imm = a.GetImmediateModeState();
    EXPECT_EQ(imm->currentColor[0], 1.0f);
    EXPECT_EQ(imm->currentNormal[2], 0.0f);
    EXPECT_EQ(imm->currentTexCoords[3][1], 0.0f);
}

class CountingProgram : public GpuProgram
{
public:
    explicit CountingProgram(int* counter) : m_Counter(counter) {}
    ~CountingProgram() override { ++*m_Counter; }

private:
    int* m_Counter;
};

TEST_F(GfxDeviceDefaults, ProgramsIdsTierAndThreadableRefusal)
{
    GfxLogCapture log;
    GfxDeviceNull device;
    device.DestroyGpuProgram(nullptr);
    int destroyed = 0;
    device.DestroyGpuProgram(QUARN_NEW(CountingProgram, kMemGfxDevice)(&destroyed));
    EXPECT_EQ(destroyed, 1);
    const int32_t id = device.CreateGpuProgramID();
    EXPECT_EQ(device.CreateGpuProgramID(), id + 1);
    device.SetActiveGraphicsTier(1);
    EXPECT_EQ(GetGraphicsCaps().activeTier, 1);

    ShaderSubProgram* programs[kShaderStageCount] = {};
    device.SetShadersMainThread(programs, nullptr, nullptr);
    EXPECT_EQ(GfxLogCapture::Count("Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead"),
              1);
}

TEST_F(GfxDeviceDefaults, TextureIdsStartAtElevenAndAreDistinctAcrossThreads)
{
    ResetTextureIDCounterForTests(kFirstTextureID);
    GfxDeviceNull device;
    EXPECT_EQ(device.CreateTextureID(), 11u);
    EXPECT_EQ(device.CreateTextureID(), 12u);
    const int kThreads = 4;
    const int kPerThread = 2000;
    std::vector<std::vector<TextureID>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&device, &ids, t]
            {
                for (int i = 0; i < kPerThread; ++i)
                    ids[t].push_back(device.CreateTextureID());
            });
    for (std::thread& t : threads)
        t.join();
    std::set<TextureID> all;
    for (const auto& list : ids)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), size_t(kThreads * kPerThread));
    EXPECT_EQ(*all.begin(), 13u);
    EXPECT_EQ(*all.rbegin(), TextureID(12 + kThreads * kPerThread));
}

namespace plugin_detail
{
std::vector<int32_t> g_Events;
std::vector<QuarnRenderingEvent> g_Plugins;
void Second(int32_t id)
{
    g_Events.push_back(1000 + id);
}
void First(int32_t id)
{
    g_Events.push_back(id);
    if (g_Plugins.size() < 3)
        g_Plugins.push_back(&Second); // registers a plug-in during the pass
}
int32_t Count()
{
    return int32_t(g_Plugins.size());
}
QuarnRenderingEvent Lookup(int32_t index)
{
    return g_Plugins[size_t(index)];
}
} // namespace plugin_detail

TEST_F(GfxDeviceDefaults, PluginRenderEventsOnAllPlugins)
{
    plugin_detail::g_Events.clear();
    plugin_detail::g_Plugins = {&plugin_detail::First, nullptr};
    GfxModuleHooks hooks;
    hooks.getPluginCount = &plugin_detail::Count;
    hooks.getPluginRenderEvent = &plugin_detail::Lookup;
    SetGfxModuleHooks(hooks);

    RecordingGfxDevice local;
    local.CallPluginRenderEventOnAll(5); // no global device: no plug-in runs
    EXPECT_TRUE(plugin_detail::g_Events.empty());

    GfxPlatformFunctions platform;
    platform.getSelectedRenderingAPI = [] { return int32_t(2); };
    SetGfxPlatformFunctions(platform);
    RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice*
                              { return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(renderer); });
    RecordingGfxDevice* device = static_cast<RecordingGfxDevice*>(InitializeGfxDevice(0));
    ASSERT_NE(device, nullptr);
    local.CallPluginRenderEventOnAll(5); // runs on the global (real) device
    EXPECT_EQ(plugin_detail::g_Events, (std::vector<int32_t>{5, 1005}));
    EXPECT_EQ(device->CountCalls("BeforePluginRender"), 2);
    EXPECT_EQ(device->CountCalls("AfterPluginRender"), 2);
    EXPECT_EQ(local.CountCalls("BeforePluginRender"), 0);

    plugin_detail::g_Events.clear();
    device->ClearCalls();
    device->CallPluginRenderEvent(&plugin_detail::Second, 7);
    EXPECT_EQ(plugin_detail::g_Events, (std::vector<int32_t>{1007}));
    // Recorded: the call itself, then the bracket around the callback (each bracket
    // invalidates the state through the default body).
    EXPECT_STREQ(device->GetCall(0).c_str(), "CallPluginRenderEvent(ptr, 7)");
    EXPECT_STREQ(device->GetCall(1).c_str(), "BeforePluginRender()");
    EXPECT_STREQ(device->GetCall(2).c_str(), "InvalidateState()");
    EXPECT_STREQ(device->GetCall(3).c_str(), "AfterPluginRender()");
    EXPECT_EQ(device->GetCallCount(), 5u);
}

TEST_F(GfxDeviceDefaults, ExecuteJobsRunsEachJobOnTheCallingThread)
{
    GfxDeviceNull device;
    GfxDeviceAsyncJob jobs[3] = {{nullptr, 0}, {nullptr, 0}, {nullptr, 0}};
    GfxDeviceAsyncJob* pointers[3] = {&jobs[0], &jobs[1], &jobs[2]};
    struct Seen
    {
        std::vector<GfxDeviceAsyncJob*> order;
    } seen;
    JobFence fence;
    device.ExecuteJobs(
        3,
        [](GfxDeviceAsyncJob* job, void* user)
        {
            EXPECT_EQ(job->finished, 0);
            static_cast<Seen*>(user)->order.push_back(job);
        },
        pointers, &seen, fence);
    ASSERT_EQ(seen.order.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(seen.order[size_t(i)], &jobs[i]);
        EXPECT_EQ(jobs[i].device, &device);
        EXPECT_EQ(jobs[i].finished, 1);
    }
}

namespace reload_detail
{
std::vector<std::string> g_Calls;
void Reload(bool unload, bool upload)
{
    g_Calls.push_back(std::string("reload") + (unload ? "1" : "0") + (upload ? "1" : "0"));
}
void SetActive(void* rt, int mip, int face, int slice, uint32_t flags)
{
    g_Calls.push_back(rt == nullptr && mip == 0 && face == -1 && slice == 0 && flags == 0 ? "backbuffer" : "other");
}
void ReleaseAll()
{
    g_Calls.push_back("release");
}
} // namespace reload_detail

TEST_F(GfxDeviceDefaults, ReloadGraphicsResourcesByFlag)
{
    GfxLogCapture log;
    GfxModuleHooks hooks;
    hooks.reloadAllTextures = &reload_detail::Reload;
    hooks.setActiveRenderTexture = &reload_detail::SetActive;
    hooks.releaseAllRenderTextures = &reload_detail::ReleaseAll;
    SetGfxModuleHooks(hooks);
    GfxDeviceNull device;
    reload_detail::g_Calls.clear();
    device.ReloadGraphicsResources(7);
    EXPECT_EQ(reload_detail::g_Calls, (std::vector<std::string>{"reload11", "backbuffer", "release"}));
    EXPECT_EQ(GfxLogCapture::Count("Cannot reload shaders on this platform"), 1);
    reload_detail::g_Calls.clear();
    GfxLogCapture::Clear();
    device.ReloadGraphicsResources(4);
    EXPECT_EQ(reload_detail::g_Calls, (std::vector<std::string>{"reload11"}));
    EXPECT_TRUE(GfxLogCapture::Entries().empty());
}

namespace vbo_detail
{
std::atomic<int> g_Created(0);
std::atomic<int> g_Deleted(0);
std::vector<uint32_t> g_Sentinels;
alignas(16) char g_Storage[16];
class VBODevice : public GfxDeviceNull
{
public:
    DynamicVBO* CreateDynamicVBO() override
    {
        ++g_Created;
        std::this_thread::yield();
        return reinterpret_cast<DynamicVBO*>(g_Storage);
    }
};
void Delete(DynamicVBO* vbo)
{
    EXPECT_EQ(vbo, reinterpret_cast<DynamicVBO*>(g_Storage));
    ++g_Deleted;
}
void Sentinel(DynamicVBO*, uint32_t frame)
{
    g_Sentinels.push_back(frame);
}
} // namespace vbo_detail

TEST_F(GfxDeviceDefaults, DynamicVBOIsCreatedOnceUnderTheMutex)
{
    GfxModuleHooks hooks;
    hooks.deleteDynamicVBO = &vbo_detail::Delete;
    hooks.setDynamicVBOFrameSentinel = &vbo_detail::Sentinel;
    SetGfxModuleHooks(hooks);
    vbo_detail::g_Created = 0;
    vbo_detail::g_Deleted = 0;
    vbo_detail::g_Sentinels.clear();
    {
        vbo_detail::VBODevice device;
        device.SignalDynamicVBOFrame(3); // none yet: nothing to signal
        EXPECT_TRUE(vbo_detail::g_Sentinels.empty());
        std::vector<std::thread> threads;
        std::atomic<int> same(0);
        for (int t = 0; t < 4; ++t)
            threads.emplace_back(
                [&device, &same]
                {
                    for (int i = 0; i < 100; ++i)
                        same += device.GetDynamicVBO() == reinterpret_cast<DynamicVBO*>(vbo_detail::g_Storage) ? 1 : 0;
                });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(same.load(), 400);
        EXPECT_EQ(vbo_detail::g_Created.load(), 1);
        device.SignalDynamicVBOFrame(3);
        EXPECT_EQ(vbo_detail::g_Sentinels, std::vector<uint32_t>{3});
    }
    EXPECT_EQ(vbo_detail::g_Deleted.load(), 1);
}

TEST_F(GfxDeviceDefaults, SyncGraphicsJobsWaitsOnEveryPendingFence)
{
    CreateJobQueue("Gfx Test Workers", "Gfx Test Worker", 2);
    {
        GfxDeviceNull device;
        std::atomic<int> done(0);
        for (int i = 0; i < 3; ++i)
        {
            JobFence fence;
            ScheduleJob(
                fence,
                [](void* user)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    ++*static_cast<std::atomic<int>*>(user);
                },
                &done);
            device.AddPendingJobFence(fence);
        }
        device.SyncGraphicsJobs();
        EXPECT_EQ(done.load(), 3);
        device.SyncGraphicsJobs(); // the list is empty now
    }
    DestroyJobQueue();
}
} // namespace gfxdevice_tests

namespace gfxdevice_tests
{
TEST(GfxDeviceRecording, TexturesAreKeptInCpuMemory)
{
    RecordingGfxDevice device;
    const TextureID id = device.CreateTextureID();
    uint8_t pixels[4 * 4 * 4];
    for (size_t i = 0; i < sizeof(pixels); ++i)
        pixels[i] = uint8_t(i);
    device.UploadTexture2D(id, 2, pixels, int(sizeof(pixels)), 4, 4, 4, 1, 0, 0); // RGBA32
    const RecordingGfxDevice::CpuTexture* t = device.FindTexture(id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 4);
    EXPECT_EQ(t->size, sizeof(pixels));
    EXPECT_EQ(std::memcmp(t->data, pixels, sizeof(pixels)), 0);

    // A 2x1 patch at (1, 2) replaces those two pixels only.
    const uint8_t patch[8] = {200, 201, 202, 203, 210, 211, 212, 213};
    device.UploadTextureSubData2D(id, patch, 8, 0, 1, 2, 2, 1, 4);
    EXPECT_EQ(std::memcmp(t->data + (2 * 4 + 1) * 4, patch, 8), 0);
    EXPECT_EQ(t->data[(2 * 4 + 3) * 4], uint8_t((2 * 4 + 3) * 4));
    // Outside the texture: refused, nothing written.
    device.UploadTextureSubData2D(id, patch, 8, 0, 3, 2, 2, 1, 4);
    EXPECT_EQ(t->data[(2 * 4 + 3) * 4], uint8_t((2 * 4 + 3) * 4));
    EXPECT_EQ(device.CountCalls("UploadTextureSubData2D"), 2);

    device.DeleteTexture(id);
    EXPECT_EQ(device.FindTexture(id), nullptr);
    EXPECT_EQ(device.GetTextureCount(), 0u);
    EXPECT_STREQ(device.LastCallOf("DeleteTexture").c_str(),
                 (std::string("DeleteTexture(") + std::to_string(id) + ")").c_str());
}
} // namespace gfxdevice_tests
