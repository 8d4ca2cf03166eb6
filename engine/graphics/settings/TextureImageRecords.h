#pragma once
// Small records the texture module, the device's start-up and shutdown and the scripting layer
// share (a texture's shared CPU image data is TextureImageData, in Texture2D.h): views of one
// image at one mip level of upload records, the process-wide map from device render surfaces
// back to their render textures, the stencil query of render textures and the shared-exponent
// pixel decoder.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/Image.h"

struct RenderSurfaceBase;

// The block-compressed format codes of these records: 10 to 12, 24 to 36 and 41 to 59.
bool IsBlockCompressedImageFormat(int32_t format);

// The upload code's record of image data, as far as these views use it.
struct UploadImageRecord
{
    uint8_t* data = nullptr;
    int64_t bytesPerImage = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
};
// The view of one level of one image of an upload record (no data or format checks).
ImageReference GetUploadImageReference(const UploadImageRecord& record, int32_t imageIndex, int32_t mipLevel);

// The render-surface registry: surface address -> render texture (its instance id), one per
// process, created at device start-up and destroyed as the device's last shutdown step.
void CreateRenderSurfaceMap();
// Accepts a registry that was never created.
void DestroyRenderSurfaceMap();
bool HasRenderSurfaceMap();
// New entry, or the texture of an existing entry replaced. Nothing without a registry.
void RegisterRenderSurface(const RenderSurfaceBase* surface, int32_t renderTextureInstanceID);
void UnregisterRenderSurface(const RenderSurfaceBase* surface);
// 0 for a surface with no entry (the back buffer) or without a registry.
int32_t FindRenderTextureOfSurface(const RenderSurfaceBase* surface);

// "QuarnEngine.RenderTexture::SupportsStencil": a render texture's depth format (0 to 2)
// above 1; for null (a negative format) the graphics device's back buffer depth format
// (false without a device).
bool SupportsStencilForDepthFormat(int32_t renderTextureDepthFormat);

// One shared-exponent pixel (9 bits per channel, 5 bits of exponent) to 8-bit RGBA, alpha 255.
ColorRGBA32 DecodeRGB9E5(uint32_t packed);
