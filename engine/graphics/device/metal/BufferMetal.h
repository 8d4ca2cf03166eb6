#pragma once
// BufferMetal: the Metal device's GfxBuffer (vertex, index and compute buffers) on its own
// scratch buffer; dynamic buffers take fresh storage when written while the GPU may still
// read the old one.
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/device/metal/MetalScratchBuffer.h"

namespace mtl
{
class CommandBuffer;
}
class GfxDeviceMetal;

class BufferMetal : public GfxBuffer
{
public:
    BufferMetal(GfxDeviceMetal& device, const GfxBufferDesc& desc, const void* initialData, bool ownsStorage);
    ~BufferMetal() override;

    // CPU address of the write at offset/size (size 0: to the end); null when the range does
    // not lie in the storage.
    void* BeginWrite(size_t offset, size_t size);
    void EndWrite();
    // Copies `data` over the buffer (at most the descriptor's size is read).
    void Update(const void* data);
    void SetName(const char* name);
    // Wrappers that do not own storage: borrow a scratch buffer from its start (offset 0); the
    // draw ranges carry the allocation's place.
    void AdoptStorage(const MetalScratchAllocation& storage);
    // Stamps the storage frame with the frame counter and returns the storage buffer.
    mtl::Buffer* UseStorage();

    const MetalScratchAllocation& GetStorage() const { return m_Storage; }
    MetalScratchBuffer* GetOwnScratch() const { return m_OwnScratch; }
    bool OrphansStorage() const { return m_OrphansStorage; }
    bool WasOrphaned() const { return m_Orphaned; }
    bool HasCounter() const { return m_HasCounter; }
    uint32_t GetDataStartOffset() const { return m_DataStart; }
    int64_t GetPendingOffset() const { return m_PendingOffset; }
    int64_t GetPendingSize() const { return m_PendingSize; }
    const char* GetLabel() const { return m_HasLabel ? m_Label.c_str() : nullptr; }

    // Command buffers in which the GPU last wrote the data and the counter (strong).
    mtl::CommandBuffer* lastWriteCommandBuffer = nullptr;
    mtl::CommandBuffer* lastCounterCommandBuffer = nullptr;
    bool gpuWritePending = false;

private:
    void ReleaseStorage();
    void ApplyLabel();

    GfxDeviceMetal& m_Device;
    MetalScratchAllocation m_Storage;
    MetalScratchBuffer* m_OwnScratch;
    int64_t m_PendingOffset;
    int64_t m_PendingSize;
    bool m_Orphaned;
    core::string m_Label;
    bool m_HasLabel;
    bool m_OrphansStorage;
    bool m_OwnsStorage;
    uint32_t m_DataStart;
    bool m_HasCounter;
    uint32_t m_ComputeKind;
};
