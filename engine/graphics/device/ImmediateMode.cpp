#include "engine/graphics/device/ImmediateMode.h"
#include <cstddef>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/VertexFormat.h"

static_assert(offsetof(ImmediateModeState, currentTexCoords) - offsetof(ImmediateModeState, currentPosition) == 40,
              "the current vertex is contiguous");
static_assert(sizeof(ImmediateModeState::savedVertex) == kImmediateVertexStride, "a saved vertex is 88 bytes");

namespace immediatemode_detail
{
ChannelLayout MakeImmediateLayout()
{
    ChannelLayout layout;
    std::memset(&layout, 0, sizeof(layout));
    const uint8_t offsets[7] = {0, 12, 24, 40, 52, 64, 76};
    const uint8_t dimensions[7] = {3, 3, 4, 3, 3, 3, 3};
    for (int c = 0; c < 7; ++c)
    {
        layout.channels[c].stream = 0;
        layout.channels[c].offset = offsets[c];
        layout.channels[c].format = kChannelFormatFloat;
        layout.channels[c].dimension = dimensions[c];
    }
    return layout;
}

void ResetChunk(ImmediateModeState& s)
{
    InitDynamicVBOChunkHandle(s.chunk);
    s.writePointer = nullptr;
    s.vertexCount = 0;
}

// A chunk of the dynamic VBO for one full chunk of vertices; a failure leaves the primitive
// closed.
bool RequestChunk(ImmediateModeState& s)
{
    // Emulated quads share the VBO's one conversion array with a pending quad job batch,
    // whose jobs may still be writing into it.
    if (s.primitiveType == kPrimitiveQuads)
        s.device->CompletePendingDynamicVBOGeometryJob();
    DynamicVBO* vbo = s.device->GetDynamicVBO();
    if (vbo == nullptr ||
        !vbo->GetChunk(kImmediateVertexStride, kImmediateChunkVertices, 0, uint32_t(s.primitiveType), s.chunk))
    {
        ResetChunk(s);
        return false;
    }
    s.writePointer = static_cast<uint8_t*>(s.chunk.vbPtr);
    s.vertexCount = 0;
    return s.writePointer != nullptr;
}

void WriteVertex(ImmediateModeState& s, const void* vertex)
{
    std::memcpy(s.writePointer, vertex, kImmediateVertexStride);
    s.writePointer += kImmediateVertexStride;
    ++s.vertexCount;
}

// Draws the chunk written so far (when a vertex program is bound) and releases it.
void DrawAndClose(ImmediateModeState& s)
{
    GfxDevice& device = *s.device;
    const int32_t primitives = GetImmediatePrimitiveCount(s.primitiveType, s.vertexCount);
    bool passOk = s.passSet;
    if (!passOk)
    {
        passOk = device.IsShaderActive(kProgramStageVertex);
        if (!passOk)
            WriteLogEntry("GL.End requires material.SetPass before!", 0, __FILE__, __LINE__, kLogModeError, 0);
    }
    VertexDeclaration* declaration = s.vertexFormat->GetVertexDeclaration(s.channelMask);
    DynamicVBO* vbo = device.GetDynamicVBO();
    if (vbo != nullptr)
    {
        vbo->ReleaseChunk(s.chunk, uint32_t(s.vertexCount), 0);
        if (primitives > 0 && passOk)
            vbo->DrawChunk(s.chunk, s.channelMask, s.vertexFormat->GetChannelMask(), declaration, nullptr, 0);
    }
    ResetChunk(s);
}
} // namespace immediatemode_detail

void ImmediateModeState::ResetCurrentAttributes()
{
    std::memset(currentPosition, 0, sizeof(currentPosition));
    std::memset(currentNormal, 0, sizeof(currentNormal));
    for (float& c : currentColor)
        c = 1.0f;
    std::memset(currentTexCoords, 0, sizeof(currentTexCoords));
}

ImmediateModeState* CreateImmediateModeState(GfxDevice* device, MemLabelId label)
{
    ImmediateModeState* s = QUARN_NEW_ALIGNED(ImmediateModeState, label, 16)();
    s->device = device;
    s->channelMask = kImmediateAllChannels;
    // Declarations come from the device that owns the dynamic VBO (the worker's in threaded mode).
    s->vertexFormat = QUARN_NEW(VertexFormat, label)(0, immediatemode_detail::MakeImmediateLayout(), true);
    immediatemode_detail::ResetChunk(*s);
    s->ResetCurrentAttributes();
    std::memset(s->savedVertex, 0, sizeof(s->savedVertex));
    s->primitiveType = 0;
    s->passSet = false;
    return s;
}

