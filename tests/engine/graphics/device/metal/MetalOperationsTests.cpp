#include <cstring>
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/metal/BufferMetal.h"
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/MetalPluginInterface.h"
#include "engine/graphics/device/metal/MetalTextures.h"
#include "engine/graphics/shaders/PluginInterfaceRegistry.h"
#include "tests/engine/graphics/device/metal/MetalTestSupport.h"

namespace metal_operations_tests
{
class MetalOperationsTest : public metal_tests::MetalDeviceTest
{
protected:
    RenderColorSurfaceMetal* Color(int w, int h, int samples)
    {
        RenderColorSurfaceMetal* s = static_cast<RenderColorSurfaceMetal*>(
            m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), w, h, samples, 1, 2, 0, 0));
        m_Surfaces.push_back(s);
        return s;
    }
    void TearDown() override
    {
        SetBackBufferTarget();
        for (RenderSurfaceBase* s : m_Surfaces)
        {
            RenderSurfaceHandle h = s;
            m_Device->DestroyRenderSurface(h);
        }
        MetalDeviceTest::TearDown();
    }
    std::vector<RenderSurfaceBase*> m_Surfaces;
};

TEST_F(MetalOperationsTest, ResolvedBufferFlagIsRefusedOnAnAttachedSurfaceWithoutStoreAndResolve)
{
    ASSERT_FALSE(GetMetalCapsData(GetGraphicsCaps()).hasStoreAndMultisampleResolve);
    const std::string message = "Metal: Can't set kSurfaceUseResolvedBuffer surface flag after it has been set as an "
                                "encoder attachment if MTLStoreActionStoreAndMultisampleResolve is unsupported\n";
    RenderColorSurfaceMetal* attached = Color(8, 8, 4);
    RenderColorSurfaceMetal* other = Color(8, 8, 4);
    m_Device->SetRenderTargets(TargetSetup(attached, nullptr));
    m_Device->SetRenderSurfaceFlags(attached, kSurfaceUseResolvedBuffer | 0x10);
    EXPECT_EQ(1, m_Log.Count(message));
    EXPECT_EQ(0x10, attached->flagByte);
    m_Device->SetRenderSurfaceFlags(other, kSurfaceUseResolvedBuffer | 0x10);
    EXPECT_EQ(1, m_Log.Count(message));
    EXPECT_EQ(kSurfaceUseResolvedBuffer | 0x10, other->flagByte);
}

TEST_F(MetalOperationsTest, NamesBecomeLabels)
{
    RenderColorSurfaceMetal* msaa = Color(8, 8, 4);
    m_Device->SetRenderSurfaceName(msaa, "Camera Target");
    EXPECT_EQ("Camera Target", msaa->texture->label());
    EXPECT_EQ("Camera Target", msaa->resolveTexture->label());
    m_Device->SetTextureName(msaa->textureID, "Renamed");
    EXPECT_EQ("Renamed", GetMetalTexture(msaa->textureID)->label());
    m_Device->SetTextureName(987654, "nothing"); // no texture: nothing happens
    EXPECT_EQ(nullptr, m_Device->GetNativeComputeBufferPointer(4242));
    EXPECT_EQ(0, m_Device->GetActiveDisplay());
}

TEST_F(MetalOperationsTest, PluginInterfaceIsFoundByItsIdentifier)
{
    PluginInterfaceRegistry::Create();
    RegisterMetalPluginInterface();
    MetalPluginInterface* table = static_cast<MetalPluginInterface*>(
        PluginInterfaceRegistry::GetInterfaceSplit(kMetalPluginInterfaceGUIDHigh, kMetalPluginInterfaceGUIDLow));
    ASSERT_EQ(&GetMetalPluginInterface(), table);
    EXPECT_EQ(static_cast<void*>(m_Platform.bundle), table->MetalBundle());
    EXPECT_EQ(nullptr, table->MetalDevice()); // no global device yet

    SetRealGfxDevice(m_Device);
    EXPECT_EQ(static_cast<void*>(m_Platform.device), table->MetalDevice());
    m_Device->EnsureRenderPass();
    EXPECT_NE(nullptr, table->CurrentCommandEncoder());
    EXPECT_EQ(static_cast<void*>(m_Device->GetCommandState().commandBuffer), table->CurrentCommandBuffer());
    table->EndCurrentCommandEncoder();
    EXPECT_EQ(nullptr, table->CurrentCommandEncoder());
    RenderColorSurfaceMetal* single = Color(8, 8, 1);
    EXPECT_EQ(static_cast<void*>(single->texture), table->TextureFromRenderBuffer(single));
    EXPECT_EQ(nullptr, table->AAResolvedTextureFromRenderBuffer(single));
    EXPECT_EQ(nullptr, table->StencilTextureFromRenderBuffer(single));
    SetRealGfxDevice(nullptr);
    PluginInterfaceRegistry::Destroy();
}
} // namespace metal_operations_tests
