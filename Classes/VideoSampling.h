#pragma once
// Turning decoded video samples into textures of the selected graphics API: the cache, the
// texture of the last sample and that sample's picture, released in reverse order.
#include <cstdint>

#include "platform/pal/MediaAssetReader.h"
#include "platform/pal/TextureCache.h"

namespace platformvideo
{
struct CMVideoSampling
{
    pal::CVOpenGLESTextureCacheRef cvTextureCache;
    pal::CVOpenGLESTextureRef cvTextureCacheTexture;
    pal::CVPixelBufferRef cvImageBuffer;
};

// Makes the texture cache of the current GLES context; none on other APIs (the platform has no
// Metal texture cache for the player) or without a current context.
void CMVideoSampling_Initialize(CMVideoSampling* sampling);
// Releases picture, texture and cache (each when present) and clears them.
void CMVideoSampling_Uninitialize(CMVideoSampling* sampling);
// The texture of the sample's picture (0 when it cannot be made); its size in *width, *height.
// On GLES the texture filters linearly and clamps to its edges; the 2D binding is kept.
uintptr_t CMVideoSampling_SampleBuffer(CMVideoSampling* sampling, const pal::CMSampleBufferRef& sample, int32_t* width,
                                       int32_t* height);
// The name of the texture held now (0 when none).
uintptr_t CMVideoSampling_LastSampledTexture(const CMVideoSampling* sampling);
} // namespace platformvideo
