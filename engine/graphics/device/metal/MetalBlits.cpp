// GfxDeviceMetal: clears inside a pass, the final blitter, texture copies and resolves.
#include "engine/graphics/device/metal/MetalBlits.h"
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/GpuProgramMetal.h"
#include "engine/graphics/device/metal/MetalCaps.h"
#include "engine/graphics/device/metal/MetalCommandState.h"
#include "engine/graphics/device/metal/MetalConstantMemory.h"
#include "engine/graphics/device/metal/MetalGlobals.h"
#include "engine/graphics/device/metal/MetalSurfaces.h"
#include "engine/graphics/device/metal/MetalTextures.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "platform/metal/MtlCommands.h"
#include "platform/metal/MtlDevice.h"
#include "platform/metal/MtlStates.h"

const char kMetalClearShaderSource[1591] = R"MTL(#include <metal_stdlib>
using namespace metal;
struct Globals_Type
{
    float4 hlslcc_mtx4x4quarn_ObjectToWorld[4];
    float4 hlslcc_mtx4x4quarn_MatrixVP[4];
};
struct Mtl_VertexIn
{
    float4 POSITION0 [[ attribute(0) ]] ;
    half4 COLOR0 [[ attribute(1) ]] ;
};
struct Mtl_VertexOut
{
    float4 mtl_Position [[ position ]];
    half4 COLOR0 [[ user(COLOR0) ]];
};
vertex Mtl_VertexOut mtlClearVertexShader(
    constant Globals_Type& Globals [[ buffer(0) ]],
    Mtl_VertexIn input [[ stage_in ]])
{
    Mtl_VertexOut output;
    float4 u_xlat0;
    float4 u_xlat1;
    u_xlat0 = input.POSITION0.yyyy * Globals.hlslcc_mtx4x4quarn_ObjectToWorld[1];
    u_xlat0 = Globals.hlslcc_mtx4x4quarn_ObjectToWorld[0] * input.POSITION0.xxxx + u_xlat0;
    u_xlat0 = Globals.hlslcc_mtx4x4quarn_ObjectToWorld[2] * input.POSITION0.zzzz + u_xlat0;
    u_xlat0 = u_xlat0 + Globals.hlslcc_mtx4x4quarn_ObjectToWorld[3];
    u_xlat1 = u_xlat0.yyyy * Globals.hlslcc_mtx4x4quarn_MatrixVP[1];
    u_xlat1 = Globals.hlslcc_mtx4x4quarn_MatrixVP[0] * u_xlat0.xxxx + u_xlat1;
    u_xlat1 = Globals.hlslcc_mtx4x4quarn_MatrixVP[2] * u_xlat0.zzzz + u_xlat1;
    output.mtl_Position = Globals.hlslcc_mtx4x4quarn_MatrixVP[3] * u_xlat0.wwww + u_xlat1;
    output.COLOR0 = input.COLOR0;
    return output;
}
struct Mtl_FragmentIn
{
    half4 COLOR0 [[ user(COLOR0) ]] ;
};
struct Mtl_FragmentOut
{
    half4 SV_Target0 [[ color(0) ]];
};
fragment Mtl_FragmentOut mtlClearFragmentShader(
    Mtl_FragmentIn input [[ stage_in ]])
{
    Mtl_FragmentOut output;
    output.SV_Target0 = input.COLOR0;
    return output;
}
)MTL";
const char kMetalFinalBlitSource[658] = R"MTL(#include <metal_stdlib>
using namespace metal;
struct AppData
{
    float4 in_pos [[attribute(0)]];
};
struct VProgOutput
{
    float4 out_pos [[position]];
    float2 texcoord;
};
struct FShaderOutput
{
    half4 frag_data [[color(0)]];
};
vertex VProgOutput vprog(AppData input [[stage_in]])
{
    VProgOutput out = { float4(input.in_pos.xy, 0, 1), input.in_pos.zw };
    return out;
}
constexpr sampler blit_tex_sampler(address::clamp_to_edge, filter::linear);
fragment FShaderOutput fshader(VProgOutput input [[stage_in]], texture2d<half> tex [[texture(0)]])
{
    FShaderOutput out = { tex.sample(blit_tex_sampler, input.texcoord) };
    return out;
}
)MTL";

