#pragma once
// The final blitter of the Metal device: draws a texture onto a target with a built-in shader
// (the copy of the rendering surface to the screen, and conversions between pixel formats).
namespace mtl
{
class Function;
class Buffer;
class RenderPipelineState;
class VertexDescriptor;
class Texture;
} // namespace mtl
class GfxDeviceMetal;

struct MetalFinalBlitter
{
    mtl::Function* vertexFunction = nullptr;
    mtl::Function* fragmentFunction = nullptr;
    mtl::Buffer* vertexBuffer = nullptr;
    mtl::Buffer* indexBuffer = nullptr;
    mtl::RenderPipelineState* pipeline = nullptr;
    mtl::VertexDescriptor* vertexDescriptor = nullptr;
    mtl::Texture* target = nullptr;
    bool prepared = false;
};

// The screen's blitter (process-wide; released with ReleaseMetalFinalBlitter at shutdown).
MetalFinalBlitter& GetMetalScreenBlitter();
void ReleaseMetalFinalBlitter(MetalFinalBlitter& blitter);
// Whether the blitter's vertex function exists after preparing it for the target.
bool PrepareFinalBlit(MetalFinalBlitter& blitter, mtl::Texture* target);
void BlitTexture(MetalFinalBlitter& blitter, GfxDeviceMetal& device, mtl::Texture* source, unsigned sourceSlice,
                 unsigned sourceLevel, unsigned targetSlice, unsigned targetLevel);
void BlitTextureId(MetalFinalBlitter& blitter, GfxDeviceMetal& device, unsigned textureId);

// The built-in sources, with their terminating zero in the stored length.
extern const char kMetalClearShaderSource[1591];
extern const char kMetalFinalBlitSource[658];
