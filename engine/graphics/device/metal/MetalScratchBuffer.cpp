#include "engine/graphics/device/metal/MetalScratchBuffer.h"
#include <algorithm>
#include <cstdio>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/metal/MetalGlobals.h"
#include "platform/metal/MtlDevice.h"

void MetalScratchAllocation::Clear()
{
    mtl::Release(buffer);
    *this = MetalScratchAllocation();
}

void FreeMetalScratchChunk(MetalScratchChunk* chunk)
{
    if (chunk == nullptr)
        return;
    mtl::Release(chunk->buffer);
    QUARN_FREE(kMemGfxDevice, chunk);
}

void ReleaseRetiredChunks(MetalRetiredChunks& list, bool all)
{
    Mutex::AutoLock lock(list.mutex);
    if (all)
    {
        for (MetalScratchChunk* c : list.chunks)
            FreeMetalScratchChunk(c);
        list.chunks.clear();
        return;
    }
    if (GetMetalFrameCounter() % 10 != 0)
        return;
    const int32_t completed = GetMetalLastCompletedFrame();
    for (auto it = list.chunks.begin(); it != list.chunks.end();)
    {
        if ((*it)->frame < completed)
        {
            FreeMetalScratchChunk(*it);
            it = list.chunks.erase(it);
        }
        else
            ++it;
    }
}

MetalScratchBuffer::MetalScratchBuffer(uint32_t kind, uint32_t chunkSize, uint32_t growthLimit, uint32_t keepMinimum)
    : m_Kind(kind)
    , m_LabelCounter(-1)
    , m_LastUpdatedFrame(-1)
    , m_ChunkSize(chunkSize)
    , m_GrowthLimit(growthLimit)
    , m_KeepMinimum(keepMinimum)
    , m_ReserveTarget(0)
    , m_NoCommitMark(false)
    , m_FramesCounted(0)
    , m_ChunksCounted(0)
    , m_ChunksThisFrame(0)
    , m_Average(0)
    , m_WindowStart(GfxGetTimeSinceStartup())
    , m_LowestFree(1)
    , m_TrimFrames(0)
    , m_Current(nullptr)
{
    Reset();
}

MetalScratchBuffer::~MetalScratchBuffer()
{
    Reset();
}

void MetalScratchBuffer::Reset()
{
    for (MetalScratchChunk* c : m_FreeQueue)
        FreeMetalScratchChunk(c);
    m_FreeQueue.clear();
    if (m_Current != nullptr)
    {
        if (m_Current->frame < GetMetalLastCompletedFrame())
            FreeMetalScratchChunk(m_Current);
        else
        {
            MetalRetiredChunks& retired = GetMetalRetiredChunks();
            Mutex::AutoLock lock(retired.mutex);
            retired.chunks.push_back(m_Current);
        }
        m_Current = nullptr;
    }
    m_LowestFree = m_GrowthLimit;
    m_TrimFrames = 0;
}

void* MetalScratchBuffer::Allocate(uint32_t size, MetalScratchAllocation* out, uint32_t alignment)
{
    Mutex::AutoLock lock(m_Mutex);
    auto alignedOffset = [&]() -> uint64_t {
        uint64_t offset = m_Current != nullptr ? m_Current->used : 0;
        if (alignment != 0)
            offset = (offset + alignment - 1) / alignment * alignment;
        return offset;
    };
    uint64_t offset = alignedOffset();
    if (m_Current == nullptr || m_Current->frame != GetMetalFrameCounter() ||
        offset + size > m_Current->capacity)
    {
        NewChunk(size);
        offset = alignedOffset();
    }
    if (m_Current == nullptr || m_Current->buffer == nullptr || offset + size > m_Current->capacity)
        return nullptr;
    if (out != nullptr)
    {
        mtl::Assign(out->buffer, m_Current->buffer);
        out->address = m_Current->address;
        out->offset = uint32_t(offset);
        out->size = size;
        out->frame = GetMetalFrameCounter();
    }
    m_Current->used = uint32_t(offset + size);
    return m_Current->address + offset;
}