namespace metalblits_detail
{
const float kBlitVertices[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, -1, 1, 1, 1, 1, 1, 0};
const uint16_t kBlitIndices[6] = {0, 1, 2, 2, 3, 0};
const char kClearProgramName[] = "Hidden/InternalClearMetal";
// The clear programs' value blobs: no globals, no values in the vertex program's "Globals" (the
// matrices are the per-draw built-ins), no textures, no buffers, no slot items.
const uint32_t kClearVertexValueBlob[6] = {0xFFFF, 0xFFFF, 0, 0xFFFFFFFFu, 0, 0};
const uint32_t kClearFragmentValueBlob[5] = {0xFFFF, 0, 0xFFFFFFFFu, 0, 0};
} // namespace metalblits_detail

MetalFinalBlitter& GetMetalScreenBlitter()
{
    static MetalFinalBlitter blitter;
    return blitter;
}

namespace metalblits_detail
{
void ReleaseScreenBlitter(void*)
{
    ReleaseMetalFinalBlitter(GetMetalScreenBlitter());
}
// The screen's blitter lives until the runtime's clean-up.
RegisterRuntimeInitializeAndCleanup g_ScreenBlitterRegistration(nullptr, &ReleaseScreenBlitter, 1);
} // namespace metalblits_detail

void ReleaseMetalFinalBlitter(MetalFinalBlitter& b)
{
    mtl::Release(b.vertexFunction);
    mtl::Release(b.fragmentFunction);
    mtl::Release(b.vertexBuffer);
    mtl::Release(b.indexBuffer);
    mtl::Release(b.pipeline);
    mtl::Release(b.vertexDescriptor);
    mtl::Release(b.target);
    b = MetalFinalBlitter();
}

bool PrepareFinalBlit(MetalFinalBlitter& b, mtl::Texture* target)
{
    namespace d = metalblits_detail;
    mtl::Device* device = GetMetalDeviceObject();
    if (!b.prepared && device != nullptr)
    {
        b.prepared = true;
        if (mtl::Library* library = CompileMetalLibrary(kMetalFinalBlitSource, sizeof(kMetalFinalBlitSource), true))
        {
            b.vertexFunction = library->newFunctionWithName("vprog");
            b.fragmentFunction = library->newFunctionWithName("fshader");
            library->release();
        }
        b.vertexBuffer = device->newBufferWithBytes(d::kBlitVertices, sizeof(d::kBlitVertices), 0);
        b.indexBuffer = device->newBufferWithBytes(d::kBlitIndices, sizeof(d::kBlitIndices), 0);
        b.vertexDescriptor = new mtl::VertexDescriptor();
        b.vertexDescriptor->attribute(0)->format = 31; // Float4
        b.vertexDescriptor->attribute(0)->offset = 0;
        b.vertexDescriptor->attribute(0)->bufferIndex = 0;
        b.vertexDescriptor->layout(0)->stride = 16;
        b.vertexDescriptor->layout(0)->stepFunction = 1;
        b.vertexDescriptor->layout(0)->stepRate = 1;
    }
    if (target != nullptr && device != nullptr &&
        (b.target == nullptr || b.target->pixelFormat() != target->pixelFormat() || b.pipeline == nullptr))
    {
        mtl::Release(b.pipeline);
        b.pipeline = nullptr;
        mtl::RenderPipelineDescriptor* desc = new mtl::RenderPipelineDescriptor();
        desc->sampleCount = 1;
        desc->colorAttachment(0)->pixelFormat = target->pixelFormat();
        desc->colorAttachment(0)->blendingEnabled = false;
        desc->setVertexFunction(b.vertexFunction);
        desc->setFragmentFunction(b.fragmentFunction);
        desc->setVertexDescriptor(b.vertexDescriptor);
        desc->setLabel("Final Blit");
        mtl::Error* error = nullptr;
        b.pipeline = device->newRenderPipelineStateWithDescriptor(desc, &error);
        if (error != nullptr)
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                                "Metal: Error creating pipeline state: %s\n%s\n", error->localizedDescription().c_str(),
                                error->localizedFailureReason().c_str());
        desc->release();
    }
    if (target != nullptr)
        mtl::Assign(b.target, target);
    return b.vertexFunction != nullptr;
}

