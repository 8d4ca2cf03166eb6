#include "engine/graphics/device/GfxDeviceStats.h"
#include <cstring>
#include "engine/graphics/device/GfxDeviceServices.h"

GfxDeviceStats::GfxDeviceStats()
{
    vertexUploadBytes = indexUploadBytes = 0;
    vertexUploads = indexUploads = renderTargetChanges = 0;
    ResetFrameStats();
    screenWidth = 64;
    screenHeight = 64;
    screenColorBytes = screenDepthBytes = screenExtraBytes = 4;
    screenBytes = 64 * 64 * 12;
    renderTextureBytes = 0;
    frameStartTime = 0.0;
    frameTime = 0.0f;
    running = false;
}

void GfxDeviceStats::SetScreenParams(int32_t width, int32_t height, int32_t colorBytes, int32_t depthBytes,
                                     int32_t extraBytes)
{
    screenWidth = uint32_t(width);
    screenHeight = uint32_t(height);
    if (colorBytes >= 0)
        screenColorBytes = uint32_t(colorBytes);
    if (depthBytes >= 0)
        screenDepthBytes = uint32_t(depthBytes);
    if (extraBytes >= 0)
        screenExtraBytes = uint32_t(extraBytes);
    screenBytes = uint32_t(width) * uint32_t(height) * (screenExtraBytes + screenColorBytes + screenDepthBytes);
}

void GfxDeviceStats::ResetFrameStats()
{
    vertexUploadBytes = indexUploadBytes = 0;
    vertexUploads = indexUploads = renderTargetChanges = 0;
    batches = drawCalls = primitives = primitivesSecond = vertices = 0;
    dynamicBatches = dynamicBatchedMeshes = dynamicBatchedPrimitives = dynamicBatchedVertices = 0;
    std::memset(furtherCounters, 0, sizeof(furtherCounters));
    appliedPasses = 0;
    firstTimeTotal = dynamicBatchingTime = 0;
    furtherCounter = 0;
    furtherTotal1 = 0;
    shadowCasters = 0;
    furtherTotal2 = 0;
    clearTime = 0;
    std::memset(furtherTotals, 0, sizeof(furtherTotals));
}

void GfxDeviceStats::BeginFrameStats()
{
    running = true;
    frameStartTime = GfxGetTimeSinceStartup();
}

void GfxDeviceStats::EndFrameStats()
{
    running = false;
    frameTime += float(GfxGetTimeSinceStartup() - frameStartTime);
}

void GfxDeviceStats::CopyCountersTo(GfxDeviceStats& to) const
{
    to.vertexUploadBytes = vertexUploadBytes;
    to.indexUploadBytes = indexUploadBytes;
    to.vertexUploads = vertexUploads;
    to.indexUploads = indexUploads;
    to.renderTargetChanges = renderTargetChanges;
    to.batches = batches;
    to.drawCalls = drawCalls;
    to.primitives = primitives;
    to.primitivesSecond = primitivesSecond;
    to.vertices = vertices;
    to.dynamicBatches = dynamicBatches;
    to.dynamicBatchedMeshes = dynamicBatchedMeshes;
    to.dynamicBatchedPrimitives = dynamicBatchedPrimitives;
    to.dynamicBatchedVertices = dynamicBatchedVertices;
    std::memcpy(to.furtherCounters, furtherCounters, sizeof(furtherCounters));
    to.appliedPasses = appliedPasses;
    to.firstTimeTotal = firstTimeTotal;
    to.dynamicBatchingTime = dynamicBatchingTime;
    to.furtherCounter = furtherCounter;
    to.furtherTotal1 = furtherTotal1;
    to.shadowCasters = shadowCasters;
    to.furtherTotal2 = furtherTotal2;
    to.clearTime = clearTime;
    std::memcpy(to.furtherTotals, furtherTotals, sizeof(furtherTotals));
    to.frameTime = frameTime;
}

void GfxDeviceState::Reset()
{
    builtinParamsDirty = false;
    std::memset(builtinVectors, 0, sizeof(builtinVectors));
    for (int i = 8; i <= 15; ++i)
        builtinVectors[i][0] = 1.0f;
    for (Matrix4x4f& m : builtinMatrices)
        m.SetZero();
    for (int i = 0; i < kBuiltinTextureParamCount; ++i)
    {
        builtinTextures[i][0] = 0;
        builtinTextures[i][1] = 0;
        builtinTextures[i][2] = 1;
        builtinTextures[i][3] = 0;
        builtinTextures[i][4] = -1;
    }
    worldMatrix.SetIdentity();
    projectionMatrixOriginal.SetIdentity();
    worldViewMatrix.SetIdentity();
    worldViewDirty = false;
    insideFrame = false;
    activeCubemapFace = -1;
    activeMipLevel = 0;
    activeDepthSlice = 0;
    stereoEyeIndex = 0;
    modeValue = 0;
    invertProjectionMatrix = false;
    userBackfaceMode = false;
    forceCullMode = -1;
    globalDepthBias = 0.0f;
    globalSlopeDepthBias = 0.0f;
    stateDirty = false;
}

void GfxDeviceState::CopyFrom(const GfxDeviceState& other)
{
    *this = other;
}
