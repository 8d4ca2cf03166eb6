#pragma once
// The device's frame statistics (a current and a saved copy per device) and the state block
// that SaveState, RestoreState and CopyStateFrom copy as a whole.
#include <cstdint>
#include "engine/graphics/device/GfxDeviceTypes.h"

// Slots of GfxDeviceStats::furtherCounters.
enum GfxDeviceStatsCounter
{
    kStatsSkinnedMeshes = 0,
    kStatsSkinnedMeshesGPU = 1,
    kStatsSkinnedVertices = 2, // three counters: 2, 3 and 4
};

class GfxDeviceStats
{
public:
    GfxDeviceStats();
    virtual ~GfxDeviceStats() {}

    // Negative byte counts keep the previous value; the screen bytes are always recomputed.
    virtual void SetScreenParams(int32_t width, int32_t height, int32_t colorBytes, int32_t depthBytes,
                                 int32_t extraBytes);
    // The worker calls it before copying the statistics.
    virtual void OnSynchronize() {}

    // Zero every counter and total from the upload bytes to the clear time, and the eight
    // further totals; the screen description, render-texture memory and timing stay.
    void ResetFrameStats();
    void BeginFrameStats();
    void EndFrameStats();
    // Copy what ResetFrameStats zeroes, and the frame time, into `to`.
    void CopyCountersTo(GfxDeviceStats& to) const;

    // Counters, in order: from here to clearTime is what ResetFrameStats zeroes.
    uint64_t vertexUploadBytes;
    uint64_t indexUploadBytes;
    uint32_t vertexUploads;
    uint32_t indexUploads;
    uint32_t renderTargetChanges;
    uint32_t batches;
    uint32_t drawCalls;
    uint32_t primitives;
    uint32_t primitivesSecond;
    uint32_t vertices;
    uint32_t dynamicBatches;
    uint32_t dynamicBatchedMeshes;
    uint32_t dynamicBatchedPrimitives;
    uint32_t dynamicBatchedVertices;
    // The GPU skinning pass adds 1 to kStatsSkinnedMeshes and kStatsSkinnedMeshesGPU and its
    // vertex count to the three counters from kStatsSkinnedVertices; the others stay 0.
    uint32_t furtherCounters[8];
    uint32_t appliedPasses;
    uint64_t firstTimeTotal;
    uint64_t dynamicBatchingTime;
    uint32_t furtherCounter;
    uint64_t furtherTotal1;
    uint32_t shadowCasters;
    uint64_t furtherTotal2;
    uint64_t clearTime;

    uint32_t screenWidth;
    uint32_t screenHeight;
    uint32_t screenColorBytes;
    uint32_t screenDepthBytes;
    uint32_t screenExtraBytes;
    uint32_t screenBytes;
    uint64_t renderTextureBytes; // never reset
    uint64_t furtherTotals[8];
    double frameStartTime;
    float frameTime;
    bool running;
};

// The state block of a device.
struct GfxDeviceState
{
    bool builtinParamsDirty;
    float builtinVectors[kBuiltinVectorParamCount][4];
    Matrix4x4f builtinMatrices[kBuiltinMatrixParamCount];
    int32_t builtinTextures[kBuiltinTextureParamCount][5];
    Matrix4x4f worldMatrix;
    Matrix4x4f projectionMatrixOriginal;
    Matrix4x4f worldViewMatrix;
    bool worldViewDirty;
    bool insideFrame;
    int32_t activeCubemapFace;
    int32_t activeMipLevel;
    int32_t activeDepthSlice;
    int32_t stereoEyeIndex;
    int32_t modeValue;
    bool invertProjectionMatrix;
    bool userBackfaceMode;
    int32_t forceCullMode;
    float globalDepthBias;
    float globalSlopeDepthBias;
    bool stateDirty;

    // Built-ins dirty off, vectors and matrices zero with x = 1 for vectors 8 to 15, texture
    // records {0, 0, 1, 0, -1}, state dirty off; the rest to its initial values.
    void Reset();
    void CopyFrom(const GfxDeviceState& other);
};
