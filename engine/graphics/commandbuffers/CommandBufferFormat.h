#pragma once
// The command stream of a RenderingCommandBuffer: each command starts at the next multiple of
// 4 with a 32-bit id; records whose first field is 8 bytes wide (ids 10 and 31 to 35) start
// at the next multiple of 8 and are a multiple of 8 long. The record layouts are in
// CommandBufferExecute.cpp; tests write streams of the same form.
#include <cstdint>
#include "engine/graphics/device/GfxDeviceTypes.h"

enum RenderCommandId : int32_t
{
    kRenderCommandDrawRenderer = 0,
    kRenderCommandDrawMesh,
    kRenderCommandDrawProcedural,
    kRenderCommandDrawProceduralIndirect,
    kRenderCommandDrawMeshInstanced,
    kRenderCommandDrawMeshInstancedIndirect,
    kRenderCommandSetComputeValueParam,
    kRenderCommandSetComputeTextureParam,
    kRenderCommandSetComputeBufferParam,
    kRenderCommandDispatchCompute,
    kRenderCommandCopyCounterValue,
    kRenderCommandSetRenderTarget,
    kRenderCommandSetRenderTargetMulti,
    kRenderCommandSetViewport,
    kRenderCommandCopyTexture,
    kRenderCommandBlit,
    kRenderCommandClearRenderTarget,
    kRenderCommandGetTempRT,
    kRenderCommandReleaseTempRT,
    kRenderCommandSetGlobalFloat,
    kRenderCommandSetGlobalVector,
    kRenderCommandSetGlobalMatrix,
    kRenderCommandSetGlobalTexture,
    kRenderCommandSetGlobalBuffer,
    kRenderCommandSetGlobalFloatArray,
    kRenderCommandSetGlobalVectorArray,
    kRenderCommandSetGlobalMatrixArray,
    kRenderCommandSetShaderKeyword,
    kRenderCommandSetViewProjectionMatrices,
    kRenderCommandSetGlobalDepthBias,
    kRenderCommandSetShadowSamplingMode,
    kRenderCommandIssuePluginEvent,
    kRenderCommandMarker32,
    kRenderCommandMarker33,
    kRenderCommandIssuePluginEventAndData,
    kRenderCommandIssuePluginCustomBlit,
    kRenderCommandCount
};

// Fixed record lengths in bytes (after the id and its alignment); -1 for the records that
// carry their own counts (6, 24, 25, 26).
int32_t GetRenderCommandRecordSize(int32_t id);
// Whether the record starts at a multiple of 8.
inline bool RenderCommandRecordIs8Aligned(int32_t id)
{
    return id == kRenderCommandCopyCounterValue || (id >= kRenderCommandIssuePluginEvent && id <= kRenderCommandIssuePluginCustomBlit);
}

// What a plug-in's custom blit receives: the source texture (0 for none), the destination's
// colour surface (none for none), the command and its two parameters.
struct CustomBlitParameters
{
    TextureID source;
    RenderSurfaceBase* destination;
    uint32_t command;
    uint32_t commandParam;
    uint32_t commandFlags;
};
