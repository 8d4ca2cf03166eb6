#pragma once
// The shader property ids the camera module looks up while it renders (depth textures, the
// reflection and flare textures, blit and downsample values), resolved once at camera class
// start-up, or on first use when shader names start later.
#include <cstdint>

struct CameraPropertyNames
{
    int32_t cameraDepthTexture = -1;
    int32_t cameraDepthNormalsTexture = -1;
    int32_t lastCameraDepthTexture = -1;
    int32_t lastCameraDepthNormalsTexture = -1;
    int32_t reflection = -1;
    int32_t mainTex = -1;
    int32_t texel = -1;
    int32_t level = -1;
    int32_t scale = -1;
    int32_t radius = -1;
    int32_t texA = -1;
    int32_t texB = -1;
    int32_t value = -1;
    int32_t flareTexture = -1;
    int32_t cameraDepthTextureST = -1;
    int32_t cameraDepthNormalsTextureST = -1;
    int32_t lastCameraDepthTextureST = -1;
    int32_t lastCameraDepthNormalsTextureST = -1;
    // "_MainTex"'s texture name set.
    int32_t mainTexST = -1;
    int32_t mainTexTexelSize = -1;
    int32_t mainTexHDR = -1;
    bool resolved = false;
};

// Resolves the names when the shader name table exists (nothing otherwise).
void InitializeCameraPropertyNames();
// The ids, resolved first when they were not yet.
const CameraPropertyNames& GetCameraPropertyNames();