void DestroyImmediateModeState(ImmediateModeState* state, MemLabelId label)
{
    if (state == nullptr)
        return;
    QUARN_DELETE(state->vertexFormat, label);
    QuarnDeleteObject(state, label);
}

int32_t GetImmediatePrimitiveCount(int32_t primitiveType, int32_t n)
{
    int32_t count;
    switch (primitiveType)
    {
    case kPrimitiveTriangles:
        count = n / 3;
        break;
    case kPrimitiveTriangleStrip:
        count = n - 2;
        break;
    case kPrimitiveQuads:
        count = n / 4;
        break;
    case kPrimitiveLines:
        count = n / 2;
        break;
    case kPrimitiveLineStrip:
        count = n - 1;
        break;
    case kPrimitivePoints:
        count = n;
        break;
    default:
        count = 0;
        break;
    }
    return count > 0 ? count : 0;
}

void GfxDevice::ImmediateBegin(int32_t primitiveType, uint32_t flags)
{
    ImmediateModeState* s = m_Immediate;
    if (s == nullptr || s->writePointer != nullptr)
        return;
    s->channelMask = flags == 0xFFFFFFFFu ? uint32_t(kImmediateAllChannels) : flags;
    s->primitiveType = primitiveType;
    s->passSet = false;
    immediatemode_detail::RequestChunk(*s);
    std::memset(s->currentPosition, 0, sizeof(s->currentPosition));
    s->ResetCurrentAttributes();
}

void GfxDevice::ImmediateNormal(float x, float y, float z)
{
    if (m_Immediate == nullptr)
        return;
    m_Immediate->currentNormal[0] = x;
    m_Immediate->currentNormal[1] = y;
    m_Immediate->currentNormal[2] = z;
}

void GfxDevice::ImmediateColor(float r, float g, float b, float a)
{
    if (m_Immediate == nullptr)
        return;
    m_Immediate->currentColor[0] = r;
    m_Immediate->currentColor[1] = g;
    m_Immediate->currentColor[2] = b;
    m_Immediate->currentColor[3] = a;
}

void GfxDevice::ImmediateTexCoordAll(float x, float y, float z)
{
    for (int unit = 0; unit < 4; ++unit)
        ImmediateTexCoord(unit, x, y, z);
}

void GfxDevice::ImmediateTexCoord(int unit, float x, float y, float z)
{
    if (m_Immediate == nullptr || unit < 0 || unit > 3)
        return;
    float* t = m_Immediate->currentTexCoords[unit];
    t[0] = x;
    t[1] = y;
    t[2] = z;
}

void GfxDevice::ImmediateVertex(float x, float y, float z)
{
    namespace d = immediatemode_detail;
    ImmediateModeState* s = m_Immediate;
    if (s == nullptr || s->writePointer == nullptr)
        return;
    s->currentPosition[0] = x;
    s->currentPosition[1] = y;
    s->currentPosition[2] = z;
    d::WriteVertex(*s, s->CurrentVertex());
    if (s->vertexCount < kImmediateChunkVertices - 1)
        return;
    const bool strip = s->primitiveType == kPrimitiveTriangleStrip;
    if (s->vertexCount == kImmediateChunkVertices - 1)
    {
        if (strip)
            std::memcpy(s->savedVertex, s->CurrentVertex(), kImmediateVertexStride);
        return;
    }
    // The chunk is full: draw it and go on in a new one; a strip repeats its last two
    // vertices there so that no triangle is lost.
    d::DrawAndClose(*s);
    if (d::RequestChunk(*s) && strip)
    {
        d::WriteVertex(*s, s->savedVertex);
        d::WriteVertex(*s, s->CurrentVertex());
    }
}

void GfxDevice::ImmediateEnd()
{
    ImmediateModeState* s = m_Immediate;
    if (s == nullptr || s->writePointer == nullptr)
        return;
    immediatemode_detail::DrawAndClose(*s);
}
