#pragma once
// A recording device installed as the global graphics device, which also hands out one fake
// vertex declaration per distinct layout and keeps a copy of every DrawBuffers call.
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace mesh_tests
{
struct RecordedDraw
{
    GfxBuffer* indexBuffer;
    std::vector<VertexStreamSource> streams;
    std::vector<DrawBuffersRange> ranges;
    VertexDeclaration* declaration;
    uint32_t channelMask;
};

class MeshRecordingDevice : public RecordingGfxDevice
{
public:
    explicit MeshRecordingDevice(int32_t renderer) : RecordingGfxDevice(renderer) {}
    ~MeshRecordingDevice() override { ReleaseHeldSheets(); }
    VertexDeclaration* GetVertexDeclaration(const ChannelInfo* channels) override
    {
        RecordingGfxDevice::GetVertexDeclaration(channels);
        std::lock_guard<std::mutex> guard(m_Lock);
        ChannelLayout layout;
        std::memcpy(&layout, channels, sizeof(layout));
        ++declarationRequests;
        lastLayout = layout;
        auto it = m_Declarations.find(layout);
        if (it == m_Declarations.end())
            it = m_Declarations
                     .emplace(layout, reinterpret_cast<VertexDeclaration*>(m_Declarations.size() * 16 + 0x1000))
                     .first;
        return it->second;
    }
    void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int streamCount,
                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl,
                     uint32_t channelMask) override
    {
        RecordingGfxDevice::DrawBuffers(indexBuffer, vertexStreams, streamCount, ranges, rangeCount, vertexDecl,
                                        channelMask);
        draws.push_back({indexBuffer, std::vector<VertexStreamSource>(vertexStreams, vertexStreams + streamCount),
                         std::vector<DrawBuffersRange>(ranges, ranges + rangeCount), vertexDecl, channelMask});
    }

    // With keepSharedSheets, a copy of every sheet handed over shared (instancing arrays); with
    // holdSharedSheets, a reference to the sheet itself, as a threaded device holds it until it
    // draws.
    void SetShaderPropertiesShared(ShaderPropertySheet* properties) override
    {
        RecordingGfxDevice::SetShaderPropertiesShared(properties);
        if (keepSharedSheets && properties != nullptr)
            sharedSheets.push_back(std::make_unique<ShaderPropertySheet>(kMemTempAlloc, *properties));
        if (holdSharedSheets && properties != nullptr)
        {
            properties->Retain();
            heldSheets.push_back(properties);
        }
    }
    void ReleaseHeldSheets()
    {
        for (ShaderPropertySheet* sheet : heldSheets)
            sheet->Release();
        heldSheets.clear();
    }

    int declarationRequests = 0;
    ChannelLayout lastLayout = {};
    std::vector<RecordedDraw> draws;
    bool keepSharedSheets = false;
    std::vector<std::unique_ptr<ShaderPropertySheet>> sharedSheets;
    bool holdSharedSheets = false;
    std::vector<ShaderPropertySheet*> heldSheets;

private:
    std::mutex m_Lock;
    std::map<ChannelLayout, VertexDeclaration*, ChannelLayoutLessFunctor> m_Declarations;
};

// Installs a MeshRecordingDevice as the global device (renderer 8) with the dynamic VBO's
// module hooks filled.
class MeshDeviceTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return 2; };
        SetGfxPlatformFunctions(platform);
        GfxModuleHooks hooks;
        FillDynamicVBOModuleHooks(hooks);
        SetGfxModuleHooks(hooks);
        RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice*
                                  { return QUARN_NEW(MeshRecordingDevice, kMemGfxDevice)(renderer); });
        device = static_cast<MeshRecordingDevice*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        GetGraphicsCaps().requiredVertexChannelMask = 0x04;
    }

    MeshRecordingDevice* device = nullptr;
};
} // namespace mesh_tests
