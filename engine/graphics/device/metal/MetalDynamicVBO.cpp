#include "engine/graphics/device/metal/MetalDynamicVBO.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/metal/BufferMetal.h"
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/mesh/DefaultVertexStreams.h"
#include "platform/metal/MtlObject.h"

MetalDynamicVBO::MetalDynamicVBO(GfxDeviceMetal& device, MetalScratchBuffer* scratch)
    : m_Device(device), m_Scratch(scratch)
{
    // Chunks of this VBO carry the render-thread frame tag.
    m_OffMainThread = true;
    for (dynamic_array<MetalDynamicVBOChunkRecord>& table : m_Records)
        table.reserve(64);
}

MetalDynamicVBO::~MetalDynamicVBO()
{
    for (dynamic_array<MetalDynamicVBOChunkRecord>& table : m_Records)
    {
        ClearTable(table);
        table.clear_dealloc();
    }
}

void MetalDynamicVBO::ClearTable(dynamic_array<MetalDynamicVBOChunkRecord>& table)
{
    for (MetalDynamicVBOChunkRecord& r : table)
    {
        r.vertices.Clear();
        r.indices.Clear();
    }
    table.clear();
}

void MetalDynamicVBO::SetFrameSentinel(uint32_t frame)
{
    DynamicVBO::SetFrameSentinel(frame);
    ClearTable(m_Records[frame & 1]);
    ClearTable(m_Records[2]);
}

MetalDynamicVBOChunkRecord* MetalDynamicVBO::FindRecord(const DynamicVBOChunkHandle& handle, bool create)
{
    if (handle.id == kDynamicVBONoChunk)
        return nullptr;
    dynamic_array<MetalDynamicVBOChunkRecord>& table =
        (handle.frame & kDynamicVBORenderThreadFrameBit) != 0 ? m_Records[2] : m_Records[handle.frame & 1];
    if (handle.id >= table.size())
    {
        if (!create)
            return nullptr;
        MetalDynamicVBOChunkRecord fresh;
        static_cast<DynamicVBOChunkRecord&>(fresh) = DynamicVBOChunkRecord{0, 0, 0, 0, -1};
        // Growth: max(needed, twice the capacity).
        const size_t needed = size_t(handle.id) + 1;
        if (needed > table.capacity())
            table.reserve(needed > table.capacity() * 2 ? needed : table.capacity() * 2);
        table.resize_initialized(needed, fresh);
    }
    return &table[handle.id];
}

DynamicVBOChunkRecord* MetalDynamicVBO::GetChunkRecord(const DynamicVBOChunkHandle& handle, bool create)
{
    return FindRecord(handle, create);
}

void* MetalDynamicVBO::Allocate(uint32_t bytes, const DynamicVBOChunkHandle& handle, bool index)
{
    MetalDynamicVBOChunkRecord* record = FindRecord(handle, false);
    if (record == nullptr || m_Scratch == nullptr)
        return nullptr;
    MetalScratchAllocation& target = index ? record->indices : record->vertices;
    target.Clear();
    if (m_Scratch->Allocate(bytes, &target, record->stride) == nullptr)
    {
        target.Clear();
        return nullptr;
    }
    GfxBufferDesc desc = {};
    desc.target = index ? kGfxBufferTargetIndex : kGfxBufferTargetVertex;
    m_Device.CountBufferUpload(desc, bytes);
    return target.address + target.offset;
}

void* MetalDynamicVBO::AllocateVertexMemory(uint32_t bytes, const DynamicVBOChunkHandle& handle)
{
    return Allocate(bytes, handle, false);
}

void* MetalDynamicVBO::AllocateIndexMemory(uint32_t bytes, const DynamicVBOChunkHandle& handle)
{
    return Allocate(bytes, handle, true);
}

void MetalDynamicVBO::DrawChunkRanges(const DynamicVBOChunkHandle& handle, uint32_t shaderChannels,
                                      uint32_t availableChannels, VertexDeclaration* vertexDecl,
                                      DrawBuffersRange* commands, int commandCount, uint32_t stride)
{
    MetalDynamicVBOChunkRecord* record = FindRecord(handle, false);
    if (record == nullptr || commands == nullptr || commandCount <= 0)
        return;
    // Wrappers that borrow the chunk's buffer for the draw; the ranges carry the chunk's place.
    BufferMetal* vertexWrapper = nullptr;
    BufferMetal* indexWrapper = nullptr;
    if (record->vertices.buffer != nullptr)
    {
        GfxBufferDesc desc = {record->vertices.size, kGfxBufferTargetVertex, 1, 1, 0, 0};
        vertexWrapper = QUARN_NEW(BufferMetal, kMemGfxDevice)(m_Device, desc, nullptr, false);
        vertexWrapper->AdoptStorage(record->vertices);
    }
    const bool indexed = record->indices.buffer != nullptr;
    if (indexed)
    {
        GfxBufferDesc desc = {record->indices.size, kGfxBufferTargetIndex, 1, 1, 0, 0};
        indexWrapper = QUARN_NEW(BufferMetal, kMemGfxDevice)(m_Device, desc, nullptr, false);
        indexWrapper->AdoptStorage(record->indices);
    }
    uint64_t vertexCount = 0;
    for (int i = 0; i < commandCount; ++i)
    {
        DrawBuffersRange& c = commands[i];
        const uint64_t s = stride;
        if (indexed)
        {
            c.firstIndexByte += record->indices.offset;
            c.baseVertex = s != 0 ? int32_t((s + record->vertices.offset + uint32_t(c.baseVertex) - 1) / s) : 0;
        }
        else
            c.firstVertex = s != 0 ? uint32_t((s + record->vertices.offset + c.firstVertex - 1) / s) : 0;
        const uint64_t end = uint64_t(c.firstVertex) + uint32_t(c.baseVertex) + c.vertexCount;
        if (end > vertexCount)
            vertexCount = end;
    }
    VertexStreamSource streams[3];
    streams[0] = VertexStreamSource{vertexWrapper, stride};
    int streamCount = 1;
    AddDefaultVertexStreams(m_Device, streams, streamCount, uint32_t(vertexCount), shaderChannels, availableChannels);
    m_Device.DrawBuffers(indexWrapper, streams, streamCount, commands, commandCount, vertexDecl, shaderChannels);
    QUARN_DELETE(vertexWrapper, kMemGfxDevice);
    QUARN_DELETE(indexWrapper, kMemGfxDevice);
}
