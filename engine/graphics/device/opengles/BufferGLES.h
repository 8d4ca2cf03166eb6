#pragma once
// BufferGLES: the OpenGL ES form of a device buffer (vertex, index and compute buffers). Its
// contents live in a pooled DataBufferGLES; append and counter buffers have a second 4-byte
// one for the counter. Writes go through a mapping or a CPU shadow copy (GfxDeviceGLES).
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/device/opengles/ComputeGLES.h"

class DataBufferGLES;
class DataBufferPoolGLES;

class BufferGLES : public GfxBuffer
{
public:
    // Without compute support a compute-kind buffer gets no GL storage.
    BufferGLES(const GfxBufferDesc& desc, const void* initialData, bool computeSupported,
               DataBufferPoolGLES* pool = nullptr);
    ~BufferGLES() override;

    // The data-buffer usage a descriptor asks for.
    static uint32_t ChooseDataUsage(const GfxBufferDesc& desc);
    // Keeps the data buffer when it holds `size` bytes and the GPU is done with it, else
    // replaces it from the pool.
    void EnsureDataBuffer(size_t size);

    uint32_t GetMode() const { return m_Desc.usage; }
    bool HasComputeKind() const { return (m_Desc.target & kGfxBufferTargetComputeMask) != 0; }
    DataBufferGLES* GetData() const { return m_Data; }
    DataBufferGLES* GetCounter() const { return m_Counter; }
    uint32_t GetDataUsage() const { return m_DataUsage; }

    // Compute kinds only: the device registers it under the descriptor's compute buffer id.
    ComputeBufferRecordGLES computeRecord;

    // The write in progress (GfxDeviceGLES::BeginBufferWrite/EndBufferWrite).
    dynamic_array<uint8_t> shadow;
    size_t writeOffset = 0;
    size_t mappedLength = 0;
    bool mapped = false;

private:
    DataBufferPoolGLES& Pool() const;

    DataBufferPoolGLES* m_Pool;
    DataBufferGLES* m_Data;
    DataBufferGLES* m_Counter;
    uint32_t m_DataUsage;
};
