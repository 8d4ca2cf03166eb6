#include "engine/video/platform/CVMetalTextureCache.h"

#include "platform/metal/MtlDevice.h"

namespace videometal
{
struct CVMetalTextureCache
{
    ~CVMetalTextureCache()
    {
        if (device != nullptr)
            device->release();
    }
    mtl::Device* device = nullptr;
};

namespace cvmetal_detail
{
MetalDeviceProvider g_Provider = nullptr;
} // namespace cvmetal_detail

CVMetalTexture::~CVMetalTexture()
{
    if (texture != nullptr)
        texture->release();
}

void SetMetalDeviceProvider(MetalDeviceProvider provider)
{
    cvmetal_detail::g_Provider = provider;
}

mtl::Device* GetProvidedMetalDevice()
{
    return cvmetal_detail::g_Provider != nullptr ? cvmetal_detail::g_Provider() : nullptr;
}

pal::CVReturn CVMetalTextureCacheCreate(const void*, const void*, mtl::Device* device, const void*,
                                        CVMetalTextureCacheRef* cacheOut)
{
    if (cacheOut == nullptr)
        return pal::kCVReturnInvalidArgument;
    cacheOut->reset();
    if (device == nullptr)
        return pal::kCVReturnInvalidArgument;
    auto cache = std::make_shared<CVMetalTextureCache>();
    device->retain();
    cache->device = device;
    *cacheOut = std::move(cache);
    return pal::kCVReturnSuccess;
}

void CVMetalTextureCacheFlush(const CVMetalTextureCacheRef&, uint64_t)
{
    // Textures are not pooled: each goes with its last reference.
}

pal::CVReturn CVMetalTextureCacheCreateTextureFromImage(const void*, const CVMetalTextureCacheRef& cache,
                                                        const pal::CVPixelBufferRef& pixelBuffer, const void*,
                                                        mtl::PixelFormat format, size_t width, size_t height,
                                                        size_t planeIndex, CVMetalTextureRef* textureOut)
{
    if (textureOut == nullptr)
        return pal::kCVReturnInvalidArgument;
    textureOut->reset();
    if (!cache || !pixelBuffer || planeIndex != 0)
        return pal::kCVReturnInvalidArgument;
    if (format != mtl::PixelFormatBGRA8Unorm)
        return pal::kCVReturnInvalidPixelFormat;
    const pal::CVPixelBuffer& buffer = *pixelBuffer;
    if (width == 0 || height == 0 || width != pal::CVPixelBufferGetWidth(pixelBuffer) ||
        height != pal::CVPixelBufferGetHeight(pixelBuffer) || uint64_t(buffer.bytesPerRow) < uint64_t(width) * 4 ||
        buffer.baseAddress() == nullptr)
        return pal::kCVReturnInvalidSize;
    mtl::TextureDescriptor* descriptor = new mtl::TextureDescriptor();
    descriptor->pixelFormat = mtl::PixelFormatBGRA8Unorm;
    descriptor->width = width;
    descriptor->height = height;
    mtl::Texture* texture = cache->device->newTextureWithDescriptor(descriptor);
    descriptor->release();
    if (texture == nullptr)
        return pal::kCVReturnAllocationFailed;
    texture->replaceRegion(mtl::MakeRegion(0, 0, 0, width, height, 1), 0, buffer.baseAddress(),
                           uint64_t(buffer.bytesPerRow));
    auto result = std::make_shared<CVMetalTexture>();
    result->texture = texture;
    *textureOut = std::move(result);
    return pal::kCVReturnSuccess;
}

mtl::Texture* CVMetalTextureGetTexture(const CVMetalTextureRef& texture)
{
    return texture ? texture->texture : nullptr;
}
} // namespace videometal
