#include "engine/graphics/mesh/GenericDynamicVBO.h"

#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/mesh/DefaultVertexStreams.h"

namespace genericdynamicvbo_detail
{
inline uint64_t NextPowerOfTwo(uint64_t v)
{
    uint64_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}
} // namespace genericdynamicvbo_detail

GenericDynamicVBO::GenericDynamicVBO(GfxDevice& device, int mode, uint32_t vertexBufferSize, uint32_t indexBufferSize)
    : m_Device(device), m_Mode(mode), m_VertexPool(kMemRenderer), m_IndexPool(kMemRenderer), m_CurrentVertexBuffer(-1),
      m_CurrentIndexBuffer(-1), m_CurrentVertexOffset(0), m_CurrentIndexOffset(0), m_VertexBufferSize(vertexBufferSize),
      m_IndexBufferSize(indexBufferSize)
{
    m_VertexPool.reserve(8);
    m_IndexPool.reserve(8);
    for (dynamic_array<GenericDynamicVBOChunkRecord>& records : m_Records)
    {
        records.set_memory_label(kMemRenderer);
        records.reserve(64);
    }
}

GenericDynamicVBO::~GenericDynamicVBO()
{
    for (GfxBuffer* buffer : m_VertexPool)
        if (buffer != nullptr)
            m_Device.DeleteBuffer(buffer);
    for (GfxBuffer* buffer : m_IndexPool)
        if (buffer != nullptr)
            m_Device.DeleteBuffer(buffer);
    for (dynamic_array<GenericDynamicVBOChunkRecord>& records : m_Records)
        records.clear_dealloc();
}

void GenericDynamicVBO::SetFrameSentinel(uint32_t frame)
{
    DynamicVBO::SetFrameSentinel(frame);
    m_Records[frame & 1].clear();
    m_Records[2].clear();
    if (m_CurrentVertexBuffer != -1)
        m_CurrentVertexBuffer = 0;
    if (m_CurrentIndexBuffer != -1)
        m_CurrentIndexBuffer = 0;
    m_CurrentVertexOffset = 0;
    m_CurrentIndexOffset = 0;
}

GenericDynamicVBOChunkRecord* GenericDynamicVBO::FindRecord(const DynamicVBOChunkHandle& handle, bool create)
{
    if (handle.id == kDynamicVBONoChunk)
        return nullptr;
    dynamic_array<GenericDynamicVBOChunkRecord>& records =
        (handle.frame & kDynamicVBORenderThreadFrameBit) != 0 ? m_Records[2] : m_Records[handle.frame & 1];
    if (handle.id >= records.size())
    {
        if (!create)
            return nullptr;
        GenericDynamicVBOChunkRecord fresh = {};
        fresh.topology = -1;
        records.resize_initialized(size_t(handle.id) + 1, fresh);
    }
    return &records[handle.id];
}

DynamicVBOChunkRecord* GenericDynamicVBO::GetChunkRecord(const DynamicVBOChunkHandle& handle, bool create)
{
    return FindRecord(handle, create);
}

void* GenericDynamicVBO::AllocateVertexMemory(uint32_t bytes, const DynamicVBOChunkHandle& handle)
{
    return AllocateMemory(bytes, handle, false);
}

void* GenericDynamicVBO::AllocateIndexMemory(uint32_t bytes, const DynamicVBOChunkHandle& handle)
{
    return AllocateMemory(bytes, handle, true);
}