void MetalScratchBuffer::GiveNewBuffer(MetalScratchChunk* chunk, uint32_t size)
{
    uint64_t length = m_ChunkSize;
    if (size > m_ChunkSize)
    {
        length = 1;
        while (length < size)
            length <<= 1;
    }
    mtl::Device* device = GetMetalDeviceObject();
    mtl::Buffer* buffer = device != nullptr ? device->newBufferWithLength(length, 0) : nullptr;
    ++m_LabelCounter;
    if (buffer != nullptr)
    {
        char label[64];
        std::snprintf(label, sizeof(label), "ScratchBuffer%d_%i", int(m_Kind), m_LabelCounter);
        buffer->setLabel(label);
    }
    // The GPU keeps its own reference to the old buffer while it uses it.
    mtl::Release(chunk->buffer);
    chunk->buffer = buffer;
    chunk->capacity = buffer != nullptr ? uint32_t(std::min<uint64_t>(buffer->length(), 0xFFFFFFFFu)) : 0;
    chunk->address = buffer != nullptr ? static_cast<uint8_t*>(buffer->contents()) : nullptr;
}

void MetalScratchBuffer::NewChunk(uint32_t size)
{
    if (m_Current != nullptr)
    {
        if (!m_NoCommitMark)
            m_Current->commitMark = m_Current->used;
        m_FreeQueue.push_back(m_Current);
        m_Current = nullptr;
    }
    const size_t q = m_FreeQueue.size();
    if ((m_ReserveTarget == 0 || q >= m_ReserveTarget) && q != 0 &&
        m_FreeQueue.front()->frame < GetMetalLastCompletedFrame())
    {
        MetalScratchChunk* c = m_FreeQueue.front();
        m_FreeQueue.pop_front();
        c->used = 0;
        c->commitMark = 0;
        if (c->capacity < size)
            GiveNewBuffer(c, size);
        m_Current = c;
    }
    else if (q < m_GrowthLimit)
    {
        MetalScratchChunk* c =
            static_cast<MetalScratchChunk*>(QUARN_MALLOC_ALIGNED(kMemGfxDevice, sizeof(MetalScratchChunk), 16));
        *c = MetalScratchChunk{m_Kind, nullptr, 0, 0, 0, nullptr, 0};
        GiveNewBuffer(c, size);
        m_Current = c;
    }
    else
    {
        // The queue is full and nothing is reusable: the oldest chunk gets a new buffer.
        MetalScratchChunk* c = m_FreeQueue.front();
        m_FreeQueue.pop_front();
        GiveNewBuffer(c, size);
        m_Current = c;
    }
    m_Current->used = 0;
    m_Current->commitMark = 0;
    m_Current->frame = GetMetalFrameCounter();
    ++m_ChunksThisFrame;
}

void MetalScratchBuffer::FrameUpdate()
{
    const int32_t frame = GetMetalFrameCounter();
    if (m_LastUpdatedFrame == frame)
        return;
    m_LastUpdatedFrame = frame;
    const double now = GfxGetTimeSinceStartup();
    if (now - m_WindowStart >= 10.0)
    {
        m_WindowStart = now;
        m_FramesCounted = 0;
        m_ChunksCounted = 0;
    }
    if (m_ChunksThisFrame > 0)
    {
        m_FramesCounted += 1;
        m_ChunksCounted += m_ChunksThisFrame;
        m_Average = m_ChunksCounted / m_FramesCounted;
        m_ReserveTarget = 3 * m_Average;
        m_ChunksThisFrame = 0;
    }
    if (++m_TrimFrames < 60)
        return;
    const int32_t completed = GetMetalLastCompletedFrame();
    uint32_t freeCount = 0;
    for (const MetalScratchChunk* c : m_FreeQueue)
        freeCount += c->frame < completed ? 1 : 0;
    m_LowestFree = std::min(m_LowestFree, freeCount);
    if (m_LowestFree >= 2)
    {
        uint32_t budget = std::max<uint32_t>(1, (m_LowestFree - 1) / 3);
        Mutex::AutoLock lock(m_Mutex);
        for (auto it = m_FreeQueue.begin(); it != m_FreeQueue.end() && budget > 0;)
        {
            if (m_FreeQueue.size() <= m_KeepMinimum || (m_ReserveTarget != 0 && m_FreeQueue.size() <= m_ReserveTarget))
                break;
            if ((*it)->frame < completed)
            {
                FreeMetalScratchChunk(*it);
                it = m_FreeQueue.erase(it);
                --budget;
            }
            else
                ++it;
        }
    }
    m_LowestFree = m_GrowthLimit;
    m_TrimFrames = 0;
}

void MetalScratchBuffer::MarkCommitted()
{
    Mutex::AutoLock lock(m_Mutex);
    if (m_Current != nullptr && !m_NoCommitMark)
        m_Current->commitMark = m_Current->used;
}
