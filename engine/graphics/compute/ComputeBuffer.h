#pragma once
// The native side of a compute buffer: a device buffer of count x stride bytes with its type
// bits, kept in a process-wide intrusive list of live buffers. Main thread.
#include <cstdint>
#include "engine/graphics/device/GfxDeviceTypes.h"

class GfxBuffer;

// Type bits of a compute buffer.
enum ComputeBufferTypeBits : uint32_t
{
    kComputeBufferRaw = 1,
    kComputeBufferAppend = 2,
    kComputeBufferCounter = 4,
    kComputeBufferIndirectArgs = 256,
};

class ComputeBuffer
{
public:
    // Creates the device buffer on the current device (none without a device).
    ComputeBuffer(uint32_t count, uint32_t stride, uint32_t type);
    // Releases the device buffer and leaves the list.
    ~ComputeBuffer();
    ComputeBuffer(const ComputeBuffer&) = delete;
    ComputeBuffer& operator=(const ComputeBuffer&) = delete;

    // Releases the device buffer and gives its identifier back; the handle becomes null.
    void Release();
    // Copies the source's hidden counter into dst at the offset (append and counter buffers).
    static void CopyCount(ComputeBuffer* src, ComputeBuffer* dst, uint32_t dstOffsetBytes);

    void SetData(const void* data, size_t size, size_t offset);
    void GetData(void* data, size_t size, size_t offset) const;

    uint32_t GetCount() const { return m_Count; }
    uint32_t GetStride() const { return m_Stride; }
    uint32_t GetType() const { return m_Type; }
    GfxBuffer* GetBuffer() const { return m_Buffer; }
    ComputeBufferID GetBufferHandle() const { return m_Buffer != nullptr ? m_BufferID : 0; }

    // The live buffers, newest first.
    static ComputeBuffer* GetFirst();
    ComputeBuffer* GetNext() const { return m_Next; }
    // Forgets the list at exit (the buffers themselves belong to their holders).
    static void ResetList();

private:
    uint32_t m_Count;
    uint32_t m_Stride;
    uint32_t m_Type;
    GfxBuffer* m_Buffer = nullptr;
    ComputeBufferID m_BufferID = 0;
    ComputeBuffer* m_Prev = nullptr;
    ComputeBuffer* m_Next = nullptr;
};
