#pragma once
// Frame-stamped scratch memory of the Metal back end: pools of shared-storage MTLBuffer
// chunks, bump-allocated within a frame and handed out again only once the GPU has completed
// the frame that last used them.
#include <cstddef>
#include <cstdint>
#include <deque>
#include "engine/core/threads/Mutex.h"

namespace mtl
{
class Buffer;
}

// The result of an allocation (also the storage record of buffers and VBO chunks).
struct MetalScratchAllocation
{
    mtl::Buffer* buffer = nullptr; // strong
    uint8_t* address = nullptr;    // CPU address of the chunk start
    uint32_t offset = 0;
    uint32_t size = 0;
    int32_t frame = 0; // frame counter when allocated, later the last-use frame

    // Releases the buffer and clears the record.
    void Clear();
};

struct MetalScratchChunk
{
    uint32_t kind;
    mtl::Buffer* buffer; // strong
    int32_t frame;
    uint32_t used;
    uint32_t capacity;
    uint8_t* address;
    uint32_t commitMark;
};

// Frees a chunk: releases its buffer and the record.
void FreeMetalScratchChunk(MetalScratchChunk* chunk);

struct MetalRetiredChunks
{
    Mutex mutex;
    std::deque<MetalScratchChunk*> chunks;
};

// Device operation run at each frame start (all = false: only on frames that are multiples
// of 10, chunks the GPU is done with) and at device destruction (all = true: every chunk).
void ReleaseRetiredChunks(MetalRetiredChunks& list, bool all);

class MetalScratchBuffer
{
public:
    enum Kind : uint32_t
    {
        kKindDevice = 0,
        kKindBuffer = 1,
        kKindCompute = 4,
    };

    MetalScratchBuffer(uint32_t kind, uint32_t chunkSize, uint32_t growthLimit, uint32_t keepMinimum);
    virtual ~MetalScratchBuffer();
    MetalScratchBuffer(const MetalScratchBuffer&) = delete;
    MetalScratchBuffer& operator=(const MetalScratchBuffer&) = delete;

    // CPU address of n bytes (aligned to `alignment` when non-zero) or null; fills `out`.
    void* Allocate(uint32_t size, MetalScratchAllocation* out, uint32_t alignment);
    // Statistics and trimming, once per frame counter value.
    void FrameUpdate();
    void MarkCommitted();
    // Frees the free queue; retires or frees the current chunk.
    void Reset();

    uint32_t GetChunkSize() const { return m_ChunkSize; }
    uint32_t GetReserveTarget() const { return m_ReserveTarget; }
    size_t GetFreeQueueLength() const { return m_FreeQueue.size(); }
    const MetalScratchChunk* GetCurrentChunk() const { return m_Current; }
    void SetNoCommitMark(bool value) { m_NoCommitMark = value; }
    // Tests: moves the statistics window start (seconds on the engine's start-up clock).
    void SetStatisticsWindowStart(double seconds) { m_WindowStart = seconds; }

private:
    void NewChunk(uint32_t size);
    void GiveNewBuffer(MetalScratchChunk* chunk, uint32_t size);

    uint32_t m_Kind;
    int32_t m_LabelCounter;
    int32_t m_LastUpdatedFrame;
    uint32_t m_ChunkSize;
    uint32_t m_GrowthLimit;
    uint32_t m_KeepMinimum;
    uint32_t m_ReserveTarget;
    bool m_NoCommitMark;
    uint32_t m_FramesCounted;
    uint32_t m_ChunksCounted;
    uint32_t m_ChunksThisFrame;
    uint32_t m_Average;
    double m_WindowStart;
    uint32_t m_LowestFree;
    uint32_t m_TrimFrames;
    MetalScratchChunk* m_Current;
    std::deque<MetalScratchChunk*> m_FreeQueue;
    Mutex m_Mutex;
};