void BlitTexture(MetalFinalBlitter& b, GfxDeviceMetal& device, mtl::Texture* source, unsigned sourceSlice,
                 unsigned sourceLevel, unsigned targetSlice, unsigned targetLevel)
{
    if (source == nullptr || b.target == nullptr || b.pipeline == nullptr || b.vertexBuffer == nullptr)
        return;
    mtl::Texture* view = nullptr;
    if (sourceSlice != 0 || sourceLevel != 0 || source->textureType() != mtl::TextureType2D)
    {
        if (!GetMetalCapsData(GetGraphicsCaps()).hasTextureViewSliceLevel)
        {
            WriteLogEntry("Metal: device doesn't support creating texture view with specific slice and level, "
                          "skipping blit\n",
                          0, __FILE__, __LINE__, kLogModeError, 0);
            return;
        }
        view = source->newTextureViewWithPixelFormat(source->pixelFormat(), mtl::TextureType2D,
                                                     mtl::Range{sourceLevel, 1}, mtl::Range{sourceSlice, 1});
        if (view == nullptr)
            return;
        source = view;
    }
    MetalCommandState& command = device.GetCommandState();
    device.EnsureCommandBuffer();
    if (command.commandBuffer == nullptr)
    {
        mtl::Release(view);
        return;
    }
    if (command.renderEncoder != nullptr)
        EndRenderEncoder(command);
    EndBlitOrComputeEncoder(command);
    mtl::RenderPassDescriptor* pass = new mtl::RenderPassDescriptor();
    mtl::RenderPassColorAttachmentDescriptor* color = pass->colorAttachment(0);
    color->setTexture(b.target);
    color->slice = targetSlice;
    color->level = targetLevel;
    color->loadAction = mtl::LoadActionDontCare;
    color->storeAction = mtl::StoreActionStore;
    BeginRenderEncoder(command, pass);
    pass->release();
    mtl::RenderCommandEncoder* encoder = command.renderEncoder;
    if (encoder != nullptr)
    {
        encoder->setRenderPipelineState(b.pipeline);
        encoder->setCullMode(0);
        encoder->setVertexBuffer(b.vertexBuffer, 0, 0);
        encoder->setFragmentTexture(source, 0);
        encoder->drawIndexedPrimitives(3, 6, 0, b.indexBuffer, 0, 1);
        EndRenderEncoder(command);
    }
    mtl::Release(view);
}

void BlitTextureId(MetalFinalBlitter& b, GfxDeviceMetal& device, unsigned textureId)
{
    mtl::Texture* texture = nullptr;
    {
        ReadWriteSpinLock::AutoReadLock lock(GetTextureIdMapLock());
        texture = mtl::Retain(GetMetalTexture(TextureID(textureId)));
    }
    if (texture == nullptr)
        return;
    BlitTexture(b, device, texture, 0, 0, 0, 0);
    texture->release();
}

// --- Device: clears ---------------------------------------------------------------------------

void GfxDeviceMetal::CreateClearResources()
{
    if (m_ClearResourcesMade)
        return;
    m_ClearResourcesMade = true;
    namespace d = metalblits_detail;
    GpuProgramMetal* vs = QUARN_NEW(GpuProgramMetal, kMemGfxDevice)();
    if (vs->CreateFromSource(1, kMetalClearShaderSource, sizeof(kMetalClearShaderSource), "mtlClearVertexShader"))
    {
        vs->SetName(d::kClearProgramName);
        // Position at attribute 0, colour at attribute 1.
        for (int i = 0; i < 8; ++i)
            vs->m_BindingGroups[i / 4][i % 4] = i == 0 ? 0 : (i == 2 ? 1 : -1);
        m_ClearVS = vs;
    }
    else
        QUARN_DELETE(vs, kMemGfxDevice);
    GpuProgramMetal* fs = QUARN_NEW(GpuProgramMetal, kMemGfxDevice)();
    if (fs->CreateFromSource(2, kMetalClearShaderSource, sizeof(kMetalClearShaderSource), "mtlClearFragmentShader"))
    {
        fs->SetName(d::kClearProgramName);
        m_ClearFS = fs;
    }
    else
        QUARN_DELETE(fs, kMemGfxDevice);
    GpuProgramCreateOutput output;
    m_ClearVP = CreateGpuProgramParameters(output);
    const int32_t cb = AddConstantBuffer(*m_ClearVP, "Globals", 128, 0, nullptr);
    AddMatrixParam(*m_ClearVP, "quarn_ObjectToWorld", 0, 0, 0, 4, 4, cb, nullptr);
    AddMatrixParam(*m_ClearVP, "quarn_MatrixVP", 64, 0, 0, 4, 4, cb, nullptr);
    FinishParams(*m_ClearVP);
    m_ClearFP = CreateGpuProgramParameters(output);
    FinishParams(*m_ClearFP);
}

