// A frame of the Metal device over its stand-in, called directly and through a threaded
// client: the stand-in must end with the same command lists and the same drawable memory.
#include <sstream>
#include "engine/graphics/device/metal/MetalCaps.h"
#include "engine/graphics/device/threaded/GfxDeviceClient.h"
#include "engine/graphics/device/threaded/GfxDeviceWorker.h"
#include "engine/graphics/device/threaded/GfxDeviceThreadingHooks.h"
#include "tests/engine/graphics/device/metal/MetalTestSupport.h"

namespace threaded_tests
{
namespace metalframe_detail
{
// Keeps every command buffer that a present ends.
class CapturingMetalDevice : public GfxDeviceMetal
{
public:
    explicit CapturingMetalDevice(mtl::Device* device) : GfxDeviceMetal(device) {}
    void PresentFrame() override
    {
        if (mtl::CommandBuffer* cb = GetCommandState().commandBuffer)
            Captured().push_back(mtl::Retain(cb));
        GfxDeviceMetal::PresentFrame();
    }
    static std::vector<mtl::CommandBuffer*>& Captured()
    {
        static std::vector<mtl::CommandBuffer*> list;
        return list;
    }
};

struct FrameFixtureState
{
    metal_tests::MetalTestPlatform* platform = nullptr;
    int width = 64;
    int height = 32;
};
FrameFixtureState g_Frame;

GfxDevice* CreateCapturingDevice()
{
    ResolveMetalClasses();
    mtl::Device* device = static_cast<mtl::Device*>(GetGfxPlatformFunctions().getMetalDevice());
    SetMetalDeviceObject(device);
    InitMetalCaps(GetGraphicsCaps(), device);
    CapturingMetalDevice* metal = QUARN_NEW_ALIGNED(CapturingMetalDevice, kMemGfxDevice, 16)(device);
    metal_tests::MetalTestPlatform& p = *g_Frame.platform;
    p.displayColor = metal->SetupDisplaySurface(nullptr, true, 2, 0, 0x40, g_Frame.width, g_Frame.height, 1, 1, true);
    p.displayDepth = metal->SetupDisplaySurface(nullptr, false, 2, 0, 0x40, g_Frame.width, g_Frame.height, 1, 1, true);
    static_cast<RenderColorSurfaceMetal*>(p.displayColor)->drawableSource = p.displayColor;
    return metal;
}

// One frame: clear, state changes, buffer upload and draws, present.
void RunFrame(GfxDevice& d)
{
    d.BeginFrame();
    RenderTargetSetup setup;
    std::memset(static_cast<void*>(&setup), 0, sizeof(setup));
    setup.color[0] = d.GetBackBufferColorSurface();
    setup.depth = d.GetBackBufferDepthSurface();
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    d.SetRenderTargets(setup);
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    d.Clear(3, color, 1.0f, 0);
    d.SetViewport(RectInt{0, 0, 32, 16});
    GfxBlendState blend;
    std::memset(&blend, 0, sizeof(blend));
    blend.renderTarget[0].writeMask = 15;
    d.SetBlendState(d.CreateBlendState(blend));
    GfxBufferDesc desc{192, kGfxBufferTargetVertex, 0, 12, 0, 0};
    float vertices[48];
    for (int i = 0; i < 48; ++i)
        vertices[i] = float(i);
    GfxBuffer* vb = d.CreateBuffer(desc, vertices, 0);
    VertexStreamSource stream{vb, 12};
    DrawBuffersRange range{0, 0, 0, 0, 0, 3, 1, 0};
    ChannelInfo channels[8];
    std::memset(channels, 0, sizeof(channels));
    channels[0].dimension = 3;
    VertexDeclaration* decl = d.GetVertexDeclaration(channels);
    for (int i = 0; i < 4; ++i)
    {
        Matrix4x4f world;
        world.SetIdentity();
        world.m_Data[12] = float(i);
        d.SetWorldMatrix(world);
        d.DrawBuffers(nullptr, &stream, 1, &range, 1, decl, 1);
    }
    d.EndFrame();
    d.PresentFrame();
    d.DeleteBuffer(vb);
}

std::string Describe(const std::vector<mtl::CommandBuffer*>& buffers)
{
    std::ostringstream out;
    for (mtl::CommandBuffer* cb : buffers)
    {
        out << "buffer\n";
        for (mtl::CommandEncoder* e : cb->encoders())
        {
            out << " encoder " << int(e->kind()) << "\n";
            for (const mtl::RecordedCall& call : e->calls())
            {
                out << "  " << call.name;
                for (double n : call.numbers)
                    out << " " << n;
                out << " objects=" << call.objects.size() << "\n";
            }
        }
    }
    return out.str();
}
} // namespace metalframe_detail

class MetalFrameTest : public metal_tests::MetalTest
{
protected:
    struct Result
    {
        std::string commands;
        std::vector<uint8_t> drawable;
    };
    void SetUp() override
    {
        MetalTest::SetUp();
        metalframe_detail::g_Frame.platform = &m_Platform;
        // The worker runs every command in a pool of the stand-in's runtime.
        GfxDeviceThreadingHooks hooks;
        hooks.autoreleasePoolPush = [] { return mtl::AutoreleasePoolPush(); };
        hooks.autoreleasePoolPop = [](void* token) { mtl::AutoreleasePoolPop(token); };
        SetGfxDeviceThreadingHooks(hooks);
        RegisterMetalDeviceFactory([](int32_t) { return metalframe_detail::CreateCapturingDevice(); });
    }
    void TearDown() override
    {
        SetGfxDeviceThreadingHooks(GfxDeviceThreadingHooks());
        MetalTest::TearDown();
    }
    Result Finish()
    {
        mtl::gpu::WaitIdle();
        Result r;
        std::vector<mtl::CommandBuffer*>& captured = metalframe_detail::CapturingMetalDevice::Captured();
        r.commands = metalframe_detail::Describe(captured);
        for (mtl::CommandBuffer* cb : captured)
            mtl::Release(cb);
        captured.clear();
        r.drawable.resize(size_t(64 * 32 * 4));
        m_Platform.drawable->getBytes(r.drawable.data(), 64 * 4, mtl::MakeRegion(0, 0, 0, 64, 32, 1), 0);
        return r;
    }
    void FreshDrawable()
    {
        mtl::Release(m_Platform.drawable);
        m_Platform.drawable = MakeTexture(mtl::PixelFormatBGRA8Unorm, 64, 32);
    }
    // Display surfaces belong to the device: freed before it goes.
    static void ReleaseDisplay(GfxDevice& real, metal_tests::MetalTestPlatform& p)
    {
        real.DeallocRenderSurface(p.displayColor);
        real.DeallocRenderSurface(p.displayDepth);
        p.displayColor = p.displayDepth = nullptr;
    }
};

TEST_F(MetalFrameTest, ThreadedClientLeavesTheSameCommandsAndMemoryAsDirectCalls)
{
    FreshDrawable();
    GfxDevice* direct = metalframe_detail::CreateCapturingDevice();
    ASSERT_NE(nullptr, direct);
    metalframe_detail::RunFrame(*direct);
    ReleaseDisplay(*direct, m_Platform);
    QuarnDeleteObject(direct, kMemGfxDevice); // commits the open command buffer
    const Result expected = Finish();
    ASSERT_NE(std::string::npos, expected.commands.find("encoder 0"));

    // A device leaves its last command buffer enqueued on its queue: a fresh queue (and
    // stand-in device) for the second run.
    MakePlatform(mtl::DeviceProfile());
    FreshDrawable();
    GfxDeviceClient* client =
        static_cast<GfxDeviceClient*>(GfxDeviceClient::Create(kGfxRendererMetal, kGfxCreateThreaded));
    ASSERT_NE(nullptr, client);
    metalframe_detail::RunFrame(*client);
    client->AcquireThreadOwnership();
    ReleaseDisplay(*client->GetRealDevice(), m_Platform);
    client->ReleaseThreadOwnership();
    QuarnDeleteObject(client, kMemGfxDevice);
    const Result actual = Finish();

    EXPECT_EQ(expected.commands, actual.commands);
    size_t cleared = 0;
    for (uint8_t b : expected.drawable)
        cleared += b != 0 ? 1 : 0;
    EXPECT_GT(cleared, 0u);
    EXPECT_EQ(expected.drawable, actual.drawable);
}
} // namespace threaded_tests
