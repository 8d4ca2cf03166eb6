#pragma once
// The OpenGL ES back end's view of the 208-byte GLESCaps block inside GraphicsCaps, and the
// driver facts the shared record has no field for. InitGLESCaps fills both; the call layer,
// programs, textures and buffers read them.
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

struct GLESCapsData
{
    int32_t glesLevel;
    int32_t maxVertexAttributes;
    int32_t maxAASamples;
    int32_t hasVertexTextures;
    int32_t maxUniformBufferBindings;
    int32_t maxTransformFeedbackBuffers;
    int32_t maxShaderStorageBufferBindings;
    int32_t maxAtomicCounterBufferBindings;
    int32_t maxUniformBlockSize;
    int32_t maxVertexUniformComponents;
    int32_t uniformArrayLimit; // always 64
    int32_t glesVersionNumber;
    int32_t supportedGpuProgramTypes[10];
    int32_t supportedGpuProgramTypeCount;
    int32_t backBufferColorFormatKind;
    int32_t bufferCopyMode; // 2 with buffer-to-buffer copies, else 1
    int32_t drawFramebufferTarget;
    // The GL major and minor versions are GraphicsCaps::glMajorVersion and glMinorVersion.

    uint8_t forceClamped;
    // Vendor flags.
    uint8_t isVideoCore, isPowerVR, isMali, isAdreno, isTegra, isIntel, isNVIDIA, isAMD, isVivante;
    uint8_t isLowEndES2GPU, isAdrenoES, isTileBasedVendor;
    // Extension- and level-derived features.
    uint8_t hasRenderToMipLevel, hasStereoBackBuffer, hasDebugLabel, hasNVDepthNonlinear, hasNVCoverageSample;
    uint8_t hasDrawIndirect, hasBaseVertex, hasMultisampledRenderToTexture, hasMultiSample;
    uint8_t hasSRGBDecode, hasSRGB, hasTextureViews, hasMipMaxLevel, hasMirrorOnce, hasTextureStorage;
    uint8_t hasTextureBuffer, hasTextureStorageES2, hasTextureSwizzle, has3DTextures, hasDirectStateAccess;
    uint8_t hasHalfFloatFiltering, hasFloatFiltering, forceDesktopContext, hasSamplerObjects;
    uint8_t hasInternalFormatQuery, hasAnisoFilter, has3DRenderTextures, noDepthCubemapOnES2;
    uint8_t hasDepthTextures, hasPackedDepthStencil, hasShadowMaps, hasInvalidateFramebuffer;
    uint8_t hasBlitFramebuffer, hasMSAABlit, hasMSAABlitScaled, avoidES2Compatibility, hasDrawBuffers;
    uint8_t hasDepth24, isES2, useES2Compatibility, hasES2Compatibility, hasShadowSamplers;
    uint8_t hasRawShadowDepthSampling, hasMapBuffer, hasMapBufferRange, hasCopyBuffer;
    uint8_t hasVertexArrayObjects, hasES3Compatibility, hasES31Compatibility, hasHighpFragment;
    uint8_t hasShaderTextureLOD, hasFenceSync, hasMultiview, hasMultiviewMSAA, hasRenderTargetArrays;
    uint8_t isVivanteQuirks, hasMipMaxLevelES2, hasUniformBuffers, isMaliQuirks, hasBlendPerTarget;
    uint8_t hasBlendMinMax, hasAdvancedBlend, hasAdvancedBlendCoherent, hasWireframe, hasTimerQuery;
    uint8_t hasDisjointTimerQuery, hasClipDistance, hasSparseTextures;
    // Constant flags (cleared) and the never-written ones.
    uint8_t hasRegionReadback, hasTransformFeedbackSkinning, sRGBWriteRequiresAllSRGB;
    uint8_t hasFramebufferSRGBControl, useChunkedDynamicVBO, allowDepthDiscardAtFrameEnd;
    uint8_t clearBackBufferBeforePresent, finishBeforeFirstTextureUpload, blendInsteadOfColorMask;
    // Level-class flags: true exactly on desktop levels, and exactly on ES levels.
    uint8_t isDesktopLevel, isESLevel;
    // Workaround flags other code of this back end reads (never set by the rules).
    uint8_t rebindArrayBufferAfterIndexBind, rebindProgramWorkaround, unbindBuffersAfterUse;
    uint8_t programBinaryRetrievable, s3tcStorageQuirk, etcStorageQuirk, hasMapBufferRangeFlush;
    // GL_KHR_debug: messages can be inserted into the debug log.
    uint8_t hasDebugOutput;
};

static_assert(sizeof(GLESCapsData) <= sizeof(GLESCaps), "the GLES block holds the back end's fields");
static_assert(alignof(GLESCapsData) <= 4, "the GLES block is only 4-byte aligned");

inline GLESCapsData& GetGLESCapsData(GraphicsCaps& caps)
{
    return *reinterpret_cast<GLESCapsData*>(caps.gles.data);
}
inline const GLESCapsData& GetGLESCapsData(const GraphicsCaps& caps)
{
    return *reinterpret_cast<const GLESCapsData*>(caps.gles.data);
}

// Driver facts GraphicsCaps has no field for, kept once per process by InitGLESCaps.
struct GLESDriverInfo
{
    core::string versionString;
    core::string fullVersionString;
    int32_t vendorID = 0;
    int32_t rendererID = 0;
    float videoMemoryMB = 0.0f;
    bool uvOriginAtBottom = false;
    int32_t maxAnisoLevel = 1;
    int32_t maxRenderbufferSize = 0;
    int32_t npotSupport = 0;          // 1 restricted, 2 full
    int32_t imageEffectsSupport = 0;
    int32_t copyTextureSupport = 0;   // 31 = every kind
    int32_t hasSparseTextures = 0;
    int32_t vertexChannelMask = 0;
    int32_t vertexFormatDimensionMasks[13] = {};
};
GLESDriverInfo& GetGLESDriverInfo();
