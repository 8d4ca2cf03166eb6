#pragma once
// The Metal texture cache over the media stand-in's pixel buffers: Linux has no shared
// pixel-buffer memory, so a texture is a Metal stand-in texture (platform/metal) of the buffer's
// size into which the buffer is copied once. Metal never runs on Linux outside tests.
#include <cstddef>
#include <cstdint>
#include <memory>
#include "platform/metal/MtlTypes.h"
#include "platform/pal/MediaPlayer.h"
#include "platform/pal/TextureCache.h"

namespace mtl
{
class Device;
class Texture;
} // namespace mtl

namespace videometal
{
struct CVMetalTextureCache;
// Holds one reference to its Metal texture, released with the last reference to this.
struct CVMetalTexture
{
    ~CVMetalTexture();
    mtl::Texture* texture = nullptr;
};
typedef std::shared_ptr<CVMetalTextureCache> CVMetalTextureCacheRef;
typedef std::shared_ptr<CVMetalTexture> CVMetalTextureRef;

// A cache for the device (retained); kCVReturnInvalidArgument without a device or out pointer.
pal::CVReturn CVMetalTextureCacheCreate(const void* allocator, const void* cacheAttributes, mtl::Device* device,
                                        const void* textureAttributes, CVMetalTextureCacheRef* cacheOut);
void CVMetalTextureCacheFlush(const CVMetalTextureCacheRef& cache, uint64_t options);
// Pixel format BGRA8Unorm, plane 0, the buffer's own width and height only.
pal::CVReturn CVMetalTextureCacheCreateTextureFromImage(const void* allocator, const CVMetalTextureCacheRef& cache,
                                                        const pal::CVPixelBufferRef& pixelBuffer,
                                                        const void* textureAttributes, mtl::PixelFormat format,
                                                        size_t width, size_t height, size_t planeIndex,
                                                        CVMetalTextureRef* textureOut);
mtl::Texture* CVMetalTextureGetTexture(const CVMetalTextureRef& texture);

// Where the Metal texture cache finds the graphics device's Metal device (the Metal back end's
// device object; tests install it). Null: no Metal device, so no Metal cache.
typedef mtl::Device* (*MetalDeviceProvider)();
void SetMetalDeviceProvider(MetalDeviceProvider provider);
mtl::Device* GetProvidedMetalDevice();
} // namespace videometal
