#pragma once
// The Metal test platform: a stand-in MTLDevice made from a profile, the stand-in bundle,
// a command queue and display surfaces with drawable textures, filled into the device's
// platform table; and a fixture that leaves the Metal globals as it found them.
#include <gtest/gtest.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/metal/MetalGlobals.h"
#include "platform/metal/MtlCommands.h"
#include "platform/metal/MtlDevice.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace metal_tests
{
// Feature-set bits of the profiles.
const uint64_t kFamily2 = uint64_t(1) << 1;
const uint64_t kFamily3 = uint64_t(1) << 4;
const uint64_t kFamily3v2 = uint64_t(1) << 7;

struct MetalTestPlatform
{
    mtl::Device* device = nullptr;
    mtl::Bundle* bundle = nullptr;
    mtl::CommandQueue* queue = nullptr;
    int32_t osVersion = 100000;
    int32_t videoMemoryMB = 512;
    double time = 0.0;
    // Display surfaces (records of the device's size, filled by the test) and the drawable.
    RenderSurfaceBase* displayColor = nullptr;
    RenderSurfaceBase* displayDepth = nullptr;
    mtl::Texture* drawable = nullptr; // handed out at each acquire
    int drawablesAcquired = 0;
    int presents = 0;
    int frameStarts = 0;
    int frameEnds = 0;

    static MetalTestPlatform*& Current()
    {
        static MetalTestPlatform* p = nullptr;
        return p;
    }
    void Install()
    {
        Current() = this;
        GfxPlatformFunctions f;
        f.getSelectedRenderingAPI = [] { return int32_t(4); };
        f.getOSVersion = [] { return Current()->osVersion; };
        f.getVideoMemoryMB = [] { return Current()->videoMemoryMB; };
        f.getTimeSinceStartup = [] { return Current()->time; };
        f.getMetalDevice = [] { return static_cast<void*>(Current()->device); };
        f.getMetalCommandQueue = [] { return static_cast<void*>(Current()->queue); };
        f.getMetalBundle = [] { return static_cast<void*>(Current()->bundle); };
        f.getMainDisplayColorSurface = [] { return Current()->displayColor; };
        f.getMainDisplayDepthSurface = [] { return Current()->displayDepth; };
        f.acquireDrawableTexture = [](RenderSurfaceBase*) -> void* {
            ++Current()->drawablesAcquired;
            return Current()->drawable;
        };
        f.notifyPresent = [](const void*) { ++Current()->presents; };
        f.startFrameRendering = [] { ++Current()->frameStarts; };
        f.endFrameRendering = [] { ++Current()->frameEnds; };
        SetGfxPlatformFunctions(f);
    }
};

class MetalTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        m_Pool = mtl::AutoreleasePoolPush();
        ResetMetalFrameCountersForTests();
        CreateTextureIdMap();
        MakePlatform(mtl::DeviceProfile());
    }
    void TearDown() override
    {
        mtl::gpu::Resume();
        mtl::gpu::WaitIdle();
        ReleasePlatform();
        SetMetalDeviceObject(nullptr);
        mtl::AutoreleasePoolPop(m_Pool);
        GfxTest::TearDown();
    }
    void MakePlatform(const mtl::DeviceProfile& profile)
    {
        ReleasePlatform();
        m_Platform.device = mtl::Device::Create(profile);
        m_Platform.bundle = mtl::Bundle::LoadMetalFramework();
        m_Platform.queue = m_Platform.device->newCommandQueue();
        m_Platform.Install();
        SetMetalDeviceObject(m_Platform.device);
        ResolveMetalClasses();
    }
    void ReleasePlatform()
    {
        mtl::Release(m_Platform.queue);
        mtl::Release(m_Platform.bundle);
        mtl::Release(m_Platform.device);
        mtl::Release(m_Platform.drawable);
        m_Platform.queue = nullptr;
        m_Platform.bundle = nullptr;
        m_Platform.device = nullptr;
        m_Platform.drawable = nullptr;
    }
    mtl::Texture* MakeTexture(mtl::PixelFormat format, uint64_t w, uint64_t h)
    {
        mtl::TextureDescriptor* d = new mtl::TextureDescriptor();
        d->pixelFormat = format;
        d->width = w;
        d->height = h;
        d->usage = mtl::TextureUsageRenderTarget | mtl::TextureUsageShaderRead;
        mtl::Texture* t = m_Platform.device->newTextureWithDescriptor(d);
        d->release();
        return t;
    }

    void* m_Pool = nullptr;
    MetalTestPlatform m_Platform;
    graphics_tests::GfxLogCapture m_Log;
};
} // namespace metal_tests