void GfxDeviceMetal::DestroyClearResources()
{
    if (m_ClearVS != nullptr)
        QUARN_DELETE(m_ClearVS, kMemGfxDevice);
    if (m_ClearFS != nullptr)
        QUARN_DELETE(m_ClearFS, kMemGfxDevice);
    if (m_ClearVP != nullptr)
        DestroyGpuProgramParameters(m_ClearVP);
    if (m_ClearFP != nullptr)
        DestroyGpuProgramParameters(m_ClearFP);
    m_ClearVS = m_ClearFS = nullptr;
    m_ClearVP = m_ClearFP = nullptr;
    m_ClearResourcesMade = false;
    ReleaseMetalFinalBlitter(m_ConversionBlitter);
}

void GfxDeviceMetal::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    // With no pass open the clear is the new pass's load actions.
    if (!m_RenderPassOpen)
    {
        OpenRenderPass(clearFlags, color, depth, stencil);
        return;
    }
    CreateClearResources();
    ClearWithDraw(clearFlags, color);
}

void GfxDeviceMetal::ClearWithDraw(uint32_t flags, const float color[4])
{
    namespace d = metalblits_detail;
    const DeviceBlendState* savedBlend = m_BlendState;
    const DeviceRasterState* savedRaster = m_RasterState;
    const DeviceDepthState* savedDepth = m_DepthState;
    const DeviceStencilState* savedStencil = m_StencilState;
    const int32_t savedRef = m_StencilRef;
    m_Constants->SaveSet();
    GpuProgram* savedPrograms[kShaderStageCount] = {};
    const GpuProgramParameters* savedParams[kShaderStageCount] = {};
    for (int s = 1; s < kShaderStageCount; ++s)
    {
        savedPrograms[s] = m_Programs[s];
        savedParams[s] = m_Params[s];
        m_Programs[s] = nullptr;
        m_Params[s] = nullptr;
    }
    {
        GpuProgram* programs[kShaderStageCount] = {nullptr, m_ClearVS, m_ClearFS, nullptr, nullptr, nullptr};
        const GpuProgramParameters* params[kShaderStageCount] = {nullptr, m_ClearVP, m_ClearFP,
                                                                 nullptr, nullptr,   nullptr};
        const uint8_t* blobs[kShaderStageCount] = {nullptr,
                                                   reinterpret_cast<const uint8_t*>(d::kClearVertexValueBlob),
                                                   reinterpret_cast<const uint8_t*>(d::kClearFragmentValueBlob),
                                                   nullptr,
                                                   nullptr,
                                                   nullptr};
        SetGpuProgramsForPass(programs, params, blobs);
    }
    GfxBlendState blend;
    std::memset(&blend, 0, sizeof(blend));
    for (GfxBlendTargetState& t : blend.renderTarget)
        t = GfxBlendTargetState{15, 1, 0, 1, 0, 0, 0, 0};
    blend.renderTarget[0].writeMask = (flags & 1) ? 15 : 0;
    GfxDepthState depthState = {uint8_t((flags & 2) ? 1 : 0), 8};
    GfxStencilState stencilState;
    std::memset(&stencilState, 0, sizeof(stencilState));
    stencilState.readMask = 0xFF;
    stencilState.writeMask = 0xFF;
    stencilState.stencilFuncFront = stencilState.stencilFuncBack = 8;
    if (flags & 4)
    {
        stencilState.stencilEnable = 1;
        stencilState.stencilPassOpFront = stencilState.stencilPassOpBack = 1; // zero
    }
    GfxRasterState raster = {0, 0, 0.0f};
    SetBlendState(CreateBlendState(blend));
    SetDepthState(CreateDepthState(depthState));
    SetStencilState(CreateStencilState(stencilState), 0);
    SetRasterState(CreateRasterState(raster));
    const bool savedWireframe = m_Wireframe;
    SetWireframe(false);
    {
        DeviceMVPMatricesState matrices(*this);
        SetupDeviceOrthoMatrix(*this, -1.0f, 100.0f);
        // The quad goes straight through this device's dynamic VBO with its own declaration:
        // position (float3) and colour (float4), two triangles.
        ChannelLayout layout;
        std::memset(&layout, 0, sizeof(layout));
        layout.channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
        layout.channels[kShaderChannelColor] = {0, 12, kChannelFormatFloat, 4};
        VertexDeclaration* declaration = GetVertexDeclaration(layout.channels);
        DynamicVBO* vbo = GetDynamicVBO();
        DynamicVBOChunkHandle chunk;
        InitDynamicVBOChunkHandle(chunk);
        const uint32_t stride = 7 * sizeof(float);
        if (vbo != nullptr && declaration != nullptr && vbo->GetChunk(stride, 4, 6, kPrimitiveTriangles, chunk))
        {
            const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
            float* v = static_cast<float*>(chunk.vbPtr);
            for (int i = 0; i < 4; ++i, v += 7)
            {
                v[0] = corners[i][0];
                v[1] = corners[i][1];
                v[2] = -100.0f;
                for (int c = 0; c < 4; ++c)
                    v[3 + c] = color != nullptr ? color[c] : 0.0f;
            }
            const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
            std::memcpy(chunk.ibPtr, indices, sizeof(indices));
            vbo->ReleaseChunk(chunk, 4, 6);
            const uint32_t channels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor);
            vbo->DrawChunk(chunk, channels, channels, declaration, nullptr, 0);
        }
        else if (vbo != nullptr && chunk.id != kDynamicVBONoChunk)
            vbo->ReleaseChunk(chunk, 0, 0);
        SetWireframe(savedWireframe);
        // Programs whose destruction happened meanwhile were cleared from the saved table.
        GpuProgram* programs[kShaderStageCount] = {};
        const uint8_t* blobs[kShaderStageCount] = {};
        for (int s = 1; s < kShaderStageCount; ++s)
            programs[s] = savedPrograms[s];
        SetGpuProgramsForPass(programs, savedParams, blobs);
        SetBlendState(savedBlend);
        SetDepthState(savedDepth);
        SetStencilState(savedStencil, savedRef);
        SetRasterState(savedRaster);
    }
    m_Constants->RestoreSet();
}

