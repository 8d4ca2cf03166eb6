#include "engine/graphics/device/metal/BufferMetal.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/MetalGlobals.h"
#include "platform/metal/MtlCommands.h"

BufferMetal::BufferMetal(GfxDeviceMetal& device, const GfxBufferDesc& desc, const void* initialData, bool ownsStorage)
    : GfxBuffer(desc)
    , m_Device(device)
    , m_OwnScratch(nullptr)
    , m_PendingOffset(-1)
    , m_PendingSize(-1)
    , m_Orphaned(false)
    , m_HasLabel(false)
    , m_OrphansStorage(false)
    , m_OwnsStorage(ownsStorage)
    , m_DataStart(0)
    , m_HasCounter(false)
    , m_ComputeKind(0)
{
    ReleaseStorage();
    uint64_t size = desc.size;
    if (size == 0)
    {
        WriteLogEntry("Metal: buffer with 0 size was requested\n", 0, __FILE__, __LINE__, kLogModeError, 0);
        size = 1;
    }
    m_HasCounter = (desc.target & kGfxBufferTargetCounterMask) != 0;
    m_ComputeKind = desc.target & kGfxBufferTargetComputeMask;
    m_OrphansStorage = ownsStorage && (desc.usage != 0 || m_ComputeKind != 0);
    if (m_ComputeKind != 0)
    {
        m_DataStart = 4;
        size += 4;
    }
    // Scratch chunks are 32-bit sized.
    size = std::min<uint64_t>(size, 0x7FFFFFFFu);
    if (ownsStorage)
    {
        const uint32_t kind = m_ComputeKind != 0 ? MetalScratchBuffer::kKindCompute : MetalScratchBuffer::kKindBuffer;
        m_OwnScratch = QUARN_NEW(MetalScratchBuffer, kMemGfxDevice)(kind, uint32_t(size), m_OrphansStorage ? 16 : 1,
                                                                    m_OrphansStorage ? 4 : 1);
        // Compute storage is made at once so that it is zeroed before any initial data lands.
        if (initialData == nullptr || !m_OrphansStorage || m_ComputeKind != 0)
            m_OwnScratch->Allocate(uint32_t(size), &m_Storage, 1);
    }
    if (m_ComputeKind != 0)
    {
        char label[32];
        std::snprintf(label, sizeof(label), "Compute_%d", int(desc.computeBufferID));
        SetName(label);
        if (m_Storage.address != nullptr)
            std::memset(m_Storage.address + m_Storage.offset, 0, m_Storage.size);
        m_Device.RegisterComputeBuffer(desc.computeBufferID, this);
    }
    // After the zeroing: initial data of a compute buffer is kept, after its counter word.
    if (ownsStorage && initialData != nullptr)
        Update(initialData);
}

BufferMetal::~BufferMetal()
{
    ReleaseStorage();
}

void BufferMetal::AdoptStorage(const MetalScratchAllocation& storage)
{
    m_Storage.Clear();
    m_Storage = storage;
    m_Storage.offset = 0;
    m_Storage.size = storage.offset + storage.size;
    mtl::Retain(m_Storage.buffer);
}

void BufferMetal::ReleaseStorage()
{
    m_Storage.Clear();
    m_PendingOffset = -1;
    m_PendingSize = -1;
    m_Orphaned = false;
    mtl::Release(lastWriteCommandBuffer);
    mtl::Release(lastCounterCommandBuffer);
    lastWriteCommandBuffer = nullptr;
    lastCounterCommandBuffer = nullptr;
    m_DataStart = 0;
    if (m_OwnScratch != nullptr)
        QUARN_DELETE(m_OwnScratch, kMemGfxDevice);
    if (m_ComputeKind != 0)
        m_Device.UnregisterComputeBuffer(m_Desc.computeBufferID, this);
}

void* BufferMetal::BeginWrite(size_t offset, size_t size)
{
    if (m_OwnScratch == nullptr)
        return nullptr;
    const uint64_t chunkSize = m_OwnScratch->GetChunkSize();
    // Offsets and sizes come from callers with asset-sized data: refuse what the storage
    // cannot hold instead of writing past it.
    if (offset > chunkSize || size > chunkSize - offset)
    {
        WriteLogEntry("Illegal offset/size in BeginBufferWrite()", 0, __FILE__, __LINE__, kLogModeError, 0);
        return nullptr;
    }
    if (size == 0)
        size = size_t(chunkSize - offset);
    if (m_OrphansStorage && (m_Storage.buffer == nullptr || m_Storage.frame >= GetMetalLastCompletedFrame()))
    {
        m_OwnScratch->FrameUpdate();
        MetalScratchAllocation fresh;
        if (m_OwnScratch->Allocate(uint32_t(chunkSize), &fresh, 1) == nullptr)
        {
            fresh.Clear();
            return nullptr;
        }
        if (m_Storage.address != nullptr)
            std::memcpy(fresh.address + fresh.offset, m_Storage.address + m_Storage.offset,
                        std::min(m_Storage.size, fresh.size));
        m_Storage.Clear();
        m_Storage = fresh;
        m_Orphaned = true;
        ApplyLabel();
    }
    if (m_Storage.address == nullptr)
        return nullptr;
    m_PendingOffset = int64_t(offset);
    m_PendingSize = int64_t(size);
    return m_Storage.address + m_Storage.offset + offset;
}

void BufferMetal::EndWrite()
{
    m_Storage.frame = GetMetalFrameCounter();
    m_PendingOffset = -1;
    m_PendingSize = -1;
    m_Orphaned = false;
}

void BufferMetal::Update(const void* data)
{
    if (data == nullptr || !m_OwnsStorage || m_OwnScratch == nullptr)
        return;
    void* dst = BeginWrite(0, m_OwnScratch->GetChunkSize());
    if (dst != nullptr)
    {
        // Compute data lands after the counter word; at most the descriptor's size is read.
        const uint64_t room = m_OwnScratch->GetChunkSize() - m_DataStart;
        std::memcpy(static_cast<uint8_t*>(dst) + m_DataStart, data, size_t(std::min<uint64_t>(m_Desc.size, room)));
    }
    EndWrite();
}

void BufferMetal::SetName(const char* name)
{
    m_HasLabel = name != nullptr;
    m_Label = name != nullptr ? name : "";
    ApplyLabel();
}

void BufferMetal::ApplyLabel()
{
    if (m_Storage.buffer != nullptr)
        m_Storage.buffer->setLabel(m_HasLabel ? m_Label.c_str() : nullptr);
}

mtl::Buffer* BufferMetal::UseStorage()
{
    m_Storage.frame = GetMetalFrameCounter();
    return m_Storage.buffer;
}