void* GenericDynamicVBO::AllocateMemory(uint32_t bytes, const DynamicVBOChunkHandle& handle, bool index)
{
    GenericDynamicVBOChunkRecord* record = FindRecord(handle, true);
    if (record == nullptr)
        return nullptr;
    dynamic_array<GfxBuffer*>& pool = index ? m_IndexPool : m_VertexPool;
    int& current = index ? m_CurrentIndexBuffer : m_CurrentVertexBuffer;
    uint32_t& offset = index ? m_CurrentIndexOffset : m_CurrentVertexOffset;
    const uint32_t configured = index ? m_IndexBufferSize : m_VertexBufferSize;

    if (m_Mode != 2)
    {
        current += 1;
        offset = 0;
    }
    else if (current == -1)
        current = 0;
    else
    {
        // Vertex chunks start at a whole vertex so that the base vertex is exact; index
        // offsets are always even already.
        uint64_t rounded = offset;
        if (!index && record->stride != 0)
            rounded = (rounded + record->stride - 1) / record->stride * record->stride;
        const GfxBuffer* buffer = size_t(current) < pool.size() ? pool[current] : nullptr;
        const uint64_t size = buffer != nullptr ? buffer->GetDesc().size : 0;
        if (rounded + bytes >= size || rounded > 0xFFFFFFFFu)
        {
            current += 1;
            rounded = 0;
        }
        offset = uint32_t(rounded);
    }

    const uint64_t need = bytes > configured ? bytes : configured;
    const uint64_t wanted = m_Mode == 1 ? need : genericdynamicvbo_detail::NextPowerOfTwo(need);
    GfxBufferDesc desc = {};
    desc.size = wanted;
    desc.target = index ? kGfxBufferTargetIndex : kGfxBufferTargetVertex;
    desc.usage = uint32_t(m_Mode);
    desc.stride = 1; // the description's second usage bit
    GfxBuffer* buffer = nullptr;
    if (size_t(current) < pool.size())
    {
        buffer = pool[current];
        const uint64_t size = buffer != nullptr ? buffer->GetDesc().size : 0;
        if (buffer == nullptr || (m_Mode == 1 && size != wanted) || size < need)
        {
            if (buffer != nullptr)
                m_Device.DeleteBuffer(buffer);
            buffer = m_Device.CreateBuffer(desc, nullptr, 0);
            pool[current] = buffer;
        }
    }
    else
    {
        buffer = m_Device.CreateBuffer(desc, nullptr, 0);
        pool.push_back(buffer);
        current = int(pool.size()) - 1;
    }
    if (buffer == nullptr || buffer->GetDesc().size < need)
        return nullptr;

    void* pointer = m_Device.BeginBufferWrite(buffer, offset, bytes);
    if (index)
    {
        record->indexBuffer = buffer;
        record->indexWriteOpen = pointer != nullptr;
    }
    else
    {
        record->vertexBuffer = buffer;
        record->vertexWriteOpen = pointer != nullptr;
    }
    return pointer;
}

void GenericDynamicVBO::CommitChunk(const DynamicVBOChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount)
{
    GenericDynamicVBOChunkRecord* record = FindRecord(handle, false);
    if (record == nullptr)
        return;
    const uint64_t vertexBytes = uint64_t(record->stride) * vertexCount;
    const uint64_t indexBytes = 2 * uint64_t(indexCount);
    record->vertexByteOffset = m_CurrentVertexOffset;
    record->indexByteOffset = m_CurrentIndexOffset;
    m_CurrentVertexOffset = uint32_t(m_CurrentVertexOffset + vertexBytes);
    m_CurrentIndexOffset = uint32_t(m_CurrentIndexOffset + indexBytes);
    if (record->vertexWriteOpen)
    {
        m_Device.EndBufferWrite(record->vertexBuffer, size_t(vertexBytes));
        record->vertexWriteOpen = false;
    }
    if (record->indexWriteOpen)
    {
        m_Device.EndBufferWrite(record->indexBuffer, size_t(indexBytes));
        record->indexWriteOpen = false;
    }
}

void GenericDynamicVBO::DrawChunkRanges(const DynamicVBOChunkHandle& handle, uint32_t shaderChannels,
                                        uint32_t availableChannels, VertexDeclaration* vertexDecl,
                                        DrawBuffersRange* commands, int commandCount, uint32_t stride)
{
    const GenericDynamicVBOChunkRecord* record = FindRecord(handle, false);
    if (record == nullptr || record->vertexBuffer == nullptr || stride == 0 || commandCount <= 0)
        return;
    const bool indexed = record->hasIndices != 0;
    uint64_t vertexCount = 0;
    for (int i = 0; i < commandCount; ++i)
    {
        DrawBuffersRange& c = commands[i];
        // Byte positions become vertex numbers, a position between two vertices rounding up.
        if (indexed)
        {
            c.firstIndexByte += record->indexByteOffset;
            c.baseVertex = int32_t((uint64_t(stride) - 1 + record->vertexByteOffset + uint32_t(c.baseVertex)) / stride);
        }
        else
            c.firstVertex = uint32_t((uint64_t(stride) - 1 + record->vertexByteOffset + c.firstVertex) / stride);
        const uint64_t end = uint64_t(c.firstVertex) + uint32_t(c.baseVertex) + c.vertexCount;
        if (end > vertexCount)
            vertexCount = end;
    }
    VertexStreamSource streams[3];
    streams[0] = VertexStreamSource{record->vertexBuffer, stride};
    int streamCount = 1;
    AddDefaultVertexStreams(m_Device, streams, streamCount, uint32_t(vertexCount), shaderChannels, availableChannels);
    m_Device.DrawBuffers(indexed ? record->indexBuffer : nullptr, streams, streamCount, commands, commandCount,
                         vertexDecl, shaderChannels);
}
