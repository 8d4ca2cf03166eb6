#include "engine/graphics/mesh/DefaultVertexStreams.h"

#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

void AddDefaultVertexStreams(GfxDevice& device, VertexStreamSource* streams, int& streamCount, uint32_t vertexCount,
                             uint32_t shaderChannels, uint32_t availableChannels)
{
    const uint32_t missing = shaderChannels & ~availableChannels & GetGraphicsCaps().requiredVertexChannelMask;
    bool added[2] = {false, false};
    for (int c = 0; c < 8; ++c)
    {
        if ((missing & (1u << c)) == 0)
            continue;
        const int kind = (c == 1 || c == 7) ? 1 : 0; // normal and tangent; colour-like channels
        if (added[kind])
            continue;
        added[kind] = true;
        streams[streamCount++] = device.GetDefaultVertexStream(kind, int(vertexCount));
    }
}
