#include "engine/graphics/mesh/DynamicVBO.h"

#include <atomic>
#include <cstring>

#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

namespace dynamicvbo_detail
{
// Process-wide numbering. Frames start at 1 so that a zero-filled handle is never taken for
// chunk 0 of the current frame.
std::atomic<uint32_t> g_MainChunkCounter(0);
std::atomic<uint32_t> g_MainFrame(1);
std::atomic<uint32_t> g_RenderChunkCounter(0);
std::atomic<uint32_t> g_RenderFrameID(1);

const int kMaxStackCommands = 62;

void SetFrameSentinelHook(DynamicVBO* vbo, uint32_t frame)
{
    vbo->SetFrameSentinel(frame);
}

void DeleteDynamicVBOHook(DynamicVBO* vbo)
{
    QUARN_DELETE(vbo, kMemRenderer);
}

// The module's entries join the device layer's hook table when the runtime initialises.
void InstallHooksCallback(void*)
{
    GfxModuleHooks hooks = GetGfxModuleHooks();
    FillDynamicVBOModuleHooks(hooks);
    SetGfxModuleHooks(hooks);
}
RegisterRuntimeInitializeAndCleanup g_HooksRegistration(&InstallHooksCallback, nullptr, 0);
} // namespace dynamicvbo_detail

uint32_t DynamicVBO::NewFrame()
{
    dynamicvbo_detail::g_MainChunkCounter.store(0);
    return dynamicvbo_detail::g_MainFrame.fetch_add(1);
}

uint32_t DynamicVBO::GetMainFrameNumber()
{
    return dynamicvbo_detail::g_MainFrame.load();
}

uint32_t DynamicVBO::GetRenderThreadFrameID()
{
    return dynamicvbo_detail::g_RenderFrameID.load();
}

uint32_t AdvanceDynamicVBOFrame()
{
    return DynamicVBO::NewFrame();
}

void FillDynamicVBOModuleHooks(GfxModuleHooks& hooks)
{
    hooks.advanceDynamicVBOFrame = &AdvanceDynamicVBOFrame;
    hooks.setDynamicVBOFrameSentinel = &dynamicvbo_detail::SetFrameSentinelHook;
    hooks.deleteDynamicVBO = &dynamicvbo_detail::DeleteDynamicVBOHook;
}

DynamicVBO::DynamicVBO()
    : m_QuadScratchIndices(kMemTempAlloc), m_LastRequestSucceeded(false), m_OffMainThread(!CurrentThreadIsMainThread())
{
}

DynamicVBO::~DynamicVBO() {}

bool DynamicVBO::EmulatesQuads(int32_t topology) const
{
    return topology == int32_t(kPrimitiveQuads) && !GetGraphicsCaps().hasQuads;
}

bool DynamicVBO::IsChunkCurrent(const DynamicVBOChunkHandle& handle) const
{
    if (handle.id == kDynamicVBONoChunk)
        return false;
    const uint32_t current =
        m_OffMainThread ? dynamicvbo_detail::g_RenderFrameID.load() : dynamicvbo_detail::g_MainFrame.load();
    return (handle.frame & ~kDynamicVBORenderThreadFrameBit) == (current & ~kDynamicVBORenderThreadFrameBit);
}

void DynamicVBO::NumberChunk(DynamicVBOChunkHandle& handle) const
{
    if (IsChunkCurrent(handle))
        return;
    namespace d = dynamicvbo_detail;
    if (m_OffMainThread)
    {
        handle.id = d::g_RenderChunkCounter.fetch_add(1, std::memory_order_seq_cst);
        handle.frame = d::g_RenderFrameID.load() | kDynamicVBORenderThreadFrameBit;
    }
    else
    {
        handle.id = d::g_MainChunkCounter.fetch_add(1, std::memory_order_seq_cst);
        handle.frame = d::g_MainFrame.load() & ~kDynamicVBORenderThreadFrameBit;
    }
    handle.vbPtr = nullptr;
    handle.ibPtr = nullptr;
}

DynamicVBOChunkHandle DynamicVBO::ReserveJobChunk() const
{
    DynamicVBOChunkHandle handle;
    InitDynamicVBOChunkHandle(handle);
    NumberChunk(handle);
    return handle;
}

DynamicVBOChunkRecord* DynamicVBO::GetChunkRecord(const DynamicVBOChunkHandle&, bool)
{
    return nullptr;
}

void DynamicVBO::SetFrameSentinel(uint32_t frame)
{
    dynamicvbo_detail::g_RenderChunkCounter.store(0);
    dynamicvbo_detail::g_RenderFrameID.store(frame + 1);
}

