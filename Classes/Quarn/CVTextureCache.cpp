#include "Classes/Quarn/CVTextureCache.h"

#include "Classes/Quarn/RenderingAPI.h"
#include "engine/core/log/Log.h"
#include "platform/pal/Assertion.h"

namespace cvtexturecache_detail
{
const char* const kSource = "Classes/Quarn/CVTextureCache";
} // namespace cvtexturecache_detail

void* CreateCVTextureCache()
{
    // The same text for both APIs.
    ConsolePrintf("Error at CVOpenGLESTextureCacheCreate: %d\n", int(kCVReturnUnsupportedStatus));
    return nullptr;
}

void FlushCVTextureCache(void*)
{
}

void* CreatePixelBufferForCVTextureCache(int32_t, int32_t)
{
    return nullptr;
}

void* CreateTextureFromCVTextureCache(void* cache, void* pixelBuffer, int32_t, int32_t)
{
    if (cache == nullptr || pixelBuffer == nullptr)
        return nullptr;
    ConsolePrintf("Error at CVOpenGLESTextureCacheCreateTextureFromImage: %d\n", int(kCVReturnUnsupportedStatus));
    return nullptr;
}

void* CreateReadableRTFromCVTextureCache(void* cache, int32_t width, int32_t height, void** pixelBuffer)
{
    void* buffer = CreatePixelBufferForCVTextureCache(width, height);
    if (pixelBuffer != nullptr)
        *pixelBuffer = buffer;
    return CreateTextureFromCVTextureCache(cache, buffer, width, height);
}

uint32_t GetGLTextureFromCVTextureCache(void*)
{
    if (QuarnSelectedRenderingAPI() == apiMetal)
        pal::ReportAssertionFailure("GetGLTextureFromCVTextureCache", cvtexturecache_detail::kSource, __LINE__, "%s",
                                    "QuarnSelectedRenderingAPI() != apiMetal");
    return 0;
}

void* GetMetalTextureFromCVTextureCache(void*)
{
    if (QuarnSelectedRenderingAPI() != apiMetal)
        pal::ReportAssertionFailure("GetMetalTextureFromCVTextureCache", cvtexturecache_detail::kSource, __LINE__,
                                    "%s", "QuarnSelectedRenderingAPI() == apiMetal");
    return nullptr;
}

uintptr_t GetTextureFromCVTextureCache(void* texture)
{
    if (QuarnSelectedRenderingAPI() == apiMetal)
        return reinterpret_cast<uintptr_t>(GetMetalTextureFromCVTextureCache(texture));
    return GetGLTextureFromCVTextureCache(texture);
}
