#pragma once
// The device client's dynamic vertex stream: while the client serialises, chunks are staged in
// temporary memory on the calling thread, shipped through the command stream and copied by the
// worker into a chunk of the real device's stream, where they are drawn; otherwise every call
// goes to the real device's stream.
#include "engine/graphics/mesh/DynamicVBO.h"

class GfxDeviceClient;

class ThreadedDynamicVBO : public DynamicVBO
{
public:
    explicit ThreadedDynamicVBO(GfxDeviceClient& client);
    ~ThreadedDynamicVBO() override;

    bool GetChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, uint32_t topology,
                  DynamicVBOChunkHandle& handle) override;
    void ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t actualVertexCount, uint32_t actualIndexCount) override;
    void DrawChunk(const DynamicVBOChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels,
                   VertexDeclaration* vertexDecl, const DynamicVBODrawRange* ranges, int rangeCount) override;

    // This stream never owns device memory.
    void* AllocateVertexMemory(uint32_t, const DynamicVBOChunkHandle&) override { return nullptr; }
    void* AllocateIndexMemory(uint32_t, const DynamicVBOChunkHandle&) override { return nullptr; }
    void DrawChunkRanges(const DynamicVBOChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, DrawBuffersRange*, int,
                         uint32_t) override
    {
    }
    void CommitChunk(const DynamicVBOChunkHandle&, uint32_t, uint32_t) override {}

    // Tests: whether staging memory is held (between GetChunk and ReleaseChunk).
    bool HoldsStaging() const { return m_VertexStaging != nullptr || m_IndexStaging != nullptr; }

private:
    void FreeStaging();
    DynamicVBO* RealStream() const;

    GfxDeviceClient& m_Client;
    uint8_t* m_VertexStaging;
    uint16_t* m_IndexStaging;
    uint32_t m_VertexCount;
    uint32_t m_IndexCount;
    uint32_t m_MaxVertices;
    uint32_t m_MaxIndices;
    uint32_t m_Stride;
    uint32_t m_RenderMode;
    bool m_ChunkValid;
};