bool DynamicVBO::GetChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, uint32_t topology,
                          DynamicVBOChunkHandle& handle)
{
    NumberChunk(handle);
    DynamicVBOChunkRecord* record = GetChunkRecord(handle, true);
    bool ok = record != nullptr;
    if (record != nullptr)
    {
        record->stride = stride;
        record->vertexCount = vertexCount;
        record->indexCount = indexCount;
        record->topology = int32_t(topology);
        record->hasIndices = indexCount > 0 ? 1 : 0;
    }
    handle.vbPtr = nullptr;
    handle.ibPtr = nullptr;
    // Sizes in 64 bits: a request beyond the 32-bit offsets fails like a failed allocation
    // instead of wrapping into a small buffer the producer would overrun.
    const uint64_t vertexBytes = uint64_t(stride) * vertexCount;
    uint64_t indexBytes = 2 * uint64_t(indexCount);
    if (vertexBytes > 0xFFFFFFFFu || indexBytes > 0xFFFFFFFFu)
        ok = false;
    if (ok && EmulatesQuads(int32_t(topology)) && indexCount > 0)
    {
        m_QuadScratchIndices.resize_uninitialized(indexCount);
        handle.ibPtr = m_QuadScratchIndices.data();
        indexBytes = 0;
    }
    if (ok && vertexBytes != 0)
    {
        handle.vbPtr = AllocateVertexMemory(uint32_t(vertexBytes), handle);
        ok = handle.vbPtr != nullptr;
    }
    if (ok && indexBytes != 0)
    {
        handle.ibPtr = AllocateIndexMemory(uint32_t(indexBytes), handle);
        ok = handle.ibPtr != nullptr;
    }
    if (!ok)
    {
        if (record != nullptr)
        {
            // Committed empty: a release or draw of this chunk afterwards finds nothing to do.
            record->vertexCount = 0;
            record->indexCount = 0;
            CommitChunk(handle, 0, 0);
        }
        m_QuadScratchIndices.clear_dealloc();
        handle.vbPtr = nullptr;
        handle.ibPtr = nullptr;
    }
    m_LastRequestSucceeded = ok;
    return ok;
}

void DynamicVBO::ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t actualVertexCount, uint32_t actualIndexCount)
{
    DynamicVBOChunkRecord* record = GetChunkRecord(handle, false);
    if (record == nullptr)
        return;
    // Counts above the request would end past the mapped range.
    if (actualVertexCount > record->vertexCount)
        actualVertexCount = record->vertexCount;
    if (actualIndexCount > record->indexCount)
        actualIndexCount = record->indexCount;
    record->vertexCount = actualVertexCount;
    record->indexCount = actualIndexCount;
    if (EmulatesQuads(record->topology))
    {
        const uint32_t n = record->hasIndices ? record->indexCount : record->vertexCount;
        const uint32_t quads = n / 4;
        if (n != 0)
        {
            const uint16_t* scratch = m_QuadScratchIndices.data();
            const bool indexed = record->hasIndices != 0;
            uint32_t written = 0;
            if (n >= 4)
            {
                uint16_t* out = static_cast<uint16_t*>(AllocateIndexMemory(12 * quads, handle));
                if (out != nullptr)
                {
                    for (uint32_t q = 0; q < quads; ++q, out += 6)
                    {
                        uint16_t a, b, c, d;
                        if (indexed)
                        {
                            a = scratch[4 * q];
                            b = scratch[4 * q + 1];
                            c = scratch[4 * q + 2];
                            d = scratch[4 * q + 3];
                        }
                        else
                        {
                            a = uint16_t(4 * q);
                            b = uint16_t(4 * q + 1);
                            c = uint16_t(4 * q + 2);
                            d = uint16_t(4 * q + 3);
                        }
                        out[0] = a;
                        out[1] = b;
                        out[2] = c;
                        out[3] = a;
                        out[4] = c;
                        out[5] = d;
                    }
                    written = 6 * quads;
                }
            }
            // Without index memory the chunk draws nothing rather than stale indices.
            record->topology = int32_t(kPrimitiveTriangles);
            record->hasIndices = 1;
            record->indexCount = written;
        }
        m_QuadScratchIndices.clear_dealloc();
    }
    CommitChunk(handle, record->vertexCount, record->indexCount);
}

void DynamicVBO::DrawChunk(const DynamicVBOChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels,
                           VertexDeclaration* vertexDecl, const DynamicVBODrawRange* ranges, int rangeCount)
{
    const DynamicVBOChunkRecord* record = GetChunkRecord(handle, false);
    if (record == nullptr || record->vertexCount == 0 || (record->hasIndices && record->indexCount == 0))
        return;
    DynamicVBODrawRange whole;
    if (ranges == nullptr || rangeCount <= 0)
    {
        whole = DynamicVBODrawRange{record->stride, 0, record->vertexCount, 0, record->indexCount};
        ranges = &whole;
        rangeCount = 1;
    }
    DrawBuffersRange stackCommands[dynamicvbo_detail::kMaxStackCommands];
    DrawBuffersRange* commands = stackCommands;
    if (rangeCount > dynamicvbo_detail::kMaxStackCommands)
        commands =
            static_cast<DrawBuffersRange*>(QUARN_MALLOC(kMemTempAlloc, sizeof(DrawBuffersRange) * size_t(rangeCount)));
    for (int i = 0; i < rangeCount; ++i)
    {
        const DynamicVBODrawRange& r = ranges[i];
        DrawBuffersRange& c = commands[i];
        c.topology = uint32_t(record->topology);
        c.firstIndexByte = r.firstIndexByte;
        c.indexCount = r.indexCount;
        c.baseVertex = record->hasIndices ? int32_t(r.firstVertexByte) : 0;
        c.firstVertex = record->hasIndices ? 0 : r.firstVertexByte;
        c.vertexCount = r.vertexCount;
        c.instanceCount = 0;
        c.baseInstance = 0;
    }
    DrawChunkRanges(handle, shaderChannels, availableChannels, vertexDecl, commands, rangeCount, ranges[0].stride);
    if (commands != stackCommands)
        QUARN_FREE(kMemTempAlloc, commands);
}