// --- Device: copies and resolves --------------------------------------------------------------

void GfxDeviceMetal::CopyTextureImpl(const MetalTextureCopySetup& setup, uint32_t sourceElement, uint32_t sourceMip,
                                     uint32_t sx, uint32_t sy, uint32_t destinationElement, uint32_t destinationMip,
                                     uint32_t dx, uint32_t dy, uint32_t elements, uint32_t mips, uint32_t width,
                                     uint32_t height, uint32_t depth)
{
    if (setup.destination == nullptr || setup.source == nullptr)
        return;
    SuspendRenderPass();
    EnsureCommandBuffer();
    if (m_Command.commandBuffer == nullptr)
        return;
    EndBlitOrComputeEncoder(m_Command);
    if (setup.direct)
    {
        mtl::BlitCommandEncoder* blit = m_Command.commandBuffer->blitCommandEncoder();
        for (uint32_t i = 0; i < elements; ++i)
            for (uint32_t j = 0; j < mips; ++j)
            {
                uint64_t w = width >> j, h = height >> j, dz = depth >> j;
                w = w < setup.blockSize ? setup.blockSize : w;
                h = h < setup.blockSize ? setup.blockSize : h;
                dz = dz == 0 ? 1 : dz;
                blit->copyFromTexture(setup.source, sourceElement + i, sourceMip + j, mtl::Origin{sx >> j, sy >> j, 0},
                                      mtl::Size{w, h, dz}, setup.destination, destinationElement + i,
                                      destinationMip + j, mtl::Origin{dx >> j, dy >> j, 0});
            }
        blit->endEncoding();
        return;
    }
    PrepareFinalBlit(m_ConversionBlitter, setup.destination);
    for (uint32_t i = 0; i < elements; ++i)
        for (uint32_t j = 0; j < mips; ++j)
            BlitTexture(m_ConversionBlitter, *this, setup.source, sourceElement + i, sourceMip + j,
                        destinationElement + i, destinationMip + j);
}

