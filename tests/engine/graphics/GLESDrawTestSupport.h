#pragma once
// The steps every real-pixel drawing test on the headless OpenGL ES device repeats: buffers of
// one full-target triangle, the back buffer bound and cleared with depth and culling off, one
// program on the vertex slot, identity view and projection, and the pixels read back.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <vector>
#include "engine/core/geometry/ChannelInfo.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"

namespace glesdraw_tests
{
// A vertex and a 16-bit index buffer holding the given bytes.
inline void CreateDrawBuffers(GfxDevice& device, const void* vertices, uint32_t vertexBytes, const uint16_t* indices,
                              uint32_t indexBytes, GfxBuffer*& vertexBuffer, GfxBuffer*& indexBuffer)
{
    GfxBufferDesc vd;
    std::memset(&vd, 0, sizeof(vd));
    vd.size = vertexBytes;
    vd.target = kGfxBufferTargetVertex;
    vertexBuffer = device.CreateBuffer(vd, vertices, 0);
    GfxBufferDesc id = vd;
    id.size = indexBytes;
    id.target = kGfxBufferTargetIndex;
    indexBuffer = device.CreateBuffer(id, indices, 0);
}

// Position float3 at 0; with `colour` unorm8 x4 at 12; with `uv` the first coordinates, float2 at 16.
inline VertexDeclaration* DeclareVertex(GfxDevice& device, bool colour, bool uv)
{
    ChannelInfo channels[8];
    std::memset(channels, 0, sizeof(channels));
    channels[0] = {0, 0, 0, 3};
    if (colour)
        channels[2] = {0, 12, 2, 4};
    if (uv)
        channels[3] = {0, 16, 0, 2};
    return device.GetVertexDeclaration(channels);
}

// The back buffer as the only target, cleared to transparent black; depth never written and
// always passing, no culling.
inline void BindBackBuffer(GfxDevice& device, const headlessgles::BackBuffer& backBuffer, int size)
{
    RenderTargetSetup setup;
    std::memset(&setup, 0, sizeof(setup));
    setup.color[0] = backBuffer.color;
    setup.colorCount = 1;
    setup.depth = backBuffer.depth;
    setup.cubemapFace = -1;
    device.SetRenderTargets(setup);
    device.SetViewport(RectInt{0, 0, size, size});
    const float clear[4] = {0, 0, 0, 0};
    device.Clear(1, clear, 1.0f, 0);
    GfxDepthState depth = {0, 8};
    device.SetDepthState(device.CreateDepthState(depth));
    GfxRasterState raster = {0, 0, 0.0f};
    device.SetRasterState(device.CreateRasterState(raster));
}

// One program (a linked pair sits on the vertex slot) with its parameters and value blob.
inline void SetPassProgram(GfxThreadableDevice& device, GpuProgram* program, const GpuProgramParameters* params,
                           const uint8_t* blob)
{
    GpuProgram* programs[kShaderStageCount] = {};
    const GpuProgramParameters* sets[kShaderStageCount] = {};
    const uint8_t* blobs[kShaderStageCount] = {};
    programs[1] = program;
    sets[1] = params;
    blobs[1] = blob;
    device.SetGpuProgramsForPass(programs, sets, blobs);
}

inline void SetIdentityViewProjection(GfxDevice& device)
{
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);
    device.SetProjectionMatrix(identity);
    device.UpdateViewProjectionMatrix();
}

// A triangle-list range of `indexCount` indices over `vertexCount` vertices, from the start.
inline DrawBuffersRange TriangleRange(uint32_t indexCount, uint32_t vertexCount)
{
    DrawBuffersRange range;
    std::memset(&range, 0, sizeof(range));
    range.indexCount = indexCount;
    range.vertexCount = vertexCount;
    return range;
}

// The whole size x size target as RGBA rows, row 0 at the bottom; unread bytes stay 0xCD.
inline std::vector<uint8_t> ReadBack(GfxDevice& device, int size)
{
    std::vector<uint8_t> pixels(size_t(size) * size * 4, 0xCD);
    EXPECT_TRUE(device.CaptureScreenshot(0, 0, size, size, pixels.data()));
    return pixels;
}

inline std::vector<uint8_t> ReadPixel(GfxDevice& device, int size, int x, int y)
{
    const std::vector<uint8_t> pixels = ReadBack(device, size);
    const size_t i = (size_t(y) * size + size_t(x)) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}
// What the fixtures made on the device, released while it still exists.
inline void ReleaseDrawObjects(GfxDeviceGLES& device, GpuProgram* program, GpuProgramParameters* params,
                               GfxBuffer* vertexBuffer, GfxBuffer* indexBuffer, headlessgles::BackBuffer& backBuffer)
{
    if (program)
        device.DestroyGpuProgram(program);
    if (params)
        DestroyGpuProgramParameters(params);
    device.DeleteBuffer(vertexBuffer);
    device.DeleteBuffer(indexBuffer);
    headlessgles::DestroyBackBuffer(device, backBuffer);
}
} // namespace glesdraw_tests
