#pragma once
// Immediate-mode drawing, shared by every back end: GfxDevice's Immediate* operations write
// 88-byte vertices straight into 768-vertex chunks of the device's dynamic VBO and draw a
// chunk when the primitive ends or the chunk is full. The record (ImmediateModeState,
// GfxDevice.h) is created with the device and destroyed in its clean-up.
#include <cstdint>
#include "engine/core/memory/MemoryLabels.h"

class GfxDevice;
struct ImmediateModeState;

enum
{
    kImmediateVertexStride = 88,
    kImmediateChunkVertices = 768,
    kImmediateAllChannels = 127,
};

ImmediateModeState* CreateImmediateModeState(GfxDevice* device, MemLabelId label);
void DestroyImmediateModeState(ImmediateModeState* state, MemLabelId label);

// Primitives drawn from n vertices of an immediate primitive type (0 for unknown types).
int32_t GetImmediatePrimitiveCount(int32_t primitiveType, int32_t vertexCount);
