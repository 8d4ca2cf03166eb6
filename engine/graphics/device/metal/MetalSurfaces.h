#pragma once
// The Metal parts of render surface records: a colour surface (64 bytes) and a depth surface
// (80 bytes) after the common RenderSurfaceBase part.
#include <cstdint>
#include "engine/graphics/device/GfxDeviceTypes.h"

namespace mtl
{
class Texture;
}

enum MetalSurfaceFlagBits : uint8_t
{
    kSurfaceUseResolvedBuffer = 4,
};

enum MetalSurfaceCreateFlags : uint32_t
{
    kSurfaceCreateMipmap = 0x2,
    kSurfaceCreateSRGB = 0x4,
    kSurfaceCreateAutoGenMips = 0x80,
    kSurfaceCreateNoNativeTexture = 0x40,
};

enum MetalSurfaceDimension : int32_t
{
    kMetalSurfaceDim2D = 2,
    kMetalSurfaceDim3D = 3,
    kMetalSurfaceDimCube = 4,
    kMetalSurfaceDim2DArray = 5,
};

struct RenderColorSurfaceMetal : RenderSurfaceBase
{
    mtl::Texture* texture;        // strong
    uint8_t flagByte;             // kSurfaceUseResolvedBuffer
    uint8_t contentsHint;         // 1 after a present, 2 after DiscardContents
    uint8_t padding[2];
    mtl::Texture* resolveTexture; // strong; with 2 or more samples
    RenderSurfaceBase* drawableSource; // the display surface whose drawable this one shows
};

struct RenderDepthSurfaceMetal : RenderSurfaceBase
{
    mtl::Texture* texture; // strong
    uint8_t flagByte;
    uint8_t contentsHint;
    uint8_t padding[2];
    mtl::Texture* stencilTexture; // strong; only for depth format 2
    int32_t depthFormat;
    mtl::Texture* resolvedDepthTexture;   // strong
    mtl::Texture* resolvedStencilTexture; // strong
};

static_assert(sizeof(RenderColorSurfaceMetal) == 64, "the colour surface record is 64 bytes");
static_assert(sizeof(RenderDepthSurfaceMetal) == 80, "the depth surface record is 80 bytes");

inline RenderColorSurfaceMetal* AsMetalColor(RenderSurfaceBase* s)
{
    return s != nullptr && s->colorSurface ? static_cast<RenderColorSurfaceMetal*>(s) : nullptr;
}
inline RenderDepthSurfaceMetal* AsMetalDepth(RenderSurfaceBase* s)
{
    return s != nullptr && !s->colorSurface ? static_cast<RenderDepthSurfaceMetal*>(s) : nullptr;
}
// The surface's texture and flag byte whatever its kind (null / 0 for null).
mtl::Texture* MetalSurfaceTexture(const RenderSurfaceBase* s);
uint8_t MetalSurfaceFlagByte(const RenderSurfaceBase* s);
void SetSurfaceFlagByte(RenderSurfaceBase* s, uint8_t value);

// Render-texture format code (0-25) to Metal pixel format, linear or sRGB.
uint32_t MetalPixelFormatForRenderTextureFormat(int32_t format, bool sRGB);
// Pixel formats a pipeline enables blending for.
bool IsMetalBlendablePixelFormat(uint32_t pixelFormat);
// Engine texture format of bytes read back from a texture of this pixel format.
int32_t MetalReadbackTextureFormat(uint32_t pixelFormat);
