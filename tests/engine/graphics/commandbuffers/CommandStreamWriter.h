#pragma once
// Writes command streams in the execution format: each id at the next multiple of 4, records
// whose first field is 8 bytes wide at the next multiple of 8.
#include <cstdint>
#include <cstring>
#include "engine/graphics/commandbuffers/CommandBufferFormat.h"
#include "engine/graphics/commandbuffers/RenderingCommandBuffer.h"

namespace commandstream_tests
{
class CommandStreamWriter
{
public:
    explicit CommandStreamWriter(RenderingCommandBuffer& buffer) : m_Stream(buffer.GetStream()) {}

    CommandStreamWriter& Command(int32_t id)
    {
        Align(4);
        I32(id);
        if (id >= 0 && id < kRenderCommandCount && RenderCommandRecordIs8Aligned(id))
            Align(8);
        return *this;
    }
    CommandStreamWriter& I32(int32_t v) { return Bytes(&v, 4); }
    CommandStreamWriter& I16(int16_t v) { return Bytes(&v, 2); }
    CommandStreamWriter& U8(uint8_t v) { return Bytes(&v, 1); }
    CommandStreamWriter& F32(float v) { return Bytes(&v, 4); }
    CommandStreamWriter& Ptr(const void* p)
    {
        const uint64_t v = uint64_t(reinterpret_cast<uintptr_t>(p));
        return Bytes(&v, 8);
    }
    // A ref in the (instanceID, type, nameID) order most records use.
    CommandStreamWriter& Ref(int32_t instanceID, int32_t type, int32_t nameID)
    {
        return I32(instanceID).I32(type).I32(nameID);
    }
    CommandStreamWriter& Floats(const float* v, int n)
    {
        for (int i = 0; i < n; ++i)
            F32(v[i]);
        return *this;
    }
    CommandStreamWriter& Zeros(size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            U8(0);
        return *this;
    }
    CommandStreamWriter& Align(size_t a)
    {
        while (m_Stream.size() % a != 0)
            m_Stream.push_back(0);
        return *this;
    }
    CommandStreamWriter& Bytes(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i)
            m_Stream.push_back(b[i]);
        return *this;
    }

    // Common records.
    CommandStreamWriter& SetGlobalFloat(int32_t name, float v) { return Command(kRenderCommandSetGlobalFloat).I32(name).F32(v); }
    CommandStreamWriter& SetGlobalVector(int32_t name, const float v[4])
    {
        return Command(kRenderCommandSetGlobalVector).I32(name).Floats(v, 4);
    }
    CommandStreamWriter& GetTempRT(int32_t name, int32_t width, int32_t height, int32_t filter)
    {
        Command(kRenderCommandGetTempRT).I32(name);
        // width, height, antiAliasing, volumeDepth, colorFormat, depthFormat, dimension,
        // shadowSamplingMode; vrUsage; flags, memoryless; filter; flag byte.
        I32(width).I32(height).I32(1).I32(1).I32(0).I32(0).I32(2).I32(2);
        I32(0);
        I32(0x82).I32(0);
        return I32(filter).U8(0).Zeros(3);
    }
    CommandStreamWriter& ReleaseTempRT(int32_t name) { return Command(kRenderCommandReleaseTempRT).I32(name); }
    CommandStreamWriter& SetRenderTarget(int32_t instanceID, int32_t type, int32_t name)
    {
        return Command(kRenderCommandSetRenderTarget).Ref(instanceID, type, name).I32(0).I32(-1).I32(0);
    }
    CommandStreamWriter& Clear(const float color[4], int32_t flags)
    {
        return Command(kRenderCommandClearRenderTarget).Floats(color, 4).I32(flags).F32(1.0f).I32(0);
    }
    CommandStreamWriter& Blit(int32_t srcInstance, int32_t srcType, int32_t srcName, int32_t dstInstance, int32_t dstType,
                              int32_t dstName)
    {
        Command(kRenderCommandBlit).Ref(srcInstance, srcType, srcName).Ref(dstInstance, dstType, dstName);
        return I32(0).I16(0).Zeros(2).F32(1).F32(1).F32(0).F32(0);
    }

private:
    dynamic_array<uint8_t>& m_Stream;
};
} // namespace commandstream_tests
