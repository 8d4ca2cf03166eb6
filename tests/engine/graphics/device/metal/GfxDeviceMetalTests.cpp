#include <thread>
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/MetalCaps.h"
#include "engine/graphics/device/metal/MetalScratchBuffer.h"
#include "tests/engine/graphics/device/metal/MetalTestSupport.h"

namespace gfx_device_metal_tests
{
using metal_tests::MetalDeviceTest;
using metal_tests::MetalTest;

uint32_t ReadBGRA(mtl::Texture* t, uint64_t x, uint64_t y)
{
    uint32_t px = 0;
    t->getBytes(&px, 4, mtl::MakeRegion(x, y, 0, 1, 1, 1), 0);
    return px;
}

TEST_F(MetalTest, CreateMetalDeviceNeedsTheMTLDeviceAndFillsTheCaps)
{
    mtl::Device* device = m_Platform.device;
    m_Platform.device = nullptr;
    EXPECT_EQ(nullptr, CreateMetalDevice());
    m_Platform.device = device;

    static int events[2];
    events[0] = events[1] = 0;
    GfxModuleHooks hooks;
    hooks.notifyPluginsGfxDeviceEvent = [](void*, int32_t renderer, int32_t event) {
        if (renderer == kGfxRendererMetal && event >= 0 && event < 2)
            ++events[event];
    };
    SetGfxModuleHooks(hooks);
    RegisterMetalGfxDevice();
    GfxDevice* created = GetMetalDeviceFactory()(kGfxRendererMetal);
    ASSERT_NE(nullptr, created);
    EXPECT_EQ(kGfxRendererMetal, created->GetRenderer());
    EXPECT_EQ(4, created->GetMaxBufferedFrames());
    EXPECT_STREQ("Apple", GetGraphicsCaps().vendorString.c_str());
    EXPECT_EQ(device, created->GetNativeGfxDevice());
    GfxDeviceMetal* metal = static_cast<GfxDeviceMetal*>(created);
    EXPECT_EQ(0x400000u, metal->GetScratchBuffer()->GetChunkSize());
    float ones[4];
    std::memcpy(ones, metal->GetDefaultValueBuffer()->contents(), 16);
    EXPECT_EQ(1.0f, ones[3]);
    EXPECT_EQ(1, events[0]);
    QUARN_DELETE(metal, kMemGfxDevice);
    EXPECT_EQ(1, events[1]);
}

TEST_F(MetalDeviceTest, ClearWithNoPassOpenIsALoadActionAndReachesTheDrawable)
{
    const float color[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    m_Device->Clear(1, color, 1.0f, 0);
    EXPECT_TRUE(m_Device->IsRenderPassOpen());
    EXPECT_EQ(1, m_Platform.drawablesAcquired);
    mtl::CommandBuffer* cb = Flush();
    mtl::RenderCommandEncoder* re = FirstRenderEncoder(cb);
    ASSERT_NE(nullptr, re);
    const mtl::RenderPassColorAttachmentDescriptor* a = re->descriptor()->colorAttachment(0);
    EXPECT_EQ(m_Platform.drawable, a->texture());
    EXPECT_EQ(mtl::LoadActionClear, a->loadAction);
    EXPECT_EQ(mtl::StoreActionStore, a->storeAction);
    EXPECT_EQ(0u, re->countCalls("drawPrimitives:vertexStart:vertexCount:instanceCount:"));
    EXPECT_EQ(0xFFFF0000u, ReadBGRA(m_Platform.drawable, 5, 7)); // BGRA bytes of opaque red
}

TEST_F(MetalDeviceTest, DepthClearsToOneMinusTheRequestedDepthAndStencilSeparately)
{
    RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(0, 8, 8, 1, 1, 2, 0, 0);
    RenderSurfaceBase* depth = m_Device->CreateRenderDepthSurface(0, 8, 8, 1, 2, 2, 0);
    m_Device->SetRenderTargets(TargetSetup(color, depth));
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(7, black, 1.0f, 3);
    mtl::CommandBuffer* cb = Flush();
    mtl::RenderCommandEncoder* re = FirstRenderEncoder(cb);
    ASSERT_NE(nullptr, re);
    EXPECT_EQ(0.0, re->descriptor()->depthAttachment()->clearDepth);
    float d = -1.0f;
    static_cast<RenderDepthSurfaceMetal*>(depth)->texture->getBytes(&d, 4, mtl::MakeRegion(1, 1, 0, 1, 1, 1), 0);
    EXPECT_EQ(0.0f, d);
    uint8_t s = 0;
    static_cast<RenderDepthSurfaceMetal*>(depth)->stencilTexture->getBytes(&s, 1, mtl::MakeRegion(1, 1, 0, 1, 1, 1), 0);
    EXPECT_EQ(3, s);
    RenderSurfaceHandle c = color, z = depth;
    m_Device->DestroyRenderSurface(c);
    m_Device->DestroyRenderSurface(z);
}

TEST_F(MetalDeviceTest, TargetChangeThatOnlyChangesActionsKeepsTheOldActions)
{
    RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(0, 8, 8, 1, 1, 2, 0, 0);
    RenderTargetSetup setup = TargetSetup(color, nullptr);
    setup.colorLoadAction[0] = kGfxRTLoadActionDontCare;
    m_Device->SetRenderTargets(setup);
    const uint32_t changes = m_Device->GetFrameStats().renderTargetChanges;
    setup.colorLoadAction[0] = kGfxRTLoadActionClear;
    setup.colorStoreAction[0] = 1;
    m_Device->SetRenderTargets(setup);
    EXPECT_EQ(changes, m_Device->GetFrameStats().renderTargetChanges);
    EXPECT_EQ(kGfxRTLoadActionDontCare, m_Device->GetRenderTargetSetup().colorLoadAction[0]);
    m_Device->EnsureRenderPass();
    mtl::CommandBuffer* cb = Flush();
    const mtl::RenderPassColorAttachmentDescriptor* a = FirstRenderEncoder(cb)->descriptor()->colorAttachment(0);
    EXPECT_EQ(mtl::LoadActionDontCare, a->loadAction);
    EXPECT_EQ(mtl::StoreActionStore, a->storeAction);
    RenderSurfaceHandle c = color;
    m_Device->DestroyRenderSurface(c);
}

TEST_F(MetalDeviceTest, BackBufferViewportAndScissorAreFlipped)
{
    CreateDevice(mtl::DeviceProfile(), 300, 200);
    m_Device->SetViewport(RectInt{0, 10, 100, 50});
    m_Device->SetScissorRect(RectInt{5, 0, 10, 20});
    EXPECT_EQ(10, m_Device->GetViewport().y); // the requested rectangle
    EXPECT_EQ(140, m_Device->GetAppliedViewport().y);
    EXPECT_EQ(180, m_Device->GetAppliedScissor().y);
    m_Device->EnsureRenderPass();
    m_Device->DisableScissor();
    EXPECT_FALSE(m_Device->IsScissorEnabled());
    mtl::CommandBuffer* cb = Flush();
    mtl::RenderCommandEncoder* re = FirstRenderEncoder(cb);
    ASSERT_NE(nullptr, re);
    std::vector<const mtl::RecordedCall*> viewports, scissors;
    for (const mtl::RecordedCall& c : re->calls())
    {
        if (c.name == "setViewport:")
            viewports.push_back(&c);
        if (c.name == "setScissorRect:")
            scissors.push_back(&c);
    }
    ASSERT_EQ(1u, viewports.size());
    EXPECT_EQ(140.0, viewports[0]->numbers[1]);
    EXPECT_EQ(1.0, viewports[0]->numbers[5]);
    ASSERT_EQ(2u, scissors.size()); // at pass open, then the whole target when disabled
    EXPECT_EQ(180.0, scissors[0]->numbers[1]);
    EXPECT_EQ(300.0, scissors[1]->numbers[2]);
}

TEST_F(MetalDeviceTest, ResolvedBufferFlagWithoutStoreAndResolveRendersIntoTheSingleSampleTexture)
{
    struct Case
    {
        uint64_t sets;
        bool flagged;
        bool expectResolve;
        mtl::StoreAction store;
    };
    const Case cases[] = {
        {0, false, true, mtl::StoreActionMultisampleResolve},
        {0, true, false, mtl::StoreActionStore},
        {metal_tests::kFamily3 | metal_tests::kFamily3v2, false, true, mtl::StoreActionStoreAndMultisampleResolve},
    };
    for (const Case& c : cases)
    {
        mtl::DeviceProfile p;
        p.featureSets = c.sets;
        CreateDevice(p);
        RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(0, 8, 8, 4, 1, 2, 0, 0);
        RenderColorSurfaceMetal* m = static_cast<RenderColorSurfaceMetal*>(color);
        ASSERT_NE(nullptr, m->resolveTexture);
        SetSurfaceFlagByte(color, c.flagged ? kSurfaceUseResolvedBuffer : 0);
        m_Device->SetRenderTargets(TargetSetup(color, nullptr));
        const float green[4] = {0, 1, 0, 1};
        m_Device->Clear(1, green, 1.0f, 0);
        mtl::CommandBuffer* cb = Flush();
        const mtl::RenderPassColorAttachmentDescriptor* a = FirstRenderEncoder(cb)->descriptor()->colorAttachment(0);
        EXPECT_EQ(c.store, a->storeAction);
        EXPECT_EQ(c.expectResolve ? m->resolveTexture : nullptr, a->resolveTexture());
        EXPECT_EQ(c.expectResolve ? m->texture : m->resolveTexture, a->texture());
        // Either way the single-sample texture ends up green.
        EXPECT_EQ(0xFF00FF00u, ReadBGRA(m->resolveTexture, 2, 2) | 0x00000000u) << c.sets;
        RenderSurfaceHandle h = color;
        m_Device->DestroyRenderSurface(h);
    }
}

TEST_F(MetalDeviceTest, MipmapsAreGeneratedAtPassEndAndSuspendKeepsTheSetup)
{
    RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(0, 8, 8, 1, 1, 2, 0x82, 0);
    RenderTargetSetup setup = TargetSetup(color, nullptr);
    setup.colorLoadAction[0] = kGfxRTLoadActionClear;
    m_Device->SetRenderTargets(setup);
    m_Device->EnsureRenderPass();
    m_Device->SuspendRenderPass();
    EXPECT_FALSE(m_Device->IsRenderPassOpen());
    EXPECT_EQ(color, m_Device->GetActiveRenderColorSurface(0));
    m_Device->EnsureRenderPass(); // reopens with the setup's Clear again
    mtl::CommandBuffer* cb = Flush();
    int renderPasses = 0, mipBlits = 0;
    for (mtl::CommandEncoder* e : cb->encoders())
    {
        if (e->kind() == mtl::CommandEncoder::kRender)
        {
            ++renderPasses;
            EXPECT_EQ(mtl::LoadActionClear,
                      static_cast<mtl::RenderCommandEncoder*>(e)->descriptor()->colorAttachment(0)->loadAction);
        }
        mipBlits += int(e->countCalls("generateMipmapsForTexture:"));
    }
    EXPECT_EQ(2, renderPasses); // both passes in one command buffer, in order
    EXPECT_EQ(1, mipBlits);
    // After the pass, the back buffer is target 0 again.
    EXPECT_EQ(m_Device->GetBackBufferColorSurface(), m_Device->GetRenderTargetSetup().color[0]);
    RenderSurfaceHandle h = color;
    m_Device->DestroyRenderSurface(h);
}

TEST_F(MetalDeviceTest, PresentAdvancesTheFrameAndFetchesTheDrawableOncePerFrame)
{
    const int32_t frame = GetMetalFrameCounter();
    const float c[4] = {0, 0, 1, 1};
    m_Device->Clear(1, c, 1, 0);
    m_Device->EndRenderPass();
    m_Device->EnsureRenderPass();
    EXPECT_EQ(1, m_Platform.drawablesAcquired);
    m_Device->PresentFrame();
    EXPECT_EQ(frame + 1, GetMetalFrameCounter());
    EXPECT_EQ(1, m_Platform.presents);
    EXPECT_EQ(1, m_Platform.frameEnds);
    EXPECT_EQ(1, static_cast<RenderColorSurfaceMetal*>(m_Device->GetBackBufferColorSurface())->contentsHint);
    EXPECT_NE(nullptr, m_Device->GetCommandState().commandBuffer);
    mtl::gpu::WaitIdle();
    EXPECT_EQ(frame, GetMetalLastCompletedFrame());
    EXPECT_EQ(4, m_Device->GetFrameSemaphore().GetCount());
}

TEST_F(MetalDeviceTest, FifthPresentWaitsForTheGPU)
{
    mtl::gpu::Hold();
    for (int i = 0; i < 4; ++i)
    {
        PrepareDrawable();
        m_Device->BeginFrame();
        m_Device->PresentFrame();
    }
    EXPECT_EQ(0, m_Device->GetFrameSemaphore().GetCount());
    std::atomic<bool> done{false};
    std::thread fifth([&] {
        m_Device->BeginFrame();
        m_Device->PresentFrame();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    mtl::gpu::Resume();
    fifth.join();
    EXPECT_TRUE(done.load());
    mtl::gpu::WaitIdle();
}
} // namespace gfx_device_metal_tests

namespace gfx_device_metal_tests
{
TEST_F(MetalDeviceTest, MultisampledDepthAttachmentsFollowTheResolveCaps)
{
    struct Case
    {
        const char* name;
        uint64_t sets;
        bool flagged;
        bool expectResolvedAttachment; // renders into the resolved depth texture
        mtl::StoreAction store;
    };
    const Case cases[] = {
        {"depth resolve", metal_tests::kFamily3, false, false, mtl::StoreActionMultisampleResolve},
        {"resolved buffer", 0, true, true, mtl::StoreActionDontCare},
        {"store and resolve", metal_tests::kFamily3 | metal_tests::kFamily3v2, false, false,
         mtl::StoreActionDontCare},
    };
    for (const Case& c : cases)
    {
        mtl::DeviceProfile p;
        p.featureSets = c.sets;
        CreateDevice(p);
        RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(0, 8, 8, 4, 1, 2, 0, 0);
        RenderDepthSurfaceMetal* depth =
            static_cast<RenderDepthSurfaceMetal*>(m_Device->CreateRenderDepthSurface(0, 8, 8, 4, 2, 1, 0));
        depth->flagByte = c.flagged ? kSurfaceUseResolvedBuffer : 0;
        m_Device->SetRenderTargets(TargetSetup(color, depth));
        m_Device->EnsureRenderPass();
        mtl::CommandBuffer* cb = Flush();
        const mtl::RenderPassDepthAttachmentDescriptor* a = FirstRenderEncoder(cb)->descriptor()->depthAttachment();
        EXPECT_EQ(c.store, a->storeAction) << c.name;
        if (c.expectResolvedAttachment)
        {
            ASSERT_NE(nullptr, depth->resolvedDepthTexture) << c.name; // made when the pass opened
            EXPECT_EQ(depth->resolvedDepthTexture, a->texture()) << c.name;
        }
        else
        {
            EXPECT_EQ(depth->texture, a->texture()) << c.name;
        }
        if (c.store == mtl::StoreActionMultisampleResolve)
        {
            EXPECT_EQ(depth->resolvedDepthTexture, a->resolveTexture()) << c.name;
        }
        RenderSurfaceHandle h = color, z = depth;
        m_Device->DestroyRenderSurface(h);
        m_Device->DestroyRenderSurface(z);
    }
}

TEST_F(MetalDeviceTest, SwitchingAwayFromMultisampledTargetsClearsTheirFlagsOnOlderGPUs)
{
    for (uint64_t sets : {uint64_t(0), metal_tests::kFamily3})
    {
        mtl::DeviceProfile p;
        p.featureSets = sets;
        CreateDevice(p);
        RenderSurfaceBase* msaa = m_Device->CreateRenderColorSurface(0, 8, 8, 4, 1, 2, 0, 0);
        RenderSurfaceBase* plain = m_Device->CreateRenderColorSurface(0, 8, 8, 1, 1, 2, 0, 0);
        m_Device->SetRenderTargets(TargetSetup(msaa, nullptr));
        SetSurfaceFlagByte(msaa, kSurfaceUseResolvedBuffer);
        m_Device->SetRenderTargets(TargetSetup(plain, nullptr));
        EXPECT_EQ(sets == 0 ? 0 : kSurfaceUseResolvedBuffer, MetalSurfaceFlagByte(msaa)) << sets;
        RenderSurfaceHandle a = msaa, b = plain;
        m_Device->DestroyRenderSurface(a);
        m_Device->DestroyRenderSurface(b);
    }
}

TEST_F(MetalDeviceTest, GenerateMipsSuspendsThePassAndBlits)
{
    RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(0, 8, 8, 1, 1, 2, 0x2, 0);
    m_Device->SetRenderTargets(TargetSetup(color, nullptr));
    m_Device->EnsureRenderPass();
    m_Device->GenerateMips(color);
    EXPECT_FALSE(m_Device->IsRenderPassOpen());
    EXPECT_EQ(color, m_Device->GetActiveRenderColorSurface(0));
    mtl::CommandBuffer* cb = Flush();
    ASSERT_EQ(2u, cb->encoders().size());
    EXPECT_EQ(1u, cb->encoders()[1]->countCalls("generateMipmapsForTexture:"));
    RenderSurfaceHandle h = color;
    m_Device->DestroyRenderSurface(h);
}
} // namespace gfx_device_metal_tests
