#pragma once
// Constant default streams for channels a shader reads that the vertices lack.
#include <cstdint>
#include "engine/graphics/device/GfxDeviceTypes.h"

// For each channel the shader uses, the vertices do not provide and the device requires
// (GraphicsCaps::requiredVertexChannelMask), in channel order: a missing normal or tangent
// appends the device's default stream of kind 1 once, any other missing channel the one of
// kind 0 once. At most two streams are appended; `streams` must have room for them.
void AddDefaultVertexStreams(GfxDevice& device, VertexStreamSource* streams, int& streamCount, uint32_t vertexCount,
                             uint32_t shaderChannels, uint32_t availableChannels);

inline void AppendDefaultVertexStreams(GfxDevice& device, VertexStreamSource* streams, int& streamCount,
                                       uint32_t vertexCount, uint32_t shaderChannels, uint32_t availableChannels)
{
    AddDefaultVertexStreams(device, streams, streamCount, vertexCount, shaderChannels, availableChannels);
}