#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/MetalSurfaces.h"

namespace metal_tests
{
// A created Metal device with a display of the given size whose drawable is a BGRA8 texture.
class MetalDeviceTest : public MetalTest
{
protected:
    void SetUp() override
    {
        MetalTest::SetUp();
        CreateDevice(mtl::DeviceProfile());
    }
    void TearDown() override
    {
        DestroyDevice();
        MetalTest::TearDown();
    }
    void CreateDevice(const mtl::DeviceProfile& profile, int width = 64, int height = 32)
    {
        DestroyDevice();
        MakePlatform(profile);
        m_Width = width;
        m_Height = height;
        m_Device = static_cast<GfxDeviceMetal*>(CreateMetalDevice());
        ASSERT_NE(nullptr, m_Device);
        m_Platform.displayColor = m_Device->SetupDisplaySurface(nullptr, true, 2, 0, 0x40, width, height, 1, 1, true);
        m_Platform.displayDepth = m_Device->SetupDisplaySurface(nullptr, false, 2, 0, 0x40, width, height, 1, 1, true);
        m_Platform.drawable = MakeTexture(mtl::PixelFormatBGRA8Unorm, uint64_t(width), uint64_t(height));
        PrepareDrawable();
        m_Device->BeginFrame();
        SetBackBufferTarget();
    }
    void DestroyDevice()
    {
        if (m_Device == nullptr)
            return;
        mtl::gpu::Resume();
        m_Device->DeallocRenderSurface(m_Platform.displayColor);
        m_Device->DeallocRenderSurface(m_Platform.displayDepth);
        m_Platform.displayColor = m_Platform.displayDepth = nullptr;
        QUARN_DELETE(m_Device, kMemGfxDevice);
    }
    // The display shows its drawable once per frame.
    void PrepareDrawable()
    {
        static_cast<RenderColorSurfaceMetal*>(m_Platform.displayColor)->drawableSource = m_Platform.displayColor;
    }
    void SetBackBufferTarget()
    {
        RenderTargetSetup setup;
        std::memset(static_cast<void*>(&setup), 0, sizeof(setup));
        setup.color[0] = m_Device->GetBackBufferColorSurface();
        setup.depth = m_Device->GetBackBufferDepthSurface();
        setup.colorCount = 1;
        setup.cubemapFace = -1;
        m_Device->SetRenderTargets(setup);
    }
    RenderTargetSetup TargetSetup(RenderSurfaceBase* color, RenderSurfaceBase* depth)
    {
        RenderTargetSetup setup;
        std::memset(static_cast<void*>(&setup), 0, sizeof(setup));
        setup.color[0] = color;
        setup.depth = depth;
        setup.colorCount = color != nullptr ? 1 : 0;
        setup.cubemapFace = -1;
        return setup;
    }
    // Commits what was recorded and waits for the GPU.
    mtl::CommandBuffer* Flush()
    {
        m_Device->EndRenderPass();
        mtl::CommandBuffer* cb = mtl::Retain(m_Device->GetCommandState().commandBuffer);
        m_Device->CommitCommandBuffer(true);
        m_Device->EnsureCommandBuffer();
        return mtl::Autorelease(cb);
    }
    static mtl::RenderCommandEncoder* FirstRenderEncoder(mtl::CommandBuffer* cb)
    {
        for (mtl::CommandEncoder* e : cb->encoders())
            if (e->kind() == mtl::CommandEncoder::kRender)
                return static_cast<mtl::RenderCommandEncoder*>(e);
        return nullptr;
    }

    GfxDeviceMetal* m_Device = nullptr;
    int m_Width = 0;
    int m_Height = 0;
};
} // namespace metal_tests
