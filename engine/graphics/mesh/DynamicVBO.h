#pragma once
// Per-frame vertex and index memory for geometry rebuilt every frame: a producer gets a chunk,
// writes at its pointers, releases it with the counts written and draws it in the same frame.
// DynamicVBO holds the chunk bookkeeping every implementation shares; GenericDynamicVBO
// (GenericDynamicVBO.h) is the one over ordinary device buffers.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/device/GfxDeviceTypes.h"

// The chunk number of a handle that has none yet.
const uint32_t kDynamicVBONoChunk = 0xFFFFFFFFu;
// Frame-id bit of handles numbered by a DynamicVBO living off the main thread.
const uint32_t kDynamicVBORenderThreadFrameBit = 0x80000000u;

inline void InitDynamicVBOChunkHandle(DynamicVBOChunkHandle& handle)
{
    handle.vbPtr = nullptr;
    handle.ibPtr = nullptr;
    handle.id = kDynamicVBONoChunk;
    handle.frame = 0;
}

// One chunk of one frame, kept by the implementation. A record that comes into being when its
// array grows has every field zero but the topology, which is -1.
struct DynamicVBOChunkRecord
{
    uint8_t hasIndices;
    uint32_t stride;
    uint32_t vertexCount;
    uint32_t indexCount;
    int32_t topology;
};

// A part of a chunk to draw: byte positions within the chunk's vertices and indices.
struct DynamicVBODrawRange
{
    uint32_t stride;
    uint32_t firstVertexByte;
    uint32_t vertexCount;
    uint32_t firstIndexByte;
    uint32_t indexCount;
};

class DynamicVBO
{
public:
    DynamicVBO();
    virtual ~DynamicVBO();
    DynamicVBO(const DynamicVBO&) = delete;
    DynamicVBO& operator=(const DynamicVBO&) = delete;

    // False (null pointers, the chunk committed empty) when memory cannot be had.
    virtual bool GetChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, uint32_t topology,
                          DynamicVBOChunkHandle& handle);
    // The counts written, at most those requested (larger ones are clamped).
    virtual void ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t actualVertexCount, uint32_t actualIndexCount);
    virtual void DrawChunk(const DynamicVBOChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels,
                           VertexDeclaration* vertexDecl, const DynamicVBODrawRange* ranges, int rangeCount);
    // Render-thread chunk counter 0, render-thread frame id = frame + 1.
    virtual void SetFrameSentinel(uint32_t frame);
    virtual DynamicVBOChunkRecord* GetChunkRecord(const DynamicVBOChunkHandle& handle, bool create);
    virtual void* AllocateVertexMemory(uint32_t bytes, const DynamicVBOChunkHandle& handle) = 0;
    virtual void* AllocateIndexMemory(uint32_t bytes, const DynamicVBOChunkHandle& handle) = 0;
    // Draw commands hold byte positions in base vertex / first vertex; implementations turn
    // them into vertex numbers in place.
    virtual void DrawChunkRanges(const DynamicVBOChunkHandle& handle, uint32_t shaderChannels,
                                 uint32_t availableChannels, VertexDeclaration* vertexDecl, DrawBuffersRange* commands,
                                 int commandCount, uint32_t stride) = 0;
    virtual void CommitChunk(const DynamicVBOChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount) = 0;

    // Whether the handle's chunk was numbered in the current frame of this object's thread.
    bool IsChunkCurrent(const DynamicVBOChunkHandle& handle) const;
    // A chunk numbered now with no memory yet, for geometry jobs that another thread fills
    // later: null pointers, the next number of this object's thread kind and its frame tag.
    DynamicVBOChunkHandle ReserveJobChunk() const;
    bool GetLastRequestSucceeded() const { return m_LastRequestSucceeded; }
    bool IsOffMainThread() const { return m_OffMainThread; }

    // End of a presented frame: main chunk counter 0, main frame number advanced; returns the
    // number before.
    static uint32_t NewFrame();
    static uint32_t GetMainFrameNumber();
    static uint32_t GetRenderThreadFrameID();

protected:
    // Gives a stale or unnumbered handle a new chunk number of this object's thread.
    void NumberChunk(DynamicVBOChunkHandle& handle) const;
    // The index memory of quads the device cannot draw is taken here and converted at release.
    bool EmulatesQuads(int32_t topology) const;

    dynamic_array<uint16_t> m_QuadScratchIndices;
    bool m_LastRequestSucceeded;
    bool m_OffMainThread;
};

// The graphics device layer's module hooks of the dynamic VBO: the frame number advance, the
// frame sentinel and deletion. Fills the three entries of the table (done at runtime
// initialisation). Deletion through the hook runs in the base device's destructor, where the
// back end's buffer operations are gone: a device whose VBO owns device buffers (a
// GenericDynamicVBO) deletes it in its own destructor and calls ForgetDynamicVBO.
struct GfxModuleHooks;
void FillDynamicVBOModuleHooks(GfxModuleHooks& hooks);
uint32_t AdvanceDynamicVBOFrame();
