#include "engine/graphics/device/threaded/ThreadedDynamicVBO.h"
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/ThreadedStreamBuffer.h"
#include "engine/graphics/device/threaded/GfxCommandRecords.h"
#include "engine/graphics/device/threaded/GfxDeviceClient.h"

ThreadedDynamicVBO::ThreadedDynamicVBO(GfxDeviceClient& client)
    : m_Client(client)
    , m_VertexStaging(nullptr)
    , m_IndexStaging(nullptr)
    , m_VertexCount(0)
    , m_IndexCount(0)
    , m_MaxVertices(0)
    , m_MaxIndices(0)
    , m_Stride(0)
    , m_RenderMode(0)
    , m_ChunkValid(false)
{
    // Chunk identities come from the main-thread counters, whichever thread made the stream.
    m_OffMainThread = false;
}

ThreadedDynamicVBO::~ThreadedDynamicVBO()
{
    FreeStaging();
}

void ThreadedDynamicVBO::FreeStaging()
{
    if (m_VertexStaging != nullptr)
        QUARN_FREE(kMemTempAlloc, m_VertexStaging);
    if (m_IndexStaging != nullptr)
        QUARN_FREE(kMemTempAlloc, m_IndexStaging);
    m_VertexStaging = nullptr;
    m_IndexStaging = nullptr;
}

DynamicVBO* ThreadedDynamicVBO::RealStream() const
{
    GfxThreadableDevice* real = m_Client.GetRealDevice();
    return real != nullptr ? real->GetDynamicVBO() : nullptr;
}

bool ThreadedDynamicVBO::GetChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, uint32_t topology,
                                  DynamicVBOChunkHandle& handle)
{
    if (!m_Client.IsSerializing())
    {
        DynamicVBO* real = RealStream();
        m_LastRequestSucceeded = real != nullptr && real->GetChunk(stride, vertexCount, indexCount, topology, handle);
        return m_LastRequestSucceeded;
    }
    FreeStaging();
    m_Stride = stride;
    m_RenderMode = topology;
    m_MaxVertices = vertexCount;
    m_MaxIndices = indexCount;
    handle.id = kDynamicVBONoChunk;
    NumberChunk(handle);
    handle.vbPtr = nullptr;
    handle.ibPtr = nullptr;
    const uint64_t vertexBytes = uint64_t(stride) * vertexCount;
    if (vertexCount != 0 && vertexBytes <= 0xFFFFFFFFu)
    {
        m_VertexStaging = static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemTempAlloc, size_t(vertexBytes), 32));
        handle.vbPtr = m_VertexStaging;
    }
    if (indexCount != 0)
    {
        m_IndexStaging = static_cast<uint16_t*>(QUARN_MALLOC_NULL(kMemTempAlloc, size_t(indexCount) * 2, 32));
        handle.ibPtr = m_IndexStaging;
    }
    m_ChunkValid = (vertexCount == 0 || handle.vbPtr != nullptr) && (indexCount == 0 || handle.ibPtr != nullptr);
    m_LastRequestSucceeded = m_ChunkValid;
    return m_ChunkValid;
}

void ThreadedDynamicVBO::ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t actualVertexCount,
                                      uint32_t actualIndexCount)
{
    if (!m_Client.IsSerializing())
    {
        if (DynamicVBO* real = RealStream())
            real->ReleaseChunk(handle, actualVertexCount, actualIndexCount);
        return;
    }
    // Never more than was staged: the rest would be read past the staging memory.
    if (actualVertexCount > m_MaxVertices)
        actualVertexCount = m_MaxVertices;
    if (actualIndexCount > m_MaxIndices)
        actualIndexCount = m_MaxIndices;
    m_VertexCount = actualVertexCount;
    m_IndexCount = actualIndexCount;
    const bool wasValid = m_ChunkValid;
    m_ChunkValid = false;
    if (!wasValid || actualVertexCount == 0 || (actualIndexCount == 0 && m_MaxIndices != 0))
    {
        m_VertexCount = 0;
        FreeStaging();
        return;
    }
    m_Client.WriteDynamicVBOChunk(m_Stride, actualVertexCount, actualIndexCount, m_RenderMode, handle,
                                  m_VertexStaging, m_IndexStaging);
    FreeStaging();
}

void ThreadedDynamicVBO::DrawChunk(const DynamicVBOChunkHandle& handle, uint32_t shaderChannels,
                                   uint32_t availableChannels, VertexDeclaration* vertexDecl,
                                   const DynamicVBODrawRange* ranges, int rangeCount)
{
    if (!m_Client.IsSerializing())
    {
        GfxThreadableDevice* device = m_Client.GetRealDevice();
        DynamicVBO* real = RealStream();
        if (real == nullptr)
            return;
        VertexDeclaration* resolved =
            vertexDecl != nullptr ? static_cast<ThreadedVertexDeclaration*>(vertexDecl)->Resolve(*device) : nullptr;
        real->DrawChunk(handle, shaderChannels, availableChannels, resolved, ranges, rangeCount);
        return;
    }
    m_Client.BeforeDrawCall();
    const bool hasRanges = ranges != nullptr && rangeCount > 0;
    if (hasRanges ? ranges[0].vertexCount == 0 : m_VertexCount == 0)
        return;
    m_Client.WriteDynamicVBODraw(handle, shaderChannels, availableChannels, vertexDecl, hasRanges ? ranges : nullptr,
                                 hasRanges ? rangeCount : 0);
}
