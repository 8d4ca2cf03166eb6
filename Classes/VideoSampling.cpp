#include "Classes/VideoSampling.h"

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include "Classes/Quarn/RenderingAPI.h"
#include "engine/core/log/Log.h"
#include "engine/graphics/device/opengles/GLEntryPointsGLES.h"

namespace platformvideo
{
namespace videosampling_detail
{
bool UsesGLES()
{
    const int32_t api = QuarnSelectedRenderingAPI();
    return api == apiOpenGLES2 || api == apiOpenGLES3;
}
} // namespace videosampling_detail

void CMVideoSampling_Initialize(CMVideoSampling* sampling)
{
    if (sampling->cvTextureCache != nullptr || !videosampling_detail::UsesGLES())
        return;
    const pal::CVReturn status =
        pal::CVOpenGLESTextureCacheCreate(nullptr, nullptr, nullptr, nullptr, &sampling->cvTextureCache);
    if (status != pal::kCVReturnSuccess)
        ConsolePrintf("Error at CVOpenGLESTextureCacheCreate: %d\n", int(status));
}

void CMVideoSampling_Uninitialize(CMVideoSampling* sampling)
{
    sampling->cvImageBuffer.reset();
    sampling->cvTextureCacheTexture.reset();
    sampling->cvTextureCache.reset();
}

uintptr_t CMVideoSampling_SampleBuffer(CMVideoSampling* sampling, const pal::CMSampleBufferRef& sample, int32_t* width,
                                       int32_t* height)
{
    sampling->cvImageBuffer = pal::CMSampleBufferGetImageBuffer(sample);
    *width = int32_t(pal::CVPixelBufferGetWidth(sampling->cvImageBuffer));
    *height = int32_t(pal::CVPixelBufferGetHeight(sampling->cvImageBuffer));
    if (sampling->cvTextureCacheTexture != nullptr)
    {
        sampling->cvTextureCacheTexture.reset();
        pal::CVOpenGLESTextureCacheFlush(sampling->cvTextureCache, 0);
    }
    if (sampling->cvImageBuffer == nullptr || sampling->cvTextureCache == nullptr)
        return 0;
    GLint previous = 0;
    ProcessGL().glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    const pal::CVReturn status = pal::CVOpenGLESTextureCacheCreateTextureFromImage(
        nullptr, sampling->cvTextureCache, sampling->cvImageBuffer, nullptr, GL_TEXTURE_2D, GL_RGBA, *width, *height,
        GL_BGRA_EXT, GL_UNSIGNED_BYTE, 0, &sampling->cvTextureCacheTexture);
    if (status != pal::kCVReturnSuccess)
    {
        ConsolePrintf("Error at CVOpenGLESTextureCacheCreateTextureFromImage: %d\n", int(status));
        ProcessGL().glBindTexture(GL_TEXTURE_2D, GLuint(previous));
        return 0;
    }
    const uint32_t name = pal::CVOpenGLESTextureGetName(sampling->cvTextureCacheTexture);
    ProcessGL().glBindTexture(GL_TEXTURE_2D, name);
    ProcessGL().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    ProcessGL().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    ProcessGL().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    ProcessGL().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    ProcessGL().glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return name;
}

uintptr_t CMVideoSampling_LastSampledTexture(const CMVideoSampling* sampling)
{
    return pal::CVOpenGLESTextureGetName(sampling->cvTextureCacheTexture);
}
} // namespace platformvideo