void GfxDeviceMetal::CopyTexture(TextureID source, TextureID destination)
{
    MetalTextureCopySetup setup = TextureCopySetup(source, destination, false);
    if (setup.source != nullptr && setup.destination != nullptr)
        CopyTextureImpl(setup, 0, 0, 0, 0, 0, 0, 0, 0, setup.elementCount, setup.mipCount,
                        uint32_t(setup.source->width()), uint32_t(setup.source->height()),
                        uint32_t(setup.source->depth()));
    setup.Release();
}

void GfxDeviceMetal::CopyTextureElement(TextureID source, int sourceElement, int sourceMip, TextureID destination,
                                        int destinationElement, int destinationMip)
{
    MetalTextureCopySetup setup = TextureCopySetup(source, destination, false);
    if (setup.source != nullptr && setup.destination != nullptr)
    {
        const mtl::Texture* s = setup.source;
        if (sourceElement < 0 || sourceMip < 0 || destinationElement < 0 || destinationMip < 0 ||
            uint64_t(sourceMip) >= s->mipmapLevelCount() ||
            uint64_t(destinationMip) >= setup.destination->mipmapLevelCount() ||
            uint64_t(sourceElement) >= s->storedSliceCount() ||
            uint64_t(destinationElement) >= setup.destination->storedSliceCount())
            WriteLogEntry("Metal: CopyTextureElement element or mip outside the texture", 0, __FILE__, __LINE__,
                          kLogModeError, 0);
        else
            CopyTextureImpl(setup, uint32_t(sourceElement), uint32_t(sourceMip), 0, 0, uint32_t(destinationElement),
                            uint32_t(destinationMip), 0, 0, 1, 1, uint32_t(s->levelWidth(uint64_t(sourceMip))),
                            uint32_t(s->levelHeight(uint64_t(sourceMip))),
                            uint32_t(s->levelDepth(uint64_t(sourceMip))));
    }
    setup.Release();
}

void GfxDeviceMetal::CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY,
                                       int width, int height, TextureID destination, int destinationElement,
                                       int destinationMip, int destinationX, int destinationY)
{
    MetalTextureCopySetup setup = TextureCopySetup(source, destination, false);
    if (setup.source != nullptr && setup.destination != nullptr)
    {
        const mtl::Texture* s = setup.source;
        const mtl::Texture* dt = setup.destination;
        // The region must lie in both textures' levels.
        auto inside = [](const mtl::Texture* t, int element, int mip, int x, int y, int w, int h)
        {
            if (element < 0 || mip < 0 || x < 0 || y < 0 || w <= 0 || h <= 0 ||
                uint64_t(mip) >= t->mipmapLevelCount() || uint64_t(element) >= t->storedSliceCount())
                return false;
            return uint64_t(x) + uint64_t(w) <= t->levelWidth(uint64_t(mip)) &&
                   uint64_t(y) + uint64_t(h) <= t->levelHeight(uint64_t(mip));
        };
        if (!inside(s, sourceElement, sourceMip, sourceX, sourceY, width, height) ||
            !inside(dt, destinationElement, destinationMip, destinationX, destinationY, width, height))
            WriteLogEntry("Metal: CopyTextureRegion region outside a texture", 0, __FILE__, __LINE__, kLogModeError, 0);
        else
            CopyTextureImpl(setup, uint32_t(sourceElement), uint32_t(sourceMip), uint32_t(sourceX), uint32_t(sourceY),
                            uint32_t(destinationElement), uint32_t(destinationMip), uint32_t(destinationX),
                            uint32_t(destinationY), 1, 1, uint32_t(width), uint32_t(height), 1);
    }
    setup.Release();
}

void GfxDeviceMetal::ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination)
{
    RenderColorSurfaceMetal* s = AsMetalColor(source);
    RenderColorSurfaceMetal* d = AsMetalColor(destination);
    if (s == nullptr || d == nullptr || s->resolveTexture == nullptr)
        return;
    mtl::Assign(d->texture, s->resolveTexture);
    if (d->textureID != 0)
        SetMetalTexture(d->textureID, d->texture);
}
