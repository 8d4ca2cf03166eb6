#pragma once
// A recording device installed as the global device whose draws keep a copy of the vertices
// and indices they read (the buffers live in CPU memory), with a switch for the vertex program
// and one for the dynamic VBO.
#include <cstring>
#include <vector>
#include "tests/engine/graphics/mesh/MeshDeviceFixture.h"

namespace devicedraw_tests
{
struct DrawCopy
{
    uint32_t topology;
    uint32_t channelMask;
    uint32_t stride;
    uint32_t vertexCount;
    uint32_t indexCount;
    VertexDeclaration* declaration;
    std::vector<uint8_t> vertices; // vertexCount x stride bytes from the first drawn vertex
    std::vector<uint16_t> indices;
};

class DrawCopyDevice : public mesh_tests::MeshRecordingDevice
{
public:
    explicit DrawCopyDevice(int32_t renderer) : mesh_tests::MeshRecordingDevice(renderer) {}

    bool IsShaderActive(ShaderStage stage) const override
    {
        RecordingGfxDevice::IsShaderActive(stage);
        return stage == 1 && vertexProgram;
    }
    DynamicVBO* CreateDynamicVBO() override { return noDynamicVBO ? nullptr : RecordingGfxDevice::CreateDynamicVBO(); }
    void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* decl,
                     uint32_t channelMask) override
    {
        mesh_tests::MeshRecordingDevice::DrawBuffers(indexBuffer, streams, streamCount, ranges, rangeCount, decl,
                                                     channelMask);
        for (int i = 0; i < rangeCount; ++i)
        {
            const DrawBuffersRange& r = ranges[i];
            DrawCopy c;
            c.topology = r.topology;
            c.channelMask = channelMask;
            c.stride = streams[0].stride;
            c.vertexCount = r.vertexCount;
            c.indexCount = indexBuffer != nullptr ? r.indexCount : 0;
            c.declaration = decl;
            const uint32_t first = indexBuffer != nullptr ? uint32_t(r.baseVertex) : r.firstVertex;
            const uint8_t* v = static_cast<CpuGfxBuffer*>(streams[0].buffer)->GetData();
            c.vertices.assign(v + size_t(first) * c.stride, v + size_t(first + r.vertexCount) * c.stride);
            if (indexBuffer != nullptr)
            {
                const uint8_t* ib = static_cast<CpuGfxBuffer*>(indexBuffer)->GetData() + r.firstIndexByte;
                c.indices.resize(c.indexCount);
                std::memcpy(c.indices.data(), ib, c.indexCount * 2);
            }
            copies.push_back(std::move(c));
        }
    }

    bool vertexProgram = true;
    bool noDynamicVBO = false;
    std::vector<DrawCopy> copies;
};

class DeviceDrawTest : public graphics_tests::GfxTest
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
                                  { return QUARN_NEW(DrawCopyDevice, kMemGfxDevice)(renderer); });
        device = static_cast<DrawCopyDevice*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
    }

    DrawCopyDevice* device = nullptr;
};

inline float FloatAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    float f;
    std::memcpy(&f, bytes.data() + offset, 4);
    return f;
}
} // namespace devicedraw_tests
