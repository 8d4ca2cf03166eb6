#include "engine/graphics/shaders/GraphicsHelper.h"

#include <cstring>
#include "engine/core/geometry/ChannelInfo.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderRuntime.h"

namespace
{
InternalClearShaderFunc gInternalClearShader = nullptr;

struct BlitVertex
{
    float x, y, z, u, v;
};
static_assert(sizeof(BlitVertex) == 20, "blit vertices are 20 bytes");
} // namespace

void SetInternalClearShaderHook(InternalClearShaderFunc hook)
{
    gInternalClearShader = hook;
}

namespace GraphicsHelper
{
void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil, ShaderPropertySheet* properties)
{
    GfxDevice* device = CurrentShaderDevice();
    if (device == nullptr)
        return;
    const RectInt viewport = device->GetViewport();
    const int level = device->GetState().activeMipLevel;
    int width = device->GetActiveRenderTargetWidth() >> (level > 0 ? level : 0);
    int height = device->GetActiveRenderTargetHeight() >> (level > 0 ? level : 0);
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const bool full = viewport.x == 0 && viewport.y == 0 && viewport.width == width && viewport.height == height;
    if ((!caps.clearsLimitedToViewport && !full) || caps.clearsRequireDraw)
    {
        ClearWithQuad(clearFlags, color, properties);
        return;
    }
    device->Clear(clearFlags, color, depth, stencil);
}

void ClearWithQuad(uint32_t clearFlags, const float color[4], ShaderPropertySheet* properties)
{
    GfxDevice* device = CurrentShaderDevice();
    ShaderKit::RuntimeShader* shader = gInternalClearShader != nullptr ? gInternalClearShader() : nullptr;
    ShaderKit::SubShader* sub = shader != nullptr ? shader->GetActiveSubShader() : nullptr;
    if (device == nullptr || sub == nullptr || sub->GetPassCount() != 8)
        return;
    const Matrix4x4f world = device->GetWorldMatrix();
    const Matrix4x4f view = device->GetViewMatrix();
    const Matrix4x4f projection = device->GetProjectionMatrix();

    Matrix4x4f ortho;
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetProjectionMatrix(ortho);
    device->SetViewMatrix(identity);
    device->SetWorldMatrix(identity);

    ShaderPassContext context;
    const int32_t channels =
        sub->GetPass(int(clearFlags & 7))->ApplyPass(0, properties, context, nullptr, int(clearFlags & 7), nullptr, nullptr);
    const bool wire = device->GetWireframe();
    device->SetWireframe(false);
    device->ImmediateBegin(kPrimitiveQuads, uint32_t(channels));
    device->ImmediateColor(color[0], color[1], color[2], color[3]);
    device->ImmediateVertex(0.0f, 0.0f, -100.0f);
    device->ImmediateVertex(0.0f, 1.0f, -100.0f);
    device->ImmediateVertex(1.0f, 1.0f, -100.0f);
    device->ImmediateVertex(1.0f, 0.0f, -100.0f);
    device->ImmediateEnd();
    device->SetWireframe(wire);
    device->SetWorldMatrix(world);
    device->SetViewMatrix(view);
    device->SetProjectionMatrix(projection);
}

bool FillBlitQuad(GfxDevice& device, bool flip, const BlitRect& source, DynamicVBOChunkHandle& chunk)
{
    DynamicVBO* vbo = device.GetDynamicVBO();
    if (vbo == nullptr || !vbo->GetChunk(sizeof(BlitVertex), 4, 0, kPrimitiveQuads, chunk) || chunk.vbPtr == nullptr)
        return false;
    float ta = source.y;
    float tb = source.y + source.height;
    if (flip)
    {
        const float t = ta;
        ta = tb;
        tb = t;
    }
    const BlitVertex vertices[4] = {{0.0f, 0.0f, 0.1f, source.x, ta},
                                    {0.0f, 1.0f, 0.1f, source.x, tb},
                                    {1.0f, 1.0f, 0.1f, source.x + source.width, tb},
                                    {1.0f, 0.0f, 0.1f, source.x + source.width, ta}};
    std::memcpy(chunk.vbPtr, vertices, sizeof(vertices));
    vbo->ReleaseChunk(chunk, 4, 0);
    return true;
}

void DrawBlitQuad(GfxDevice& device, uint32_t channelMask, const DynamicVBOChunkHandle& chunk)
{
    DynamicVBO* vbo = device.GetDynamicVBO();
    if (vbo == nullptr)
        return;
    // The blit vertex format: position and the first texture coordinates (channel mask 9).
    ChannelInfo channels[8];
    std::memset(channels, 0, sizeof(channels));
    channels[0] = {0, 0, 0, 3};
    channels[3] = {0, 12, 0, 2};
    VertexDeclaration* declaration = device.GetVertexDeclaration(channels);
    vbo->DrawChunk(chunk, channelMask, 9u, declaration, nullptr, 0);
}

void PrepareStageParameters(dynamic_array<uint8_t>& buffer, GpuProgram* programs[6],
                            const GpuProgramParameters* parameters[6], const uint8_t* data[6],
                            ShaderSubProgram* const stages[6], const ShaderPropertySheet* material,
                            const ShaderPropertySheet* context)
{
    size_t offsets[6];
    for (int i = 0; i < 6; ++i)
    {
        programs[i] = nullptr;
        parameters[i] = nullptr;
        data[i] = nullptr;
        offsets[i] = size_t(-1);
        if (stages[i] == nullptr)
            continue;
        offsets[i] = buffer.size();
        if (stages[i]->m_Parameters != nullptr)
        {
            bool missing = false;
            PrepareValues(*stages[i]->m_Parameters, material, context, buffer, nullptr, &missing);
        }
        programs[i] = stages[i]->GetGpuProgram();
        parameters[i] = stages[i]->m_Parameters;
    }
    // Pointers only now: the appends above may have moved the buffer.
    for (int i = 0; i < 6; ++i)
        if (stages[i] != nullptr && offsets[i] < buffer.size())
            data[i] = buffer.data() + offsets[i];
}

bool SetRenderTargets(GfxDevice& device, int colorCount, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                      int mipLevel, int cubeFace, int depthSlice, uint32_t flags)
{
    // Counts come from command buffers filled by scripts: a larger one would write past the set-up.
    if (colorCount < 0 || colorCount > kMaxSupportedRenderTargets)
    {
        ErrorStringMsg("Invalid render target count %d (at most %d)", colorCount, int(kMaxSupportedRenderTargets));
        return false;
    }
    RenderTargetSetup setup;
    std::memset(&setup, 0, sizeof(setup));
    setup.colorCount = colorCount;
    for (int i = 0; i < colorCount; ++i)
    {
        setup.color[i] = colors[i];
        if (colors[i] != nullptr)
        {
            setup.colorLoadAction[i] = colors[i]->loadAction;
            setup.colorStoreAction[i] = colors[i]->storeAction;
            colors[i]->loadAction = 0;
            colors[i]->storeAction = 0;
        }
    }
    setup.depth = depth;
    if (depth != nullptr)
    {
        setup.depthLoadAction = depth->loadAction;
        setup.depthStoreAction = depth->storeAction;
        depth->loadAction = 0;
        depth->storeAction = 0;
    }
    setup.mipLevel = mipLevel;
    setup.cubemapFace = cubeFace;
    setup.depthSlice = depthSlice;
    setup.flags = flags;
    device.SetRenderTargets(setup);
    return true;
}
} // namespace GraphicsHelper
